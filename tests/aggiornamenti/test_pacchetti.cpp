// Download and staging of an update package, and applying it at start: real
// ZIP archives served by a vendor's server on 127.0.0.1.
#include <gtest/gtest.h>

#include <future>

#include "tests/aggiornamenti/venditore.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace agg = aggiornamenti;
namespace fs = std::filesystem;
using prova::leggi;
using prova::scrivi;
using prova::Venditore;
using prova::Voce;

// Compared as whole strings by atteso(), so a changed wording in the updater has to be changed
// here as well.
const std::string PRONTO = "pronto: si applica al prossimo avvio";
const std::string TRAVERSAL = "pacchetto malformato (path traversal)";
const std::string HASH = "hash non combacia — pacchetto rifiutato";

// Google Test builds a new fixture object for each test, so tests share neither the temporary
// folder nor the server's answers and request counts.
class Pacchetti : public ::testing::Test {
protected:
    // The contents differ from what the packages carry ("vecchio" against "nuovo", "pesi" against
    // "altri pesi"), so reading a file back tells whether it was overwritten.
    void SetUp() override {
        // The user's own files, which no update may touch.
        scrivi(programma() / "config.json", R"({"sempre": ["Mario Rossi"]})");
        scrivi(programma() / "archivio" / "20240101-120000_testo.map.json", "{}");
        scrivi(programma() / "model" / "model.onnx", "pesi");
        scrivi(programma() / "index.html", "vecchio");
        scrivi(programma() / "VERSION", "1.0.0");
    }
    // The program folder is the temporary folder itself, so programma().parent_path() already lies
    // outside it. The path traversal test relies on this.
    const fs::path& programma() const { return cartella.percorso(); }
    fs::path staging() const { return agg::cartella_staging(programma()); }
    // Serves `voci` as a ZIP and stages it.
    agg::Esito prepara(const std::vector<Voce>& voci) { return prepara_dati(prova::zip(voci)); }
    // Takes raw bytes so that a test can also serve something that is not a ZIP. The digest is
    // computed from those same bytes and therefore matches, which means a refusal comes from a
    // later step than the digest check. A second call replaces the body at /p.zip.
    agg::Esito prepara_dati(const std::string& dati) {
        venditore.metti("/p.zip", dati);
        return agg::scarica_e_prepara(programma(), venditore.url("/p.zip"), prova::sha256(dati));
    }

    prova::CartellaTemporanea cartella;
    Venditore venditore;
};

// Both checks are EXPECT, so the test goes on after a mismatch. When `ok` differs, the updater's
// own message is printed as the reason.
void atteso(const agg::Esito& e, bool ok, const std::string& msg) {
    EXPECT_EQ(e.ok, ok) << e.msg;
    EXPECT_EQ(e.msg, msg);
}

TEST_F(Pacchetti, UnaCartellaInCimaFaDaRadice) {
    // Differs from the default time in Voce (1500000000), so the check on mtime further down can
    // pass only if this entry's own time was carried through staging and copying.
    const time_t quando = 1600000000;
    // All seven entries share the first component "velisca-2.0", which is dropped:
    // "velisca-2.0/static/app.js" ends up as static/app.js in the program folder.
    atteso(prepara({{"velisca-2.0/", "", 0, Voce::Cartella},
                    {"velisca-2.0/index.html", "nuovo", 0644},
                    {"velisca-2.0/VERSION", "2.0\n", 0644},
                    {"velisca-2.0/velisca", "#!/bin/sh\n", 0755, Voce::File, quando},
                    {"velisca-2.0/static/app.js", "js", 0444},
                    {"velisca-2.0/static/config.json", "{}", 0644},  // protected only as a first component
                    {"velisca-2.0/config.json", "{}", 0644}}),
           true, PRONTO);
    // Staged: owner-only folder, marker last with its text, the user's folder untouched so far.
    EXPECT_EQ(prova::modo(staging()), 0700u);
    EXPECT_EQ(leggi(staging() / ".ok"), "pronto");
    EXPECT_EQ(leggi(programma() / "index.html"), "vecchio");

    // Five files count: index.html, VERSION, velisca, static/app.js and static/config.json. The
    // folder entry is not a file, and the top-level config.json is protected.
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(5));
    EXPECT_EQ(leggi(programma() / "index.html"), "nuovo");
    EXPECT_EQ(leggi(programma() / "VERSION"), "2.0\n");
    EXPECT_EQ(leggi(programma() / "static" / "app.js"), "js");
    EXPECT_EQ(leggi(programma() / "static" / "config.json"), "{}");
    EXPECT_EQ(leggi(programma() / "config.json"), R"({"sempre": ["Mario Rossi"]})");
    EXPECT_FALSE(fs::exists(programma() / "velisca-2.0"));
    // Permission bits and times kept.
    EXPECT_EQ(prova::modo(programma() / "velisca"), 0755u);
    // A read-only mode has to survive too, so the content must be in place before the mode forbids
    // writing, or be written through a handle that is already open.
    EXPECT_EQ(prova::modo(programma() / "static" / "app.js"), 0444u);
    EXPECT_EQ(prova::mtime(programma() / "velisca"), quando);
    // Staging removed; nothing left beside the replaced files.
    EXPECT_FALSE(fs::exists(staging()));
    for (const auto& e : fs::directory_iterator(programma()))
        EXPECT_EQ(e.path().filename().string().find(".velisca-"), std::string::npos) << e.path();
    // Nothing staged any more.
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::nullopt);
}

