// The updater inside the real service: a staged package applied at start,
// the start-up check, GET /api/update/check and POST /api/update, against a
// vendor's server on 127.0.0.1 and a signing key made for the test.
#include <gtest/gtest.h>

#include <future>

#include "tests/aggiornamenti/venditore.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace agg = aggiornamenti;
namespace fs = std::filesystem;
using nlohmann::json;
using prova::leggi;
using prova::scrivi;
using prova::ServizioDiProva;
using prova::Voce;

const std::string PRONTO = "pronto: si applica al prossimo avvio";
const std::string RIGA = "[velisca] aggiornamento applicato: ";

json corpo(const httplib::Result& r) { return json::parse(r->body); }

class ServizioAggiornamenti : public ::testing::Test {
protected:
    void SetUp() override {
        // A program folder of our own that outlives one run of the service,
        // so that a second start finds what the first one staged.
        fs::copy(prova::dati_programma(), programma(), fs::copy_options::recursive);
        std::error_code ec;
        fs::remove(programma() / "config.json", ec);
        fs::remove_all(programma() / "archivio", ec);
        fs::remove_all(agg::cartella_staging(programma()), ec);
        scrivi(programma() / "VERSION", "1.0.0\n");
        scrivi(programma() / "config.json", R"({"sempre": ["Mario Rossi"], "mai": []})");
    }
    fs::path programma() const { return cartella.percorso() / "programma"; }
    fs::path staging() const { return agg::cartella_staging(programma()); }

    // The service on our program folder, with the vendor's address and key
    // passed through the environment (a later --cartella wins over the first).
    std::unique_ptr<ServizioDiProva> avvia(const std::string& manifest_url, const std::string& chiave_b64) {
        prova::OpzioniServizio o;
        o.ambiente = {{"VELISCA_MANIFEST_URL", manifest_url}, {"VELISCA_UPDATE_PUBKEY", chiave_b64}};
        o.argomenti = {"--cartella", programma().string()};
        return std::make_unique<ServizioDiProva>(o);
    }
    std::unique_ptr<ServizioDiProva> avvia() { return avvia(venditore.url("/version.json"), chiave.pubblica_b64()); }

    // Offers `versione` with `voci` as its package.
    void offri(const std::string& versione, const std::vector<Voce>& voci) {
        const std::string dati = prova::zip(voci);
        venditore.metti("/p.zip", dati);
        offerto = prova::payload(versione, venditore.url("/p.zip"), prova::sha256(dati));
        venditore.metti("/version.json", chiave.manifest(offerto).dump());
    }
    // Stages the offered package as POST /api/update would.
    void prepara() {
        const agg::Esito e = agg::scarica_e_prepara(programma(), offerto["zip_url"], offerto["sha256"]);
        ASSERT_TRUE(e.ok) << e.msg;
    }

