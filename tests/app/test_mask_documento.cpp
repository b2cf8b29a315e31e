// POST /api/mask_document and the file form of POST /api/restore on the real
// service: the document out as an attachment, the headers the page reads,
// the map file, and the refusals.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"
#include "tests/dati/pacchetti_prova.h"
#include "tests/dati/parti_prova.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;

// Builds one multipart field. Without a file name the content type is left empty too, so the same
// helper makes plain fields such as "mapping" and uploads. Uploads go out as
// application/octet-stream, so the declared type tells the service nothing about the format.
httplib::MultipartFormData parte(const std::string& nome, const std::string& contenuto, const std::string& file = "") {
    return {nome, contenuto, file, file.empty() ? "" : "application/octet-stream"};
}

// Decodes standard base64 by pushing six bits per character into acc and taking out a byte as soon
// as eight are waiting. The input must be one unbroken run of the A-Z a-z 0-9 + / alphabet, and
// the first '=' ends it. Old bits shifted off the top of acc do no harm, since at most 12 low bits
// are ever pending.
std::string da_base64(const std::string& s) {
    static const std::string A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bit = 0;
    for (char c : s) {
        if (c == '=') break;
        acc = acc << 6 | uint32_t(A.find(c));
        bit += 6;
        // The shift itself lowers bit, so the byte is taken from just above the bits that stay
        // pending. For "TW", acc is 19 * 64 + 22 = 1238 and bit goes from 12 to 4: 1238 >> 4 is
        // 77, the letter M.
        if (bit >= 8) out.push_back(char((acc >> (bit -= 8)) & 0xFF));
    }
    return out;
}

// Holds a name, a fiscal code and an e-mail address, so a masking that works has several kinds of
// value to replace.
const std::string CONTRATTO_TESTO = "Il signor Mario Rossi, codice fiscale RSSMRA80A01H501U, scrive da mario.rossi@example.it.";

// Fixture for the multipart routes. The service is reached through s(), which static helpers can
// call without a fixture object, so what a test leaves in the archive is not tied to that test's
// own object.
class MascheraDocumento : public prova::ConServizio<MascheraDocumento> {
protected:
    // The tests count the files in the archive, expecting exactly one or none, so each has to
    // start from an empty one.
    void SetUp() override {
        svuota_archivio();
        togli_liste();
    }
    // The result is empty when no answer arrived, so callers check it with ASSERT_TRUE before they
    // read the status or the body.
    static httplib::Result invia(const char* via, const httplib::MultipartFormDataItems& parti) {
        return s().client().Post(via, parti);
    }
    // 400 (or `stato`) with exactly {"error": atteso}.
    static void rifiutato(const char* via, const httplib::MultipartFormDataItems& parti, const std::string& atteso,
                          int stato = 400) {
        const auto r = invia(via, parti);
        // A failed ASSERT in a helper leaves only the helper: the calling test goes on with its
        // next refusal.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, stato) << r->body;
        // Compares the whole object, so an extra field beside "error" fails as well as a different
        // sentence.
        EXPECT_EQ(json::parse(r->body), (json{{"error", atteso}})) << r->body;
    }
};

// Masks the same file twice, first as text and then as a document, and uses the first answer as
// the expected value for the second. Placeholders and mapping are therefore compared between the
// two routes and not written out here.
TEST_F(MascheraDocumento, DocxMascheratoConLaMappaDelTesto) {
    const std::string docx = fabbrica::docx(fabbrica::paragrafo(CONTRATTO_TESTO));
    const auto testo = invia("/api/mask", {parte("file", docx, "Contratto.docx")});
    ASSERT_TRUE(testo);
    const json j = json::parse(testo->body);
    // The text route archives a map as well. Without this the count below would find two files,
    // and the one read might not belong to the document route.
    svuota_archivio();

    const auto r = invia("/api/mask_document", {parte("file", docx, "Contratto.docx")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"),
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(r->get_header_value("Content-Disposition"),
              "attachment; filename=\"Contratto.masked.docx\"; filename*=UTF-8''Contratto.masked.docx");
    // The same placeholders as the masked text of POST /api/mask.
    EXPECT_EQ(a_utf8(estrai_testo(r->body, "x.docx")), j["masked_text"].get<std::string>());
    // X-Residui is a count and X-Residui-Dettaglio a JSON array of placeholders. With nothing left
    // over they still arrive, as "0" and "[]".
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), "[]");
    EXPECT_EQ(r->get_header_value("X-Immagini"), "0");
    EXPECT_EQ(r->get_header_value("X-Entita"), std::to_string(j["mapping"].size()));
    // The mapping travels as base64 of its JSON text, so it has to be decoded before it can be
    // compared with the mapping of the text route.
    EXPECT_EQ(json::parse(da_base64(r->get_header_value("X-Mappatura"))), j["mapping"]);
    // The map saved as the file form saves it, under the name in the header.
    const auto file = prova::file_mappa(s().archivio());
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].filename().string(), r->get_header_value("X-Map-Saved"));
    EXPECT_EQ(json::parse(prova::mappa_archiviata(leggi_file(file[0]))), j["mapping"]);
}

