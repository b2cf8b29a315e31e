// The real service on a loopback port: health, typed masking, restoration,
// map archive, personal lists, request guards and limits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "app/servizio.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;
using prova::ServizioDiProva;

// Parses the answer's body for the field checks. It dereferences r, so the request must have been
// answered. A body that is not JSON makes json::parse throw, and GoogleTest then fails the test
// that called it.
json corpo(const httplib::Result& r) { return json::parse(r->body); }

// Takes the body as raw text rather than as a json value, so that tests can also send malformed
// bodies such as "non json" or a bare string.
httplib::Result post_json(const ServizioDiProva& s, const std::string& path, const std::string& body) {
    return s.client().Post(path.c_str(), body, "application/json");
}

// Keeps only the nine permission bits, so the result compares directly with octal values such as
// 0700. For a missing path stat fails and the zeroed struct gives 0, which matches none of the
// modes expected here.
unsigned modo(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// bytes are on file before the next request is sent. It creates no folders: the parent must exist,
// or nothing is written.
void scrivi(const std::filesystem::path& p, const std::string& s) {
    std::ofstream(p, std::ios::binary) << s;
}

// SetUp resets only the archive and the personal lists. Other files in the program folder, such as
// VERSION, are not covered by it, so a test that changes one has to put it back itself.
class Servizio : public prova::ConServizio<Servizio> {
protected:
    // Every test starts with an empty archive and no personal lists.
    void SetUp() override {
        svuota_archivio();
        togli_liste();
    }
};

TEST_F(Servizio, Salute) {
    auto r = s().client().Get("/api/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const json j = corpo(r);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["neural"], false);
    EXPECT_EQ(j["frozen"], false);
    EXPECT_EQ(j["so"], "altro");
    EXPECT_EQ(j["neural_in_arrivo"], false);
    EXPECT_EQ(j["update"]["disponibile"], false);
    // Exact count: adding or removing a tag in the service means changing this number too.
    EXPECT_EQ(j["tags"].size(), 25u);
    EXPECT_EQ(j["tags"]["DOC_ID"]["label"], "Documento identità");
    // Compared as an array, so the order of the profiles counts as well as their names.
    EXPECT_EQ(j["profiles"], json({"persona", "legale", "commercialista", "medico", "notaio", "lavoro", "tutto"}));
    // Answers are compact, sorted and ASCII-escaped.
    EXPECT_NE(r->body.find("\"Documento identit\\u00e0\""), std::string::npos);
    // Compactness is checked by the absence of colon plus space anywhere in the body, so a label
    // containing that pair would fail here too.
    EXPECT_EQ(r->body.find(": "), std::string::npos);
    // Sorting is checked on one pair of keys. The closing quote in the search keeps
    // "neural_in_arrivo" from matching in place of "neural".
    EXPECT_LT(r->body.find("\"frozen\""), r->body.find("\"neural\""));
    // The archive folder exists, owner only.
    EXPECT_EQ(modo(s().archivio()), 0700u);
}

// The file is changed between requests to the same service, so the version has to be read anew for
// each answer. Spaces and the newline around the number are trimmed, and without the file the
// answer falls back to 1.0.0.
TEST_F(Servizio, VersioneDalFileOPredefinita) {
    scrivi(s().programma() / "VERSION", "  2.3.4\n");
    EXPECT_EQ(corpo(s().client().Get("/api/health"))["version"], "2.3.4");
    std::filesystem::remove(s().programma() / "VERSION");
    EXPECT_EQ(corpo(s().client().Get("/api/health"))["version"], "1.0.0");
    // SetUp does not restore this file, so the test leaves a plain version behind for those that
    // follow.
    scrivi(s().programma() / "VERSION", "1.0.0\n");
}

// Joins two sources of values in one masking: the personal list and the "manual" field, which is
// itself a JSON array written inside a string. The name "Perito di parte" becomes the tag
// PERITO_DI_PARTE, and an entry without a name does not make the request fail.
TEST_F(Servizio, MascheraTestoSalvaLaMappa) {
    scrivi(s().programma() / "config.json", R"({"sempre": ["Villa Serena"], "mai": []})");
    auto r = post_json(s(), "/api/mask",
                       R"({"text": "Ricoverato a Villa  Serena da Rossi.", "profile": "medico",
                           "manual": "[{\"value\": \"Rossi\", \"name\": \"Perito di parte\"}, {\"value\": \"x\"}]"})");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = corpo(r);
    EXPECT_EQ(j["masked_text"], "Ricoverato a [PERSONALE_1] da [PERITO_DI_PARTE_1].");
    EXPECT_EQ(j["profile"], "medico");
    EXPECT_TRUE(j["filename"].is_null());
    const std::string nome = j["map_saved"];
    // The pattern has no room for the "-2" that a second map of the same second gets, so it relies
    // on the archive having been emptied by SetUp.
    EXPECT_TRUE(std::regex_match(nome, std::regex(R"(\d{8}-\d{6}_testo\.map\.json)"))) << nome;
    const auto file = s().archivio() / nome;
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(modo(file), 0600u);
    // The file keeps creation order, UTF-8 as is, indent 2.
    std::ifstream in(file);
    const std::string contenuto((std::istreambuf_iterator<char>(in)), {});
    // The whole file is compared, so any change of indent, order or final newline shows. The text
    // had two spaces in "Villa  Serena", yet the stored value has one, as in the list.
    EXPECT_EQ(contenuto, "{\n  \"[PERITO_DI_PARTE_1]\": \"Rossi\",\n  \"[PERSONALE_1]\": \"Villa Serena\",\n"
                         "  \"_anteprima\": \"Ricoverato a [PERSONALE_1] da [PERITO_DI_PARTE_1].\"\n}");
}

TEST_F(Servizio, MascheraErroriDiInput) {
    struct Caso {
        const char* corpo;
        int stato;
        const char* errore;
    };
    // A null errore asks only for some "error" field, without fixing its words. A null text counts
    // as missing and gets "testo vuoto", while a number is a type error.
    const std::vector<Caso> casi = {
        {R"({"text": "   \n "})", 400, "testo vuoto"},
        {R"({})", 400, "testo vuoto"},
        {R"(non json)", 400, nullptr},
        {R"([1, 2])", 400, nullptr},
        {R"({"text": 12})", 400, "campo \"text\" di tipo non valido"},
        {R"({"text": null})", 400, "testo vuoto"},
        {R"({"text": "ciao", "profile": 3})", 400, "campo \"profile\" di tipo non valido"},
        {R"({"text": "ciao", "exclude_tags": "NOME"})", 400, "campo \"exclude_tags\" di tipo non valido"},
    };
    for (const auto& c : casi) {
        auto r = post_json(s(), "/api/mask", c.corpo);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.stato) << c.corpo;
        const json j = corpo(r);
        ASSERT_TRUE(j.contains("error")) << r->body;
        if (c.errore) {
            EXPECT_EQ(j["error"], c.errore);
        }
    }
    // Checked once after all the cases: none of the refused requests may have left a map behind.
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
}

