// Speed of detection stages 2-19, one stage at a time and by family, on a
// realistic 1 MB document and on hostile inputs (long runs of digits, of
// capitals, of whitespace, of keywords) that must stay linear: the family
// benchmarks run at 256 KB and 1 MB, so the ratio of the times shows it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "engine/stadi.h"

namespace {

using velisca::Testo;
namespace stadi = velisca::stadi;

constexpr size_t MEGA = 1 << 20;

using velisca::banco::ripeti;

Testo a_caso(const Testo& alfabeto, size_t n) {
    std::mt19937 gen(7);
    std::uniform_int_distribution<size_t> d(0, alfabeto.size() - 1);
    Testo t(n, U' ');
    for (auto& c : t) c = alfabeto[d(gen)];
    return t;
}

// The inputs, by name; every one about `n` characters (ASCII, so bytes too,
// except the realistic document which is measured in UTF-8 bytes).
Testo costruisci(const std::string& nome, size_t n) {
    if (nome == "realistico") return velisca::banco::documento_realistico(n);
    if (nome == "cifre") return a_caso(U"0123456789", n);
    if (nome == "tre") return ripeti(U"3", n);  // every position could start a mobile number
    if (nome == "maiuscole") return a_caso(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ", n);
    if (nome == "maiuscole_cifre") return a_caso(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", n);
    if (nome == "spazi") return a_caso(U"  \t\n", n);
    if (nome == "tel") return ripeti(U"Tel. ", n);
    if (nome == "chiavi")
        return ripeti(U"REA BIC SWIFT code Tel. fax al data di nascita R.G. n. Rep. n. matricola INPS "
                           U"Codice destinatario carta d'identità documento passaporto nato il ",
                           n);
    if (nome == "gruppi")  // capital and digit groups separated by single blanks, IBAN-like
        return ripeti(U"IT60 X054 2811 1010 0000 0123 457 AB 123 CD 4532 0151 1283 0367 ", n);
    if (nome == "parole_puntate")  // one long word with a boundary at every character
        return ripeti(U"a.", n);
    return {};
}

const Testo& testo(const std::string& nome, size_t n) {
    static std::map<std::pair<std::string, size_t>, Testo> cache;
    auto& t = cache[{nome, n}];
    if (t.empty()) t = costruisci(nome, n);
    return t;
}

const velisca::Engine& engine() {
    static const velisca::Engine e;
    return e;
}

void esegui_stadi(benchmark::State& state, const std::vector<stadi::Stadio>& righe, const Testo& t) {
    const size_t byte = velisca::a_utf8(t).size();
    size_t candidati = 0;
    for (auto _ : state) {
        stadi::Rilevazione r{t, "tutto", nullptr, engine(), {}, {}};
        for (const auto& s : righe) s.esegui(r);
        candidati = r.candidati.size();
        benchmark::DoNotOptimize(r.candidati.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
    state.counters["candidati"] = static_cast<double>(candidati);
}

std::string due_cifre(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void registra() {
    const std::vector<std::pair<std::string, const std::vector<stadi::Stadio>*>> famiglie = {
        {"identificativi", &stadi::stadi_identificativi()}, {"registro", &stadi::stadi_registro()}};
    const std::vector<std::string> ostili = {"cifre", "tre", "maiuscole", "maiuscole_cifre", "spazi",
                                             "tel", "chiavi", "gruppi", "parole_puntate"};

    // One stage at a time on the realistic document.
    for (const auto& [famiglia, righe] : famiglie)
        for (const auto& s : *righe) {
            const std::vector<stadi::Stadio> una = {s};
            benchmark::RegisterBenchmark(("stadio/" + due_cifre(s.numero) + " " + s.nome + "/realistico").c_str(),
                                         [una](benchmark::State& st) { esegui_stadi(st, una, testo("realistico", MEGA)); })
                ->Unit(benchmark::kMillisecond);
        }

    // Whole families, on every input, at two sizes.
    for (const auto& [famiglia, righe] : famiglie)
        for (const std::string& ingresso : [&] {
                 std::vector<std::string> v = {"realistico"};
                 v.insert(v.end(), ostili.begin(), ostili.end());
                 return v;
             }())
            for (size_t n : {MEGA / 4, MEGA}) {
                const auto* r = righe;
                const std::string nome = ingresso;
                benchmark::RegisterBenchmark(
                    ("famiglia/" + famiglia + "/" + ingresso + "/" + std::to_string(n >> 10) + "KB").c_str(),
                    [r, nome, n](benchmark::State& st) { esegui_stadi(st, *r, testo(nome, n)); })
                    ->Unit(benchmark::kMillisecond);
            }

    // One stage at a time on every hostile input, so a slow pattern shows by name.
    for (const auto& [famiglia, righe] : famiglie)
        for (const auto& s : *righe)
            for (const std::string& ingresso : ostili) {
                const std::vector<stadi::Stadio> una = {s};
                benchmark::RegisterBenchmark(
                    ("stadio/" + due_cifre(s.numero) + " " + s.nome + "/" + ingresso).c_str(),
                    [una, ingresso](benchmark::State& st) { esegui_stadi(st, una, testo(ingresso, MEGA)); })
                    ->Unit(benchmark::kMillisecond);
            }
}

}  // namespace

int main(int argc, char** argv) {
    registra();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