// The masked document goes to the assistant: its name hides the values its
// own mapping holds, whether it was masked here or the mapping was given.
TEST_F(MascheraDocumento, NomeDelDocumentoSenzaIValori) {
    // The body names the same two people as the file name, so the mapping made from the document
    // has the values that the name must hide.
    const std::string docx = fabbrica::docx(fabbrica::paragrafo("Contratto tra Mario Rossi e Anna Bianchi."));
    const auto r = invia("/api/mask_document", {parte("file", docx, "contratto tra Mario Rossi e Anna Bianchi.docx")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const std::string d = r->get_header_value("Content-Disposition");
    // The match stops before the number, because which of the two people gets which number is not
    // what is tested here.
    EXPECT_NE(d.find("filename*=UTF-8''contratto tra [NOME_"), std::string::npos) << d;
    EXPECT_NE(d.find(".masked.docx"), std::string::npos) << d;
    // Given names and surnames are searched one by one, so half a name left in either form of the
    // file name is noticed.
    for (const char* v : {"Mario", "Rossi", "Anna", "Bianchi"}) EXPECT_EQ(d.find(v), std::string::npos) << d;
    // The archive's map keeps the name as sent.
    EXPECT_NE(r->get_header_value("X-Map-Saved").find("Mario"), std::string::npos) << r->get_header_value("X-Map-Saved");

    // The supplied mapping uses number 7 for its single entry, so finding [NOME_7] in the file
    // name shows that the placeholder came from that mapping and was not numbered afresh.
    const auto g = invia("/api/mask_document", {parte("file", docx, "lettera a Mario Rossi.docx"),
                                                parte("mapping", R"({"[NOME_7]": "Mario Rossi"})")});
    ASSERT_TRUE(g);
    ASSERT_EQ(g->status, 200) << g->body;
    EXPECT_NE(g->get_header_value("Content-Disposition").find("''lettera a [NOME_7].masked.docx"),
              std::string::npos)
        << g->get_header_value("Content-Disposition");
}

// One upload, one mapping: the text POST /api/mask shows for a DOCX or a
// workbook is the text of the document POST /api/mask_document writes with
// its mapping, even where a finding of the text runs across two cells (the
// document cannot hold it), and the mapping keeps only what the document uses.
TEST_F(MascheraDocumento, TestoEDocumentoConLaStessaMappa) {
    // The same people appear alone in table cells and inside a running sentence, so one
    // placeholder has to serve both places. The labels next to them are where a finding could run
    // on from one cell into the next.
    const std::string corpo =
        fabbrica::paragrafo("CONTRATTO DI LOCAZIONE") +
        fabbrica::tabella({{{"Locatore"}, {"Mario Rossi"}},
                           {{"Residenza"}, {"Via Roma 10, 20121 Milano"}},
                           {{"Conduttore"}, {"Anna Bianchi"}}}) +
        fabbrica::paragrafo("Il conduttore Anna Bianchi, residente in Via Garibaldi 5, 10121 Torino, paga il canone al "
                            "locatore Mario Rossi.") +
        fabbrica::paragrafo("Codice fiscale RSSMRA80A01H501U.");
    // The second row holds the name in the middle of a cell, followed by the fiscal code, so
    // replacing whole cells would not be enough.
    const std::string xlsx = fabbrica::xlsx({{"Parti", fabbrica::riga(1, fabbrica::cella_testo("A1", "Locatore") +
                                                                      fabbrica::cella_testo("B1", "Mario Rossi")) +
                                                       fabbrica::riga(2, fabbrica::cella_testo("A2", "Firmato da Mario Rossi, "
                                                                                                     "RSSMRA80A01H501U"))}});
    // Runs the same round for both formats: mask as text, check the mapping against that text,
    // send the mapping back with the same file, and compare the text extracted from the result.
    for (const auto& [nome, dati] : std::vector<std::pair<std::string, std::string>>{{"contratto.docx", fabbrica::docx(corpo)},
                                                                                     {"parti.xlsx", xlsx}}) {
        SCOPED_TRACE(nome);
        const auto t = invia("/api/mask", {parte("file", dati, nome)});
        ASSERT_TRUE(t);
        ASSERT_EQ(t->status, 200) << t->body;
        const json j = json::parse(t->body);
        for (const auto& [ph, v] : j["mapping"].items()) {
            // Cells of one row are joined with " | " in the extracted text. A mapping value
            // containing it would span two cells, and no single cell of the document could hold
            // it.
            EXPECT_EQ(v.get<std::string>().find(" | "), std::string::npos) << ph << " " << v;
            // Every entry is used by the text, as many times as the entity says.
            const std::string testo = j["masked_text"];
            size_t n = 0;
            // Stepping by one character is enough, since bracketed placeholders cannot overlap.
            // The closing bracket also keeps [NOME_1] from being counted inside [NOME_12].
            for (size_t p = testo.find(ph); p != std::string::npos; p = testo.find(ph, p + 1)) ++n;
            EXPECT_GT(n, 0u) << ph;
            // This loop says nothing when no entity carries the placeholder. The comparison of the
            // two sizes after the loop is what notices a missing entity.
            for (const auto& e : j["entities"])
                if (e["ph"] == ph) EXPECT_EQ(e["count"], n) << ph;
        }
        EXPECT_EQ(j["entities"].size(), j["mapping"].size());
        EXPECT_EQ(j["masked_text"].get<std::string>().find("Rossi"), std::string::npos) << j["masked_text"];

        // Sends back the mapping exactly as the text route returned it, so that any difference in
        // the extracted text comes from writing the document and not from a second detection.
        const auto d = invia("/api/mask_document", {parte("file", dati, nome), parte("mapping", j["mapping"].dump())});
        ASSERT_TRUE(d);
        ASSERT_EQ(d->status, 200) << d->body;
        EXPECT_EQ(a_utf8(estrai_testo(d->body, nome)), j["masked_text"].get<std::string>());
        EXPECT_EQ(d->get_header_value("X-Residui"), "0");
    }
}

// With the mapping of an earlier masking: nothing masked again, nothing saved.
TEST_F(MascheraDocumento, ConLaMappaDataEResidui) {
    // This mapping is shared with the DOCX tests and is used here on a workbook: a mapping is not
    // bound to the format of the file it came from.
    const Mappatura m = pacchetti::mappa_docx();
    const std::string mappa = json_risposta(mappatura_json(m));
    // A name over two rows: the extracted text joins them, the cells cannot.
    const std::string xlsx = fabbrica::xlsx({{"Firme", fabbrica::riga(1, fabbrica::cella_testo("A1", "firmato da Mario")) +
                                                           fabbrica::riga(2, fabbrica::cella_testo("A2", "Rossi, RSSMRA80A01H501U"))}});
    const auto r = invia("/api/mask_document", {parte("file", xlsx, "a.xlsx"), parte("mapping", mappa)});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("X-Residui"), "1");
    // The detail lists the placeholder and not the value, so the header itself does not repeat the
    // name that was left in the document.
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), "[\"[NOME_1]\"]");
    // The caller already holds the mapping, so the answer neither returns one nor names a saved
    // file, and the archive stays empty.
    EXPECT_FALSE(r->has_header("X-Map-Saved"));
    EXPECT_FALSE(r->has_header("X-Mappatura"));
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());

    // The extension is in capitals on purpose: the file must still be taken as a workbook and
    // answered with the workbook content type.
    const auto x = invia("/api/mask_document", {parte("file", pacchetti::xlsx_completo(), "Conti.XLSX"),
                                                parte("mapping", json_risposta(mappatura_json(pacchetti::mappa_xlsx())))});
    ASSERT_TRUE(x);
    ASSERT_EQ(x->status, 200) << x->body;
    EXPECT_EQ(x->get_header_value("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(x->get_header_value("X-Residui"), "0");
    EXPECT_EQ(a_utf8(estrai_testo(x->body, "x.xlsx")).find("Rossi"), std::string::npos);
}

// Each request breaks one thing and leaves the rest usable, so the sentence that comes back can be
// tied to that one cause.
TEST_F(MascheraDocumento, Rifiuti) {
    const std::string docx = fabbrica::docx(fabbrica::paragrafo(CONTRATTO_TESTO));
    rifiutato("/api/mask_document", {parte("profile", "persona")}, "nessun file");
    // The text has values that could be masked, so the refusal is about the format alone.
    rifiutato("/api/mask_document", {parte("file", CONTRATTO_TESTO, "nota.txt")},
              "solo i documenti DOCX e XLSX si possono restituire mascherati nel loro formato");
    rifiutato("/api/mask_document", {parte("file", "", "a.docx")}, "il file è vuoto");
    // A ZIP archive keeps its central directory at the end, so the first 100 bytes have the
    // opening of a package but no list of its parts.
    rifiutato("/api/mask_document", {parte("file", docx.substr(0, 100), "a.docx")},
              "documento illeggibile o corrotto (archivio ZIP danneggiato)");
    rifiutato("/api/mask_document", {parte("file", docx, "a.docx"), parte("mapping", "{non json")},
              "mappa non valida: non è JSON");
    // Adds a binary part to an otherwise complete document and links it with an oleObject
    // relationship. The refusal has to name that part, so the user knows what to remove.
    rifiutato("/api/mask_document",
              {parte("file",
                     pacchetti::docx_completo(pacchetti::corpo_docx(), {{"word/embeddings/x.bin", "OLE"}},
                                              {{"rIdOle", pacchetti::NS_R + "/oleObject", "embeddings/x.bin"}}),
                     "a.docx")},
              "il documento contiene una parte che non si può riscrivere con sicurezza (word/embeddings/x.bin): togli "
              "oggetti incorporati, macro e controlli, salvalo e riprova");
    // One check covers all the refusals above, since SetUp emptied the archive and nothing in this
    // test clears it again.
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
    // The service keeps serving.
    const auto h = s().client().Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
}

TEST_F(MascheraDocumento, RipristinoDiFile) {
    const std::string mappa = json_risposta(mappatura_json(pacchetti::mappa_docx()));
    // The first placeholder is split over two runs, "[NO" and "ME_1]", so a search run by run
    // would miss it. [PRATICA_2] is not in the mapping: it must stay in the text and be listed in
    // X-Sconosciuti.
    const std::string risposta = fabbrica::docx("<w:p><w:r><w:t>Caro [NO</w:t></w:r><w:r><w:t>ME_1], ok.</w:t></w:r></w:p>" +
                                                fabbrica::paragrafo("Rif. [PRATICA_2]"));
    const auto r = invia("/api/restore", {parte("file", risposta, "risposta.docx"), parte("mapping", mappa)});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(a_utf8(estrai_testo(r->body, "x.docx")), "Caro Mario Rossi, ok.\nRif. [PRATICA_2]");
    EXPECT_EQ(r->get_header_value("X-Sconosciuti"), "[\"[PRATICA_2]\"]");
    EXPECT_EQ(r->get_header_value("Content-Disposition"),
              "attachment; filename=\"risposta.ripristinato.docx\"; filename*=UTF-8''risposta.ripristinato.docx");

    // Markdown, with the mapping named by its archived file.
    const auto m = s().client().Post("/api/mask", json{{"text", CONTRATTO_TESTO}}.dump(), "application/json");
    ASSERT_TRUE(m);
    const json j = json::parse(m->body);
    const std::string nome = j["map_saved"];
    // Uses the first key of the mapping, whichever it is. JSON objects here are kept sorted by
    // key, so begin() gives the same entry again when the expected text is built.
    std::string md = "**" + j["mapping"].items().begin().key() + "** ha scritto.";
    // The field "map" names an archived file, while "mapping" carries the JSON itself.
    const auto t = invia("/api/restore", {parte("file", md, "nota.md"), parte("map", nome)});
    ASSERT_TRUE(t);
    ASSERT_EQ(t->status, 200) << t->body;
    // The asterisks are gone from the expected text: the bold marks around the placeholder are
    // removed together with it.
    EXPECT_EQ(t->body, j["mapping"].items().begin().value().get<std::string>() + " ha scritto.");
    EXPECT_EQ(t->get_header_value("Content-Type"), "text/markdown; charset=utf-8");
    EXPECT_EQ(t->get_header_value("X-Sconosciuti"), "[]");

    rifiutato("/api/restore", {parte("file", md, "nota.md")}, "servono il file e la mappa");
    // A name that climbs out of the archive gets the same 404 as a map that does not exist, so the
    // answer does not tell whether that file is there.
    rifiutato("/api/restore", {parte("file", md, "nota.md"), parte("map", "../config.json")}, "mappa non trovata", 404);
    rifiutato("/api/restore", {parte("file", md, "nota.md"), parte("mapping", R"({"CF": "x"})")},
              "mappa non valida: chiave della mappa non valida: CF");
    // Only the four-byte signature of a ZIP entry, with a valid mapping beside it, so the refusal
    // can only be about the archive.
    rifiutato("/api/restore", {parte("file", "PK\x03\x04", "r.xlsx"), parte("mapping", mappa)},
              "documento illeggibile o corrotto (archivio ZIP danneggiato)");
    // The JSON form is as it was.
    const auto v = s().client().Post("/api/restore", R"({"text": "[NOME_1]", "mapping": {"[NOME_1]": "Anna"}})",
                                     "application/json");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::parse(v->body), (json{{"restored", "Anna"}}));
}

