// The user's recognisers on the real service: kept in config.json beside the
// lists, refused with the reason and nothing lost, the same placeholders on
// every masking path (text, file, document in its format, batch, pratica,
// command line), the preview, and a recogniser skipped at a limit.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "comune/comune.h"
#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"
#include "tests/redact/pdf_prova.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;

// The complete form of a recogniser as the service gives it back. A test may post just etichetta,
// nome and espressione and still expect this object, because the service fills in the empty
// contesto, the "nessuno" controllo and attivo true.
const json CLIENTE = {{"etichetta", "CLIENTE"}, {"nome", "Codice cliente"}, {"espressione", "CL-\\d{6}"},
                      {"contesto", json::array()}, {"controllo", "nessuno"}, {"attivo", true}};
// Two different codes, the first of them repeated at the end: a repeat must reuse its placeholder,
// so three occurrences give two entries in ATTESA, numbered by first appearance. The text must
// hold no single quote, since the command line test puts it between single quotes in a shell
// command.
const std::string TESTO = "Il cliente CL-004512 ha scritto; la pratica del cliente CL-000777 è chiusa. Di nuovo CL-004512.";
const std::map<std::string, std::string> ATTESA = {{"[CLIENTE_1]", "CL-004512"}, {"[CLIENTE_2]", "CL-000777"}};

// Shifts six bits per character into acc and emits a byte whenever at least eight are pending.
// "TWFu" is 19, 22, 5, 46: after W twelve bits are pending and 1238 >> 4 gives 77, 'M'; F and u
// then give 'a' and 'n'. The input may hold just the alphabet and the closing '=', without line
// breaks.
std::string da_base64(const std::string& s) {
    static const std::string A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bit = 0;
    for (char c : s) {
        if (c == '=') break;
        // Old bits fall off the top of acc without harm: at most twelve pending bits are ever
        // needed, and the mask below keeps eight.
        acc = acc << 6 | uint32_t(A.find(c));
        bit += 6;
        // bit is lowered inside the expression, so the shift already uses the count of bits left
        // over for the next byte.
        if (bit >= 8) out.push_back(char((acc >> (bit -= 8)) & 0xFF));
    }
    return out;
}

// Unpacks a ZIP held in memory into a map from entry name to content. Data that cannot be opened
// gives an empty map, so callers check for the entry or use at() instead of reading a default.
std::map<std::string, std::string> voci_zip(const std::string& z) {
    std::map<std::string, std::string> out;
    // The deleter frees the reader on every return, including the early one. z must outlive it, as
    // libarchive reads straight from that memory.
    std::unique_ptr<archive, decltype(&archive_read_free)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), z.data(), z.size()) != ARCHIVE_OK) return out;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        std::string dati;
        char buf[65536];
        // Signed, because archive_read_data returns a negative number on an error: that ends the
        // loop just as the 0 at the end of the entry does.
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buf, sizeof buf)) > 0) dati.append(buf, size_t(n));
        out[archive_entry_pathname(e)] = dati;
    }
    return out;
}

// Only the recognisers' entries of a mapping.
std::map<std::string, std::string> del_cliente(const json& mapping) {
    // Other detectors may add entries of their own to the same mapping; leaving them out lets the
    // tests compare with ATTESA exactly. A value that is not a string makes the conversion throw.
    std::map<std::string, std::string> m;
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        if (it.key().rfind("[CLIENTE_", 0) == 0) m[it.key()] = it.value();
    return m;
}

// The tests share one service through s(), so what one saves would reach the next. SetUp clears
// that state first, and the tests rely on it when they expect empty lists or numbering from 1.
class Riconoscitori : public prova::ConServizio<Riconoscitori> {
protected:
    void SetUp() override {
        svuota_archivio();
        togli_liste();
    }
    static httplib::Result post(const std::string& via, const json& corpo) {
        return s().client().Post(via, corpo.dump(), "application/json");
    }
    // A missing or unreadable file reads as an empty string, which json::parse then rejects by
    // throwing.
    static std::string config_su_disco() {
        try {
            return leggi_file(s().programma() / "config.json");
        } catch (const std::exception&) {
            return "";
        }
    }
};

