// POST /api/mask with an uploaded file, on the real service: fields, answers,
// the map file, messages for documents that cannot be used, and a service
// that keeps serving through bad uploads and concurrent ones.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "documenti/pdfium.h"
#include "ocr/ocr.h"
#include "tests/dati/fabbrica.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;
using prova::ServizioDiProva;

// The path starts from VELISCA_SORGENTI, a macro that the build has to define as the root of the
// source tree.
std::string fixture(const char* nome) { return leggi_file(std::string(VELISCA_SORGENTI) + "/tests/dati/" + nome); }

// The tests look for this exact code in the masked text, so where it should be hidden its absence
// is the proof. The QR code fixture is checked against it too.
const std::string CF = "RSSMRA80A01H501U";

// Leaving out the file name gives a field with neither name nor content type, which is how the
// test of an upload without a name makes its request.
httplib::MultipartFormData parte(const std::string& nome, const std::string& contenuto, const std::string& file = "") {
    return {nome, contenuto, file, file.empty() ? "" : "application/octet-stream"};
}

// Takes the service as a parameter because the last test starts one of its own, with other
// options, outside the fixture.
httplib::Result invia(const ServizioDiProva& s, const httplib::MultipartFormDataItems& parti) {
    return s.client().Post("/api/mask", parti);
}

class MascheraFile : public prova::ConServizio<MascheraFile> {
public:
    // Static and public, so the options can be read before any fixture object exists. OCR has to
    // be set to an engine that works here, since several tests expect text to be read from
    // pictures.
    static prova::OpzioniServizio opzioni_servizio() {
        prova::OpzioniServizio o;
        o.ambiente["PII_OCR"] = "rapid";
        return o;
    }

protected:
    // rifiutato expects an empty archive, so a map left by an earlier test would make a correct
    // refusal fail.
    void SetUp() override {
        svuota_archivio();
        togli_liste();
    }

    // Answers 400 with exactly {"error": atteso}, and writes no map file.
    void rifiutato(const httplib::MultipartFormDataItems& parti, const std::string& atteso) {
        const auto r = invia(s(), parti);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << r->body;
        EXPECT_EQ(json::parse(r->body), (json{{"error", atteso}})) << r->body;
        // Holds only while the calling test has not yet masked anything with success: refusals
        // therefore come before the accepted upload.
        EXPECT_TRUE(prova::file_mappa(s().archivio()).empty());
    }
};

TEST_F(MascheraFile, DocxConNomeEMappaSalvata) {
    // The e-mail address stands in a table cell and the fiscal code in a paragraph, so both kinds
    // of text must reach the masking.
    const std::string docx = fabbrica::docx(fabbrica::paragrafo("Il signor Mario Rossi, codice fiscale " + CF + ".") +
                                            fabbrica::tabella({{{"Email"}, {"mario.rossi@example.it"}}}));
    const auto r = invia(s(), {parte("file", docx, "Contratto (copia).docx")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = json::parse(r->body);
    EXPECT_EQ(j["filename"], "Contratto (copia).docx");
    EXPECT_EQ(j["profile"], "persona");
    const std::string mascherato = j["masked_text"];
    EXPECT_EQ(mascherato.find(CF), std::string::npos) << mascherato;
    EXPECT_EQ(mascherato.find("mario.rossi@example.it"), std::string::npos) << mascherato;
    EXPECT_NE(mascherato.find(" | "), std::string::npos) << mascherato;  // the table row
    ASSERT_TRUE(j["map_saved"].is_string());
    const std::string mappa = j["map_saved"];
    // The space and both parentheses each become an underscore: "Contratto (copia).docx" gives
    // "Contratto__copia_.docx". Only the end is compared, because the test does not fix what comes
    // before it.
    EXPECT_TRUE(mappa.ends_with("_Contratto__copia_.docx.map.json")) << mappa;
    const auto file = prova::file_mappa(s().archivio());
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].filename().string(), mappa);
    const json salvata = json::parse(leggi_file(file[0]));
    bool trovato = false;
    // The saved file maps placeholder to value, so the code is searched among the values, whatever
    // placeholder it received.
    for (const auto& [ph, v] : salvata.items()) trovato = trovato || v == CF;
    EXPECT_TRUE(trovato) << salvata.dump();
}

