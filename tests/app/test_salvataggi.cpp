// What the service keeps on disk when things go wrong: maps saved within one
// second never replace each other, temporaries of killed writes go away, a
// masking that fails leaves its pratica as it was, and the masked-document
// and file-restore routes work inside a pratica.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "engine/engine.h"
#include "tests/dati/fabbrica.h"
#include "tests/dati/pacchetti_prova.h"
#include "tests/supporto/documenti_pratica.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using prova::ServizioDiProva;

httplib::MultipartFormData parte(const std::string& nome, const std::string& contenuto, const std::string& file = "") {
    return {nome, contenuto, file, file.empty() ? "" : "application/octet-stream"};
}

// A multipart POST (a list of two parts alone would be ambiguous).
httplib::Result modulo(const prova::ServizioDiProva& s, const char* via, const httplib::MultipartFormDataItems& parti) {
    return s.client().Post(via, parti);
}

std::string da_base64(const std::string& s) {
    static const std::string A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bit = 0;
    for (char c : s) {
        if (c == '=') break;
        acc = acc << 6 | uint32_t(A.find(c));
        bit += 6;
        if (bit >= 8) out.push_back(char((acc >> (bit -= 8)) & 0xFF));
    }
    return out;
}

void scrivi(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A temporary as the program's writers name it, for `destinazione`.
fs::path temporaneo(const fs::path& cartella, const std::string& destinazione, const char* cifre = "0123456789abcdef") {
    return cartella / ("." + destinazione + "." + cifre + ".tmp");
}

class Salvataggi : public prova::ConServizio<Salvataggi> {
protected:
    void SetUp() override {
        svuota_archivio();
        togli_liste();
        std::error_code ec;
        fs::remove_all(s().programma() / "pratiche", ec);
    }
    static httplib::Result post(const std::string& path, const json& corpo) {
        return s().client().Post(path.c_str(), corpo.dump(), "application/json");
    }
    static json pratica(const std::string& nome) {
        auto r = s().client().Get(("/api/pratiche/" + nome).c_str());
        EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "nessuna risposta");
        return r && r->status == 200 ? json::parse(r->body) : json();
    }
};

// Three maskings of one name in a row, by each route that saves a map: each
// answer names a file of its own that holds its own mapping. The three run
// again until two of them fell in one second (they normally all do), so that
// the clash is really met.
TEST_F(Salvataggi, MappeDelloStessoSecondoNonSiSovrascrivono) {
    // One masking with its own e-mail address; the name of the map it
    // reports and the answer's mapping.
    using Invio = std::function<std::pair<std::string, json>(const std::string& email)>;
    const std::map<std::string, Invio> vie = {
        {"testo",
         [](const std::string& email) {
             auto r = post("/api/mask", {{"text", "Scrive " + email + " oggi."}});
             EXPECT_TRUE(r && r->status == 200);
             const json j = json::parse(r->body);
             return std::pair{j["map_saved"].get<std::string>(), j["mapping"]};
         }},
        {"file",
         [](const std::string& email) {
             auto r = modulo(s(), "/api/mask", {parte("file", "Scrive " + email + " oggi.", "nota.txt")});
             EXPECT_TRUE(r && r->status == 200);
             const json j = json::parse(r->body);
             return std::pair{j["map_saved"].get<std::string>(), j["mapping"]};
         }},
        {"documento",
         [](const std::string& email) {
             const std::string docx = fabbrica::docx(fabbrica::paragrafo("Scrive " + email + " oggi."));
             auto r = modulo(s(), "/api/mask_document", {parte("file", docx, "Contratto.docx")});
             EXPECT_TRUE(r && r->status == 200);
             const std::string nome = r->get_header_value("X-Map-Saved");
             return std::pair{nome, json::parse(da_base64(r->get_header_value("X-Mappatura")))};
         }},
    };
    for (const auto& [via, invia] : vie) {
        SCOPED_TRACE(via);
        bool scontro = false;
        for (int giro = 0; giro < 5 && !scontro; ++giro) {
            svuota_archivio();
            std::set<std::string> nomi, secondi;
            std::string primo;
            for (int i = 0; i < 3; ++i) {
                const std::string email = "persona" + std::to_string(i) + "@example.it";
                const auto [nome, mappa] = invia(email);
                EXPECT_TRUE(nomi.insert(nome).second) << nome << " named twice";
                if (i == 0) primo = nome;
                secondi.insert(nome.substr(0, 15));  // the stamp
                // The file named holds this masking's mapping, not a later one's.
                const json su_disco = json::parse(prova::mappa_archiviata(leggi_file(s().archivio() / nome)));
                EXPECT_EQ(su_disco, mappa) << nome;
                ASSERT_EQ(su_disco.size(), 1u);
                EXPECT_EQ(su_disco.begin().value(), email) << nome;
            }
            EXPECT_EQ(prova::file_mappa(s().archivio()).size(), 3u);
            scontro = secondi.size() < 3;
            if (scontro && secondi.size() == 1) {
                // The first keeps the plain name, the next of its second "-2", then "-3".
                const std::string radice = primo.substr(0, primo.find(".map.json"));
                EXPECT_EQ(nomi, (std::set<std::string>{radice + ".map.json", radice + "-2.map.json", radice + "-3.map.json"}));
            }
        }
        EXPECT_TRUE(scontro) << "no two maskings fell in one second in five tries";
    }
}

