// Pratiche through the real service: masking a case's documents (typed text,
// file, batch), the endpoints that list, create, rename and delete them,
// restoring with them or with several maps, deleting maps, the keeping
// setting, and many maskings at once in one pratica.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "tests/supporto/documenti_pratica.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using prova::ServizioDiProva;

// The struct starts zeroed, so a path that cannot be read gives mode 0, which fails the
// comparisons with 0700 and 0600 instead of passing on leftover bytes.
unsigned modo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Bytes come back unchanged, with no newline translation. A missing file gives an empty string, so
// a search that expects to find nothing would also pass on it.
std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name as a path segment.
std::string codifica(const std::string& s) {
    std::string out;
    static constexpr char CIFRE[] = "0123456789ABCDEF";
    // The unsigned type matters: with a signed char, a byte above 0x7F would be a negative
    // argument for isalnum and a negative index after the shift.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Each byte is escaped on its own, so "è", two bytes in UTF-8, becomes %C3%A8, a space
            // becomes %20 and a slash %2F, which keeps the name within one segment.
            out.push_back('%');
            out.push_back(CIFRE[c >> 4]);
            out.push_back(CIFRE[c & 15]);
        }
    }
    return out;
}

// The entries of a ZIP by name.
std::map<std::string, std::string> voci_zip(const std::string& z) {
    std::map<std::string, std::string> out;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    EXPECT_EQ(archive_read_open_memory(a, z.data(), z.size()), ARCHIVE_OK);
    struct archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        // The buffer takes its size from the entry's header before the data is read into it. If
        // two entries had the same name, the later one would replace the earlier in the map.
        std::string dati(static_cast<size_t>(archive_entry_size(e)), '\0');
        archive_read_data(a, dati.data(), dati.size());
        out[archive_entry_pathname(e)] = dati;
    }
    archive_read_free(a);
    return out;
}

// The ASSERT leaves only this helper: it keeps a request without a response from being
// dereferenced, while the calling test goes on to its next check.
void r_stato(const httplib::Result& r, int atteso) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, atteso) << r->body;
}

class Pratiche : public prova::ConServizio<Pratiche> {
protected:
    void SetUp() override {
        // Maps and pratiche are cleared before each test, because the tests count files, list
        // pratiche and reuse names. The folder itself is removed too, so a test that finds it
        // again has seen the service create it.
        svuota_archivio();
        std::error_code ec;
        fs::remove_all(cartella(), ec);
    }
    static fs::path cartella() { return s().programma() / "pratiche"; }

    static httplib::Result post(const std::string& path, const json& corpo) {
        return s().client().Post(path.c_str(), corpo.dump(), "application/json");
    }
    // For requests that must succeed. It returns a value, so it cannot use ASSERT and leaves by
    // hand with a null json when there is no response. A status other than 200 is recorded as a
    // failure, but the body is still parsed.
    static json ok(const httplib::Result& r) {
        EXPECT_TRUE(r);
        if (!r) return json();
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->body);
    }
    static json pratica(const std::string& nome) {
        return ok(s().client().Get(("/api/pratiche/" + codifica(nome)).c_str()));
    }
};

