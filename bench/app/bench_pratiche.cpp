// Pratiche as they grow: a one-line masking into a pratica of N entries, the
// list of pratiche with one of N entries, and the file form of the restore
// with a mapping of N entries, each through the service's own routes without
// sockets. What one masking costs should grow with N no faster than the file
// it rewrites (linear), never with N squared.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/pratiche.h"
#include "app/servizio.h"
#include "engine/engine.h"
#include "tests/supporto/in_memoria.h"

namespace {

namespace fs = std::filesystem;
using velisca::prova::ServizioInMemoria;

std::string richiesta_json(const std::string& via, const std::string& corpo, const char* metodo = "POST") {
    return std::string(metodo) + " " + via + " HTTP/1.1\r\nHost: 127.0.0.1:3025\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
}

std::string stato_di(const std::string& risposta) { return risposta.substr(9, 3); }

// A pratica "Grande" of `n` e-mail addresses, as the masking of earlier
// documents left it, in the file format this build writes.
void prepara_pratica(ServizioInMemoria& s, int64_t n) {
    const fs::path cartella = s.cartella / "pratiche";
    fs::create_directories(cartella);
    nlohmann::ordered_json mappa = nlohmann::ordered_json::object();
    auto& membri = *mappa.get_ptr<nlohmann::ordered_json::object_t*>();
    for (int64_t i = 1; i <= n; ++i)
        membri.emplace_back("[EMAIL_" + std::to_string(i) + "]", "persona" + std::to_string(i) + "@example.it");
    const nlohmann::ordered_json p = {{"nome", "Grande"},
                                      {"creata", "2026-01-01 10:00:00"},
                                      {"modificata", "2026-01-01 10:00:00"},
                                      {"mappa", std::move(mappa)},
                                      {"documenti", nlohmann::ordered_json::array()}};
    std::ofstream(cartella / "Grande.pratica.json") << p.dump(2);
    // One masking rewrites it as this build writes it.
    const std::string r = s.server.esegui(
        richiesta_json("/api/mask", nlohmann::json{{"text", "Scrive primo@example.it"}, {"pratica", "Grande"}}.dump()));
    if (stato_di(r) != "200") std::abort();
}

void pratica_mascheratura(benchmark::State& state) {
    ServizioInMemoria s("velisca-bench-pratiche");
    prepara_pratica(s, state.range(0));
    int64_t k = 0;
    for (auto _ : state) {
        const std::string corpo =
            nlohmann::json{{"text", "Scrive nuovo" + std::to_string(++k) + "@example.it"}, {"pratica", "Grande"}}.dump();
        const std::string r = s.server.esegui(richiesta_json("/api/mask", corpo));
        if (stato_di(r) != "200") {
            state.SkipWithError(r.substr(0, 200).c_str());
            return;
        }
        state.PauseTiming();
        s.svuota_archivio();
        state.ResumeTiming();
    }
    state.counters["voci"] = static_cast<double>(state.range(0));
}
BENCHMARK(pratica_mascheratura)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void pratica_elenco(benchmark::State& state) {
    ServizioInMemoria s("velisca-bench-pratiche");
    prepara_pratica(s, state.range(0));
    for (auto _ : state) {
        const std::string r = s.server.esegui("GET /api/pratiche HTTP/1.1\r\nHost: 127.0.0.1:3025\r\n\r\n");
        if (stato_di(r) != "200") {
            state.SkipWithError(r.substr(0, 200).c_str());
            return;
        }
    }
}
BENCHMARK(pratica_elenco)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// POST /api/restore, multipart: a short text file and a mapping of N entries.
void ripristino_file_mappa_grande(benchmark::State& state) {
    ServizioInMemoria s("velisca-bench-pratiche");
    nlohmann::ordered_json mappa = nlohmann::ordered_json::object();
    auto& membri = *mappa.get_ptr<nlohmann::ordered_json::object_t*>();
    for (int64_t i = 1; i <= state.range(0); ++i)
        membri.emplace_back("[EMAIL_" + std::to_string(i) + "]", "persona" + std::to_string(i) + "@example.it");
    const std::string confine = "----velisca-bench";
    const std::string corpo = "--" + confine +
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"risposta.txt\"\r\n"
                              "Content-Type: text/plain\r\n\r\nRisposta per [EMAIL_1] e [EMAIL_7].\r\n--" +
                              confine + "\r\nContent-Disposition: form-data; name=\"mapping\"\r\n\r\n" + mappa.dump() +
                              "\r\n--" + confine + "--\r\n";
    const std::string richiesta = "POST /api/restore HTTP/1.1\r\nHost: 127.0.0.1:3025\r\n"
                                  "Content-Type: multipart/form-data; boundary=" +
                                  confine + "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
    for (auto _ : state) {
        const std::string r = s.server.esegui(richiesta);
        if (stato_di(r) != "200") {
            state.SkipWithError(r.substr(0, 200).c_str());
            return;
        }
    }
}
BENCHMARK(ripristino_file_mappa_grande)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
