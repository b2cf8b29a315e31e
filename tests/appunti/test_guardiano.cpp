// The clipboard guardian: the merge of the newest map files, the presence
// test, and the poller against a real X clipboard (Xvfb + xclip).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "appunti/appunti.h"
#include "tests/launcher/schermo.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

void scrivi_mappa(const fs::path& archivio, const std::string& nome, const std::string& contenuto,
                  std::chrono::seconds eta = 0s) {
    fs::create_directories(archivio);
    const fs::path p = archivio / nome;
    std::ofstream(p, std::ios::binary) << contenuto;
    // Older files by modification time, whatever order they were written in.
    fs::last_write_time(p, fs::file_time_type::clock::now() - eta);
}

std::map<std::string, std::string> come_mappa(const Mappatura& m) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : m) out[a_utf8(k)] = a_utf8(v);
    return out;
}

// ---------------------------------------------------------------------------
// Merge of the newest map files

TEST(MappaRecente, SenzaFileOCartellaMancanteEVuota) {
    prova::CartellaTemporanea t;
    EXPECT_TRUE(appunti::mappa_recente(t.percorso()).empty());
    EXPECT_TRUE(appunti::mappa_recente(t.percorso() / "non-esiste").empty());
}

TEST(MappaRecente, IlFilePiuRecenteVinceEIlSestoNonConta) {
    prova::CartellaTemporanea t;
    const fs::path a = t.percorso();
    // Written newest first, so that the name order and writing order both
    // disagree with the modification times.
    scrivi_mappa(a, "20240101-000006_f.map.json", R"({"[NOME_1]": "Nuovo", "[F_1]": "f"})", 10s);
    scrivi_mappa(a, "20240101-000005_e.map.json", R"({"[NOME_1]": "Vecchio", "[E_1]": "e"})", 20s);
    scrivi_mappa(a, "20240101-000004_d.map.json", R"({"[D_1]": "d"})", 30s);
    scrivi_mappa(a, "20240101-000003_c.map.json", R"({"[C_1]": "c"})", 40s);
    scrivi_mappa(a, "20240101-000002_b.map.json", R"({"[B_1]": "b"})", 50s);
    scrivi_mappa(a, "20240101-000001_a.map.json", R"({"[A_1]": "a", "[NOME_2]": "Sesto"})", 60s);
    scrivi_mappa(a, "appunti.json", R"({"[Z_1]": "non una mappa"})", 0s);

    const Mappatura m = appunti::mappa_recente(a);
    const auto v = come_mappa(m);
    EXPECT_EQ(v.at("[NOME_1]"), "Nuovo");
    EXPECT_EQ(v.count("[A_1]"), 0u) << "the oldest of six files is not consulted";
    EXPECT_EQ(v.count("[NOME_2]"), 0u);
    EXPECT_EQ(v.count("[Z_1]"), 0u) << "only *.map.json files are map files";
    EXPECT_EQ(m.size(), 6u);
    // Merged from the oldest to the newest: entries keep that order.
    EXPECT_EQ(a_utf8(m.front().first), "[B_1]");
    EXPECT_EQ(a_utf8(m.back().first), "[F_1]");
}

