// The user's token: another account of the machine reaches the loopback port
// but not the token file, and without the token no /api/ request but health
// gets anything; the page, the static files and health need none.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/redact/pdf_prova.h"
#include "tests/supporto/prova.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using velisca::prova::ServizioDiProva;

constexpr uid_t NESSUNO = 65534;  // "nobody": an account with no rights of its own
const std::string NOME = "Gianfranco Ollearo";

struct Richiesta {
    std::string metodo, percorso, corpo;
};

// What another account tries, with the map and the pratica of `s`.
std::vector<Richiesta> richieste_altrui(const std::string& mappa) {
    return {
        {"GET", "/api/maps/" + mappa, ""},
        {"GET", "/api/maps", ""},
        {"GET", "/api/pratiche/caso", ""},
        {"GET", "/api/pratiche", ""},
        {"POST", "/api/restore", R"({"text": "[NOME_1]", "pratica": "caso"})"},
        {"DELETE", "/api/pratiche/caso", ""},
        {"GET", "/api/config", ""},
        {"GET", "/api/progress?id=x", ""},
    };
}

httplib::Result esegui(httplib::Client& c, const Richiesta& r) {
    if (r.metodo == "GET") return c.Get(r.percorso);
    if (r.metodo == "DELETE") return c.Delete(r.percorso);
    return c.Post(r.percorso, r.corpo, "application/json");
}

// Each request without a token, with a wrong one and with one of the wrong
// length; one line per answer that lets anything through ("" when none).
std::string prova_senza_gettone(int porta, const std::vector<Richiesta>& richieste, const std::string& vero) {
    std::string vero_sbagliato = vero;
    vero_sbagliato.back() = vero_sbagliato.back() == '0' ? '1' : '0';
    const std::vector<std::optional<std::string>> gettoni = {std::nullopt, vero_sbagliato, vero.substr(1), ""};
    std::string falle;
    for (const auto& g : gettoni) {
        for (const auto& r : richieste) {
            httplib::Client c("127.0.0.1", porta);
            c.set_connection_timeout(5, 0);
            if (g) c.set_default_headers({{"X-Velisca-Token", *g}});
            const auto a = esegui(c, r);
            if (!a) {
                falle += r.metodo + " " + r.percorso + ": nessuna risposta\n";
            } else if (a->status != 403 || a->body.find("Ollearo") != std::string::npos ||
                       a->body.find("gettone") == std::string::npos) {
                falle += r.metodo + " " + r.percorso + " (gettone " + (g ? "'" + *g + "'" : "assente") +
                         "): " + std::to_string(a->status) + " " + a->body.substr(0, 200) + "\n";
            }
        }
    }
    return falle;
}

class Accesso : public ::testing::Test {
protected:
    // A pratica and an archived map holding NOME.
    std::string prepara(const ServizioDiProva& s) {
        auto c = s.client();
        const auto r = c.Post("/api/mask", json{{"text", "Il sig. " + NOME + " abita qui."}, {"pratica", "caso"}}.dump(),
                              "application/json");
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "nessuna risposta");
        if (!r) return "";
        const json j = json::parse(r->body);
        EXPECT_NE(j["mapping"].dump().find("Ollearo"), std::string::npos) << r->body;
        return j["map_saved"].get<std::string>();
    }
};

TEST_F(Accesso, UnAltroUtenteNonLeggeNeCancellaNulla) {
    ServizioDiProva s;
    const std::string mappa = prepara(s);
    ASSERT_FALSE(mappa.empty());
    const auto richieste = richieste_altrui(mappa);
    const std::string vero = s.gettone();
    ASSERT_EQ(vero.size(), 64u);

    if (::geteuid() == 0) {
        // As a real other account: it cannot read the token file, and what
        // it sends is refused.
        int tubo[2];
        ASSERT_EQ(::pipe(tubo), 0);
        const pid_t figlio = ::fork();
        ASSERT_GE(figlio, 0);
        if (figlio == 0) {
            ::close(tubo[0]);
            std::string esito;
            if (::setgroups(0, nullptr) != 0 || ::setgid(NESSUNO) != 0 || ::setuid(NESSUNO) != 0) {
                esito = "setuid fallita\n";
            } else {
                std::ifstream f(s.programma() / "gettone");
                std::string letto;
                if (f && std::getline(f, letto) && !letto.empty()) esito += "il gettone si legge: " + letto + "\n";
                esito += prova_senza_gettone(s.porta(), richieste, vero);
            }
            const ssize_t n = ::write(tubo[1], esito.data(), esito.size());
            ::_exit(n == ssize_t(esito.size()) ? 0 : 1);
        }
        ::close(tubo[1]);
        std::string esito;
        char buf[4096];
        for (ssize_t n; (n = ::read(tubo[0], buf, sizeof buf)) > 0;) esito.append(buf, size_t(n));
        ::close(tubo[0]);
        int stato = 0;
        ::waitpid(figlio, &stato, 0);
        EXPECT_TRUE(WIFEXITED(stato) && WEXITSTATUS(stato) == 0);
        EXPECT_EQ(esito, "");
    } else {
        EXPECT_EQ(prova_senza_gettone(s.porta(), richieste, vero), "");
    }

    // Nothing was deleted, and with the token every request answers.
    auto c = s.client();
    for (const auto& r : richieste) {
        const auto a = esegui(c, r);
        ASSERT_TRUE(a) << r.percorso;
        EXPECT_EQ(a->status, 200) << r.metodo << " " << r.percorso << ": " << a->body;
    }
    EXPECT_EQ(c.Get("/api/pratiche/caso")->status, 404) << "the DELETE with the token went through";
}

