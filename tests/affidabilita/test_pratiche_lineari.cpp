// Pratiche stay linear: a one-line masking into a pratica, the list of
// pratiche and the file form of the restore cost, with a pratica or mapping
// four times larger, about four times as much (the file is read and written
// whole), never sixteen times as a quadratic step would.
//
// Work is the CPU time of the thread that runs the request through the
// service's own routes (no sockets: the whole request runs on this thread),
// which stays meaningful on a loaded machine where wall time does not. A
// case over the bound is measured again before it fails.
#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/servizio.h"
#include "tests/supporto/in_memoria.h"

namespace {

namespace fs = std::filesystem;
using velisca::prova::ServizioInMemoria;

// Linear is 4 (a little more for the caches a larger file misses); quadratic 16.
constexpr double RAPPORTO_MASSIMO = 8.0;
constexpr int TENTATIVI = 3;

double cpu_filo() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string stato_di(const std::string& risposta) { return risposta.substr(9, 3); }

std::string post_json(const std::string& via, const std::string& corpo) {
    return "POST " + via + " HTTP/1.1\r\nHost: 127.0.0.1:3025\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
}

nlohmann::ordered_json mappa_di(int64_t n) {
    nlohmann::ordered_json m = nlohmann::ordered_json::object();
    auto& membri = *m.get_ptr<nlohmann::ordered_json::object_t*>();
    for (int64_t i = 1; i <= n; ++i)
        membri.emplace_back("[EMAIL_" + std::to_string(i) + "]", "persona" + std::to_string(i) + "@example.it");
    return m;
}

// A service whose pratica "Grande" holds `n` entries.
struct Banco {
    explicit Banco(int64_t n) : s("velisca-lineari") {
        fs::create_directories(s.cartella / "pratiche");
        const nlohmann::ordered_json p = {{"nome", "Grande"},
                                          {"creata", "2026-01-01 10:00:00"},
                                          {"modificata", "2026-01-01 10:00:00"},
                                          {"mappa", mappa_di(n)},
                                          {"documenti", nlohmann::ordered_json::array()}};
        std::ofstream(s.cartella / "pratiche" / "Grande.pratica.json") << p.dump(2);
        // Rewritten once as the service writes it.
        maschera();
        const std::string confine = "----velisca";
        const std::string corpo = "--" + confine +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"r.txt\"\r\n"
                                  "Content-Type: text/plain\r\n\r\nPer [EMAIL_1].\r\n--" +
                                  confine + "\r\nContent-Disposition: form-data; name=\"mapping\"\r\n\r\n" +
                                  mappa_di(n).dump() + "\r\n--" + confine + "--\r\n";
        ripristino = "POST /api/restore HTTP/1.1\r\nHost: 127.0.0.1:3025\r\nContent-Type: multipart/form-data; boundary=" +
                     confine + "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
    }
    void esegui(const std::string& richiesta) {
        const std::string r = s.server.esegui(richiesta);
        ASSERT_EQ(stato_di(r), "200") << r.substr(0, 300);
    }
    void maschera() {
        esegui(post_json("/api/mask", nlohmann::json{{"text", "Scrive nuovo" + std::to_string(++k) + "@example.it"},
                                                     {"pratica", "Grande"}}
                                          .dump()));
        s.svuota_archivio();
    }
    ServizioInMemoria s;
    std::string ripristino;
    int64_t k = 0;
};

// CPU time of `volte` runs of `passo`.
double lavoro(const std::function<void()>& passo, int volte) {
    const double t0 = cpu_filo();
    for (int i = 0; i < volte; ++i) passo();
    return cpu_filo() - t0;
}

TEST(PraticheLineari, MascheraturaElencoERipristinoCresconoComeLaPratica) {
    struct Caso {
        const char* nome;
        int64_t voci;  // of the smaller one; the larger has four times as many
        std::function<void(Banco&)> passo;
        int volte;
    };
    // The restore's own linear work is large beside a quadratic step at 10k:
    // it is compared at sizes where such a step would show.
    const Caso casi[] = {
        {"mascheratura in una pratica", 10000, [](Banco& b) { b.maschera(); }, 5},
        {"elenco delle pratiche", 10000,
         [](Banco& b) { b.esegui("GET /api/pratiche HTTP/1.1\r\nHost: 127.0.0.1:3025\r\n\r\n"); }, 50},
        {"ripristino di un file con la mappa", 25000, [](Banco& b) { b.esegui(b.ripristino); }, 1},
    };
    for (const auto& c : casi) {
        Banco piccola(c.voci), grande(4 * c.voci);
        double rapporto = 0;
        for (int t = 0; t < TENTATIVI; ++t) {
            const double p = lavoro([&] { c.passo(piccola); }, c.volte);
            const double g = lavoro([&] { c.passo(grande); }, c.volte);
            if (HasFatalFailure()) return;
            // Too quick to compare: it does not grow with the pratica at all.
            rapporto = p < 1e-3 ? 0 : g / p;
            std::cout << "[ info ] " << c.nome << ": " << g << " s con " << 4 * c.voci << " voci, " << p << " s con "
                      << c.voci << std::endl;
            if (rapporto < RAPPORTO_MASSIMO) break;
        }
        EXPECT_LT(rapporto, RAPPORTO_MASSIMO) << c.nome << ": the work grows faster than the pratica";
    }
}

}  // namespace
