// Masking the realistic 1 MB document with the user's recognisers: none
// against ten of the kinds an office writes (codes with a prefix, numbers
// after a context word, a word list, checked numbers). Both with the
// extended recognition on, as the service runs by default.
#include <benchmark/benchmark.h>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"

namespace {

using nlohmann::json;

const json DIECI = json::parse(R"([
  {"etichetta": "CLIENTE", "nome": "Codice cliente", "espressione": "CL-\\d{6}"},
  {"etichetta": "PRATICA", "nome": "Numero pratica", "espressione": "\\bPratica\\s+\\d{4}/\\d{4}\\b"},
  {"etichetta": "POLIZZA", "nome": "Polizza", "espressione": "\\b\\d{3}\\.\\d{3}\\.\\d{4}\\b", "contesto": ["polizza", "contratto"]},
  {"etichetta": "CARTELLA", "nome": "Cartella clinica", "espressione": "\\bCC\\d{7}\\b"},
  {"etichetta": "BADGE", "nome": "Badge", "espressione": "(?-i)\\bB[0-9]{5}[A-Z]\\b", "contesto": ["badge", "tessera"]},
  {"etichetta": "PROGETTO", "nome": "Progetti", "parole": ["Progetto Aurora", "Fenice", "Orione", "Cassiopea",
    "Andromeda", "Vega", "Altair", "Sirio", "Perseo", "Cefeo", "Lira", "Antares"]},
  {"etichetta": "FEDELTA", "nome": "Carta fedeltà", "espressione": "\\b\\d{4}(?:[ -]?\\d{4}){3}\\b", "controllo": "luhn"},
  {"etichetta": "CF_INTERNO", "nome": "CF in archivio", "espressione": "\\bARCH-[A-Z0-9]{16}\\b", "controllo": "cf"},
  {"etichetta": "FORNITORE", "nome": "Fornitore", "espressione": "\\bFORN\\s*n\\.?\\s*\\d{3,6}\\b"},
  {"etichetta": "PROTOCOLLO", "nome": "Protocollo", "espressione": "\\bprot\\.\\s*\\d{1,6}/[A-Z]{2}\\b", "contesto": ["protocollo", "prot"]}
])");

void oscura_con_riconoscitori(benchmark::State& state) {
    const std::u32string testo = velisca::banco::documento_realistico(1 << 20);
    const size_t byte = velisca::a_utf8(testo).size();
    velisca::Engine engine;
    velisca::ListePersonali liste;
    liste.riconoscimento_esteso = true;
    const json scelti(DIECI.begin(), DIECI.begin() + state.range(0));
    const auto definiti = velisca::riconoscitori_da_json(scelti);
    for (const auto& d : definiti) velisca::verifica_riconoscitore(d);
    liste.riconoscitori = velisca::compila_riconoscitori(definiti);
    size_t segnaposti = 0;
    for (auto _ : state) {
        auto r = engine.oscura(testo, "persona", nullptr, &liste);
        segnaposti = r.mapping.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
    state.counters["segnaposti"] = static_cast<double>(segnaposti);
}
BENCHMARK(oscura_con_riconoscitori)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The tests a recogniser passes before it is saved, on its own.
void verifica(benchmark::State& state) {
    const auto d = velisca::riconoscitori_da_json(json::array({DIECI[static_cast<size_t>(state.range(0))]}))[0];
    for (auto _ : state) velisca::verifica_riconoscitore(d);
}
BENCHMARK(verifica)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