TEST_F(Pratiche, AttoEDueLettereInUnaPraticaConDentroIlTestoMai) {
    const std::string nome = "Rossi c. Edilnord";
    // The deed as typed text, the first letter as an uploaded file, the
    // second in a batch: one pratica across the three forms.
    const json atto = ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", nome}}));
    EXPECT_EQ(atto["pratica"], (json{{"nome", nome}, {"nuovi", 6}, {"noti", 0}, {"nuova", true},
                                     {"segnaposto_nuovi", {"[IBAN_1]", "[CF_1]", "[DITTA_1]", "[NOME_1]",
                                                           "[DATA_NASCITA_1]", "[LUOGO_NASCITA_1]"}}}));
    EXPECT_FALSE(atto["map_saved"].is_null());

    const json l1 = ok(s().client().Post(
        "/api/mask", httplib::MultipartFormDataItems{{"file", prova::LETTERA_1, "lettera1.txt", "text/plain"},
                                                     {"pratica", nome, "", ""}}));
    EXPECT_EQ(l1["pratica"]["nuovi"], 0);
    EXPECT_EQ(l1["pratica"]["noti"], 5);
    EXPECT_EQ(l1["pratica"]["nuova"], false);
    EXPECT_EQ(l1["pratica"]["segnaposto_nuovi"], json::array());

    auto r = s().client().Post("/api/mask_batch",
                               httplib::MultipartFormDataItems{{"files", prova::LETTERA_2, "lettera2.txt", "text/plain"},
                                                               {"pratica", nome, "", ""}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const auto zip = voci_zip(r->body);
    const json riepilogo = json::parse(zip.at("riepilogo.json"));
    EXPECT_EQ(riepilogo[0]["nuovi"], 3);
    EXPECT_EQ(riepilogo[0]["noti"], 5);
    const std::string l2 = zip.at("lettera2.masked.txt");

    for (const std::string& testo : {atto["masked_text"].get<std::string>(), l1["masked_text"].get<std::string>(), l2})
        for (const char* ph : {"[NOME_1]", "[DITTA_1]", "[IBAN_1]", "[DATA_NASCITA_1]"})
            EXPECT_NE(testo.find(ph), std::string::npos) << ph << " in «" << testo << "»";
    EXPECT_NE(l2.find("[NOME_2] nata a [LUOGO_NASCITA_2] il [DATA_NASCITA_2]"), std::string::npos) << l2;

    const json p = pratica(nome);
    EXPECT_EQ(p["mappa"]["[NOME_1]"], "Mario Rossi");
    EXPECT_EQ(p["mappa"]["[NOME_2]"], "Anna Bianchi");
    EXPECT_EQ(p["voci"], 9);
    ASSERT_EQ(p["documenti"].size(), 3u);
    EXPECT_EQ(p["documenti"][0]["nome"], "testo");
    EXPECT_EQ(p["documenti"][1]["nome"], "lettera1.txt");
    EXPECT_EQ(p["documenti"][2]["nome"], "lettera2.txt");
    EXPECT_EQ(p["documenti"][2]["per_tag"]["NOME"], 2);
    EXPECT_EQ(p["documenti"][2]["entita"], 8);
    // On disk: owner only, and no text of the documents.
    const fs::path file = cartella() / (nome + ".pratica.json");
    EXPECT_EQ(modo(cartella()), 0700u);
    EXPECT_EQ(modo(file), 0600u);
    const std::string su_disco = leggi(file);
    for (const char* frammento : {"Gentili signori", "ATTO DI COMPRAVENDITA", "conferma il bonifico"})
        EXPECT_EQ(su_disco.find(frammento), std::string::npos) << frammento;

    // The assistant's answer about all three comes back with the real values.
    const json rip = ok(post("/api/restore", {{"text", "[NOME_1] e [NOME_2] pagano [DITTA_1] su [IBAN_1]."},
                                              {"pratica", nome}}));
    EXPECT_EQ(rip["restored"], "Mario Rossi e Anna Bianchi pagano EDILNORD S.R.L. su IT60X0542811101000000123456.");

    // Without a pratica the same documents count from 1 each, as always.
    const json solo = ok(post("/api/mask", {{"text", prova::LETTERA_2}}));
    EXPECT_EQ(solo.count("pratica"), 0u);
    EXPECT_EQ(solo["mapping"]["[NOME_1]"], "Anna Bianchi");
    EXPECT_EQ(pratica(nome)["documenti"].size(), 3u);
}

TEST_F(Pratiche, CreaRinominaEliminaENomiNonUsabili) {
    const std::string nome = "Successione Bianchi è già qui";
    // Spaces around the name are dropped, while those inside and the accented letter stay, which
    // also puts the path encoding to work.
    const json creata = ok(post("/api/pratiche", {{"nome", "  " + nome + " "}}));
    EXPECT_EQ(creata["nome"], nome);
    EXPECT_EQ(creata["voci"], 0);
    r_stato(post("/api/pratiche", {{"nome", nome}}), 409);
    ok(post("/api/pratiche", {{"nome", "Altra"}}));

    const json elenco = ok(s().client().Get("/api/pratiche"));
    std::set<std::string> nomi;
    for (const auto& p : elenco) nomi.insert(p["nome"]);
    EXPECT_EQ(nomi, (std::set<std::string>{nome, "Altra"}));

    // Rename: the new name serves, the old one is gone, a taken one is refused.
    ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", nome}}));
    // A refused rename must leave the source as it was: the successful rename two requests later
    // starts from the same name and still finds its six values.
    r_stato(post("/api/pratiche", {{"nome", nome}, {"nuovo_nome", "Altra"}}), 409);
    r_stato(post("/api/pratiche", {{"nome", "Manca"}, {"nuovo_nome", "Nuova"}}), 404);
    const json rinominata = ok(post("/api/pratiche", {{"nome", nome}, {"nuovo_nome", "Bianchi 2026"}}));
    EXPECT_EQ(rinominata["voci"], 6);
    r_stato(s().client().Get(("/api/pratiche/" + codifica(nome)).c_str()), 404);
    EXPECT_EQ(pratica("Bianchi 2026")["mappa"]["[NOME_1]"], "Mario Rossi");

    ok(s().client().Delete(("/api/pratiche/" + codifica("Bianchi 2026")).c_str()));
    r_stato(s().client().Get("/api/pratiche/Bianchi%202026"), 404);
    r_stato(s().client().Delete("/api/pratiche/Bianchi%202026"), 404);

    // Names that cannot name a file of the folder: a clear refusal, nothing written.
    const size_t mappe = prova::file_mappa(s().archivio()).size();
    const auto rifiutato = [](const httplib::Result& r, const std::string& nome) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << nome << ": " << r->body;
        // Searching backwards from position 0 can match only at the start, so this checks how the
        // message begins and leaves the rest of it free.
        EXPECT_EQ(json::parse(r->body)["error"].get<std::string>().rfind("nome di pratica non valido", 0), 0u) << r->body;
    };
    for (const std::string& cattivo : std::vector<std::string>{"", "   ", "..", ".", "../config", "a/b", "a\\b", ".nascosta", "riga\nnuova",
                                      "due:punti", std::string(81, 'x')}) {
        rifiutato(post("/api/pratiche", {{"nome", cattivo}}), cattivo);
        // A blank one in a masking means no pratica; the others are refused.
        if (!cattivo.empty() && cattivo != "   ")
            rifiutato(post("/api/mask", {{"text", prova::ATTO}, {"pratica", cattivo}}), cattivo);
    }
    EXPECT_EQ(prova::file_mappa(s().archivio()).size(), mappe);
    // Only "Altra" is left, since the renamed pratica was deleted. Hidden files are let through,
    // so the check concerns the visible names.
    for (const auto& e : fs::directory_iterator(cartella()))
        EXPECT_TRUE(e.path().filename().string()[0] == '.' || e.path().filename() == "Altra.pratica.json")
            << e.path();
    EXPECT_TRUE(fs::exists(s().programma() / "index.html"));
    // The encoded slash keeps this a single segment in the path. The 400 shows that it is refused
    // as a name, not looked up and reported as not found.
    r_stato(s().client().Get("/api/pratiche/..%2Fconfig"), 400);
    r_stato(post("/api/mask", {{"text", prova::ATTO}, {"pratica", 7}}), 400);
}

// Deleting a pratica can take with it the saved maps that hold its values
// (each under its placeholder there); other maps stay, and the answer says
// which ones went.
TEST_F(Pratiche, EliminataConLeMappeDeiSuoiValori) {
    ok(post("/api/pratiche", {{"nome", "Eredità"}}));
    const json atto = ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", "Eredità"}}));
    // A document writing a value otherwise ("MARIO ROSSI") adds a map of the pratica too.
    const fs::path scritta = s().archivio() / "20240101-090000_lettera.map.json";
    std::ofstream(scritta) << R"({"[NOME_1]": "MARIO  ROSSI"})";
    // A map of the same people outside the pratica, numbered otherwise, and
    // one of someone else: neither is the pratica's.
    const fs::path fuori = s().archivio() / "20240101-100000_fuori.map.json";
    const fs::path altra = s().archivio() / "20240101-110000_altra.map.json";
    std::ofstream(fuori) << R"({"[NOME_9]": "Mario Rossi"})";
    std::ofstream(altra) << R"({"[NOME_1]": "Luca Neri"})";
    ASSERT_TRUE(atto["map_saved"].is_string());
    const std::string sua = atto["map_saved"];

    const json anteprima = ok(s().client().Get(("/api/pratiche/" + codifica("Eredità") + "?mappe=1").c_str()));
    EXPECT_EQ(anteprima["mappe_archivio"], json::array({scritta.filename().string(), sua}));
    // Without the question the answer stays as it was.
    EXPECT_FALSE(pratica("Eredità").contains("mappe_archivio"));

    const json via = ok(s().client().Delete(("/api/pratiche/" + codifica("Eredità") + "?mappe=1").c_str()));
    EXPECT_EQ(via, (json{{"eliminata", "Eredità"}, {"mappe_eliminate", json::array({scritta.filename().string(), sua})}}));
    EXPECT_FALSE(fs::exists(s().archivio() / sua));
    EXPECT_FALSE(fs::exists(scritta));
    EXPECT_TRUE(fs::exists(fuori));
    EXPECT_TRUE(fs::exists(altra));

    // Without "mappe=1" the maps stay.
    ok(post("/api/pratiche", {{"nome", "Seconda"}}));
    const json lettera = ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", "Seconda"}}));
    const json solo = ok(s().client().Delete("/api/pratiche/Seconda"));
    EXPECT_EQ(solo["mappe_eliminate"], json::array());
    EXPECT_TRUE(fs::exists(s().archivio() / lettera["map_saved"].get<std::string>()));
    r_stato(s().client().Delete("/api/pratiche/Seconda?mappe=1"), 404);
}

// Names that look the same are one name; characters that hide what a name
// says are refused, each with its reason; blanks dropped are told.
TEST_F(Pratiche, NomiCheSembranoUgualiSonoUnoSolo) {
    const std::string composto = "Caff\xC3\xA8", scomposto = "Caffe\xCC\x80";  // è as one code point, as two
    const json creata = ok(post("/api/pratiche", {{"nome", composto}}));
    EXPECT_EQ(creata.count("avviso"), 0u);
    r_stato(post("/api/pratiche", {{"nome", scomposto}}), 409);
    const json m = ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", scomposto}}));
    EXPECT_EQ(m["pratica"]["nome"], composto);
    EXPECT_EQ(m["pratica"]["nuova"], false);
    EXPECT_EQ(m["pratica"].count("avviso"), 0u);
    EXPECT_EQ(pratica(scomposto)["nome"], composto);
    size_t file = 0;
    for (const auto& e : fs::directory_iterator(cartella())) file += e.path().filename().string()[0] != '.';
    EXPECT_EQ(file, 1u);

    // Blanks at the ends: dropped, and the answer says so.
    const json spazi = ok(post("/api/pratiche", {{"nome", "  Con spazi\t"}}));
    EXPECT_EQ(spazi["nome"], "Con spazi");
    EXPECT_EQ(spazi["avviso"], "gli spazi all'inizio e alla fine del nome sono stati tolti");
    const json ms = ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", " Con spazi"}}));
    EXPECT_EQ(ms["pratica"]["avviso"], "gli spazi all'inizio e alla fine del nome sono stati tolti");

    const struct {
        std::string nome, perche;
    } rifiutati[] = {
        {"Caso\xE2\x80\xAEtxt.exe", "contiene un carattere che cambia la direzione del testo"},  // U+202E
        {"Caso\xE2\x81\xA6x", "contiene un carattere che cambia la direzione del testo"},        // U+2066
        {"Ca\xE2\x80\x8Bso", "contiene un carattere invisibile a larghezza zero"},               // U+200B
        {"Ca\xE2\x80\x8Dso", "contiene un carattere invisibile a larghezza zero"},               // U+200D
        {"Caso\xF3\xA0\x81\x81", "contiene un carattere «tag» invisibile"},                     // U+E0041
        {"Caso\xE2\x80\xA8", "contiene un a capo o un separatore di riga"},                      // U+2028, even at the end
        {"\xEF\xBB\xBF" "Caso", "contiene un segno di ordine dei byte (BOM)"},                     // U+FEFF
        {std::string(81, 'x'), "più di 80 caratteri"},
    };
    for (const auto& c : rifiutati) {
        for (const char* via : {"/api/pratiche", "/api/mask"}) {
            const auto r = post(via, {{"nome", c.nome}, {"text", prova::ATTO}, {"pratica", c.nome}});
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 400) << via << " " << r->body;
            EXPECT_EQ(json::parse(r->body)["error"], "nome di pratica non valido: " + c.perche) << via;
        }
    }
    // The length that counts for the disk is in bytes: 80 letters with an
    // accent fit (160 bytes), 80 emoji (320) do not, and say why.
    std::string accentato, faccine;
    for (int i = 0; i < 80; ++i) accentato += "\xC3\xA8", faccine += "\xF0\x9F\x98\x80";
    ok(post("/api/pratiche", {{"nome", accentato}}));
    ok(post("/api/mask", {{"text", prova::ATTO}, {"pratica", accentato}}));
    const auto r = post("/api/pratiche", {{"nome", faccine}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body)["error"],
              "nome di pratica non valido: troppo lungo per un nome di file (320 byte, al massimo 220: emoji e lettere "
              "accentate ne occupano più di uno)");
}