// Rows of the office-part table through the route: the answer holds the
// person in no part and says so in X-Residui; a value left in a copied
// picture makes X-Residui 1, never 0.
TEST_F(MascheraDocumento, NessunaParteTieneLaPersona) {
    // Takes a few rows from the DOCX and the XLSX tables, enough to show that the route reaches
    // the same rewriting.
    std::vector<parti::Caso> casi;
    for (auto& c : parti::casi_docx())
        if (std::string_view(c.parte) == "docProps/custom.xml" || std::string_view(c.parte).starts_with("destinazione"))
            casi.push_back(std::move(c));
    for (auto& c : parti::casi_xlsx())
        if (std::string_view(c.parte) == "xl/charts/chart1.xml" || std::string_view(c.parte).starts_with("stringhe"))
            casi.push_back(std::move(c));
    // The rows are chosen by name, so a renamed one would silently drop out of the loop. The exact
    // count makes that a failure.
    ASSERT_EQ(casi.size(), 4u);
    const std::string mappa = json_risposta(mappatura_json(parti::mappa()));
    for (const parti::Caso& caso : casi) {
        SCOPED_TRACE(caso.parte);
        const auto r = invia("/api/mask_document",
                             {parte("file", caso.pacchetto, caso.docx ? "a.docx" : "a.xlsx"), parte("mapping", mappa)});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("X-Residui"), "0");
        for (const auto& [nome, dati] : parti::apri(r->body)) {
            std::string basso = dati;
            // Lowercasing lets one search find the trace in any case, provided that TRACCIA itself
            // is lower case. The cast is needed because tolower is undefined for negative char
            // values, which UTF-8 bytes can be.
            for (char& ch : basso) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(basso.find(parti::TRACCIA), std::string::npos) << nome;
        }
    }
    std::string png = pacchetti::PNG_1X1;
    const std::string testo = std::string("Author") + '\0' + parti::NOME;
    // Offset 33 is the end of the 8-byte signature and the 25-byte IHDR chunk (4 length, 4 type,
    // 13 data, 4 CRC). The new tEXt chunk has a big-endian length whose first three bytes are
    // zero, so testo must stay under 256 bytes, and four bytes in the place of the CRC.
    png.insert(33, std::string(3, '\0') + char(testo.size()) + "tEXt" + testo + std::string(4, '\0'));
    const auto r = invia("/api/mask_document",
                         {parte("file", parti::cambia(pacchetti::docx_completo(), {{"word/media/image1.png", png}}), "a.docx"),
                          parte("mapping", mappa)});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The picture is not rewritten, so the name in its text chunk remains and has to be counted,
    // by its placeholder, even though the visible text is masked.
    EXPECT_EQ(r->get_header_value("X-Residui"), "1");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), "[\"[NOME_3]\"]");
}