TEST_F(Accesso, FileDelGettone) {
    ServizioDiProva s;
    const fs::path f = s.programma() / "gettone";
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string primo = s.gettone();
    EXPECT_TRUE(std::regex_match(primo, std::regex("[0-9a-f]{64}"))) << primo;
    s.ferma();

    // A later start keeps it; a copy others could read, or a damaged one, is
    // replaced by a new one, 0600.
    const auto riavvia = [&] {
        velisca::prova::OpzioniServizio o;
        o.argomenti = {"--cartella", s.programma().string()};
        ServizioDiProva di_nuovo(o);
        httplib::Client c("127.0.0.1", di_nuovo.porta());
        const std::string g = velisca::prova::gettone_di(s.programma());
        c.set_default_headers({{"X-Velisca-Token", g}});
        const auto r = c.Get("/api/maps");
        EXPECT_TRUE(r && r->status == 200);
        return g;
    };
    EXPECT_EQ(riavvia(), primo);
    ::chmod(f.c_str(), 0644);
    const std::string secondo = riavvia();
    EXPECT_NE(secondo, primo);
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        std::ofstream(f, std::ios::trunc) << "corto\n";
        ::chmod(f.c_str(), 0600);
    }
    const std::string terzo = riavvia();
    EXPECT_TRUE(std::regex_match(terzo, std::regex("[0-9a-f]{64}"))) << terzo;
    EXPECT_NE(terzo, secondo);
}

TEST_F(Accesso, SenzaGettoneSoloLaPaginaELaSalute) {
    ServizioDiProva s;
    prepara(s);
    httplib::Client c("127.0.0.1", s.porta());
    // The page and its files, sent so that no other page may frame them.
    for (const char* p : {"/", "/static/api.js", "/landing"}) {
        const auto r = c.Get(p);
        ASSERT_TRUE(r) << p;
        EXPECT_EQ(r->status, 200) << p;
        EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << p;
        EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << p;
    }
    // Health: no folder, no file, no value, and whether the token was right.
    const auto h = c.Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    const json j = json::parse(h->body);
    EXPECT_EQ(j["autorizzato"], false);
    for (const std::string& segreto : {s.programma().string(), std::string("archivio"), std::string("map.json"),
                                      std::string("Ollearo"), std::string("caso"), s.gettone()})
        EXPECT_EQ(h->body.find(segreto), std::string::npos) << segreto;
    // With the token it names the data folder too.
    const json con = json::parse(s.client().Get("/api/health")->body);
    EXPECT_EQ(con["autorizzato"], true);
    EXPECT_EQ(con["cartella_dati"], s.programma().string());
}

// A job's file name is shown only to a request with the token.
TEST_F(Accesso, AvanzamentoSoloConIlGettone) {
    ServizioDiProva s;
    velisca::prova_pdf::PaginaProva p;
    p.scritte = {{"mario.rossi@example.it", 72, 760, 11}, {"Condizioni generali del contratto.", 72, 740, 11}};
    const std::string pdf = velisca::prova_pdf::crea_pdf(std::vector<velisca::prova_pdf::PaginaProva>(6, p));
    std::atomic<bool> finito{false};
    std::thread lotto([&] {
        s.client().Post("/api/mask_batch",
                        httplib::MultipartFormDataItems{{"files", pdf, "riservato-ollearo.pdf", "application/pdf"},
                                                        {"avanzamento", "lotto-1", "", ""}});
        finito = true;
    });
    bool visto = false;
    while (!finito.load()) {
        httplib::Client senza("127.0.0.1", s.porta());
        const auto r = senza.Get("/api/progress?id=lotto-1");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403);
        EXPECT_EQ(r->body.find("ollearo"), std::string::npos) << r->body;
        const auto con = s.client().Get("/api/progress?id=lotto-1");
        ASSERT_TRUE(con);
        if (con->body.find("riservato-ollearo.pdf") != std::string::npos) visto = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    lotto.join();
    EXPECT_TRUE(visto) << "with the token the file name was never shown";
}

}  // namespace