TEST(MappaRecente, FileIllegibiliSaltatiSenzaSostituti) {
    prova::CartellaTemporanea t;
    const fs::path a = t.percorso();
    scrivi_mappa(a, "1.map.json", R"({"[A_1]": "a"})", 60s);  // sixth by time
    scrivi_mappa(a, "2.map.json", R"({"[B_1]": "b"})", 50s);
    scrivi_mappa(a, "3.map.json", R"({"[C_1": )", 40s);               // half-written
    scrivi_mappa(a, "4.map.json", R"(["[D_1]", "d"])", 30s);          // not an object
    scrivi_mappa(a, "5.map.json", R"({"[E_1]": 5, "[E_2]": "e"})", 20s);  // a value that is not text
    scrivi_mappa(a, "6.map.json", R"({"[NOME_1]": "Niccolò Àlberti"})", 10s);
    const auto v = come_mappa(appunti::mappa_recente(a));
    EXPECT_EQ(v, (std::map<std::string, std::string>{{"[B_1]", "b"}, {"[NOME_1]", "Niccolò Àlberti"}}));
}

// ---------------------------------------------------------------------------
// Presence test

TEST(Segnaposto, FormeRiconosciuteERifiutate) {
    const struct {
        const char* testo;
        bool atteso;
    } casi[] = {
        {"Gentile [NOME_1],", true},
        {"il bare NOME_1 nel testo", true},
        {"[PERITO_DI_PARTE_12]", true},
        {"[CONTRATTO_DI_LOCAZIONE_1]", true},  // through its last part
        {"[CF_123]", true},
        {"NOME_١", true},  // a Unicode decimal digit
        {"[nome_1]", false},
        {"[NOME _ 1]", false},
        {"[X_1]", false},
        {"Gentile signor Rossi, a presto.", false},
        {"", false},
    };
    for (const auto& c : casi)
        EXPECT_EQ(appunti::contiene_segnaposto(da_utf8(c.testo)), c.atteso) << c.testo;
}

// ---------------------------------------------------------------------------
// The poller against the real X clipboard

class Guardiano : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!prova::disponibile("Xvfb") || !prova::disponibile("xclip")) return;
        x_ = new prova::ServerX();
        ::setenv("DISPLAY", x_->display().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    void SetUp() override {
        if (!x_) GTEST_SKIP() << "Xvfb o xclip mancanti";
        archivio_ = t_.percorso() / "archivio";
        fs::create_directories(archivio_);
        prova::copia(display(), "prima del test");
        chiamate_ = std::make_shared<std::atomic<int>>(0);
    }
    void TearDown() override {
        if (!x_) return;
        appunti::imposta_pratica(std::nullopt);
        appunti::imposta(false, archivio_, {});
        const auto fine = Orologio::now() + 3s;
        while (appunti::poller_in_corsa() > 0 && Orologio::now() < fine) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(appunti::poller_in_corsa(), 0) << "the poller did not end after switching off";
    }

    static const std::string& display() { return x_->display(); }
    static uint64_t ripristinati() { return appunti::stato()["ripristinati"].get<uint64_t>(); }
    // The count once it reaches `atteso`, or what it is after a second: the
    // guardian counts a restoration just after writing it to the clipboard,
    // so a test that has seen the clipboard may read the count a moment early.
    static uint64_t conto_ripristinati(uint64_t atteso) {
        const auto fine = Orologio::now() + 1s;
        uint64_t n = ripristinati();
        for (; n != atteso && Orologio::now() < fine; n = ripristinati()) std::this_thread::sleep_for(10ms);
        return n;
    }

    // The engine's restoration, counting its calls.
    appunti::Ripristino ripristino() {
        auto n = chiamate_;
        return [n](VistaTesto t, const Mappatura& m) {
            ++*n;
            return Engine::ripristina(t, m);
        };
    }
    int chiamate() const { return chiamate_->load(); }

    void accendi() { appunti::imposta(true, archivio_, ripristino()); }

    // Waits until the clipboard holds `atteso`; the time it took, or nullopt.
    static std::optional<std::chrono::milliseconds> attendi_appunti(const std::string& atteso,
                                                                    std::chrono::milliseconds limite = 3s) {
        const auto inizio = Orologio::now();
        while (Orologio::now() - inizio < limite) {
            if (prova::incolla(display()) == atteso)
                return std::chrono::duration_cast<std::chrono::milliseconds>(Orologio::now() - inizio);
            std::this_thread::sleep_for(30ms);
        }
        return std::nullopt;
    }

    static prova::ServerX* x_;
    prova::CartellaTemporanea t_;
    fs::path archivio_;
    std::shared_ptr<std::atomic<int>> chiamate_;
};
prova::ServerX* Guardiano::x_ = nullptr;