TEST_F(Pratiche, RipristinoDaPiuMappeEMappeEliminate) {
    const fs::path a = s().archivio() / "20240101-100000_a.map.json";
    const fs::path b = s().archivio() / "20240101-110000_b.map.json";
    // Each temporary stream closes at the end of its statement, so both maps are complete on disk
    // before the first request.
    std::ofstream(a) << R"({"[NOME_1]": "Mario Rossi", "[CF_1]": "RSSMRA80A01H501U"})";
    std::ofstream(b) << R"({"[NOME_1]": "Anna Bianchi", "[IBAN_1]": "IT60X0542811101000000123456"})";
    const json due = json::array({a.filename().string(), b.filename().string()});

    // Both maps hold [NOME_1] with different people, and nothing else in the text tells them
    // apart. The service must refuse instead of picking one, and name the placeholder without
    // showing either value.
    auto r = post("/api/restore", {{"text", "Gentile [NOME_1]."}, {"mappe", due}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409);
    EXPECT_EQ(json::parse(r->body)["ambigui"], json::array({"[NOME_1]"}));
    EXPECT_EQ(r->body.find("Rossi"), std::string::npos);
    EXPECT_EQ(r->body.find("Bianchi"), std::string::npos);

    // [CF_1] is only in the first map, and that settles [NOME_1] as well: the value comes from the
    // same map, which "fonte" names.
    json j = ok(post("/api/restore", {{"text", "Gentile [NOME_1], codice [CF_1]."}, {"mappe", due}}));
    EXPECT_EQ(j["restored"], "Gentile Mario Rossi, codice RSSMRA80A01H501U.");
    EXPECT_EQ(j["fonte"], a.filename().string());
    // A map given as an object joins the ones named.
    j = ok(post("/api/restore", {{"text", "Conto [IBAN_1], codice [CF_1]."},
                                 {"mappe", json::array({a.filename().string()})},
                                 {"mapping", {{"[IBAN_1]", "IT60X0542811101000000123456"}}}}));
    EXPECT_EQ(j["restored"], "Conto IT60X0542811101000000123456, codice RSSMRA80A01H501U.");
    EXPECT_EQ(j.count("ambigui"), 0u);

    r_stato(post("/api/restore", {{"text", "x [NOME_1]"}, {"mappe", json::array({"manca.map.json"})}}), 404);
    r_stato(post("/api/restore", {{"text", "x [NOME_1]"}, {"pratica", "Nessuna"}}), 404);
    // With empty text and an unknown pratica together, the answer is about the text: 400, not 404.
    r_stato(post("/api/restore", {{"text", ""}, {"pratica", "Nessuna"}}), 400);

    // Deleting a map: by its name, only files of the archive.
    r_stato(s().client().Delete("/api/maps/..%2Fconfig.json"), 404);
    // This file does exist, but in the program's folder and not in the archive, so the answer is
    // the same as for a missing map and the file must survive.
    r_stato(s().client().Delete("/api/maps/index.html"), 404);
    EXPECT_TRUE(fs::exists(s().programma() / "index.html"));
    EXPECT_EQ(ok(s().client().Delete(("/api/maps/" + b.filename().string()).c_str()))["eliminata"],
              b.filename().string());
    EXPECT_FALSE(fs::exists(b));
    r_stato(s().client().Delete(("/api/maps/" + b.filename().string()).c_str()), 404);
    j = ok(post("/api/restore", {{"text", "Gentile [NOME_1]."}, {"mapping", json::parse(leggi(a))}}));
    EXPECT_EQ(j["restored"], "Gentile Mario Rossi.");
}

TEST_F(Pratiche, MolteMascheratureInsiemeLaMappaRestaBiunivoca) {
    constexpr int FILI = 12, GIRI = 6;
    // Each text shares addresses with the others and has some of its own,
    // in changing cases, so that the same value arrives from many threads.
    const auto testo = [](int f, int g) {
        std::string s = "Elenco:\n";
        for (int k = 0; k < 20; ++k) {
            // Twenty consecutive remainders out of 25, so no shared address repeats within a text,
            // while different texts overlap. With f=0, address 3 is "COMUNE3" at g=0, k=3 and
            // "comune3" at g=1, k=0: one value in two spellings.
            const int comune = (f * 7 + g * 3 + k) % 25;
            s += (k % 2 ? "COMUNE" : "comune") + std::to_string(comune) + "@example.it, ";
            // The dashes keep the three numbers apart, so thread 1, round 11 cannot produce the
            // same address as thread 11, round 1.
            s += "proprio" + std::to_string(f) + "-" + std::to_string(g) + "-" + std::to_string(k) + "@example.it\n";
        }
        return s;
    };
    // One slot for each thread, all allocated before the threads start. Each thread appends only
    // to its own, so no lock is needed, and the slots are read only after the joins.
    std::vector<std::vector<json>> risposte(FILI);
    std::vector<std::thread> fili;
    for (int f = 0; f < FILI; ++f)
        fili.emplace_back([&, f] {
            for (int g = 0; g < GIRI; ++g) {
                // Two pratiche at once: the second one goes on beside the first.
                const std::string nome = f % 3 == 2 ? "Parallela" : "Affollata";
                auto r = s().client().Post("/api/mask", json{{"text", testo(f, g)}, {"pratica", nome}}.dump(),
                                           "application/json");
                // A failed masking leaves a null json in its place, so the failure is reported
                // later from the main thread by the is_object check.
                if (r && r->status == 200) risposte[f].push_back(json::parse(r->body));
                else risposte[f].push_back(json());
            }
        });
    for (auto& t : fili) t.join();

    for (const std::string nome : {"Affollata", "Parallela"}) {
        const json p = pratica(nome);
        std::map<std::string, std::string> valore_di;
        std::set<Testo> chiavi;
        for (const auto& [ph, v] : p["mappa"].items()) {
            valore_di[ph] = v;
            // Values are compared by key and not by spelling, so two placeholders for "COMUNE3"
            // and "comune3" would also be caught as a duplicate.
            EXPECT_TRUE(chiavi.insert(chiave_valore(da_utf8(v.get<std::string>()))).second) << "two placeholders for " << v;
        }
        // Eight threads by six rounds make 48 documents, four make 24. The maps must then hold 25
        // + 48 * 20 = 985 and 25 + 24 * 20 = 505 entries; a lost update would leave either count
        // short.
        const size_t attesi = nome == "Affollata" ? 8u * GIRI : 4u * GIRI;
        EXPECT_EQ(p["documenti"].size(), attesi);
        EXPECT_EQ(p["mappa"].size(), 25u + attesi * 20u) << "every shared address once, every own one once";
        // Every answer used the pratica's placeholder for each of its values.
        size_t nuovi = 0;
        for (int f = 0; f < FILI; ++f) {
            if ((f % 3 == 2) != (nome == "Parallela")) continue;
            for (const auto& r : risposte[f]) {
                ASSERT_TRUE(r.is_object()) << "a masking failed";
                nuovi += r["pratica"]["nuovi"].get<size_t>();
                for (const auto& [ph, v] : r["mapping"].items()) {
                    ASSERT_EQ(valore_di.count(ph), 1u) << ph;
                    // The answer may carry the address in another case than the one the pratica
                    // recorded first, so the keys are compared and not the strings.
                    EXPECT_EQ(chiave_valore(da_utf8(valore_di[ph])), chiave_valore(da_utf8(v.get<std::string>()))) << ph;
                }
            }
        }
        // Each entry must be counted as new by exactly one answer. If two threads both claimed the
        // same shared address, the sum would exceed the size of the map.
        EXPECT_EQ(nuovi, p["mappa"].size());
    }
}

TEST_F(Pratiche, IlGuardianoSegueLaPraticaDellaPagina) {
    // The pratica is checked even when the request turns the guard off: an unknown one gives 404
    // and an unusable name 400, as for the other endpoints.
    r_stato(post("/api/clipboard", {{"on", false}, {"pratica", "Nessuna"}}), 404);
    r_stato(post("/api/clipboard", {{"on", false}, {"pratica", "../x"}}), 400);
    ok(post("/api/pratiche", {{"nome", "Guardata"}}));
    EXPECT_EQ(ok(post("/api/clipboard", {{"on", false}, {"pratica", "Guardata"}}))["pratica"], "Guardata");
    EXPECT_EQ(ok(s().client().Get("/api/clipboard"))["pratica"], "Guardata");
    // A request that names no pratica drops the one chosen before, and the key disappears from the
    // answer instead of becoming null.
    EXPECT_EQ(ok(post("/api/clipboard", {{"on", false}})).count("pratica"), 0u);
}

TEST_F(Pratiche, ImpostazioneDiConservazione) {
    EXPECT_EQ(ok(s().client().Get("/api/impostazioni"))["conserva_giorni"], nullptr);
    // One case for each kind of refusal: negative, a string holding digits, a fraction, and a
    // whole number that is too large.
    for (const json& cattivo : {json(-1), json("30"), json(1.5), json(40000)})
        r_stato(post("/api/impostazioni", {{"conserva_giorni", cattivo}}), 400);
    EXPECT_EQ(ok(post("/api/impostazioni", {{"conserva_giorni", 30}}))["conserva_giorni"], 30);
    EXPECT_EQ(modo(s().programma() / "impostazioni.json"), 0600u);
    // Each setting is set alone: the other keeps its value.
    EXPECT_EQ(ok(post("/api/impostazioni", {{"riconoscimento esteso", false}})),
              (json{{"conserva_giorni", 30}, {"riconoscimento esteso", false}}));
    EXPECT_EQ(ok(s().client().Get("/api/impostazioni"))["conserva_giorni"], 30);
    // Zero turns the keeping off and reads back as null, the same as a setting that was never
    // made.
    EXPECT_EQ(ok(post("/api/impostazioni", {{"conserva_giorni", 0}}))["conserva_giorni"], nullptr);
}

// Stored pratiche whose counts are no counts (a float no integer holds, a
// negative, a fraction, a string, a number past any size) and archived maps
// whose values are no texts: each gets its file's clear error, a damaged
// pratica leaves the list, and the service goes on serving.
TEST_F(Pratiche, NumeriNonValidiNeiFileLetti) {
    fs::create_directories(cartella());
    const std::pair<const char*, const char*> pratiche[] = {
        {R"({"entita": 8.88889e+36})", "entita"},  {R"({"nuovi": -3})", "nuovi"},
        {R"({"noti": "12"})", "noti"},             {R"({"entita": 1.5})", "entita"},
        {R"({"entita": 18446744073709551615})", "entita"},
        {R"({"per_tag": {"NOME": 1e300}})", "NOME"}, {R"({"per_tag": {"CF": -1}})", "CF"},
    };
    for (const auto& caso : pratiche) {
        const std::string documento = caso.first, campo = caso.second;
        std::ofstream(cartella() / "Rotta.pratica.json")
            << R"({"nome": "Rotta", "creata": "", "modificata": "", "mappa": {}, "documenti": [)" << documento << "]}";
        const auto r = s().client().Get("/api/pratiche/Rotta");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << documento;
        EXPECT_EQ(json::parse(r->body)["error"],
                  "la pratica \"Rotta\" è danneggiata: il suo file non si legge (conteggio non valido: " + campo + ")")
            << documento;
        EXPECT_EQ(ok(s().client().Get("/api/pratiche")), json::array()) << documento;
    }
    // The same counts written as counts read back.
    std::ofstream(cartella() / "Rotta.pratica.json")
        << R"({"nome": "Rotta", "creata": "", "modificata": "", "mappa": {},)"
        << R"( "documenti": [{"nome": "a.txt", "entita": 3, "nuovi": 0, "noti": 3, "per_tag": {"NOME": 2}}]})";
    const json letta = pratica("Rotta");
    ASSERT_EQ(letta["documenti"].size(), 1u) << letta.dump();
    EXPECT_EQ(letta["documenti"][0]["entita"], 3);
    EXPECT_EQ(letta["documenti"][0]["per_tag"], (json{{"NOME", 2}}));

    for (const char* mappa : {R"({"[NOME_1]": 8.88889e+36})", R"({"[NOME_1]": -1})", R"({"[NOME_1]": ["Mario"]})"}) {
        const std::string nome = "20990101-000000_rotta.map.json";
        std::ofstream(s().archivio() / nome) << mappa;
        const auto r = post("/api/restore", {{"text", "Gentile [NOME_1]."}, {"mappe", json::array({nome})}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << mappa;
        EXPECT_EQ(json::parse(r->body)["error"], "mappa non valida (" + nome + "): valore della mappa non testuale")
            << mappa;
    }
    r_stato(s().client().Get("/api/pratiche"), 200);
}

// A service started on a folder that holds old and recent maps and pratiche,
// with the keeping setting on: the old ones go at the start.
TEST(Conservazione, AllAvvioTogliePraticheEMappeNonUsate) {
    prova::CartellaTemporanea t;
    const fs::path programma = t.percorso() / "programma";
    fs::create_directories(programma / "archivio");
    fs::create_directories(programma / "pratiche");
    // Forty days, past the thirty that the settings file written below allows.
    const auto vecchio = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    const auto scrivi = [](const fs::path& p, const std::string& s, std::optional<fs::file_time_type> quando) {
        // The temporary stream closes here, before the time is set. Were it still open, the write
        // at its closing would bring the file's time back to now.
        std::ofstream(p) << s;
        if (quando) fs::last_write_time(p, *quando);
    };
    // Both pratiche get this same content, with empty dates, so only the time of the file can tell
    // the old one from the new.
    const std::string pratica = R"({"nome": "x", "creata": "", "modificata": "", "mappa": {}, "documenti": []})";
    scrivi(programma / "archivio" / "20200101-000000_vecchia.map.json", "{}", vecchio);
    scrivi(programma / "archivio" / "20990101-000000_nuova.map.json", "{}", std::nullopt);
    // As old as the map that must go, but not named as a map: the cleaning has to leave it alone.
    scrivi(programma / "archivio" / "vecchio.txt", "non una mappa", vecchio);
    scrivi(programma / "pratiche" / "Vecchia.pratica.json", pratica, vecchio);
    scrivi(programma / "pratiche" / "Nuova.pratica.json", pratica, std::nullopt);
    scrivi(programma / "impostazioni.json", R"({"conserva_giorni": 30})", std::nullopt);

    prova::OpzioniServizio o;
    // The folder is complete, settings included, before the service starts on it, because the
    // cleaning under test happens at the start.
    o.argomenti = {"--cartella", programma.string()};
    ServizioDiProva s(o);
    ASSERT_TRUE(s.vivo());
    EXPECT_FALSE(fs::exists(programma / "archivio" / "20200101-000000_vecchia.map.json"));
    EXPECT_FALSE(fs::exists(programma / "pratiche" / "Vecchia.pratica.json"));
    EXPECT_TRUE(fs::exists(programma / "archivio" / "20990101-000000_nuova.map.json"));
    EXPECT_TRUE(fs::exists(programma / "archivio" / "vecchio.txt"));
    EXPECT_TRUE(fs::exists(programma / "pratiche" / "Nuova.pratica.json"));
    auto r = s.client().Get("/api/pratiche");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body).size(), 1u);
}

}  // namespace
}  // namespace velisca