// Masked without a mapping, the person that only a chart, the custom
// properties or a link's query holds is detected there and masked: the map
// saved has them, no part of the answer holds them.
TEST_F(MascheraDocumento, RilevatiAncheFuoriDalTesto) {
    const std::string cf = "VRDGPP80A01H501P";
    // The visible paragraph names nobody. The inner con_relazione links the chart and the outer
    // one adds a hyperlink, whose query is the only place that holds the fiscal code.
    const std::string docx = parti::cambia(
        fabbrica::docx(fabbrica::paragrafo("Contratto di fornitura tra le parti.")),
        {{"word/_rels/document.xml.rels",
          parti::con_relazione(parti::con_relazione(pacchetti::relazioni({}), "rIdC", pacchetti::NS_R + "/chart", "charts/chart1.xml"),
                               "rIdL", pacchetti::NS_R + "/hyperlink", "https://crm.example.com/?cf=" + cf, true)},
         {"word/charts/chart1.xml", parti::grafico()}});
    const auto r = invia("/api/mask_document", {parte("file", docx, "a.docx")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json mappa = json::parse(da_base64(r->get_header_value("X-Mappatura")));
    // Collects only the values, because the placeholders and numbers they were given do not matter
    // here.
    std::set<std::string> valori;
    for (const auto& [k, v] : mappa.items()) valori.insert(v.get<std::string>());
    EXPECT_TRUE(valori.count(parti::EMAIL)) << mappa;
    EXPECT_TRUE(valori.count(cf)) << mappa;
    // Looks in every part of the answered package, relationships included, since the extracted
    // text would show neither the chart nor the link target.
    for (const auto& [nome, dati] : parti::apri(r->body)) {
        EXPECT_EQ(dati.find(parti::EMAIL), std::string::npos) << nome;
        EXPECT_EQ(dati.find(cf), std::string::npos) << nome;
    }
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    // The typed-text form of the same file is the extraction's as before: the chart is not its text.
    const auto t = invia("/api/mask", {parte("file", docx, "a.docx")});
    ASSERT_TRUE(t);
    EXPECT_EQ(json::parse(t->body)["masked_text"], "Contratto di fornitura tra le parti.");
}

// Files no office program writes, each with its own sentence on every route
// that reads them; the service goes on serving.
TEST_F(MascheraDocumento, PacchettiManipolati) {
    // Opens a good package into its list of parts, so each altered copy differs from a valid
    // document in one point only.
    auto voci = parti::apri(fabbrica::docx(fabbrica::paragrafo(CONTRATTO_TESTO)));
    auto doppia = voci;
    // Repeats the last part of the package. The expected sentence names word/document.xml, so the
    // factory has to keep writing that part last.
    doppia.push_back(voci.back());
    auto fuori = voci;
    fuori.emplace_back("../fuori.xml", "<x/>");
    // The eight-byte signature of an OLE compound file, the container of old Office formats and of
    // password-protected packages. It is sent as a .docx, so the content and not the extension has
    // to lead to this sentence.
    const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, '\0');
    const std::pair<std::string, std::string> casi[] = {
        {ole, "il documento è protetto da password o è nel vecchio formato di Office — togli la password o salvalo "
              "come DOCX o XLSX e riprova"},
        {fabbrica::zip(doppia), "il documento contiene due parti con lo stesso nome (word/document.xml): è danneggiato "
                                "o manipolato — salvalo di nuovo dal suo programma"},
        {fabbrica::zip(fuori), "il documento contiene una parte con un percorso non ammesso (../fuori.xml): un "
                               "programma di Office non la scrive così — il file è stato manipolato, salvalo di nuovo "
                               "dal suo programma"},
    };
    // Restoring needs a mapping. Without it the request would be refused for the missing map
    // before the package was judged.
    const std::string mappa = json_risposta(mappatura_json(parti::mappa()));
    for (const auto& caso : casi) {
        rifiutato("/api/mask", {parte("file", caso.first, "a.docx")}, caso.second);
        rifiutato("/api/mask_document", {parte("file", caso.first, "a.docx")}, caso.second);
        rifiutato("/api/restore", {parte("file", caso.first, "a.docx"), parte("mapping", mappa)}, caso.second);
    }
    EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
    const auto salute = s().client().Get("/api/health");
    ASSERT_TRUE(salute);
    EXPECT_EQ(salute->status, 200);
}

}  // namespace
}  // namespace velisca