// With nothing to restore later, no map is written: map_saved is null rather than the name of an
// empty file.
TEST_F(Servizio, NienteTrovatoNessunaMappa) {
    auto r = post_json(s(), "/api/mask", R"({"text": "niente di personale qui"})");
    ASSERT_EQ(r->status, 200);
    const json j = corpo(r);
    EXPECT_TRUE(j["mapping"].empty());
    EXPECT_TRUE(j["map_saved"].is_null());
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
}

// The placeholder is recognised inside Markdown bold, whose asterisks go with it, and also without
// its brackets, since a text may come back with either change.
TEST_F(Servizio, Ripristino) {
    auto r = post_json(s(), "/api/restore",
                       R"({"text": "Caro **[NOME_1]**, NOME_1 ok", "mapping": {"[NOME_1]": "Mario Rossi"}})");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(corpo(r)["restored"], "Caro Mario Rossi, Mario Rossi ok");

    // Any content type: the body is JSON all the same.
    r = s().client().Post("/api/restore", R"({"text": "x [A_1]", "mapping": {}})", "text/plain");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(corpo(r)["restored"], "x [A_1]");

    // Five shapes share one message: empty text, no text, a mapping that is an array, no mapping,
    // and a body that is not an object. An empty mapping object is not itself an error: the
    // request above had one and got its text back unchanged.
    for (const char* c : {R"({"text": "", "mapping": {}})", R"({"mapping": {}})", R"({"text": "x", "mapping": []})",
                          R"({"text": "x"})", R"("testo")"}) {
        r = post_json(s(), "/api/restore", c);
        EXPECT_EQ(r->status, 400) << c;
        EXPECT_EQ(corpo(r)["error"], "servono il testo e la mappa") << c;
    }
    // A key that is not a placeholder, or a value that is not text.
    for (const char* c : {R"({"text": "x", "mapping": {"SENZA": "v"}})", R"({"text": "x", "mapping": {"[A_1]": 3}})"}) {
        r = post_json(s(), "/api/restore", c);
        EXPECT_EQ(r->status, 400) << c;
        EXPECT_TRUE(corpo(r).contains("error"));
    }
}

