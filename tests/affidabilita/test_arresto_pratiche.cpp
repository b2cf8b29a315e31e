// Crash safety of a pratica: the service is killed with SIGKILL at random
// moments while clients mask documents into one pratica, round after round
// on one program folder. After every kill the pratica on disk is a whole one:
// it parses, its map is one-to-one, it holds everything the previous round
// left and every masking that was answered, and the next start goes on
// numbering from it.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "tests/supporto/prova.h"

namespace {

const std::string PRATICA = "Arresto brusco";
constexpr int GIRI = 20, CLIENT = 6;

namespace fs = std::filesystem;
using velisca::prova::ServizioDiProva;

// Addresses shared by every text and others of its own, so that the map
// grows (and its file takes longer to write) with every masking.
std::string testo(int giro, int client, int i) {
    std::string s = "Destinatari:\n";
    for (int k = 0; k < 40; ++k) s += "condiviso" + std::to_string(k) + "@example.it\n";
    for (int k = 0; k < 250; ++k)
        s += "g" + std::to_string(giro) + "c" + std::to_string(client) + "n" + std::to_string(i) + "k" +
             std::to_string(k) + "@example.it\n";
    return s;
}

// The service on the program folder alone, none of the page's files.
std::unique_ptr<ServizioDiProva> avvia(const fs::path& programma) {
    velisca::prova::OpzioniServizio o;
    o.argomenti = {"--cartella", programma.string()};
    o.copia_dati = false;
    return std::make_unique<ServizioDiProva>(o);
}

TEST(ArrestoPratiche, UccisoMentreSalvaLasciaLaPraticaPrecedenteIntera) {
    velisca::prova::CartellaTemporanea radice;
    const fs::path programma = radice.percorso() / "programma";
    fs::create_directories(programma);
    const fs::path file = programma / "pratiche" / (PRATICA + ".pratica.json");
    const unsigned seme = std::random_device{}();
    SCOPED_TRACE("seme " + std::to_string(seme));
    std::mt19937 gen(seme);
    std::uniform_int_distribution<int> attesa_ms(0, 500);

    std::map<std::string, std::string> prima;  // the pratica's map after the previous round
    size_t documenti_prima = 0, risposte_totali = 0;
    // Temporaries a kill cut short (they hold values): the next start removes
    // them at once, however fresh they are.
    const auto temporanei = [&] {
        std::vector<fs::path> out;
        for (const auto& d : {programma / "pratiche", programma / "archivio"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(d, ec))
                if (velisca::destinazione_temporaneo(e.path().filename().string())) out.push_back(e.path());
        }
        return out;
    };
    std::vector<fs::path> orfani;
    size_t orfani_totali = 0;
    for (int giro = 0; giro < GIRI; ++giro) {
        SCOPED_TRACE("giro " + std::to_string(giro));
        const auto servizio = avvia(programma);
        ServizioDiProva& s = *servizio;
        for (const auto& p : orfani) EXPECT_FALSE(fs::exists(p)) << p;
        std::atomic<bool> basta{false};
        std::mutex lock;
        std::vector<nlohmann::json> risposte;
        std::vector<std::thread> client;
        for (int c = 0; c < CLIENT; ++c)
            client.emplace_back([&, c] {
                auto cli = s.client();
                for (int i = 0; !basta.load(); ++i) {
                    auto r = cli.Post("/api/mask", nlohmann::json{{"text", testo(giro, c, i)}, {"pratica", PRATICA}}.dump(),
                                      "application/json");
                    if (!r) return;  // the service is gone
                    if (r->status != 200) continue;
                    std::lock_guard<std::mutex> g(lock);
                    risposte.push_back(nlohmann::json::parse(r->body));
                }
            });
        // Once a masking of this round has been answered (so that every
        // round checks one), at a random moment among the next saves.
        for (const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < fine;) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (!risposte.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(attesa_ms(gen)));
        ASSERT_EQ(::kill(s.pid(), SIGKILL), 0);
        basta.store(true);
        for (auto& c : client) c.join();
        EXPECT_EQ(s.ferma(), -SIGKILL);
        orfani = temporanei();
        orfani_totali += orfani.size();
        if (!fs::exists(file)) {
            ASSERT_TRUE(prima.empty()) << "the pratica vanished";
            continue;
        }

        const nlohmann::json p = nlohmann::json::parse(velisca::leggi_file(file));  // whole, or this throws
        std::map<std::string, std::string> ora;
        std::set<velisca::Testo> chiavi;
        for (const auto& [ph, v] : p.at("mappa").items()) {
            ora[ph] = v.get<std::string>();
            EXPECT_TRUE(chiavi.insert(velisca::chiave_valore(velisca::da_utf8(ora[ph]))).second) << ph;
        }
        for (const auto& [ph, v] : prima) {
            const auto it = ora.find(ph);
            ASSERT_TRUE(it != ora.end()) << "lost " << ph;
            EXPECT_EQ(it->second, v) << ph;
        }
        const size_t documenti = p.at("documenti").size();
        EXPECT_GE(documenti, documenti_prima + risposte.size()) << "an answered masking is missing";
        for (const auto& r : risposte)
            for (const auto& [ph, v] : r.at("mapping").items()) {
                ASSERT_EQ(ora.count(ph), 1u) << ph;
                EXPECT_EQ(velisca::chiave_valore(velisca::da_utf8(ora[ph])),
                          velisca::chiave_valore(velisca::da_utf8(v.get<std::string>())));
            }
        prima = std::move(ora);
        documenti_prima = documenti;
        risposte_totali += risposte.size();
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(risposte_totali, static_cast<size_t>(GIRI)) << "not a vacuous run";
    EXPECT_GT(prima.size(), 40u);
    std::cout << "[ info ] " << GIRI << " arresti, " << risposte_totali << " mascherature, " << prima.size()
              << " voci nella pratica" << std::endl;

    std::cout << "[ info ] " << orfani_totali << " file temporanei lasciati dagli arresti" << std::endl;

    // Started again: the pratica goes on from where the last whole save left it.
    const auto s = avvia(programma);
    auto r = s->client().Post("/api/mask",
                             nlohmann::json{{"text", "condiviso0@example.it e nuovo.dopo@example.it"}, {"pratica", PRATICA}}.dump(),
                             "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const auto j = nlohmann::json::parse(r->body);
    EXPECT_EQ(j["pratica"]["noti"], 1);
    EXPECT_EQ(j["pratica"]["nuovi"], 1);
    size_t massimo = 0;
    for (const auto& [ph, v] : prima) massimo = std::max<size_t>(massimo, std::stoul(ph.substr(7, ph.size() - 8)));
    for (const auto& [ph, v] : j["mapping"].items()) {
        if (v == "nuovo.dopo@example.it") EXPECT_EQ(ph, "[EMAIL_" + std::to_string(massimo + 1) + "]");
        else EXPECT_EQ(prima.at(ph), v);
    }
    for (const auto& p : orfani) EXPECT_FALSE(fs::exists(p)) << p;
}

}  // namespace