// With more than one first component (index.html, static, docs) no folder is taken as the root, so
// "static/app.css" keeps its "static".
TEST_F(Pacchetti, PiuVociInCimaSonoCopiateComeSono) {
    atteso(prepara({{"index.html", "nuovo"},
                    {"static/app.css", "css"},
                    {".ok", "non sono il marcatore"},  // the package cannot mark itself complete
                    {".ok/dentro.txt", "x"},           // nor take the marker's place
                    {"docs/leggimi.txt", "ciao"}}),
           true, PRONTO);
    // The text is the updater's "pronto" and not the package's "non sono il marcatore", which
    // shows that the package's entry did not end up as the marker.
    EXPECT_EQ(leggi(staging() / ".ok"), "pronto");
    // Three of the five entries count: index.html, static/app.css and docs/leggimi.txt. Both .ok
    // entries are dropped without the package being refused.
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(3));
    EXPECT_EQ(leggi(programma() / "index.html"), "nuovo");
    EXPECT_EQ(leggi(programma() / "static" / "app.css"), "css");
    EXPECT_EQ(leggi(programma() / "docs" / "leggimi.txt"), "ciao");
    EXPECT_FALSE(fs::exists(programma() / ".ok"));
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Pacchetti, NomiProtettiInCimaNonToccanoIFileDellUtente) {
    // The second pass puts the same seven entries under "pkg/", which shows that protected names
    // are judged after the top folder has been dropped: "pkg/config.json" is treated as
    // config.json.
    for (const bool in_cartella : {false, true}) {
        SCOPED_TRACE(in_cartella ? "sotto una cartella" : "in cima");
        const std::string r = in_cartella ? "pkg/" : "";
        atteso(prepara({{r + "config.json", "{}"},
                        {r + "archivio/20240101-120000_testo.map.json", "sovrascritto"},
                        {r + "archivio/nuovo.map.json", "x"},
                        {r + "model/model.onnx", "altri pesi"},
                        {r + ".venv/bin/python", "x"},
                        {r + ".staging/.ok", "pronto"},
                        {r + "index.html", "nuovo"}}),
               true, PRONTO);
        // Just index.html counts out of seven entries. In the second pass the file already reads
        // "nuovo", so there the count is what shows that it was copied again.
        EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(1));
        EXPECT_EQ(leggi(programma() / "config.json"), R"({"sempre": ["Mario Rossi"]})");
        EXPECT_EQ(leggi(programma() / "archivio" / "20240101-120000_testo.map.json"), "{}");
        EXPECT_FALSE(fs::exists(programma() / "archivio" / "nuovo.map.json"));
        EXPECT_EQ(leggi(programma() / "model" / "model.onnx"), "pesi");
        EXPECT_FALSE(fs::exists(programma() / ".venv"));
        EXPECT_FALSE(fs::exists(staging()));
    }
    // All protected: nothing applied, the staging folder still goes.
    atteso(prepara({{"config.json", "{}"}, {"model/x", "x"}}), true, PRONTO);
    // Zero is not the same as nullopt: a complete package was found and used up, but held no file
    // that may be copied. Nullopt means that there was nothing ready to apply.
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(0));
    EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Pacchetti, VociCheEsconoDalloStagingSonoRifiutate) {
    // Each case names a way out. "a/../../fuori.txt" goes one level down and two up, so it ends
    // one level above its start although it begins with an ordinary folder. ".staging-altro"
    // begins with the same text as ".staging", so comparing names by their leading characters
    // would not tell them apart. The last case points at a file inside the package and is still
    // refused: a link is not accepted even when its target stays inside.
    const std::vector<std::pair<std::string, std::vector<Voce>>> casi = {
        {"..", {{"index.html", "x"}, {"../fuori.txt", "x"}}},
        {"a/../..", {{"a/../../fuori.txt", "x"}}},
        {"cartella sorella", {{"../.staging-altro/fuori.txt", "x"}}},
        {"assoluto", {{(programma() / "assoluto.txt").string(), "x"}}},
        {"collegamento", {{"link", "/etc", 0777, Voce::Collegamento}, {"link/passwd", "x"}}},
        {"collegamento interno", {{"a.txt", "x"}, {"b.txt", "a.txt", 0777, Voce::Collegamento}}},
    };
    for (const auto& [nome, voci] : casi) {
        SCOPED_TRACE(nome);
        // One bad entry refuses the whole package. In the first case index.html is valid and comes
        // before the bad one, yet no staging folder may remain.
        atteso(prepara(voci), false, TRAVERSAL);
        EXPECT_FALSE(fs::exists(staging()));
        // An escaping entry could land in several places, so the program folder, the absolute
        // path, the sibling folder and the level above are each checked.
        EXPECT_FALSE(fs::exists(programma() / "fuori.txt"));
        EXPECT_FALSE(fs::exists(programma() / "assoluto.txt"));
        EXPECT_FALSE(fs::exists(programma() / ".staging-altro"));
        EXPECT_FALSE(fs::exists(programma().parent_path() / "fuori.txt"));
    }
}