TEST_F(Riconoscitori, AccantoAlleListeEOgnunoTieneLAltro) {
    // With none, the answer stays the two lists.
    EXPECT_EQ(json::parse(s().client().Get("/api/config")->body), (json{{"sempre", json::array()}, {"mai", json::array()}}));
    // Each brace around a single value makes a one-element JSON array, so "sempre" is sent as
    // ["Alfa"].
    auto r = post("/api/config", {{"sempre", {"Alfa"}}, {"mai", {"Beta"}}});
    ASSERT_EQ(r->status, 200) << r->body;
    // This body names neither list: a key left out of a request must keep its saved value, not be
    // emptied.
    r = post("/api/config", {{"riconoscitori", {{{"etichetta", "CLIENTE"}, {"nome", "Codice cliente"}, {"espressione", "CL-\\d{6}"}}}}});
    ASSERT_EQ(r->status, 200) << r->body;
    const json tutto = {{"sempre", {"Alfa"}}, {"mai", {"Beta"}}, {"riconoscitori", {CLIENTE}}};
    EXPECT_EQ(json::parse(r->body), tutto);
    EXPECT_EQ(json::parse(s().client().Get("/api/config")->body), tutto);
    // Only the lists: the recognisers stay.
    r = post("/api/config", {{"sempre", {"Gamma"}}, {"mai", json::array()}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(s().client().Get("/api/config")->body)["riconoscitori"], json::array({CLIENTE}));
    // An empty list of recognisers removes them, the lists stay.
    r = post("/api/config", {{"riconoscitori", json::array()}});
    EXPECT_EQ(json::parse(r->body), (json{{"sempre", {"Gamma"}}, {"mai", json::array()}}));
    // The key itself must go from the file, not stay behind as an empty array.
    EXPECT_EQ(json::parse(config_su_disco()).count("riconoscitori"), 0u);
}

TEST_F(Riconoscitori, RifiutoChiaroENienteSiPerde) {
    ASSERT_EQ(post("/api/config", {{"sempre", {"Alfa"}}, {"riconoscitori", {CLIENTE}}})->status, 200);
    const std::string prima = config_su_disco();
    // The nested repeats let a backtracking matcher split a run of a's in 2^(n-1) ways before it
    // gives up: 4 ways for "aaa!", 2^39 for forty a's.
    const json rotto = {{"etichetta", "LENTO"}, {"nome", "Lento"}, {"espressione", "(a+)+$"}};
    const std::vector<std::pair<json, std::string>> casi = {
        {{{"riconoscitori", {CLIENTE, rotto}}}, "il riconoscitore «Lento» (LENTO): l'espressione rallenta"},
        {{{"sempre", {"Nuovo"}}, {"riconoscitori", {{{"etichetta", "ROTTO"}, {"nome", "Rotto"}, {"espressione", "CL-(\\d+"}}}}},
         "il riconoscitore «Rotto» (ROTTO): l'espressione non si compila alla fine: manca una parentesi chiusa"},
        {{{"riconoscitori", {{{"etichetta", "TUTTO"}, {"nome", "Tutto"}, {"espressione", "[\\s\\S]+"}}}}}, "troppo generica"},
        {{{"riconoscitori", {{{"etichetta", "VUOTO"}, {"nome", "Vuoto"}, {"espressione", "x*"}}}}}, "testo vuoto"},
        {{{"riconoscitori", {{{"etichetta", "IBAN"}, {"nome", "Mio"}, {"espressione", "x+"}}}}}, "è già di un tipo di dato"},
    };
    // Two cases pair the bad recogniser with something valid, CLIENTE or a new "sempre" list. A
    // request is taken whole or not at all, so the file must stay identical byte for byte after
    // each refusal.
    for (const auto& [corpo, atteso] : casi) {
        const auto r = post("/api/config", corpo);
        ASSERT_EQ(r->status, 400) << r->body;
        const json j = json::parse(r->body);
        EXPECT_NE(j["error"].get<std::string>().find(atteso), std::string::npos) << j;
        EXPECT_FALSE(j["etichetta"].get<std::string>().empty()) << j;
        EXPECT_EQ(config_su_disco(), prima);
    }
    // The service keeps serving, with what was saved.
    const auto r = post("/api/mask", {{"text", TESTO}});
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(del_cliente(json::parse(r->body)["mapping"]), ATTESA);
}

TEST_F(Riconoscitori, GliStessiSegnapostoSuOgniPercorso) {
    ASSERT_EQ(post("/api/config", {{"riconoscitori", {CLIENTE}}})->status, 200);
    // Typed text.
    auto r = post("/api/mask", {{"text", TESTO}});
    ASSERT_EQ(r->status, 200) << r->body;
    const json testo = json::parse(r->body);
    EXPECT_EQ(del_cliente(testo["mapping"]), ATTESA);
    // The entity shows where each field ends up: etichetta becomes the tag, nome the label. The
    // assertion on end() must come before the iterator is dereferenced.
    const auto ent = std::find_if(testo["entities"].begin(), testo["entities"].end(), [](const json& e) { return e["tag"] == "CLIENTE"; });
    ASSERT_NE(ent, testo["entities"].end());
    EXPECT_EQ((*ent)["label"], "Codice cliente");
    EXPECT_EQ((*ent)["group"], "riconoscitore");
    // An uploaded file.
    r = s().client().Post("/api/mask", httplib::MultipartFormDataItems{{"file", TESTO, "lettera.txt", "text/plain"}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(del_cliente(json::parse(r->body)["mapping"]), ATTESA);
    // A DOCX in its own format: the mapping and the document's text.
    const std::string docx = fabbrica::docx(fabbrica::paragrafo(TESTO));
    r = s().client().Post("/api/mask_document", httplib::MultipartFormDataItems{{"file", docx, "lettera.docx", "application/octet-stream"}});
    ASSERT_EQ(r->status, 200) << r->body;
    // The body is the document itself, so the mapping travels in a header, as JSON in base64.
    EXPECT_EQ(del_cliente(json::parse(da_base64(r->get_header_value("X-Mappatura")))), ATTESA);
    const std::string scritto = a_utf8(estrai_testo(r->body, "lettera.masked.docx"));
    EXPECT_NE(scritto.find("[CLIENTE_1] ha scritto"), std::string::npos) << scritto;
    // Both codes begin with "CL-0" and no placeholder contains it, so one search covers them both.
    EXPECT_EQ(scritto.find("CL-0"), std::string::npos) << scritto;
    // A batch.
    r = s().client().Post("/api/mask_batch", httplib::MultipartFormDataItems{{"files", TESTO, "a.txt", "text/plain"}});
    ASSERT_EQ(r->status, 200) << r->body;
    const auto zip = voci_zip(r->body);
    ASSERT_TRUE(zip.count("a.map.json")) << r->body.size();
    EXPECT_EQ(del_cliente(json::parse(zip.at("a.map.json"))), ATTESA);
    // A pratica: the second document takes the placeholders the first gave.
    r = post("/api/mask", {{"text", TESTO}, {"pratica", "Clienti"}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(del_cliente(json::parse(r->body)["mapping"]), ATTESA);
    // Alone, this text would number its single code 1. Getting 2 proves that the number comes from
    // the pratica's earlier document.
    r = post("/api/mask", {{"text", "Solo CL-000777 oggi."}, {"pratica", "Clienti"}});
    EXPECT_EQ(json::parse(r->body)["masked_text"], "Solo [CLIENTE_2] oggi.");
    // The command line, on the same program folder.
    const std::string comando = "printf '%s' '" + TESTO + "' | '" + prova::eseguibile().string() + "' mask - --cartella '" +
                                s().programma().string() + "' 2>/dev/null";
    // printf '%s' adds no newline to the text, so the output can be compared exactly with the
    // service's masked_text. The exit status of the pipeline is that of its last command, mask.
    FILE* p = ::popen(comando.c_str(), "r");
    ASSERT_TRUE(p);
    std::string uscita;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) uscita.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(::pclose(p)), 0);
    EXPECT_EQ(uscita, testo["masked_text"].get<std::string>());
}

TEST_F(Riconoscitori, UnPdfMascheratoERedattoConLaSuaMappa) {
    ASSERT_EQ(post("/api/config", {{"riconoscitori", {CLIENTE}}})->status, 200);
    prova_pdf::PaginaProva p;
    p.scritte = {{"Il presente documento riguarda il cliente indicato.", 72, 760, 12}, {"Cliente: CL-004512", 72, 720, 16}};
    const std::string pdf = prova_pdf::crea_pdf({p});
    auto r = s().client().Post("/api/mask", httplib::MultipartFormDataItems{{"file", pdf, "cliente.pdf", "application/pdf"}});
    ASSERT_EQ(r->status, 200) << r->body;
    // The mapping goes back to the redaction whole, not just its CLIENTE entries, as a client
    // would send it.
    const json mapping = json::parse(r->body)["mapping"];
    EXPECT_EQ(del_cliente(mapping), (std::map<std::string, std::string>{{"[CLIENTE_1]", "CL-004512"}}));
    // The redaction paints every value of that mapping and reads the page again.
    r = s().client().Post("/api/redact", httplib::MultipartFormDataItems{{"file", pdf, "cliente.pdf", "application/pdf"},
                                                                         {"mapping", mapping.dump(), "", ""}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    // An image-only copy: no text left to copy out.
    EXPECT_EQ(pdf::Documento::apri(r->body).pagina(0).caratteri(), 0);
}

TEST_F(Riconoscitori, AnteprimaEMotivoDelRifiuto) {
    // With a contesto, the shape alone is not enough: the code right after "cliente" is found, the
    // second, farther from the word, stays plain text. Joined in order, the pieces give back the
    // whole input.
    auto r = post("/api/riconoscitori/prova",
                  {{"riconoscitore", {{"espressione", "CL-\\d{6}"}, {"contesto", {"cliente"}}}}, {"testo", "cliente CL-000001, poi un altro codice qui CL-000002"}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["pezzi"],
              json::parse(R"([{"testo":"cliente "},{"testo":"CL-000001","trovato":true},{"testo":", poi un altro codice qui CL-000002"}])"));
    // The sample text is a single "x", so the refusal comes from judging the expression and not
    // from a slow run on this text.
    r = post("/api/riconoscitori/prova", {{"riconoscitore", {{"etichetta", "X1"}, {"espressione", "(x+x+)+y"}}}, {"testo", "x"}});
    ASSERT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body)["etichetta"], "X1");
    EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find("rallenta"), std::string::npos);
    r = post("/api/riconoscitori/prova", {{"testo", "x"}});
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(json::parse(r->body)["error"], "manca il riconoscitore da provare");
}

TEST_F(Riconoscitori, UnoAlLimiteSaltatoLaRispostaLoDice) {
    // Written by hand, past the tests of the service.
    json file = {{"sempre", json::array()}, {"mai", json::array()},
                 {"riconoscitori", {CLIENTE, {{"etichetta", "LENTO"}, {"nome", "Lento"}, {"espressione", "(a+)+$"}}}}};
    // Saving through the service would refuse this expression, so the file is written directly.
    // The running service must pick it up at the next request, without a restart.
    scrivi_file_atomico(s().programma() / "config.json", file.dump(2));
    // The forty a's closed by "!" are what drives the LENTO expression to its limit; CLIENTE must
    // still find its codes in the same text.
    const auto r = post("/api/mask", {{"text", TESTO + " " + std::string(40, 'a') + "!"}});
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = json::parse(r->body);
    EXPECT_EQ(del_cliente(j["mapping"]), ATTESA);
    // Fatal, because indexing a const JSON array past its end is undefined.
    ASSERT_EQ(j["riconoscitori_saltati"].size(), 1u) << j;
    EXPECT_EQ(j["riconoscitori_saltati"][0]["etichetta"], "LENTO");
    EXPECT_EQ(j["riconoscitori_saltati"][0]["nome"], "Lento");
    // The same in a batch's summary and in the header of a document in its format.
    const std::string lungo = TESTO + " " + std::string(40, 'a') + "!";
    auto b = s().client().Post("/api/mask_batch", httplib::MultipartFormDataItems{{"files", lungo, "a.txt", "text/plain"}});
    ASSERT_EQ(b->status, 200) << b->body;
    // The summary is an array; the single uploaded file is its element 0.
    const json riepilogo = json::parse(voci_zip(b->body).at("riepilogo.json"));
    EXPECT_EQ(riepilogo[0]["riconoscitori_saltati"][0]["etichetta"], "LENTO") << riepilogo;
    b = s().client().Post("/api/mask_document", httplib::MultipartFormDataItems{
                                                    {"file", fabbrica::docx(fabbrica::paragrafo(lungo)), "a.docx", "application/octet-stream"}});
    ASSERT_EQ(b->status, 200) << b->body;
    // Unlike X-Mappatura, this header is parsed directly as JSON, with no base64.
    EXPECT_EQ(json::parse(b->get_header_value("X-Riconoscitori-Saltati"))[0]["etichetta"], "LENTO");
    EXPECT_EQ(s().client().Get("/api/health")->status, 200);
}

}  // namespace
}  // namespace velisca
