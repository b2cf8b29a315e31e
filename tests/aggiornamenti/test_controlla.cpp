// The update check against a vendor's server on 127.0.0.1: the status forms,
// the version comparison, offline cases and redirects.
#include <gtest/gtest.h>

#include "tests/aggiornamenti/venditore.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace agg = aggiornamenti;
namespace fs = std::filesystem;
using nlohmann::json;
using prova::ChiaveProva;
using prova::Venditore;

// Runs the update check end to end against a local server and compares the JSON status it returns.
// Each test writes a VERSION file into a temporary program folder, puts signed or deliberately
// broken documents on the server, then calls the check. Folder, key and server are shared by the
// helpers, so both the installed version and the offer must be in place before `controlla` is
// called. Outcomes fall into three groups: a full status, a short refusal with its reason, or an
// exception.
class Controlla : public ::testing::Test {
protected:
    // The added newline has to be stripped by the reader: "1.9\n" on disk is expected back as
    // "1.9" in `corrente`.
    void installata(const std::string& v) { prova::scrivi(programma() / "VERSION", v + "\n"); }
    const fs::path& programma() const { return cartella.percorso(); }
    void offri(const json& payload) { venditore.metti("/version.json", chiave.manifest(payload).dump()); }
    // The public key belongs to the pair that signs in `offri`, so a refusal here comes from the
    // document or the transport, not from mismatched keys.
    json controlla(const std::string& percorso = "/version.json") {
        return agg::controlla(programma(), venditore.url(percorso), chiave.pubblica_b64());
    }

    // GoogleTest builds a new fixture for each test, so the folder starts without a VERSION file
    // or a staging folder.
    prova::CartellaTemporanea cartella;
    ChiaveProva chiave;
    Venditore venditore;
};

// Compared as whole objects: a refusal that also carried `versione` or `url` would fail the test.
const json OFFLINE = {{"disponibile", false}, {"motivo", "offline"}};
const json FIRMA_NON_VALIDA = {{"disponibile", false}, {"motivo", "firma non valida"}};

TEST_F(Controlla, StatoCompletoDiUnManifestVerificato) {
    installata("1.9");
    const std::string digest(64, 'c');
    // Parts compare as numbers, 10 against 9; as plain text "1.10" would sort before "1.9".
    offri(prova::payload("1.10", "https://velisca.it/p.zip", digest));
    EXPECT_EQ(controlla(), (json{{"disponibile", true},
                                 {"versione", "1.10"},
                                 {"corrente", "1.9"},
                                 {"note", "Novità: più veloce"},
                                 {"url", "https://velisca.it/p.zip"},
                                 {"sha256", digest},
                                 {"pronto", false}}));
}

TEST_F(Controlla, DisponibileSecondoLeVersioni) {
    struct Caso {
        const char* installata;
        const char* offerta;
        bool disponibile;
    };
    // With an equal beginning the longer version is newer, so 1.2.0 beats 1.2, while "2.0-beta"
    // reduces to 2 alone and ties with "2". In the last case, leading blanks left in place would
    // make the installed version read as just 1, and 3.1 would wrongly look newer.
    const Caso casi[] = {{"1.9", "1.10", true},    {"2", "2.0-beta", false}, {"1.2", "1.2.0", true},
                         {"1.0.0", "1.0.0", false}, {"1.10", "1.9", false},  {"  3.1\n", "3.1", false}};
    for (const auto& c : casi) {
        installata(c.installata);
        offri(prova::payload(c.offerta));
        const json s = controlla();
        EXPECT_EQ(s["disponibile"], c.disponibile) << c.installata << " -> " << c.offerta;
        EXPECT_EQ(s["versione"], c.offerta);
    }
}

TEST_F(Controlla, SenzaVersioneInstallataCorrenteEZero) {
    offri(prova::payload("0.1"));
    const json s = controlla();
    EXPECT_EQ(agg::versione_locale(programma()), "0.0.0");
    EXPECT_EQ(s["corrente"], "0.0.0");
    EXPECT_EQ(s["disponibile"], true);
    // A payload without package fields gives nulls, without note an empty text.
    json p = prova::payload("0.1");
    p.erase("note");
    offri(p);
    const json t = controlla();
    EXPECT_EQ(t["url"], nullptr);
    EXPECT_EQ(t["sha256"], nullptr);
    EXPECT_EQ(t["note"], "");
}