TEST_F(Guardiano, RipristinaGliAppuntiEPoiLiLasciaStare) {
    scrivi_mappa(archivio_, "20240101-120000_testo.map.json", R"({"[NOME_1]": "Mario Rossi"})");
    const uint64_t prima = ripristinati();
    accendi();
    EXPECT_EQ(appunti::stato()["attivo"], true);

    prova::copia(display(), "Gentile [NOME_1],");
    const auto tempo = attendi_appunti("Gentile Mario Rossi,");
    ASSERT_TRUE(tempo) << "clipboard: " << prova::incolla(display());
    EXPECT_LE(tempo->count(), 1500);
    EXPECT_EQ(conto_ripristinati(prima + 1), prima + 1);

    // Later cycles skip the guardian's own text: no new restoration.
    const int chiamate_dopo = chiamate();
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(prova::incolla(display()), "Gentile Mario Rossi,");
    EXPECT_EQ(ripristinati(), prima + 1);
    EXPECT_EQ(chiamate(), chiamate_dopo);

    // Copying the placeholder text again restores and counts again.
    prova::copia(display(), "Gentile [NOME_1],");
    ASSERT_TRUE(attendi_appunti("Gentile Mario Rossi,"));
    EXPECT_EQ(conto_ripristinati(prima + 2), prima + 2);
}

TEST_F(Guardiano, SegnapostiSconosciutiRestanoEIlTestoRipristinatoNonSiRilavora) {
    scrivi_mappa(archivio_, "a.map.json", R"({"[NOME_1]": "Niccolò Àlberti", "[CF_1]": "RSSMRA80A01H501U"})");
    const uint64_t prima = ripristinati();
    accendi();
    prova::copia(display(), "Caro **[NOME_1]**, il codice [CF_1] e [IBAN_7] restano.");
    ASSERT_TRUE(attendi_appunti("Caro Niccolò Àlberti, il codice RSSMRA80A01H501U e [IBAN_7] restano."))
        << prova::incolla(display());
    const int chiamate_dopo = chiamate();
    std::this_thread::sleep_for(1600ms);
    // [IBAN_7] still looks like a placeholder, but the text is the guardian's own.
    EXPECT_EQ(chiamate(), chiamate_dopo);
    EXPECT_EQ(ripristinati(), prima + 1);

    // A text whose placeholders no map knows: restored to itself, not written.
    prova::copia(display(), "Solo [IBAN_7] qui.");
    std::this_thread::sleep_for(1600ms);
    EXPECT_GT(chiamate(), chiamate_dopo);
    EXPECT_EQ(prova::incolla(display()), "Solo [IBAN_7] qui.");
    EXPECT_EQ(ripristinati(), prima + 1);
}

TEST_F(Guardiano, TestiSenzaSegnapostoNonToccanoNeAppuntiNeArchivio) {
    scrivi_mappa(archivio_, "a.map.json", R"({"[NOME_1]": "Mario Rossi", "[X_1]": "x", "[nome_1]": "y"})");
    const uint64_t prima = ripristinati();
    accendi();
    for (const std::string testo : {"Un testo qualsiasi, senza dati.", "Gentile [nome_1],", "Gentile [NOME _ 1],",
                                    "Gentile [X_1],"}) {
        prova::copia(display(), testo);
        std::this_thread::sleep_for(900ms);
        EXPECT_EQ(prova::incolla(display()), testo);
    }
    EXPECT_EQ(chiamate(), 0) << "the restore function ran for a text without placeholders";
    EXPECT_EQ(ripristinati(), prima);
}