TEST_F(Pacchetti, PuntiCheRestanoDentroSonoAmmessi) {
    // Dots are resolved before the name is judged: "./a/../index.html" becomes index.html and
    // "static/./x.js" becomes static/x.js. That leaves two different first components, so "static"
    // is not dropped as a root.
    atteso(prepara({{"./a/../index.html", "nuovo"}, {"static/./x.js", "x"}}), true, PRONTO);
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(2));
    EXPECT_EQ(leggi(programma() / "index.html"), "nuovo");
    EXPECT_EQ(leggi(programma() / "static" / "x.js"), "x");
}

TEST_F(Pacchetti, DigestDiversoNonToccaIlDisco) {
    // A package already staged stays as it is.
    atteso(prepara({{"index.html", "primo"}}), true, PRONTO);
    const std::string dati = prova::zip({{"index.html", "secondo"}});
    venditore.metti("/p2.zip", dati);
    const std::string giusto = prova::sha256(dati);
    std::string maiuscolo = giusto;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (char& c : maiuscolo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The upper-case digest has the right value and is still refused, so the digest must be given
    // in lower-case hex, as prova::sha256() writes it.
    for (const std::string& digest : {std::string(64, '0'), maiuscolo, std::string()}) {
        atteso(agg::scarica_e_prepara(programma(), venditore.url("/p2.zip"), digest), false, HASH);
        EXPECT_EQ(leggi(staging() / ".ok"), "pronto");
    }
    // Applying the first package proves that its files survived the three refusals, not just its
    // marker.
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(1));
    EXPECT_EQ(leggi(programma() / "index.html"), "primo");
}

TEST_F(Pacchetti, NonUnoZip) {
    // The second input is a real archive cut after 30 bytes, the length of the fixed part of a ZIP
    // local file header, so it begins like a ZIP but breaks off before the entry's name. Both
    // inputs pass the digest check, since prepara_dati() hashes what it serves.
    for (const std::string& dati : {std::string("questo non è uno zip"), prova::zip({{"a.txt", "x"}}).substr(0, 30)}) {
        const agg::Esito e = prepara_dati(dati);
        EXPECT_FALSE(e.ok);
        // rfind() with position 0 can match only at the very start, so this tests for a prefix.
        // What follows is the reason, which has to be present but is not compared word for word.
        EXPECT_EQ(e.msg.rfind("zip illeggibile: ", 0), 0u) << e.msg;
        EXPECT_GT(e.msg.size(), std::string("zip illeggibile: ").size());
        EXPECT_FALSE(fs::exists(staging()));
    }
}