TEST_F(MascheraFile, SenzaNomeDiventaDocumento) {
    // A PDF sent without a name is decoded as text, not read by PDFium.
    const auto r = invia(s(), {parte("file", "Codice fiscale " + CF + " del ricorrente.")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = json::parse(r->body);
    EXPECT_EQ(j["filename"], "documento");
    EXPECT_TRUE(j["map_saved"].get<std::string>().ends_with("_testo.map.json")) << j["map_saved"];
}

TEST_F(MascheraFile, CampiProfiloEsclusiEManuali) {
    const std::string testo =
        "Scrivere a mario.rossi@example.it, codice fiscale " + CF + ", progetto Aurora Boreale, voce senza nome.";
    // The second entry has no "name", so there is nothing to build a placeholder from and its
    // value stays in the text.
    const json manuali = json::array({{{"value", "Aurora Boreale"}, {"name", "Nome in codice"}}, {{"value", "senza nome"}}});
    // exclude_tags is sent twice, once for each tag, and both must count: reading only the first
    // field would still mask the e-mail address.
    const auto r = invia(s(), {parte("file", testo, "nota.txt"), parte("profile", "legale"),
                               parte("exclude_tags", "CF"), parte("exclude_tags", "EMAIL"),
                               parte("manual", manuali.dump())});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = json::parse(r->body);
    EXPECT_EQ(j["profile"], "legale");
    const std::string m = j["masked_text"];
    EXPECT_NE(m.find(CF), std::string::npos) << m;                       // both excluded tags stay
    EXPECT_NE(m.find("mario.rossi@example.it"), std::string::npos) << m;
    // The label is put in capitals with underscores for spaces and then numbered, so "Nome in
    // codice" becomes [NOME_IN_CODICE_1].
    EXPECT_NE(m.find("[NOME_IN_CODICE_1]"), std::string::npos) << m;     // the manual entry
    EXPECT_NE(m.find("senza nome"), std::string::npos) << m;              // dropped: no "name"
    // Nothing masked at all: no map file.
    const auto nulla = invia(s(), {parte("file", "Un testo qualunque senza dati.", "nota.txt")});
    ASSERT_TRUE(nulla);
    ASSERT_EQ(nulla->status, 200);
    // With no map written, map_saved is null and not an empty string, so the page can tell the two
    // situations apart.
    EXPECT_TRUE(json::parse(nulla->body)["map_saved"].is_null());
}

TEST_F(MascheraFile, MessaggiPerIDocumentiInutilizzabili) {
    // This file is both empty and of an unsupported format. The sentence about emptiness shows
    // that this check comes first.
    rifiutato({parte("file", "", "VERBALE.DOC")}, "il file \u00E8 vuoto");
    rifiutato({parte("file", "dati", "VERBALE.DOC")}, "formato doc non supportato \u2014 salvalo come PDF o DOCX");
    rifiutato({parte("file", "dati", "conti.xls")}, "formato xls non supportato \u2014 salvalo come PDF o DOCX");
    rifiutato({parte("file", fixture("cifrato.pdf"), "cifrato.pdf")}, "PDF protetto da password \u2014 sbloccalo prima");
    rifiutato({parte("file", "   \n\n  ", "vuoto.txt")}, "documento senza testo estraibile");
    // The literal is split after \xFE because the c that follows is a hex digit and would be read
    // as part of the escape. The length 10 counts the 2-byte mark and four 2-byte characters;
    // without it the string would end at the first zero byte.
    rifiutato({parte("file", std::string("\xFF\xFE" "c\0i\0a\0o\0", 10), "utf16.txt")},
              "file binario non riconosciuto: si oscurano PDF, DOCX, XLSX, testi e immagini");
    // A valid white picture of 200 * 100 pixels, three bytes each. It decodes well and has nothing
    // to read, so the answer is the one for missing text and not the one for an invalid image.
    const std::string bianca = ocr::codifica_png(ocr::ImmagineRgb{200, 100, std::vector<uint8_t>(200 * 100 * 3, 255)});
    rifiutato({parte("file", bianca, "bianca.png")}, "documento senza testo estraibile");
    rifiutato({parte("file", fabbrica::pdf({}), "zero.pdf")}, "documento senza testo estraibile");
}

TEST_F(MascheraFile, InputOstiliEIlServizioContinua) {
    const std::string docx = fabbrica::docx(fabbrica::paragrafo("Codice fiscale " + CF));
    // Each entity repeats the one before it ten times: a is 10 characters, b 100 and c 1000. The
    // document must be refused as invalid XML and not expanded.
    const std::string bomba = fabbrica::docx(
        "<w:p><w:r><w:t>&c;</w:t></w:r></w:p>",
        "<!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>");
    // Declares 0x4e20 by 0x4e20, that is 20000 * 20000 or 400 million pixels, in a few bytes. The
    // explicit lengths, 33 for signature and IHDR and 12 for IEND, keep the zero bytes inside the
    // strings.
    std::string png_enorme("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x4e\x20\0\0\x4e\x20\x08\x02\0\0\0\0\0\0\0", 33);
    png_enorme += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    // The screen is 0x2711 on each side, in little-endian order: 10001 * 10001 is 100020001
    // pixels. The only frame is 1 by 1, so the limit has to look at the declared screen.
    std::string gif_enorme("GIF89a\x11\x27\x11\x27\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 35);
    const std::string png_tronco = fixture("testo_italiano.png");
    // Pairs each upload with its sentence. The intact DOCX named finto.pdf gets the PDF message,
    // because there the extension picks the reader.
    const std::pair<httplib::MultipartFormDataItems, std::string> casi[] = {
        {{parte("file", bomba, "bomba.docx")}, "documento illeggibile o corrotto (XML non valido)"},
        {{parte("file", docx.substr(0, docx.size() / 2), "tronco.docx")}, "documento illeggibile o corrotto (archivio ZIP danneggiato)"},
        {{parte("file", docx, "finto.pdf")}, "documento illeggibile o corrotto (PDF non leggibile)"},
        {{parte("file", "%PDF-1.7 rotto", "rotto.pdf")}, "documento illeggibile o corrotto (PDF non leggibile)"},
        {{parte("file", png_enorme, "enorme.png")}, "documento illeggibile o corrotto (immagine non valida)"},
        // A GIF (read by its signature, whatever the name) whose screen is just
        // over 100 megapixels, and a PNG cut in half.
        {{parte("file", gif_enorme, "foto.jpg")}, "documento illeggibile o corrotto (immagine non valida)"},
        {{parte("file", png_tronco.substr(0, png_tronco.size() / 2), "tronca.png")},
         "documento illeggibile o corrotto (immagine non valida)"},
        {{parte("file", "testo", "foto.jpg")}, "documento illeggibile o corrotto (immagine non valida)"},
    };
    for (const auto& [parti, atteso] : casi) rifiutato(parti, atteso);
    // A file under another field name is not the file form at all.
    const auto altro = invia(s(), {parte("documento", docx, "a.docx")});
    ASSERT_TRUE(altro);
    EXPECT_EQ(altro->status, 400);
    // Still serving.
    ASSERT_TRUE(s().vivo());
    // The same DOCX that was refused when cut in half is accepted whole, so the earlier refusals
    // left nothing behind that stops a good upload.
    const auto r = invia(s(), {parte("file", docx, "buono.docx")});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST_F(MascheraFile, ImmaginiLetteDaOcrConICodici) {
    // The fiscal code held only by a QR code is read and masked.
    const auto r = invia(s(), {parte("file", fixture("qr.png"), "codice.PNG")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = json::parse(r->body);
    const std::string m = j["masked_text"];
    EXPECT_EQ(m.find(CF), std::string::npos) << m;
    // The missing code alone would also be true if the QR code had been ignored. The placeholder
    // proves that it was read and then masked.
    EXPECT_NE(m.find("[CF_1]"), std::string::npos) << m;
}

TEST_F(MascheraFile, CaricamentiConcorrenti) {
    // PDFs (PDFium behind its one lock) and images (OCR behind its own) at once.
    std::vector<std::string> pdf;
    // Four different documents of three equal pages each, so the threads keep PDFium busy with
    // more than one page per request.
    for (int i = 0; i < 4; ++i) {
        fabbrica::PaginaDiProva p;
        p.righe = {"Atto numero " + std::to_string(i) + " del ricorrente con codice fiscale " + CF};
        pdf.push_back(fabbrica::pdf({p, p, p}));
    }
    const std::string immagine = fixture("testo_italiano.png");
    std::atomic<int> buoni{0};
    std::vector<std::thread> fili;
    // Eight threads send three requests each, 24 in all. t is captured by value because the loop
    // goes on changing it while the threads run.
    for (int t = 0; t < 8; ++t)
        fili.emplace_back([&, t] {
            for (int k = 0; k < 3; ++k) {
                // Only one request of the 24 is a picture; the other 23 are PDFs, picked by (t +
                // k) % 4 so that threads overlap on the same documents.
                const bool img = t == 0 && k == 0;
                const auto r = img ? invia(s(), {parte("file", immagine, "foto.png")})
                                   : invia(s(), {parte("file", pdf[size_t(t + k) % pdf.size()], "atto.pdf")});
                // A request that fails is just not counted, and the total after the join shows it.
                if (!r || r->status != 200) continue;
                const std::string m = json::parse(r->body)["masked_text"];
                // Each kind of answer also needs a piece of text that must survive, so an empty or
                // mixed-up result does not count as good.
                if (img ? m.find("cancelleria") != std::string::npos
                        : (m.find(CF) == std::string::npos && m.find("Atto numero") != std::string::npos))
                    ++buoni;
            }
        });
    // All the threads must end before the count is read, and before the local data they use by
    // reference goes away.
    for (auto& f : fili) f.join();
    EXPECT_EQ(buoni.load(), 24);
    EXPECT_TRUE(s().vivo());
}

// Every picture format the decoder reads is also taken as an upload
// (uncompressed BMP: run-length BMPs are refused as unreadable).
TEST_F(MascheraFile, ImmaginiGifEBmpLetteConOcr) {
    // The pictures are made with an external tool, so a machine without it skips the test instead
    // of failing it.
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick assente";
    prova::CartellaTemporanea t;
    const std::string png = (t.percorso() / "testo.png").string();
    scrivi_file_atomico(png, fixture("testo_italiano.png"), 0600);
    for (const char* formato : {"gif", "bmp"}) {
        const std::string uscita = (t.percorso() / (std::string("foto.") + formato)).string();
        // Turns off compression so that the BMP comes out in the form the decoder reads. The
        // quotes keep a temporary path with spaces in one argument.
        ASSERT_EQ(std::system(("convert '" + png + "' -compress None '" + uscita + "' 2>/dev/null").c_str()), 0) << formato;
        const auto r = invia(s(), {parte("file", leggi_file(uscita), std::string("Foto.") + formato)});
        ASSERT_TRUE(r) << formato;
        ASSERT_EQ(r->status, 200) << formato << ": " << r->body;
        EXPECT_NE(json::parse(r->body)["masked_text"].get<std::string>().find("cancelleria"), std::string::npos) << formato;
    }
}

// Starts its own service with PII_OCR set to "vision", where reading pictures is expected to be
// unavailable. A picture is then refused with its own sentence, while a PDF with a text layer is
// still masked.
TEST(MascheraFileSenzaOcr, ImmagineIllegibilePdfConIlSuoTesto) {
    prova::OpzioniServizio o;
    o.ambiente["PII_OCR"] = "vision";
    ServizioDiProva s(o);
    const auto img = invia(s, {parte("file", fixture("testo_italiano.png"), "foto.png")});
    ASSERT_TRUE(img);
    EXPECT_EQ(img->status, 400);
    EXPECT_EQ(json::parse(img->body), (json{{"error", "documento illeggibile o corrotto (lettura delle immagini non disponibile)"}}));
    // A PDF whose only page has little text keeps that text.
    fabbrica::PaginaDiProva p;
    // One short line on the only page: the missing OCR must not turn a page with so little text
    // into a refusal.
    p.righe = {"CF " + CF};
    const auto r = invia(s, {parte("file", fabbrica::pdf({p}), "breve.pdf")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["masked_text"].get<std::string>().find(CF), std::string::npos);
}

}  // namespace
}  // namespace velisca