TEST_F(Guardiano, SenzaMappeNienteScritto) {
    scrivi_mappa(archivio_, "vuota.map.json", "{}");
    accendi();
    const uint64_t prima = ripristinati();
    prova::copia(display(), "Gentile [NOME_1],");
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(prova::incolla(display()), "Gentile [NOME_1],");
    EXPECT_EQ(chiamate(), 0);
    EXPECT_EQ(ripristinati(), prima);
}

TEST_F(Guardiano, SpentoIlPollerFinisceEIlContoResta) {
    scrivi_mappa(archivio_, "a.map.json", R"({"[NOME_1]": "Mario Rossi"})");
    const uint64_t contati = ripristinati() + 1;
    accendi();
    prova::copia(display(), "Gentile [NOME_1],");
    ASSERT_TRUE(attendi_appunti("Gentile Mario Rossi,"));
    ASSERT_EQ(conto_ripristinati(contati), contati);
    EXPECT_EQ(appunti::poller_in_corsa(), 1);

    appunti::imposta(false, archivio_, ripristino());
    EXPECT_EQ(appunti::stato()["attivo"], false) << "the flag clears at once";
    const auto fine = Orologio::now() + 2500ms;
    while (appunti::poller_in_corsa() > 0 && Orologio::now() < fine) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(appunti::poller_in_corsa(), 0);

    prova::copia(display(), "Gentile [NOME_1],");
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(prova::incolla(display()), "Gentile [NOME_1],") << "a switched-off guardian restored";

    // On again: the count carries on from where it was.
    accendi();
    ASSERT_TRUE(attendi_appunti("Gentile Mario Rossi,"));
    EXPECT_EQ(conto_ripristinati(contati + 1), contati + 1);
}

TEST_F(Guardiano, UnSoloPollerAncheConRichiesteInsiemeEConIlPrimoArchivio) {
    scrivi_mappa(archivio_, "a.map.json", R"({"[NOME_1]": "Mario Rossi"})");
    const fs::path altro = t_.percorso() / "altro";
    scrivi_mappa(altro, "a.map.json", R"({"[NOME_1]": "Luigi Bianchi"})");
    accendi();
    std::vector<std::thread> fili;
    for (int i = 0; i < 16; ++i)
        fili.emplace_back([&, i] { appunti::imposta(true, i % 2 ? altro : archivio_, ripristino()); });
    for (auto& f : fili) f.join();
    EXPECT_EQ(appunti::poller_in_corsa(), 1);

    // Off and on again within one pause: still one poller, still working.
    appunti::imposta(false, archivio_, ripristino());
    appunti::imposta(true, altro, ripristino());
    appunti::imposta(false, archivio_, ripristino());
    appunti::imposta(true, altro, ripristino());
    EXPECT_EQ(appunti::poller_in_corsa(), 1);
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(appunti::poller_in_corsa(), 1);

    const uint64_t prima = ripristinati();
    prova::copia(display(), "Gentile [NOME_1],");
    // The running poller keeps the folder it was started with.
    ASSERT_TRUE(attendi_appunti("Gentile Mario Rossi,")) << prova::incolla(display());
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(ripristinati(), prima + 1);
}

TEST_F(Guardiano, LeggiEScriviGliAppuntiDiSistema) {
    EXPECT_TRUE(appunti::scrivi("Perché sì: €, ß, 日本, riga\nseconda"));
    EXPECT_EQ(prova::incolla(display()), "Perché sì: €, ß, 日本, riga\nseconda");
    prova::copia(display(), "da fuori «citazione»");
    EXPECT_EQ(appunti::leggi(), "da fuori «citazione»");

    // No display at all: reading gives nothing, writing fails, neither throws.
    ::setenv("DISPLAY", "", 1);
    EXPECT_EQ(appunti::leggi(), "");
    EXPECT_FALSE(appunti::scrivi("x"));
    ::setenv("DISPLAY", display().c_str(), 1);
}

// ---------------------------------------------------------------------------
// Maps that disagree: the guardian never writes a value from the wrong one