    // The stored status once the start-up check has replaced the initial one.
    static json stato_dopo_avvio(const ServizioDiProva& s) {
        for (int i = 0; i < 400; ++i) {
            const json u = corpo(s.client().Get("/api/health"))["update"];
            if (u.size() > 1) return u;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return corpo(s.client().Get("/api/health"))["update"];
    }

    prova::CartellaTemporanea cartella;
    prova::ChiaveProva chiave;
    prova::Venditore venditore;
    json offerto;
};

// Twelve applicable files under one top-level folder, plus protected ones.
std::vector<Voce> pacchetto_2_0() {
    std::vector<Voce> v = {{"velisca-2.0/VERSION", "2.0.0\n"},
                           {"velisca-2.0/index.html", "<html>nuova</html>"},
                           {"velisca-2.0/landing/index.html", "<html>benvenuto</html>"},
                           {"velisca-2.0/velisca", "#!/bin/sh\n", 0755},
                           {"velisca-2.0/config.json", R"({"sempre": []})"},
                           {"velisca-2.0/archivio/x.map.json", "{}"},
                           {"velisca-2.0/model/model.onnx", "pesi"}};
    for (int i = 0; i < 8; ++i) v.push_back({"velisca-2.0/static/f" + std::to_string(i) + ".js", "// " + std::to_string(i)});
    return v;
}

TEST_F(ServizioAggiornamenti, AvvioApplicaIlPacchettoPreparato) {
    offri("2.0.0", pacchetto_2_0());
    prepara();
    const auto s = avvia();
    EXPECT_NE(s->uscita().find(RIGA + "12 file\n"), std::string::npos) << s->uscita();
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(leggi(programma() / "landing" / "index.html"), "<html>benvenuto</html>");
    EXPECT_EQ(leggi(programma() / "static" / "f7.js"), "// 7");
    EXPECT_EQ(prova::modo(programma() / "velisca"), 0755u);
    EXPECT_EQ(leggi(programma() / "config.json"), R"({"sempre": ["Mario Rossi"], "mai": []})");
    EXPECT_FALSE(fs::exists(programma() / "model"));
    // Already in place before the first request was served.
    EXPECT_EQ(s->client().Get("/")->body, "<html>nuova</html>");
    EXPECT_EQ(corpo(s->client().Get("/api/health"))["version"], "2.0.0");
    // The start-up check now sees the offered version installed.
    const json u = stato_dopo_avvio(*s);
    EXPECT_EQ(u["corrente"], "2.0.0");
    EXPECT_EQ(u["disponibile"], false);
}

TEST_F(ServizioAggiornamenti, PacchettoTuttoProtettoNonStampaNulla) {
    offri("2.0.0", {{"config.json", "{}"}, {"archivio/a.map.json", "{}"}, {"model/m", "m"}});
    prepara();
    const auto s = avvia();
    EXPECT_EQ(s->uscita().find(RIGA), std::string::npos) << s->uscita();
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(leggi(programma() / "config.json"), R"({"sempre": ["Mario Rossi"], "mai": []})");
}

TEST_F(ServizioAggiornamenti, ControllaPreparaEApplicaAlRiavvio) {
    offri("9.9", pacchetto_2_0());
    {
        const auto s = avvia();
        EXPECT_EQ(s->uscita().find(RIGA), std::string::npos);
        const json atteso = {{"disponibile", true}, {"versione", "9.9"}, {"corrente", "1.0.0"},
                             {"note", "Novità: più veloce"}, {"url", venditore.url("/p.zip")},
                             {"sha256", prova::sha256(prova::zip(pacchetto_2_0()))}, {"pronto", false}};
        EXPECT_EQ(stato_dopo_avvio(*s), atteso);

        auto r = s->client().Get("/api/update/check");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(corpo(r), atteso);

        r = s->client().Post("/api/update", "", "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(corpo(r), (json{{"ok", true}, {"msg", PRONTO}, {"versione", "9.9"}}));
        EXPECT_TRUE(fs::exists(staging() / ".ok"));
        // Nothing is applied while the program runs.
        EXPECT_EQ(leggi(programma() / "VERSION"), "1.0.0\n");
        // The stored status shows the staged package only after the next check.
        EXPECT_EQ(corpo(s->client().Get("/api/health"))["update"]["pronto"], false);
        EXPECT_EQ(corpo(s->client().Get("/api/update/check"))["pronto"], true);
        EXPECT_EQ(corpo(s->client().Get("/api/health"))["update"]["pronto"], true);
    }
    const auto s = avvia();
    EXPECT_NE(s->uscita().find(RIGA + "12 file\n"), std::string::npos) << s->uscita();
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(corpo(s->client().Get("/api/health"))["version"], "2.0.0");
}

TEST_F(ServizioAggiornamenti, GiaAggiornatoOffline) {
    offri("1.0.0", {{"index.html", "x"}});
    {
        const auto s = avvia();
        EXPECT_EQ(stato_dopo_avvio(*s)["disponibile"], false);
        EXPECT_EQ(corpo(s->client().Post("/api/update", "", "text/plain")),
                  (json{{"ok", true}, {"msg", "già aggiornato"}}));
        EXPECT_EQ(venditore.richieste("/p.zip"), 0);
    }
    const json offline = {{"disponibile", false}, {"motivo", "offline"}};
    const auto s = avvia("http://127.0.0.1:" + std::to_string(prova::porta_libera()) + "/version.json",
                         chiave.pubblica_b64());
    EXPECT_EQ(stato_dopo_avvio(*s), offline);
    EXPECT_EQ(corpo(s->client().Get("/api/update/check")), offline);
    EXPECT_EQ(corpo(s->client().Post("/api/update", "", "text/plain")), (json{{"ok", true}, {"msg", "già aggiornato"}}));
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(ServizioAggiornamenti, FirmaDiUnAltraChiave) {
    offri("9.9", {{"index.html", "x"}});
    const prova::ChiaveProva altra;
    const auto s = avvia(venditore.url("/version.json"), altra.pubblica_b64());
    const json rifiutato = {{"disponibile", false}, {"motivo", "firma non valida"}};
    EXPECT_EQ(stato_dopo_avvio(*s), rifiutato);
    EXPECT_EQ(corpo(s->client().Get("/api/update/check")), rifiutato);
    EXPECT_EQ(corpo(s->client().Post("/api/update", "", "text/plain")), (json{{"ok", true}, {"msg", "già aggiornato"}}));
    EXPECT_EQ(venditore.richieste("/p.zip"), 0);
}

TEST_F(ServizioAggiornamenti, DigestSbagliatoERichiesteInsieme) {
    const std::string dati = prova::zip({{"index.html", "nuovo"}});
    venditore.metti("/p.zip", dati);
    venditore.metti("/version.json",
                    chiave.manifest(prova::payload("9.9", venditore.url("/p.zip"), std::string(64, '0'))).dump());
    const auto s = avvia();
    EXPECT_EQ(corpo(s->client().Post("/api/update", "", "text/plain")),
              (json{{"ok", false}, {"msg", "hash non combacia — pacchetto rifiutato"}, {"versione", "9.9"}}));
    EXPECT_FALSE(fs::exists(staging()));

    // Two requests at once: the second is told at once that one is under way.
    venditore.metti("/version.json",
                    chiave.manifest(prova::payload("9.9", venditore.url("/p.zip"), prova::sha256(dati))).dump());
    const int prima = venditore.richieste("/p.zip");
    venditore.trattieni("/p.zip");
    auto primo = std::async(std::launch::async, [&] { return s->client().Post("/api/update", "", "text/plain"); });
    ASSERT_TRUE(venditore.attendi_richieste("/p.zip", prima + 1));
    EXPECT_EQ(corpo(s->client().Post("/api/update", "", "text/plain")),
              (json{{"ok", false}, {"msg", "aggiornamento già in corso"}, {"versione", "9.9"}}));
    venditore.sblocca();
    EXPECT_EQ(corpo(primo.get()), (json{{"ok", true}, {"msg", PRONTO}, {"versione", "9.9"}}));
    EXPECT_EQ(venditore.richieste("/p.zip"), prima + 1);
    EXPECT_TRUE(fs::exists(staging() / ".ok"));
}

TEST_F(ServizioAggiornamenti, ApplicazioneFallitaRendeGliAggiornamentiNonDisponibili) {
    // "static" is a folder of the program, a file in the package: the copy fails.
    scrivi(programma() / "static" / "app.js", "js");
    offri("9.9", {{"a.txt", "a"}, {"static", "un file"}});
    prepara();
    const auto s = avvia();
    EXPECT_EQ(s->uscita().find(RIGA), std::string::npos);
    EXPECT_TRUE(fs::exists(staging() / ".ok"));  // tried again at the next start
    EXPECT_EQ(corpo(s->client().Get("/api/health"))["update"], (json{{"disponibile", false}}));
    auto r = s->client().Get("/api/update/check");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(corpo(r), (json{{"disponibile", false}}));
    r = s->client().Post("/api/update", "", "text/plain");
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(corpo(r), (json{{"error", "aggiornamenti non disponibili"}}));
    // The service itself keeps serving; the vendor was never asked.
    r = s->client().Post("/api/mask", R"({"text": "Scrivere a mario.rossi@example.com"})", "application/json");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(venditore.richieste("/version.json"), 0);
}

}  // namespace
}  // namespace velisca