TEST_F(Controlla, ProntoQuandoUnPacchettoEInAttesa) {
    installata("1.0");
    offri(prova::payload("1.1"));
    fs::create_directories(agg::cartella_staging(programma()));
    EXPECT_EQ(controlla()["pronto"], false);  // a staging folder without its marker is not ready
    prova::scrivi(agg::cartella_staging(programma()) / ".ok", "pronto");
    EXPECT_EQ(controlla()["pronto"], true);
}

TEST_F(Controlla, ManifestNonVerificato) {
    installata("1.0");
    json alterato = chiave.manifest(prova::payload("1.1"));
    // Changed after signing, so the signature still covers "1.1".
    alterato["payload"]["versione"] = "9.9";
    venditore.metti("/alterato.json", alterato.dump());
    EXPECT_EQ(controlla("/alterato.json"), FIRMA_NON_VALIDA);

    // `offri` signs this payload correctly; the product name alone causes the refusal.
    json altro = prova::payload("1.1");
    altro["prodotto"] = "altro";
    offri(altro);
    EXPECT_EQ(controlla(), FIRMA_NON_VALIDA);

    // The build's default key is empty: then no manifest is ever trusted.
    offri(prova::payload("1.1"));
    EXPECT_EQ(agg::controlla(programma(), venditore.url("/version.json"), ""), FIRMA_NON_VALIDA);
    // Well-formed JSON of the wrong shape counts as unverified, whereas text that doesn't parse
    // counts as offline.
    venditore.metti("/lista.json", "[1, 2]");
    EXPECT_EQ(controlla("/lista.json"), FIRMA_NON_VALIDA);
}

TEST_F(Controlla, Offline) {
    installata("1.0");
    venditore.metti("/rotto.json", "{\"payload\": ");
    // The body is a valid signed manifest, so only the 500 status can make this offline.
    venditore.metti("/errore.json", chiave.manifest(prova::payload("1.1")).dump(), 500);
    venditore.metti("/enorme.json", std::string(agg::LIMITE_MANIFEST + 1, ' '));
    EXPECT_EQ(controlla("/mancante.json"), OFFLINE);  // 404
    EXPECT_EQ(controlla("/rotto.json"), OFFLINE);     // not JSON
    EXPECT_EQ(controlla("/errore.json"), OFFLINE);    // an error status, whatever its body
    EXPECT_EQ(controlla("/enorme.json"), OFFLINE);    // beyond the limit
    // Nothing listening.
    const std::string nessuno = "http://127.0.0.1:" + std::to_string(prova::porta_libera()) + "/version.json";
    EXPECT_EQ(agg::controlla(programma(), nessuno, chiave.pubblica_b64()), OFFLINE);
    // Plain http is for the machine itself only; nothing is sent elsewhere.
    EXPECT_EQ(agg::controlla(programma(), "http://velisca.example/version.json", chiave.pubblica_b64()), OFFLINE);
    // The host is the machine itself, which leaves the scheme as the reason for refusal.
    EXPECT_EQ(agg::controlla(programma(), "ftp://127.0.0.1/version.json", chiave.pubblica_b64()), OFFLINE);
}

TEST_F(Controlla, SegueIReindirizzamenti) {
    installata("1.0");
    venditore.metti("/v2/version.json", chiave.manifest(prova::payload("1.1")).dump());
    // Covers a relative target followed by an absolute one.
    venditore.reindirizza("/version.json", "/tappa");
    venditore.reindirizza("/tappa", venditore.url("/v2/version.json"));
    EXPECT_EQ(controlla()["versione"], "1.1");
    EXPECT_EQ(venditore.richieste("/v2/version.json"), 1);
    // A redirect that leaves the machine over plain http is not followed.
    venditore.reindirizza("/fuori.json", "http://velisca.example/version.json");
    EXPECT_EQ(controlla("/fuori.json"), OFFLINE);
    venditore.reindirizza("/giro.json", "/giro.json");
    EXPECT_EQ(controlla("/giro.json"), OFFLINE);
    // The first request plus ten followed redirects; the next redirect ends the check as offline.
    EXPECT_EQ(venditore.richieste("/giro.json"), 11);
}

// The signature is good, so the check gets past verification and fails on the version itself:
// missing first, then a number instead of text. `offri` signs again after each change, otherwise
// the answer would be the invalid-signature status and nothing would be thrown.
TEST_F(Controlla, ManifestVerificatoSenzaVersioneEUnErrore) {
    json p = prova::payload("1.1");
    p.erase("versione");
    offri(p);
    EXPECT_THROW(controlla(), agg::ErroreAggiornamento);
    p["versione"] = 11;
    offri(p);
    EXPECT_THROW(controlla(), agg::ErroreAggiornamento);
}

}  // namespace
}  // namespace velisca