TEST_F(Pacchetti, DownloadFallito) {
    // A package already staged stays as it is.
    atteso(prepara({{"index.html", "primo"}}), true, PRONTO);
    const int porta = prova::porta_libera();
    struct Caso {
        std::string url, msg;
    };
    // The digest passed with these addresses matches no package here. It plays no part, because
    // the download fails first: were it checked earlier, the message would be HASH.
    const Caso casi[] = {
        {"", "download fallito: indirizzo mancante"},
        {venditore.url("/manca.zip"), "download fallito: stato HTTP 404 da " + venditore.url("/manca.zip")},
        {"http://127.0.0.1:" + std::to_string(porta) + "/p.zip",
         "download fallito: connessione a 127.0.0.1:" + std::to_string(porta) + " non riuscita"},
        {"http://velisca.example/p.zip", "download fallito: indirizzo non ammesso (serve https): http://velisca.example/p.zip"},
        {"non un indirizzo", "download fallito: indirizzo non valido: non un indirizzo"},
    };
    for (const auto& c : casi) {
        atteso(agg::scarica_e_prepara(programma(), c.url, std::string(64, '0')), false, c.msg);
        EXPECT_EQ(leggi(staging() / ".ok"), "pronto");
    }
    // Redirects are followed, under the same address rule.
    const std::string dati = prova::zip({{"index.html", "secondo"}});
    // The redirect replaces the package that prepara() had put at /p.zip. Its target "vero.zip"
    // has no leading slash, so it must be resolved against the address asked for, giving
    // /vero.zip. The digest is that of the final body.
    venditore.metti("/vero.zip", dati);
    venditore.reindirizza("/p.zip", "vero.zip");
    atteso(agg::scarica_e_prepara(programma(), venditore.url("/p.zip"), prova::sha256(dati)), true, PRONTO);
    venditore.reindirizza("/via.zip", "http://velisca.example/p.zip");
    atteso(agg::scarica_e_prepara(programma(), venditore.url("/via.zip"), prova::sha256(dati)), false,
           "download fallito: indirizzo non ammesso (serve https): http://velisca.example/p.zip");
}

TEST_F(Pacchetti, UnoStagingAllaVolta) {
    const std::string dati = prova::zip({{"index.html", "nuovo"}});
    venditore.metti("/lento.zip", dati);
    // The path must be held before the first call starts, or that download could finish before the
    // second call is made.
    venditore.trattieni("/lento.zip");
    // std::launch::async forces a thread of its own. With the default policy the call might not
    // run until get(), and no request would ever arrive to wait for.
    auto primo = std::async(std::launch::async, [&] {
        return agg::scarica_e_prepara(programma(), venditore.url("/lento.zip"), prova::sha256(dati));
    });
    // Once the request has arrived, the first call is certainly inside its download, so the second
    // call meets it there without relying on a sleep.
    ASSERT_TRUE(venditore.attendi_richieste("/lento.zip", 1));
    // While the first one downloads, a second is told so at once and touches nothing.
    atteso(agg::scarica_e_prepara(programma(), venditore.url("/lento.zip"), prova::sha256(dati)), false,
           "aggiornamento già in corso");
    // Still one request: the second call was turned away before it asked the server for anything.
    EXPECT_EQ(venditore.richieste("/lento.zip"), 1);
    // Must come before primo.get(), which waits for a download that the server is still holding.
    venditore.sblocca();
    atteso(primo.get(), true, PRONTO);
    // Afterwards a new staging works again and replaces the staged package.
    atteso(prepara({{"index.html", "ancora più nuovo"}}), true, PRONTO);
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::optional<size_t>(1));
    EXPECT_EQ(leggi(programma() / "index.html"), "ancora più nuovo");
}

TEST_F(Pacchetti, StagingSenzaMarcatoreNonSiApplica) {
    // Imitates a staging that was interrupted: files are there, but .ok is not.
    scrivi(staging() / "index.html", "a metà");
    EXPECT_EQ(agg::applica_se_pronto(programma()), std::nullopt);
    EXPECT_EQ(leggi(programma() / "index.html"), "vecchio");
    EXPECT_TRUE(fs::exists(staging() / "index.html"));  // stays until the next staging replaces it
}

TEST_F(Pacchetti, CopiaFallitaLasciaLoStagingPerLaProssimaVolta) {
    // "static" is a folder in the program folder, a file in the package.
    scrivi(programma() / "static" / "app.js", "js");
    // Two first components, "a.txt" and "static", so no folder is dropped and "static" meets the
    // existing folder of that name.
    atteso(prepara({{"a.txt", "a"}, {"static", "un file"}}), true, PRONTO);
    EXPECT_THROW(agg::applica_se_pronto(programma()), agg::ErroreAggiornamento);
    // The marker has to stay, since without it the next start would not try this package again.
    // Whether a.txt was already copied is left open here.
    EXPECT_TRUE(fs::exists(staging() / ".ok"));
    EXPECT_EQ(leggi(programma() / "static" / "app.js"), "js");
    for (const auto& e : fs::directory_iterator(programma()))
        EXPECT_EQ(e.path().filename().string().find(".velisca-"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace velisca