// Each map saved keeps the first words of its masked text, which the list
// answers: never a real value (a value the text still shows is hidden), at
// most 12 words and 120 characters; the preview is no entry of the mapping
// for any reader; a map file written before still lists, without one.
TEST_F(Servizio, AnteprimaDelTestoMascherato) {
    svuota_archivio();
    scrivi(s().programma() / "config.json", R"({"sempre": ["Villa Serena"], "mai": []})");
    scrivi(s().archivio() / "20240101-000000_testo.map.json", R"({"[NOME_1]": "Anna Neri"})");
    struct Caso {
        std::string testo, anteprima;
    };
    // The first case folds the double space and the newline into single spaces. In the second,
    // eleven words plus the placeholder make twelve, so the last two words give way to the
    // ellipsis. In the third, "[PERSONALE_1] " takes 14 characters, 105 x's bring it to 119 and
    // the ellipsis makes 120; characters are counted, not UTF-8 bytes.
    const Caso casi[] = {
        {"Ricoverato a Villa  Serena\nda ieri.", "Ricoverato a [PERSONALE_1] da ieri."},
        {"Uno due tre quattro cinque sei sette otto nove dieci undici Villa Serena tredici quattordici",
         "Uno due tre quattro cinque sei sette otto nove dieci undici [PERSONALE_1]\u2026"},
        {"Villa Serena " + std::string(200, 'x'), "[PERSONALE_1] " + std::string(105, 'x') + "\u2026"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.testo);
        auto r = post_json(s(), "/api/mask", json{{"text", c.testo}}.dump());
        ASSERT_TRUE(r && r->status == 200);
        const json j = corpo(r);
        const std::string nome = j["map_saved"];
        r = s().client().Get("/api/maps");
        ASSERT_TRUE(r && r->status == 200);
        json voce, vecchia;
        // The archive gains a map with each case, so entries are looked up by name and not by
        // position.
        for (const auto& v : corpo(r)) {
            if (v["nome"] == nome) voce = v;
            if (v["nome"] == "20240101-000000_testo.map.json") vecchia = v;
        }
        EXPECT_EQ(voce["anteprima"], c.anteprima);
        // The preview sits in the same file as the placeholders but must not be counted as an
        // entry.
        EXPECT_EQ(voce["voci"], j["mapping"].size());
        EXPECT_EQ(voce["anteprima"].get<std::string>().find("Villa"), std::string::npos);
        // "quando" is copied from the answer because its value cannot be known beforehand; all the
        // other fields are compared exactly.
        EXPECT_EQ(vecchia, json({{"nome", "20240101-000000_testo.map.json"}, {"voci", 1}, {"anteprima", nullptr},
                                 {"quando", vecchia["quando"]}}));
        // Fetched, and restored from by name, the map is its mapping alone.
        r = s().client().Get("/api/maps/" + nome);
        EXPECT_EQ(corpo(r), j["mapping"]);
        // Here the restore takes archived map names in "mappe" instead of a mapping. The word
        // "_anteprima" in the text must come back untouched, or the preview would be acting as a
        // placeholder.
        r = post_json(s(), "/api/restore", json{{"text", "_anteprima [PERSONALE_1]"}, {"mappe", {nome}}}.dump());
        ASSERT_TRUE(r && r->status == 200) << r->body;
        EXPECT_EQ(corpo(r)["restored"], "_anteprima Villa Serena");
    }
    // A value the masked text still shows (here a leak the engine left) is its placeholder in the preview.
    EXPECT_EQ(app::anteprima(U"Scrive mario ROSSI da Roma", {{U"[NOME_1]", U"Mario Rossi"}}), "Scrive [NOME_1] da Roma");
    // A text of blanks alone gives an empty preview, with no ellipsis.
    EXPECT_EQ(app::anteprima(U"  \n ", {}), "");
}