TEST_F(Guardiano, MappeInConflittoNessunValoreSbagliato) {
    scrivi_mappa(archivio_, "20240101-100000_atto.map.json",
                 R"({"[NOME_1]": "Mario Rossi", "[CF_1]": "RSSMRA80A01H501U"})", 20s);
    scrivi_mappa(archivio_, "20240101-110000_lettera.map.json",
                 R"({"[NOME_1]": "Anna Bianchi", "[IBAN_1]": "IT60X0542811101000000123456"})", 10s);
    const auto conflitti = [] { return appunti::stato().value("conflitti", uint64_t{0}); };
    const uint64_t prima = ripristinati(), conflitti_prima = conflitti();
    accendi();

    // Both maps explain the text, in two ways: left alone, counted once
    // however many cycles see it.
    prova::copia(display(), "Gentile [NOME_1],");
    std::this_thread::sleep_for(2200ms);
    EXPECT_EQ(prova::incolla(display()), "Gentile [NOME_1],");
    EXPECT_EQ(conflitti(), conflitti_prima + 1);
    EXPECT_EQ(ripristinati(), prima);

    // Only one of them knows every placeholder of the text: that one, even
    // when it is the older.
    prova::copia(display(), "Gentile [NOME_1], il codice [CF_1].");
    ASSERT_TRUE(attendi_appunti("Gentile Mario Rossi, il codice RSSMRA80A01H501U.")) << prova::incolla(display());
    prova::copia(display(), "Gentile [NOME_1], il conto [IBAN_1].");
    ASSERT_TRUE(attendi_appunti("Gentile Anna Bianchi, il conto IT60X0542811101000000123456."))
        << prova::incolla(display());
    // Neither knows them all: left alone.
    prova::copia(display(), "[NOME_1]: [CF_1] e [IBAN_1]");
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(prova::incolla(display()), "[NOME_1]: [CF_1] e [IBAN_1]");
    EXPECT_EQ(conflitti(), conflitti_prima + 2);
    // A placeholder they do not dispute restores as before.
    prova::copia(display(), "Codice [CF_1].");
    ASSERT_TRUE(attendi_appunti("Codice RSSMRA80A01H501U."));
    EXPECT_EQ(conto_ripristinati(prima + 3), prima + 3);
}

TEST_F(Guardiano, ConUnaPraticaAttivaSoloLaSuaMappa) {
    scrivi_mappa(archivio_, "a.map.json", R"({"[NOME_1]": "Mario Rossi", "[CF_1]": "RSSMRA80A01H501U"})", 20s);
    scrivi_mappa(archivio_, "b.map.json", R"({"[NOME_1]": "Anna Bianchi"})", 10s);
    appunti::imposta_pratica("Verdi", [] {
        Mappatura m;
        m.emplace_back(U"[NOME_1]", U"Carla Verdi");
        return m;
    });
    accendi();
    EXPECT_EQ(appunti::stato()["pratica"], "Verdi");
    prova::copia(display(), "Gentile [NOME_1], codice [CF_1].");
    // The pratica knows no [CF_1]: it stays, and no map fills it in.
    ASSERT_TRUE(attendi_appunti("Gentile Carla Verdi, codice [CF_1].")) << prova::incolla(display());

    // A pratica that cannot be read restores nothing.
    appunti::imposta_pratica("Sparita", []() -> Mappatura { throw std::runtime_error("pratica non trovata"); });
    prova::copia(display(), "Di nuovo [NOME_1].");
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(prova::incolla(display()), "Di nuovo [NOME_1].");

    // Back to the map files, which disagree on this text.
    appunti::imposta_pratica(std::nullopt);
    EXPECT_EQ(appunti::stato().count("pratica"), 0u);
    prova::copia(display(), "Ancora [NOME_1].");
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(prova::incolla(display()), "Ancora [NOME_1].");
}

}  // namespace
}  // namespace velisca
