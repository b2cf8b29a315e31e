// Crash safety: the service is killed with SIGKILL at random moments while
// clients save map files (POST /api/mask) and personal lists (POST
// /api/config) into one program folder, round after round. Every map file and
// "config.json" left behind must be one that a request wrote whole, and a
// service started again on the folder lists and serves only whole files and
// clears the temporary files of the writes that were cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "tests/supporto/prova.h"

namespace {

namespace fs = std::filesystem;
using velisca::prova::CartellaTemporanea;
using velisca::prova::ServizioDiProva;

constexpr int GIRI = 40;
constexpr int CLIENT = 8;

std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Texts with many values, so that their map files take a while to write.
std::vector<std::string> testi() {
    std::vector<std::string> out;
    for (int t = 0; t < 4; ++t) {
        std::string s;
        for (int i = 0; i < 150; ++i) {
            const int n = t * 1000 + i;
            s += "Pratica " + std::to_string(n) + ": il cliente scrive da cliente" + std::to_string(n) +
                 "@example.it, tel. 333 " + std::to_string(1000000 + n * 7) + ", IBAN IT60X0542811101000000" +
                 std::to_string(100000 + n) + ".\n";
        }
        out.push_back(s);
    }
    return out;
}

// Personal lists whose terms never occur in the texts, so that every text
// always gives the same mapping whichever lists are saved at that moment.
std::vector<nlohmann::ordered_json> liste() {
    std::vector<nlohmann::ordered_json> out;
    for (int l = 0; l < 3; ++l) {
        nlohmann::ordered_json j = {{"sempre", nlohmann::ordered_json::array()},
                                    {"mai", nlohmann::ordered_json::array()}};
        for (int i = 0; i < 300 * (l + 1); ++i) {
            j["sempre"].push_back("Qwzx termine " + std::to_string(l) + "-" + std::to_string(i) + " \u00e8 assente");
            if (i % 3 == 0) j["mai"].push_back("Zzqw mai " + std::to_string(i));
        }
        out.push_back(j);
    }
    return out;
}

bool temporaneo(const std::string& nome) {
    return nome.size() > 5 && nome[0] == '.' && nome.compare(nome.size() - 4, 4, ".tmp") == 0;
}

struct Atteso {
    std::set<std::string> mappe;   // the bytes of every map file a request can write
    std::set<std::string> config;  // the bytes of every "config.json"
};

// Every file of the folder is whole, or a temporary file that no listing shows.
void controlla_cartella(const fs::path& programma, const Atteso& atteso, int& mappe) {
    for (const auto& e : fs::directory_iterator(programma / "archivio")) {
        const std::string nome = e.path().filename().string();
        if (temporaneo(nome)) continue;
        ASSERT_TRUE(nome.size() > 9 && nome.compare(nome.size() - 9, 9, ".map.json") == 0) << nome;
        const std::string dati = leggi(e.path());
        EXPECT_TRUE(nlohmann::json::accept(dati) && atteso.mappe.count(velisca::prova::mappa_archiviata(dati)) == 1)
            << "mappa non intera: " << nome;
        ++mappe;
    }
    for (const auto& e : fs::directory_iterator(programma)) {
        const std::string nome = e.path().filename().string();
        if (nome == "archivio" || nome == "gettone") continue;  // the token, written at start
        if (temporaneo(nome)) continue;
        ASSERT_EQ(nome, "config.json");
        EXPECT_EQ(atteso.config.count(leggi(e.path())), 1u) << "config.json non intero";
    }
}

TEST(Arresto, UccisoMentreScriveLasciaSoloFileInteri) {
    const auto t = testi();
    const auto l = liste();
    Atteso atteso;
    {
        const velisca::Engine engine;
        for (const auto& s : t) {
            const auto r = engine.oscura(velisca::da_utf8(s), "persona");
            ASSERT_GT(r.mapping.size(), 250u);
            atteso.mappe.insert(velisca::prova::mappa_archiviata(velisca::json_file(velisca::mappatura_json(r.mapping))));
        }
        for (const auto& j : l) atteso.config.insert(velisca::json_file(j));
    }

    CartellaTemporanea radice;
    const fs::path programma = radice.percorso() / "programma";
    fs::create_directories(programma);
    const unsigned seme = std::random_device{}();
    SCOPED_TRACE("seme " + std::to_string(seme));
    std::mt19937 gen(seme);
    std::uniform_int_distribution<int> attesa_ms(20, 900);

    int mappe = 0, scritte = 0;
    for (int giro = 0; giro < GIRI; ++giro) {
        SCOPED_TRACE("giro " + std::to_string(giro));
        velisca::prova::OpzioniServizio o;
        o.argomenti = {"--cartella", programma.string()};
        o.copia_dati = false;
        ServizioDiProva s(o);
        std::atomic<bool> basta{false};
        std::atomic<int> riuscite{0};
        std::vector<std::thread> client;
        for (int c = 0; c < CLIENT; ++c)
            client.emplace_back([&, c] {
                auto cli = s.client();
                for (int i = 0; !basta.load(); ++i) {
                    httplib::Result r = (i + c) % 2 == 0
                                            ? cli.Post("/api/mask", nlohmann::json{{"text", t[(i + c) % t.size()]}}.dump(),
                                                       "application/json")
                                            : cli.Post("/api/config", l[(i + c) % l.size()].dump(), "application/json");
                    if (r && r->status == 200) ++riuscite;
                    if (!r) return;  // the service is gone
                }
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(attesa_ms(gen)));
        ASSERT_EQ(::kill(s.pid(), SIGKILL), 0);
        basta.store(true);
        for (auto& c : client) c.join();
        EXPECT_EQ(s.ferma(), -SIGKILL);
        scritte += riuscite.load();
        controlla_cartella(programma, atteso, mappe);
        if (HasFatalFailure()) return;
    }
    // Not a vacuous run: requests were answered and files were there to check.
    EXPECT_GT(scritte, GIRI);
    EXPECT_GT(mappe, 0);
    std::cout << "[ info ] " << GIRI << " arresti, " << scritte << " richieste riuscite, " << mappe
              << " mappe controllate" << std::endl;

    // The writes the kills cut short left their temporary files: the next
    // start removes them, however fresh. One that a live writer (another
    // instance at work on the same folder) holds locked stays.
    std::vector<fs::path> orfani;
    for (const fs::path& c : {programma, programma / "archivio"})
        for (const auto& e : fs::directory_iterator(c))
            if (temporaneo(e.path().filename().string())) orfani.push_back(e.path());
    const fs::path recente = programma / "archivio" / ".20240101-120000_testo.map.json.0123456789abcdef.tmp";
    std::ofstream(recente) << "{";
    const int scrittore = ::open(recente.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(scrittore, 0);
    ASSERT_EQ(::flock(scrittore, LOCK_EX), 0);
    std::cout << "[ info ] " << orfani.size() << " file temporanei rimasti dopo gli arresti" << std::endl;

    // Started again on the same folder, the service lists and serves whole files only.
    velisca::prova::OpzioniServizio o;
    o.argomenti = {"--cartella", programma.string()};
    o.copia_dati = false;
    ServizioDiProva s(o);
    for (const auto& p : orfani) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(recente));
    ::close(scrittore);
    auto cli = s.client();
    auto elenco = cli.Get("/api/maps");
    ASSERT_TRUE(elenco);
    ASSERT_EQ(elenco->status, 200);
    const auto voci = nlohmann::json::parse(elenco->body);
    ASSERT_FALSE(voci.empty());
    for (const auto& v : voci) {
        const std::string nome = v.at("nome").get<std::string>();
        EXPECT_FALSE(temporaneo(nome)) << nome;
        auto r = cli.Get("/api/maps/" + nome);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << nome;
        const auto mappa = nlohmann::json::parse(r->body);
        bool intera = false;
        for (const auto& m : atteso.mappe) intera = intera || mappa == nlohmann::json::parse(m);
        EXPECT_TRUE(intera) << nome;
        EXPECT_GT(v.at("voci").get<size_t>(), 250u) << nome;
    }
    auto config = cli.Get("/api/config");
    ASSERT_TRUE(config);
    ASSERT_EQ(config->status, 200);
    const auto lette = nlohmann::json::parse(config->body);
    bool trovata = false;
    for (const auto& j : l) trovata = trovata || lette == nlohmann::json::parse(j.dump());
    EXPECT_TRUE(trovata || (lette["sempre"].empty() && !fs::exists(programma / "config.json")));
}

}  // namespace