TEST_F(Servizio, ArchivioElencoEPrelievo) {
    // With the damaged map written below there are 151 maps, more than the 100 the list answers.
    // The highest stamps come first: the 2099 one at index 0, then 149 at index 1 down to 51 at
    // index 99.
    for (int i = 0; i < 150; ++i) {
        char nome[64];
        std::snprintf(nome, sizeof nome, "20240101-%06d_testo.map.json", i);
        scrivi(s().archivio() / nome, R"({"[NOME_1]": "a", "[NOME_2]": "b"})");
    }
    scrivi(s().archivio() / "20991231-000000_rotta.map.json", "non json");
    // Its content is valid JSON, so only its name, which lacks ".map.json", keeps it out of the
    // list and out of the fetch below.
    scrivi(s().archivio() / "appunti.txt", "{}");
    auto r = s().client().Get("/api/maps");
    ASSERT_EQ(r->status, 200);
    const json lista = corpo(r);
    ASSERT_EQ(lista.size(), 100u);
    EXPECT_EQ(lista[0]["nome"], "20991231-000000_rotta.map.json");
    // A map that cannot be parsed still appears, with zero entries, and does not spoil the rest of
    // the list.
    EXPECT_EQ(lista[0]["voci"], 0);
    EXPECT_EQ(lista[1]["nome"], "20240101-000149_testo.map.json");
    EXPECT_EQ(lista[1]["voci"], 2);
    EXPECT_EQ(lista[99]["nome"], "20240101-000051_testo.map.json");
    EXPECT_TRUE(std::regex_match(lista[1]["quando"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    for (const auto& e : lista) EXPECT_NE(e["nome"], "appunti.txt");

    r = s().client().Get("/api/maps/20240101-000007_testo.map.json");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(corpo(r), json({{"[NOME_1]", "a"}, {"[NOME_2]", "b"}}));

    // Folder parts are dropped: only the archive can be named.
    scrivi(s().programma() / "segreto.map.json", R"({"x": "y"})");
    for (const char* p : {"/api/maps/..%2Fsegreto.map.json", "/api/maps/../segreto.map.json",
                          "/api/maps/%2E%2E%2Fsegreto.map.json", "/api/maps/appunti.txt", "/api/maps/manca.map.json",
                          "/api/maps/"}) {
        r = s().client().Get(p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 404) << p;
        // For the bare folder path only the status is checked. Testing for 404 first keeps corpo
        // from parsing the body of an unexpected answer.
        if (r->status == 404 && std::string(p) != "/api/maps/") {
            EXPECT_EQ(corpo(r)["error"], "mappa non trovata") << p;
        }
    }
    // The "altro/" part is dropped and the rest names a real archive file, so this one is served.
    r = s().client().Get("/api/maps/altro%2F20240101-000003_testo.map.json");
    EXPECT_EQ(r->status, 200);
    // A damaged map cannot be served: the user is told which and why, and
    // the service goes on.
    r = s().client().Get("/api/maps/20991231-000000_rotta.map.json");
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(corpo(r)["error"],
              "la mappa \"20991231-000000_rotta.map.json\" è danneggiata: il suo file non si legge come JSON");
    EXPECT_EQ(s().client().Get("/api/health")->status, 200);
}

TEST_F(Servizio, ListePersonali) {
    auto r = s().client().Get("/api/config");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(corpo(r), json({{"sempre", json::array()}, {"mai", json::array()}}));

    // The blank entry is dropped, "Bianchi " keeps its trailing space, and the missing "mai" is
    // answered as an empty list.
    r = post_json(s(), "/api/config", R"({"sempre": ["Bianchi ", "   ", "Città Alta"]})");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(corpo(r), json({{"sempre", {"Bianchi ", "Città Alta"}}, {"mai", json::array()}}));
    const auto file = s().programma() / "config.json";
    EXPECT_EQ(modo(file), 0600u);
    std::ifstream in(file);
    const std::string contenuto((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(contenuto.find("\"Città Alta\""), std::string::npos);  // UTF-8 as is in files

    // The next masking uses the new lists at once.
    r = post_json(s(), "/api/mask", R"({"text": "Il sig. Bianchi"})");
    // The stored entry ends in a space while the text ends right after the name, so matching must
    // not require that space.
    EXPECT_EQ(corpo(r)["masked_text"], "Il sig. [PERSONALE_1]");

    // Entries that are not text leave the file as it was.
    for (const char* c : {R"({"sempre": ["a", 3]})", R"({"mai": "tutto"})", R"([])", "non json"}) {
        r = post_json(s(), "/api/config", c);
        EXPECT_EQ(r->status, 400) << c;
        EXPECT_TRUE(corpo(r).contains("error"));
    }
    // The first refused body held a valid "a" beside the 3: a list is taken whole or not at all,
    // so the earlier entries are still there.
    EXPECT_EQ(corpo(s().client().Get("/api/config"))["sempre"], json({"Bianchi ", "Città Alta"}));

    // A damaged config.json counts as empty lists.
    scrivi(file, "{rotto");
    EXPECT_EQ(corpo(s().client().Get("/api/config")), json({{"sempre", json::array()}, {"mai", json::array()}}));
}

TEST_F(Servizio, OrigineEHostEstraneiRifiutati) {
    httplib::Client c = s().client();
    auto r = c.Get("/api/maps", {{"Origin", "http://attaccante.example"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    // Browsers send "null" for opaque origins, and a text/plain POST goes out without a CORS
    // preflight. The service must therefore refuse it itself, before the lists are written, as the
    // missing config.json then shows.
    r = c.Post("/api/config", {{"Origin", "null"}}, R"({"sempre": ["x"]})", "text/plain");
    EXPECT_EQ(r->status, 403);
    EXPECT_FALSE(std::filesystem::exists(s().programma() / "config.json"));
    // The service's own origin and scripts without Origin are served.
    const std::string propria = "http://127.0.0.1:" + std::to_string(s().porta());
    r = c.Get("/api/maps", {{"Origin", propria}});
    EXPECT_EQ(r->status, 200);
    // DNS rebinding: a foreign host name is refused everywhere.
    httplib::Headers h = {{"Host", "attaccante.example:" + std::to_string(s().porta())}};
    // The port in the Host header is the right one, so the refusal rests on the name alone.
    r = c.Get("/api/health", h);
    EXPECT_EQ(r->status, 403);
    r = c.Get("/", h);
    EXPECT_EQ(r->status, 403);
}

TEST_F(Servizio, CorpoTroppoGrande) {
    // 209715200 is 200 MiB, and the body goes 16 bytes beyond it. It is not JSON either, so
    // getting 413 and not 400 shows that size is judged before content.
    const std::string enorme(209715200 + 16, 'a');
    auto r = s().client().Post("/api/mask", enorme, "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(s().client().Get("/api/health")->status, 200);
}

TEST_F(Servizio, PaginaEFileStatici) {
    scrivi(s().programma() / "index.html", "<!doctype html><title>prova</title>");
    std::filesystem::create_directories(s().programma() / "static" / "sub");
    scrivi(s().programma() / "static" / "sub" / "a.css", "body{}");
    std::filesystem::create_directories(s().programma() / "landing");
    scrivi(s().programma() / "landing" / "index.html", "landing");
    auto r = s().client().Get("/");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<!doctype html><title>prova</title>");
    EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos);
    r = s().client().Get("/static/sub/a.css");
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "body{}");
    // The path has no final slash and still answers the folder's index.html.
    EXPECT_EQ(s().client().Get("/landing")->body, "landing");
    // Stepping out of static is refused both as plain dots and percent-encoded, so the check has
    // to hold after decoding too.
    EXPECT_EQ(s().client().Get("/static/../VERSION")->status, 404);
    EXPECT_EQ(s().client().Get("/static/%2E%2E/VERSION")->status, 404);
    EXPECT_EQ(s().client().Get("/static/manca.js")->status, 404);
}

// Holds whether or not the two maskings fall in one second, because it compares files with
// distinct names reported. The lists matter: without a value to mask, map_saved would be null and
// reading it as a string would throw.
TEST_F(Servizio, DueSalvataggiNelloStessoSecondo) {
    scrivi(s().programma() / "config.json", R"({"sempre": ["Alfa", "Beta"]})");
    std::set<std::string> nomi;
    for (int i = 0; i < 2; ++i) {
        auto r = post_json(s(), "/api/mask", i == 0 ? R"({"text": "Alfa"})" : R"({"text": "Beta"})");
        nomi.insert(corpo(r)["map_saved"].get<std::string>());
    }
    // Same second: the second replaces the first; otherwise two files.
    EXPECT_EQ(prova::file_mappa(s().archivio()).size(), nomi.size());
}

}  // namespace
}  // namespace velisca
