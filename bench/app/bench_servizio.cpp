// POST /api/mask of a realistic 1 MB text through the service's own routes,
// guards and body parser, without sockets (as tests/fuzz/fuzz_servizio.cpp
// does): JSON parsing, the engine, the answer's JSON, the map file. The parts
// of the HTTP path are timed alone beside it, and the engine alone, so that
// what the HTTP path adds can be read against what the engine costs.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/servizio.h"
#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "tests/supporto/in_memoria.h"

namespace {

using velisca::Testo;

constexpr size_t MEGA = 1 << 20;

// One service for the life of the process.
velisca::prova::ServizioInMemoria& ambiente() {
    static velisca::prova::ServizioInMemoria a("velisca-bench");
    return a;
}

const Testo& testo() {
    static const Testo t = velisca::banco::documento_realistico(MEGA);
    return t;
}
const std::string& corpo() {
    static const std::string c = nlohmann::json{{"text", velisca::a_utf8(testo())}, {"profile", "persona"}}.dump();
    return c;
}
const std::string& richiesta() {
    static const std::string r = "POST /api/mask HTTP/1.1\r\nHost: 127.0.0.1:3025\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                 std::to_string(corpo().size()) + "\r\n\r\n" + corpo();
    return r;
}

int64_t byte_testo() { return static_cast<int64_t>(velisca::a_utf8(testo()).size()); }

// Times `invia` (one POST /api/mask, giving the answer's size or setting
// `errore`), the archive emptied between requests outside the timing.
template <class Invia>
void misura_richieste(benchmark::State& state, velisca::prova::ServizioInMemoria& servizio, Invia&& invia) {
    size_t risposta = 0;
    for (auto _ : state) {
        std::string errore;
        risposta = invia(errore);
        if (!errore.empty()) {
            state.SkipWithError(errore.c_str());
            return;
        }
        state.PauseTiming();
        servizio.svuota_archivio();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * byte_testo());
    state.counters["byte_risposta"] = static_cast<double>(risposta);
}

// The whole request, answer written.
void servizio_mask(benchmark::State& state) {
    auto& a = ambiente();
    misura_richieste(state, a, [&](std::string& errore) {
        const std::string r = a.server.esegui(richiesta());
        if (r.rfind("HTTP/1.1 200", 0) != 0) errore = "risposta inattesa: " + r.substr(0, 200);
        return r.size();
    });
}
BENCHMARK(servizio_mask)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same routes listening on a loopback port of their own, stopped before
// they go.
struct ServizioInRete {
    velisca::prova::ServizioInMemoria servizio{"velisca-bench-rete"};
    int porta = servizio.server.bind_to_any_port("127.0.0.1");  // listening from here on
    std::thread ascolto;

    ServizioInRete() {
        servizio.stato.opzioni.porta = porta;  // the Host the guards accept
        if (porta >= 0) ascolto = std::thread([this] { servizio.server.listen_after_bind(); });
    }
    ~ServizioInRete() {
        servizio.server.stop();
        if (ascolto.joinable()) ascolto.join();
    }
};

// The same request from a client over a loopback connection.
void servizio_mask_rete(benchmark::State& state) {
    static ServizioInRete rete;
    const int porta = rete.porta;
    if (porta < 0) {
        state.SkipWithError("nessuna porta libera su 127.0.0.1");
        return;
    }
    httplib::Client client("127.0.0.1", porta);
    client.set_read_timeout(120, 0);
    client.set_default_headers({{"X-Velisca-Token", velisca::prova::GETTONE_IN_MEMORIA}});
    misura_richieste(state, rete.servizio, [&](std::string& errore) -> size_t {
        const auto r = client.Post("/api/mask", corpo(), "application/json");
        if (!r || r->status != 200) {
            errore = r ? "risposta " + std::to_string(r->status) : "nessuna risposta";
            return 0;
        }
        return r->body.size();
    });
}
BENCHMARK(servizio_mask_rete)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine alone on the same text, for comparison.
void motore_oscura(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ambiente().engine.oscura(testo(), "persona"));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(motore_oscura)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts of the HTTP path.
void parti_json_lettura(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(corpo()));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_json_lettura)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_da_utf8(benchmark::State& state) {
    const std::string s = velisca::a_utf8(testo());
    for (auto _ : state) benchmark::DoNotOptimize(velisca::da_utf8(s));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_da_utf8)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_a_utf8(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(velisca::a_utf8(testo()));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_a_utf8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The answer as the route writes it, and the same bytes through a JSON value.
void parti_risposta(benchmark::State& state) {
    const velisca::Risultato r = ambiente().engine.oscura(testo(), "persona");
    const nlohmann::json extra = {{"filename", nullptr}, {"map_saved", "20260101-000000_testo.map.json"}};
    for (auto _ : state) benchmark::DoNotOptimize(velisca::risultato_json_risposta(r, extra));
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_risposta)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_risposta_da_valore_json(benchmark::State& state) {
    const velisca::Risultato r = ambiente().engine.oscura(testo(), "persona");
    for (auto _ : state) {
        nlohmann::json j = velisca::risultato_json(r);
        j["filename"] = nullptr;
        j["map_saved"] = "20260101-000000_testo.map.json";
        benchmark::DoNotOptimize(velisca::json_risposta(j));
    }
    state.SetBytesProcessed(state.iterations() * byte_testo());
}
BENCHMARK(parti_risposta_da_valore_json)->Unit(benchmark::kMillisecond)->UseRealTime();

void parti_file_mappa(benchmark::State& state) {
    const velisca::Risultato r = ambiente().engine.oscura(testo(), "persona");
    for (auto _ : state) {
        benchmark::DoNotOptimize(velisca::app::salva_in_archivio(ambiente().stato.archivio, "testo", r.mapping));
        state.PauseTiming();
        ambiente().svuota_archivio();
        state.ResumeTiming();
    }
}
BENCHMARK(parti_file_mappa)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