// Temporaries left by killed writes hold real values: the start removes
// them at once, whatever their age, and deleting a pratica removes its own.
// One that a live writer holds (locked) stays.
TEST(TemporaneiAbbandonati, TolteAllAvvioEConLaPratica) {
    prova::CartellaTemporanea t;
    const fs::path programma = t.percorso() / "programma";
    const fs::path pratiche = programma / "pratiche", archivio = programma / "archivio";
    fs::create_directories(pratiche);
    fs::create_directories(archivio);
    const std::string valori = R"({"mappa": {"[NOME_1]": "Mario Rossi"}})";
    const std::vector<fs::path> abbandonati = {temporaneo(pratiche, "Caso.pratica.json"),
                                               temporaneo(archivio, "20260101-101010_testo.map.json"),
                                               temporaneo(programma, "config.json")};
    for (const auto& p : abbandonati) scrivi(p, valori);
    // Not the writers' pattern: left alone.
    const fs::path estraneo = pratiche / ".Caso.pratica.json.tmp";
    scrivi(estraneo, valori);
    // A writer at work in another process: its lock says so.
    const fs::path in_corso = temporaneo(archivio, "20260101-101011_testo.map.json", "fedcba9876543210");
    scrivi(in_corso, valori);
    const int fd = ::open(in_corso.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    prova::OpzioniServizio o;
    o.argomenti = {"--cartella", programma.string()};
    o.copia_dati = false;
    ServizioDiProva s(o);
    ASSERT_TRUE(s.vivo());
    for (const auto& p : abbandonati) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(estraneo));
    EXPECT_TRUE(fs::exists(in_corso));
    ::close(fd);

    // Deleting a pratica takes the temporaries of its killed writes with it,
    // and only its own.
    auto c = s.client();
    auto r = c.Post("/api/mask", json{{"text", prova::ATTO}, {"pratica", "Caso"}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
    const fs::path suo = temporaneo(pratiche, "Caso.pratica.json", "1111111111111111");
    const fs::path altrui = temporaneo(pratiche, "Altro.pratica.json", "2222222222222222");
    scrivi(suo, valori);
    scrivi(altrui, valori);
    r = c.Delete("/api/pratiche/Caso");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
    EXPECT_FALSE(fs::exists(suo));
    EXPECT_FALSE(fs::exists(pratiche / "Caso.pratica.json"));
    EXPECT_TRUE(fs::exists(altrui));
}

// A masking into a pratica that cannot be finished (the archive is not a
// folder any more, the masked document cannot be written) answers an error
// and leaves the pratica exactly as it was: no document, no placeholder.
TEST_F(Salvataggi, MascheraturaFallitaLasciaLaPraticaComEra) {
    const std::string nome = "Invariata";
    auto r = post("/api/mask", {{"text", prova::ATTO}, {"pratica", nome}});
    ASSERT_TRUE(r && r->status == 200);
    const json prima = pratica(nome);
    ASSERT_FALSE(prima.is_null());

    const fs::path archivio = s().archivio(), via = s().programma() / "archivio.via";
    fs::rename(archivio, via);
    scrivi(archivio, "non una cartella");
    struct Rimetti {
        fs::path a, v;
        ~Rimetti() {
            std::error_code ec;
            fs::remove(a, ec);
            fs::rename(v, a, ec);
        }
    } rimetti{archivio, via};

    const std::string docx = fabbrica::docx(fabbrica::paragrafo(prova::LETTERA_2));
    const std::vector<std::pair<std::string, std::function<httplib::Result()>>> richieste = {
        {"testo", [&] { return post("/api/mask", {{"text", prova::LETTERA_2}, {"pratica", nome}}); }},
        {"file",
         [&] {
             return modulo(s(), "/api/mask", {parte("file", prova::LETTERA_2, "lettera.txt"), parte("pratica", nome)});
         }},
        {"documento",
         [&] {
             return modulo(s(), "/api/mask_document", {parte("file", docx, "lettera.docx"), parte("pratica", nome)});
         }},
    };
    for (const auto& [via_richiesta, invia] : richieste) {
        SCOPED_TRACE(via_richiesta);
        const auto e = invia();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->status, 507) << e->body;
        const std::string messaggio = json::parse(e->body).value("error", "");
        EXPECT_EQ(messaggio.rfind("impossibile salvare \"", 0), 0u) << messaggio;
        EXPECT_EQ(messaggio.find('/'), std::string::npos) << messaggio;
        EXPECT_EQ(pratica(nome), prima);
    }

    // With the archive back, a document that cannot be rewritten is refused
    // (400) and again leaves the pratica as it was, with no map saved.
    fs::remove(archivio);
    fs::rename(via, archivio);
    const std::string ole = pacchetti::docx_completo(pacchetti::corpo_docx(), {{"word/embeddings/x.bin", "OLE"}},
                                                     {{"rIdOle", pacchetti::NS_R + "/oleObject", "embeddings/x.bin"}});
    const auto rifiutato = modulo(s(), "/api/mask_document", {parte("file", ole, "a.docx"), parte("pratica", nome)});
    ASSERT_TRUE(rifiutato);
    EXPECT_EQ(rifiutato->status, 400) << rifiutato->body;
    EXPECT_EQ(pratica(nome), prima);
    EXPECT_EQ(prova::file_mappa(s().archivio()).size(), 1u);  // the first masking's

    // The map is saved but the pratica cannot be written (a folder stands
    // where its file goes): the map goes again, and the answer is an error.
    fs::create_directories(s().programma() / "pratiche" / "Bloccata.pratica.json");
    const auto bloccata = post("/api/mask", {{"text", prova::LETTERA_2}, {"pratica", "Bloccata"}});
    ASSERT_TRUE(bloccata);
    EXPECT_EQ(bloccata->status, 507) << bloccata->body;
    EXPECT_EQ(json::parse(bloccata->body).value("error", "").find('/'), std::string::npos) << bloccata->body;
    EXPECT_EQ(prova::file_mappa(s().archivio()).size(), 1u);
}

// The masked-document route masks into the pratica it is given, as the
// other masking routes do, and the file form of the restore takes a pratica.
TEST_F(Salvataggi, DocumentoERipristinoDiFileInUnaPratica) {
    const std::string nome = "Documenti";
    auto t = post("/api/mask", {{"text", prova::ATTO}, {"pratica", nome}});
    ASSERT_TRUE(t && t->status == 200);
    const json atto = json::parse(t->body);

    const std::string docx = fabbrica::docx(fabbrica::paragrafo(prova::LETTERA_2));
    const auto r = modulo(s(), "/api/mask_document", {parte("file", docx, "lettera.docx"), parte("pratica", nome)});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json resoconto = json::parse(r->get_header_value("X-Pratica"));
    EXPECT_EQ(resoconto["nome"], nome);
    EXPECT_EQ(resoconto["nuova"], false);
    EXPECT_GT(resoconto["noti"].get<int>(), 0);
    EXPECT_GT(resoconto["nuovi"].get<int>(), 0);
    // Mario Rossi keeps the placeholder the deed gave him, in the document
    // as in the pratica.
    std::string ph_rossi;
    for (const auto& [ph, v] : atto["mapping"].items())
        if (v == "Mario Rossi") ph_rossi = ph;
    ASSERT_FALSE(ph_rossi.empty());
    const std::string mascherato = a_utf8(estrai_testo(r->body, "x.docx"));
    EXPECT_NE(mascherato.find(ph_rossi + " nato a"), std::string::npos) << mascherato;
    const json p = pratica(nome);
    EXPECT_EQ(p["documenti"].size(), 2u);
    const json salvata = json::parse(prova::mappa_archiviata(leggi_file(s().archivio() / r->get_header_value("X-Map-Saved"))));
    EXPECT_EQ(salvata, json::parse(da_base64(r->get_header_value("X-Mappatura"))));
    // Each of the document's placeholders stands in the pratica for the same
    // value (as first written there: "mario rossi" is "Mario Rossi").
    for (const auto& [ph, v] : salvata.items())
        EXPECT_EQ(chiave_valore(da_utf8(p["mappa"].value(ph, ""))), chiave_valore(da_utf8(v.get<std::string>()))) << ph;

    // A value that only a part beyond the text holds (the company in the
    // document's properties) joins the pratica too, numbered after its own.
    const auto c = modulo(s(), "/api/mask_document", {parte("file", pacchetti::docx_completo(), "completo.docx"),
                                                      parte("pratica", nome)});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->status, 200) << c->body;
    const json dopo = pratica(nome);
    std::string ph_studio;
    for (const auto& [ph, v] : dopo["mappa"].items())
        if (v == "Studio Legale Verdi") ph_studio = ph;
    EXPECT_FALSE(ph_studio.empty()) << dopo["mappa"].dump();
    EXPECT_EQ(p["mappa"].count(ph_studio), 0u) << ph_studio << " was already the pratica's";

    // The assistant's answer as a document, restored with the whole pratica.
    const std::string risposta = fabbrica::docx(fabbrica::paragrafo("Risposta a " + ph_rossi + "."));
    const auto v = modulo(s(), "/api/restore", {parte("file", risposta, "risposta.docx"), parte("pratica", nome)});
    ASSERT_TRUE(v);
    ASSERT_EQ(v->status, 200) << v->body;
    EXPECT_EQ(a_utf8(estrai_testo(v->body, "x.docx")), "Risposta a Mario Rossi.");
    const auto manca = modulo(s(), "/api/restore", {parte("file", risposta, "risposta.docx"), parte("pratica", "Manca")});
    ASSERT_TRUE(manca);
    EXPECT_EQ(manca->status, 404) << manca->body;
}

// A file system of its own for the program folder, to fill up or make
// read-only; skipped where mounting is not allowed.
class DiscoPiccolo {
public:
    explicit DiscoPiccolo(const fs::path& p) : p_(p) {
        fs::create_directories(p_);
        montato_ = ::mount("tmpfs", p_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    }
    ~DiscoPiccolo() {
        if (montato_) ::umount2(p_.c_str(), MNT_DETACH);
    }
    bool montato() const { return montato_; }
    bool sola_lettura() const {
        return ::mount("tmpfs", p_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k,mode=0700") == 0;
    }

private:
    fs::path p_;
    bool montato_ = false;
};

// A full disk and a read-only one: the masking answers 507 with a message
// that names no folder, nothing half-written stays, the service keeps
// serving.
TEST(DiscoRifiuta, PienoODiSolaLettura) {
    for (const bool pieno : {true, false}) {
        SCOPED_TRACE(pieno ? "pieno" : "sola lettura");
        prova::CartellaTemporanea t;
        const fs::path programma = t.percorso() / "programma";
        DiscoPiccolo disco(programma);
        if (!disco.montato()) GTEST_SKIP() << "mount non permesso qui";
        prova::OpzioniServizio o;
        o.argomenti = {"--cartella", programma.string()};
        o.copia_dati = false;
        ServizioDiProva s(o);
        ASSERT_TRUE(s.vivo());
        auto c = s.client();
        if (pieno) {
            // Fill it up, leaving less room than a map needs.
            std::ofstream f(programma / "zavorra", std::ios::binary);
            const std::string blocco(4096, 'x');
            while (f.write(blocco.data(), blocco.size())) f.flush();
        } else {
            ASSERT_TRUE(disco.sola_lettura());
        }
        std::string testo = "Scrive ";
        for (int i = 0; i < 200; ++i) testo += "p" + std::to_string(i) + "@example.it ";
        for (const json& corpo : {json{{"text", testo}}, json{{"text", testo}, {"pratica", "Piena"}}}) {
            const auto r = c.Post("/api/mask", corpo.dump(), "application/json");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 507) << r->body;
            const std::string m = json::parse(r->body).value("error", "");
            EXPECT_NE(m.find(pieno ? "il disco è pieno" : "il disco è di sola lettura"), std::string::npos) << m;
            EXPECT_EQ(m.find('/'), std::string::npos) << m;
        }
        EXPECT_TRUE(prova::file_mappa(programma / "archivio").empty());
        for (const auto& d : {programma / "archivio", programma / "pratiche"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(d, ec))
                EXPECT_FALSE(destinazione_temporaneo(e.path().filename().string())) << e.path();
        }
        const auto h = c.Get("/api/health");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->status, 200);
    }
}

}  // namespace
}  // namespace velisca
