// Document text extraction: choosing the reader by name, text decoding, PDF
// text with OCR for sparse pages, and the masking of an uploaded file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "documenti/documenti.h"
#include "documenti/pdfium.h"
#include "ocr/ocr.h"
#include "tests/dati/fabbrica.h"
#include "tests/documenti/messaggio_errore.h"

namespace velisca {
namespace {

using fabbrica::PaginaDiProva;

// Builds the path on VELISCA_SORGENTI, so nome is just a file name inside tests/dati, such as
// "cifrato.pdf". The bytes come back in a std::string, which also holds images and PDFs with
// embedded NULs.
std::string fixture(const char* nome) { return leggi_file(std::string(VELISCA_SORGENTI) + "/tests/dati/" + nome); }


// Forces PII_OCR to a value for the lifetime of the object and puts the earlier state back on
// destruction, even when an ASSERT leaves the test early. The variable belongs to the whole
// process, so an object must outlive every extraction that should see its value.
class AmbienteOcr {
public:
    explicit AmbienteOcr(const char* valore) {
        // The old value is copied before setenv runs, because the pointer getenv returns may no
        // longer be valid once the variable changes.
        if (const char* v = getenv("PII_OCR")) vecchio_ = v;
        setenv("PII_OCR", valore, 1);
    }
    ~AmbienteOcr() {
        // Unset and set-to-empty are different states: an empty old value is written back as
        // empty, and only a variable that did not exist is removed.
        if (vecchio_) setenv("PII_OCR", vecchio_->c_str(), 1);
        else unsetenv("PII_OCR");
    }

private:
    // Empty when PII_OCR was not set at construction.
    std::optional<std::string> vecchio_;
};

// The printed Italian text as a JPEG, to put on PDF pages.
const std::string& jpeg_testo() {
    // The static is encoded on the first call and shared afterwards. Its initialisation is
    // thread-safe, which matters because ThreadConcorrenti calls this function from eight threads.
    static const std::string j = ocr::codifica_jpeg(ocr::decodifica_immagine(fixture("testo_italiano.png")), 90);
    return j;
}

// Makes one test page from its text lines. With con_immagine the page also carries the printed
// text as a picture, so OCR can find more there than the page's own text offers.
PaginaDiProva pagina(std::vector<std::string> righe, bool con_immagine = false) {
    PaginaDiProva p;
    p.righe = std::move(righe);
    // The height follows from the width so the 1500 x 260 picture keeps its proportions: 500 * 260
    // / 1500 is about 86.7. The 500.0 keeps the arithmetic in floating point.
    if (con_immagine) p.jpeg = jpeg_testo(), p.x = 40, p.y = 300, p.w = 500, p.h = 500.0 * 260 / 1500;
    return p;
}

// ---------------------------------------------------------------------------

TEST(Scelta, FileVuotoEFormatiRifiutati) {
    // Emptiness is checked before the name: "VERBALE.DOC" would otherwise get the
    // unsupported-format message, and "foto.png" an image error.
    for (const char* nome : {"a.pdf", "VERBALE.DOC", "senza_estensione", "", "foto.png"})
        EXPECT_EQ(messaggio([&] { estrai_testo("", nome); }), "il file \u00E8 vuoto") << nome;
    // Each pair is a name and the extension the message must quote. What counts is the part after
    // the last dot, in lower case: "a.b.PPTX" gives "pptx".
    const std::pair<const char*, const char*> rifiutati[] = {
        {"VERBALE.DOC", "doc"}, {"nota.pages", "pages"}, {"conti.xls", "xls"}, {"a.b.PPTX", "pptx"},
        {"Lettera.Rtf", "rtf"}, {"tabella.numbers", "numbers"}, {"atto.odt", "odt"}, {"x.ppt", "ppt"},
    };
    // The content is not empty here, so the refusal can only come from the name.
    for (const auto& caso : rifiutati)
        EXPECT_EQ(messaggio([&] { estrai_testo("qualcosa", caso.first); }),
                  std::string("formato ") + caso.second + " non supportato \u2014 salvalo come PDF o DOCX")
            << caso.first;
}

// Feeds the same bytes under different names to show that the extension alone picks the reader,
// whatever its case, and that a name with no known extension falls back to text decoding.
TEST(Scelta, LeggeSoloDalNomeInMinuscolo) {
    const std::string docx = fabbrica::docx(fabbrica::paragrafo("Relazione del perito"));
    const std::string xlsx = fabbrica::xlsx({{"Foglio1", fabbrica::riga(1, fabbrica::cella_testo("A1", "conto"))}});
    const std::string pdf = fabbrica::pdf({pagina({"Verbale di assemblea dei soci della societa"})});
    EXPECT_EQ(estrai_testo(docx, "relazione.docx"), U"Relazione del perito");  // .docx is not .doc
    EXPECT_EQ(estrai_testo(docx, "RELAZIONE.DOCX"), U"Relazione del perito");
    // A workbook's text opens each sheet with a heading line carrying its name, so the expected
    // text is the heading, a line break and the single cell.
    EXPECT_EQ(estrai_testo(xlsx, "conti.XLSM"), U"\u2014 foglio: Foglio1 \u2014\nconto");
    EXPECT_EQ(estrai_testo(xlsx, "conti.xlsx"), U"\u2014 foglio: Foglio1 \u2014\nconto");
    EXPECT_EQ(estrai_testo(pdf, "Verbale.PDF"), U"Verbale di assemblea dei soci della societa");
    EXPECT_EQ(estrai_testo("testo semplice", "LEGGIMI"), U"testo semplice");
    EXPECT_EQ(estrai_testo("a;b\n1;2", "dati.csv"), U"a;b\n1;2");
    // Without a matching name the content is never looked at: a PDF called
    // "documento" is decoded as text, whatever comes of it.
    std::string come_testo, per_nome;
    // Decoding PDF bytes as text may succeed or be refused. Both outcomes are reduced to a string,
    // the text or the message, so the two routes can be compared without knowing which one
    // applies.
    try {
        come_testo = a_utf8(documenti::decodifica(pdf));
    } catch (const FormatoNonValido& e) {
        come_testo = e.what();
    }
    try {
        per_nome = a_utf8(estrai_testo(pdf, "documento"));
    } catch (const FormatoNonValido& e) {
        per_nome = e.what();
    }
    EXPECT_EQ(per_nome, come_testo);
}

// When name and bytes disagree, the reader chosen by name must fail with its own reason, placed in
// brackets inside the common "documento illeggibile o corrotto" message.
TEST(Scelta, ContenutoCheNonCorrispondeAlNome) {
    const std::string docx = fabbrica::docx(fabbrica::paragrafo("x"));
    const std::string pdf = fabbrica::pdf({pagina({"Verbale di assemblea dei soci della societa"})});
    // The DOCX passed as "conti.xlsx" is the subtle case: it is a valid ZIP, so the archive opens
    // and the failure comes later, from workbook parts that are not there. Plain text or a PDF
    // under the same kind of name already fails as an archive.
    const std::pair<std::pair<std::string, const char*>, const char*> casi[] = {
        {{docx, "contratto.pdf"}, "PDF non leggibile"},
        {{pdf, "contratto.docx"}, "archivio ZIP danneggiato"},
        {{"solo testo", "conti.xlsx"}, "archivio ZIP danneggiato"},
        {{docx, "conti.xlsx"}, "parti del documento mancanti o incoerenti"},
        {{"solo testo", "foto.png"}, "immagine non valida"},
        {{pdf, "scansione.jpeg"}, "immagine non valida"},
    };
    for (const auto& caso : casi) {
        const auto& ingresso = caso.first;
        EXPECT_EQ(messaggio([&] { estrai_testo(ingresso.first, ingresso.second); }),
                  std::string("documento illeggibile o corrotto (") + caso.second + ")")
            << ingresso.second;
    }
}

// ---------------------------------------------------------------------------

TEST(Decodifica, Utf8Windows1252ESostituzione) {
    using documenti::decodifica;
    EXPECT_EQ(decodifica("\xEF\xBB\xBFprima riga"), U"\uFEFFprima riga");  // the byte-order mark stays
    EXPECT_EQ(decodifica("perch\xE8 \x80 10"), U"perch\u00E8 \u20AC 10");  // Windows-1252
    // The explicit length 6 is needed because a plain literal would end at the first NUL. The last
    // byte makes the text invalid as UTF-8 and so brings the NUL limit into play.
    EXPECT_EQ(decodifica(std::string("a\0b\0c\xE8", 6)), Testo(U"a\0b\0c\u00E8", 6));  // two NULs are fine
    // Fifty NULs are far over the limit of two, yet they pass, because that limit applies only
    // after UTF-8 decoding has failed.
    const std::string utf8_nul(50, '\0');
    EXPECT_EQ(decodifica(utf8_nul), Testo(50, U'\0'));  // valid UTF-8 is never refused
    // One undefined Windows-1252 byte in a long text: replacement decoding.
    EXPECT_EQ(decodifica("un testo abbastanza lungo \x81 davvero"), U"un testo abbastanza lungo \uFFFD davvero");
    // One U+FFFD per maximal invalid sequence: 20 letters, 0x81, then a cut
    // three-byte sequence give 2 bad characters in 22 (under one in ten).
    const Testo t = decodifica(std::string(20, 'a') + "\x81\xE2\x82");
    // Counting sequences rather than bytes decides this case: 2 in 22 is about 9%, while 3 bad
    // bytes in 23 would be 13% and the text would be refused.
    EXPECT_EQ(t, Testo(20, U'a') + U"\uFFFD\uFFFD");
}

TEST(Decodifica, FileBinari) {
    const std::string msg = "file binario non riconosciuto: si oscurano PDF, DOCX, XLSX, testi e immagini";
    // The lengths are explicit to keep the NULs. The first literal is split after \xFE because the
    // following "c" is a hexadecimal digit and would be taken into the escape. Each UTF-16 case
    // holds four NULs, over the limit of two, and its two mark bytes are 2 bad characters in 10.
    const std::string casi[] = {
        std::string("\xFF\xFE" "c\0i\0a\0o\0", 10),              // UTF-16 with a byte-order mark
        std::string("\xFE\xFF\0c\0i\0a\0o", 10),                 // big-endian
        std::string("ab\0\0\0\xE8", 6),                           // three NULs: not Windows-1252
        std::string("abcdefgh\x81\x81", 10),                      // two in ten
        std::string("\x81\x8D\x8F\x90\x9D"),
    };
    for (const std::string& c : casi) EXPECT_EQ(messaggio([&] { documenti::decodifica(c); }), msg) << c.size();
    // Exactly one in ten is still text.
    EXPECT_EQ(documenti::decodifica("abcdefghi\x81"), U"abcdefghi\uFFFD");
    // The UTF-16 file of the fixtures' kind, through the name-based choice.
    std::string utf16 = "\xFF\xFE";
    // A NUL after each ASCII letter gives little-endian UTF-16, here with 15 NULs. The refusal
    // must come through estrai_testo unchanged, without the "illeggibile o corrotto" wrapping.
    for (char c : std::string("Gentile cliente")) utf16 += c, utf16 += '\0';
    EXPECT_EQ(messaggio([&] { estrai_testo(utf16, "lettera.txt"); }), msg);
}

// ---------------------------------------------------------------------------

TEST(Pdf, TestoPerPaginaConAcapoNormalizzati) {
    // Every page has at least 30 characters of its own, so this text comes from the PDF itself and
    // not from OCR.
    const std::string pdf = fabbrica::pdf({
        pagina({"Prima riga della pagina uno con \u00E8 e \u20AC", "Seconda riga della pagina uno"}),
        pagina({"Testo della pagina due, abbastanza lungo"}),
        pagina({"Pagina tre: Mario Rossi, via Roma 12, Prato"}),
    });
    // Lines and pages are both separated by a single \n in the extracted text. The \r\n that
    // PDFium puts between lines is still present in Pagina::testo, as checked below, and is
    // normalised only on the way out of estrai_testo.
    EXPECT_EQ(a_utf8(estrai_testo(pdf, "atto.pdf")),
              "Prima riga della pagina uno con \u00E8 e \u20AC\nSeconda riga della pagina uno\n"
              "Testo della pagina due, abbastanza lungo\nPagina tre: Mario Rossi, via Roma 12, Prato");
    // The page text keeps PDFium's character indexes (one code point each).
    const pdf::Documento d = pdf::Documento::apri(pdf);
    ASSERT_EQ(d.pagine(), 3);
    const pdf::Pagina p = d.pagina(0);
    const Testo t = p.testo();
    // This equality lets a position found in the text be used directly as a character index for
    // rettangoli. Normalising line ends inside testo would shift every index after the first line.
    EXPECT_EQ(int(t.size()), p.caratteri());
    EXPECT_NE(t.find(U"\r\n"), Testo::npos);
    // Rectangles of a range: "Seconda" lies on the second line, below the first.
    const size_t da = t.find(U"Seconda");
    std::vector<pdf::Rettangolo> r1, r2;
    // The arguments are the first character and the number of characters; the rectangles go into
    // the vector.
    ASSERT_TRUE(p.rettangoli(0, 5, r1));
    ASSERT_TRUE(p.rettangoli(int(da), 7, r2));
    // A range that stays on one line gives a single rectangle. The assertion also guards the [0]
    // accesses that follow.
    ASSERT_EQ(r1.size(), 1u);
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_NEAR(r1[0].sinistra, 56, 2);
    // PDF coordinates grow upwards, so the upper line has the larger values: the bottom of the
    // first line must not lie below the top of the second, with one point of slack.
    EXPECT_GT(r1[0].basso, r2[0].alto - 1);
    EXPECT_LT(r2[0].alto, 842 - 72 + 1);
    std::vector<pdf::Rettangolo> nessuno;
    // A start far beyond the last character is reported by the return value, not by an exception.
    EXPECT_FALSE(p.rettangoli(100000, 3, nessuno));
}

// Pins the two rules for OCR: a page is offered only when it has fewer than 30 characters, and
// what OCR reads replaces the page's text only when it amounts to more.
TEST(Pdf, OcrPerLePagineConPocoTesto) {
    AmbienteOcr a("rapid");
    const std::string ventinove = "abcdefghij abcdefghij abcdefg";  // 29 characters, blanks included
    const std::string trenta = ventinove + "h";
    const std::string pdf = fabbrica::pdf({
        pagina({ventinove}, true),  // offered to OCR, which reads more: replaced
        pagina({trenta}, true),     // 30 characters: not offered
        pagina({"Breve nota"}),     // offered, OCR reads nothing more: kept
    });
    const std::string t = a_utf8(estrai_testo(pdf, "misto.pdf"));
    // Page 1 is what OCR read on it (its own line, then the picture's lines).
    const std::string coda = "\n" + trenta + "\nBreve nota";
    // Without this check a shorter text would make the unsigned subtraction below wrap round, and
    // substr would throw instead of reporting a clear failure.
    ASSERT_GE(t.size(), coda.size()) << t;
    EXPECT_EQ(t.substr(t.size() - coda.size()), coda) << t;
    // The last two pages are compared exactly, being the PDF's own text. What precedes them is OCR
    // output, which can vary in detail, so only a few telling fragments are looked for.
    const std::string pagina1 = t.substr(0, t.size() - coda.size());
    EXPECT_NE(pagina1.find("Mario Rossi"), std::string::npos) << t;
    EXPECT_NE(pagina1.find("Garibaldi 14"), std::string::npos) << t;
    EXPECT_NE(pagina1.find("cancelleria"), std::string::npos) << t;
    EXPECT_EQ(t.find('\r'), std::string::npos);
}

// The number of OCR engines may change how the pages are shared out, but neither the text nor the
// page order.
TEST(Pdf, PagineLetteInsiemeStessoTestoNellOrdine) {
    AmbienteOcr a("rapid");
    // Sparse pages (read by OCR) between text pages, each with its own mark.
    std::vector<PaginaDiProva> pagine;
    for (int i = 1; i <= 6; ++i) {
        const std::string segno = "Foglio numero " + std::to_string(i);
        // Odd pages carry only the mark, 15 characters, plus the picture, so they go to OCR. Even
        // pages have a longer line and keep their own text.
        pagine.push_back(i % 2 ? pagina({segno}, true) : pagina({segno + " con il testo proprio della pagina"}));
    }
    const std::string pdf = fabbrica::pdf(pagine);
    // Extracts the same PDF with the given number of engines. The variable is set only around the
    // call, so one run cannot affect the next.
    const auto con_motori = [&](const char* n) {
        setenv("VELISCA_OCR_MOTORI", n, 1);
        const std::string t = a_utf8(estrai_testo(pdf, "fogli.pdf"));
        unsetenv("VELISCA_OCR_MOTORI");
        return t;
    };
    const std::string uno = con_motori("1"), otto = con_motori("8");
    EXPECT_EQ(uno, otto);
    size_t dove = 0;
    // Each search starts where the previous mark was found, so a page out of order is not found
    // and the test fails, even if all six marks are present.
    for (int i = 1; i <= 6; ++i) {
        const size_t k = otto.find("Foglio numero " + std::to_string(i), dove);
        ASSERT_NE(k, std::string::npos) << i << ": " << otto;
        dove = k;
    }
    // The sparse pages were read: the picture's lines are there, three times.
    size_t volte = 0;
    for (size_t k = otto.find("Mario Rossi"); k != std::string::npos; k = otto.find("Mario Rossi", k + 1)) ++volte;
    EXPECT_EQ(volte, 3u) << otto;
}

TEST(Pdf, PaginaScansionataEPaginaVuota) {
    AmbienteOcr a("rapid");
    // An image-only page, built the way redaction builds its output.
    pdf::Documento nuovo = pdf::Documento::nuovo();
    // Page sizes are in points, 72 to the inch: 1500 pixels at 220 dpi are about 491 points and
    // 260 pixels about 85. Rendering at 220 dpi thus gives back roughly the original pixels.
    nuovo.aggiungi_pagina_jpeg(jpeg_testo(), 1500 * 72.0 / 220, 260 * 72.0 / 220);
    const std::string scansione = nuovo.salva();
    const std::string t = a_utf8(estrai_testo(scansione, "scansione.pdf"));
    EXPECT_NE(t.find("Il sottoscritto Mario Rossi"), std::string::npos) << t;
    EXPECT_NE(t.find("cancelleria"), std::string::npos) << t;
    // A page whose final text is empty keeps its place between the others.
    const std::string a_c = fabbrica::pdf({pagina({"Prima pagina con testo a sufficienza"}), pagina({}),
                                           pagina({"Terza pagina con testo a sufficienza"})});
    // The empty page shows up as two consecutive line breaks. Dropping it would leave one, and the
    // text would no longer tell that a page was there.
    EXPECT_EQ(estrai_testo(a_c, "a_c.pdf"), U"Prima pagina con testo a sufficienza\n\nTerza pagina con testo a sufficienza");
}

TEST(Pdf, SenzaOcrLePagineTengonoIlLoroTesto) {
    AmbienteOcr a("vision");  // forced, and unavailable on this system
    pdf::Documento nuovo = pdf::Documento::nuovo();
    nuovo.aggiungi_pagina_jpeg(jpeg_testo(), 400, 70);
    // Missing OCR is not an error for a PDF: a page that is only a picture simply contributes no
    // text.
    EXPECT_EQ(estrai_testo(nuovo.salva(), "scansione.pdf"), U"");
    const std::string pdf = fabbrica::pdf({pagina({"Breve nota"}, true), pagina({"Una pagina con abbastanza testo proprio"})});
    // The first page is short enough to be offered to OCR, but with none available it keeps its
    // two words. An image file has no text of its own to fall back on, hence the error below.
    EXPECT_EQ(estrai_testo(pdf, "misto.pdf"), U"Breve nota\nUna pagina con abbastanza testo proprio");
    // An uploaded image cannot be read at all.
    EXPECT_EQ(messaggio([] { estrai_testo(fixture("testo_italiano.png"), "foto.PNG"); }),
              "documento illeggibile o corrotto (lettura delle immagini non disponibile)");
}

TEST(Pdf, DocumentiCheNonSiAprono) {
    // Password protection has its own message, because the user can act on it, and must not end up
    // among the damaged files.
    EXPECT_EQ(messaggio([] { estrai_testo(fixture("cifrato.pdf"), "cifrato.pdf"); }),
              "PDF protetto da password \u2014 sbloccalo prima");
    try {
        pdf::Documento::apri(fixture("cifrato.pdf"));
        // Reached only if apri opens the file without throwing.
        ADD_FAILURE() << "aperto";
    } catch (const pdf::ErrorePdf& e) {
        // This flag is what tells a locked file from a damaged one, since both arrive as
        // ErrorePdf.
        EXPECT_TRUE(e.password());
    }
    const std::string buono = fabbrica::pdf({pagina({"Verbale di assemblea dei soci della societa"})});
    std::string rovinato = buono;
    // Starting at byte 100 leaves the header intact, so the file still looks like a PDF and the
    // damage is met further in.
    for (size_t i = 100; i < rovinato.size(); i += 7) rovinato[i] = 'x';
    const std::string casi[] = {buono.substr(0, buono.size() / 2), rovinato, "%PDF-1.7\n1 0 obj << /Type /Catalog >>",
                                "non un pdf"};
    for (const std::string& c : casi)
        EXPECT_EQ(messaggio([&] { estrai_testo(c, "rotto.pdf"); }), "documento illeggibile o corrotto (PDF non leggibile)");
    // No pages: nothing to read.
    EXPECT_EQ(estrai_testo(fabbrica::pdf({}), "vuoto.pdf"), U"");
    // The undamaged source still reads well, so the failures above come from the cuts and
    // overwritten bytes.
    EXPECT_EQ(estrai_testo(buono, "buono.pdf"), U"Verbale di assemblea dei soci della societa");
}

TEST(Pdf, PagineEnormiLetteAScalaRidotta) {
    AmbienteOcr a("rapid");
    // 14400 x 14400 points (the largest page PDF allows) with a short text:
    // at 220 dpi it would need 1.9 gigapixels; it is read at a lower scale.
    PaginaDiProva p = pagina({"x"});
    p.larghezza = p.altezza = 14400;
    const std::string pdf = fabbrica::pdf({p});
    const pdf::Documento d = pdf::Documento::apri(pdf);
    // Rendering at the normal OCR scale is refused outright. The extraction below must therefore
    // pick a smaller scale by itself, or it would fail on the same page.
    EXPECT_THROW(d.pagina(0).renderizza(documenti::SCALA_OCR), pdf::ErrorePdf);
    EXPECT_EQ(estrai_testo(pdf, "poster.pdf"), U"x");
}

// Each thread reads a shared PDF and also builds, saves and reopens one of its own, so reading and
// writing through PDFium overlap.
TEST(Pdf, ThreadConcorrenti) {
    const std::string pdf = fabbrica::pdf({pagina({"Prima pagina con testo a sufficienza"}),
                                           pagina({"Seconda pagina con testo a sufficienza"})});
    // The reference text is taken before any thread starts. Both pages exceed 30 characters, so
    // OCR plays no part in the comparison.
    const Testo atteso = estrai_testo(pdf, "a.pdf");
    std::vector<std::thread> fili;
    std::atomic<int> giusti{0};
    for (int i = 0; i < 8; ++i)
        fili.emplace_back([&] {
            for (int k = 0; k < 25; ++k) {
                if (estrai_testo(pdf, "a.pdf") == atteso) ++giusti;
                pdf::Documento n = pdf::Documento::nuovo();
                n.aggiungi_pagina_jpeg(jpeg_testo(), 100, 20);
                // A wrong page count takes back the point earned by the text: one such failure
                // among the 8 * 25 = 200 rounds leaves 199.
                if (pdf::Documento::apri(n.salva()).pagine() != 1) --giusti;
            }
        });
    // The threads capture locals by reference, so they must all be joined before the counter is
    // read and before the test returns.
    for (auto& f : fili) f.join();
    EXPECT_EQ(giusti.load(), 200);
}

// ---------------------------------------------------------------------------

TEST(OscuraBytes, MessaggiERisultato) {
    const Engine engine;
    int letture = 0;
    // Stands in for the source of the personal lists and counts its calls, which shows when
    // oscura_bytes asks for them.
    const auto liste = [&] {
        ++letture;
        return ListePersonali{{U"Velisca Prova"}, {}};
    };
    const std::vector<std::string> nessuno;
    const auto esito = [&](const std::string& dati, const std::string& nome) {
        return oscura_bytes(engine, dati, nome, "persona", nessuno, liste, nullptr);
    };
    // With value_or a missing message becomes "", so the comparison fails cleanly instead of
    // reading an empty optional.
    EXPECT_EQ(esito("", "a.txt").messaggio.value_or(""), "il file \u00E8 vuoto");
    // Extraction succeeds here, but text made only of blanks counts as no text, just like the
    // empty string that the PDF without pages yields.
    EXPECT_EQ(esito("  \n\t \n", "a.txt").messaggio.value_or(""), "documento senza testo estraibile");
    EXPECT_EQ(esito(fabbrica::pdf({}), "vuoto.pdf").messaggio.value_or(""), "documento senza testo estraibile");
    EXPECT_EQ(esito("x", "vecchio.doc").messaggio.value_or(""),
              "formato doc non supportato \u2014 salvalo come PDF o DOCX");
    EXPECT_EQ(letture, 0);  // lists are read only for a document that gets masked

    const auto ok = esito("Contratto con Velisca Prova, codice fiscale RSSMRA80A01H501U.", "contratto.txt");
    // This must be an ASSERT, because the result is dereferenced further down.
    ASSERT_TRUE(ok.risultato.has_value());
    EXPECT_FALSE(ok.messaggio);
    EXPECT_EQ(ok.filename, "contratto.txt");
    // One masked document asks for the lists exactly once.
    EXPECT_EQ(letture, 1);
    const std::string mascherato = a_utf8(ok.risultato->masked_text);
    // Only the absence of the original values is checked, so the test does not depend on what
    // replaces them. The name is the one supplied by liste.
    EXPECT_EQ(mascherato.find("RSSMRA80A01H501U"), std::string::npos) << mascherato;
    EXPECT_EQ(mascherato.find("Velisca Prova"), std::string::npos) << mascherato;
}

TEST(OscuraBytes, ImmagineSenzaTestoESenzaOcr) {
    const Engine engine;
    const std::vector<std::string> nessuno;
    // An all-white picture: 300 * 200 pixels with 3 bytes each, all 255.
    const std::string bianca = ocr::codifica_png(ocr::ImmagineRgb{300, 200, std::vector<uint8_t>(300 * 200 * 3, 255)});
    {
        // The inner block ends the "rapid" setting before "vision" is applied. With OCR the blank
        // picture is read and yields nothing; without it the picture cannot be read at all, and
        // the message must say so.
        AmbienteOcr a("rapid");
        EXPECT_EQ(oscura_bytes(engine, bianca, "foto.png", "persona", nessuno, nullptr, nullptr).messaggio.value_or(""),
                  "documento senza testo estraibile");
    }
    AmbienteOcr a("vision");
    EXPECT_EQ(oscura_bytes(engine, bianca, "foto.png", "persona", nessuno, nullptr, nullptr).messaggio.value_or(""),
              "documento illeggibile o corrotto (lettura delle immagini non disponibile)");
}

// The quick look at a file just chosen: one plain message for what cannot
// be masked, nothing for what can; never the name of one of the program's parts.
TEST(ControllaFile, UnMessaggioChiaroPerOgniFileInutilizzabile) {
    const std::string docx = fabbrica::docx(fabbrica::paragrafo("Il signor Mario Rossi."));
    // An empty atteso means the file can be masked and controlla_file must return no message.
    struct Caso {
        std::string nome, dati;
        std::optional<std::string> atteso;
    };
    // The two programs are recognised by their first bytes: "programma" has no extension at all.
    // They get a message of their own, distinct from the one for "dati.bin", whose 400 bytes are
    // all undefined in Windows-1252 and so count as binary.
    const Caso casi[] = {
        {"lettera.txt", "Gentile signor Rossi,", std::nullopt},
        {"contratto.docx", docx, std::nullopt},
        {"atto.pdf", fabbrica::pdf({fabbrica::PaginaDiProva{.righe = {"Atto di vendita"}}}), std::nullopt},
        {"vuoto.pdf", "", "il file è vuoto"},
        {"vuoto.docx", fabbrica::docx(""), "documento senza testo estraibile"},
        {"spazi.txt", "   \n\t ", "documento senza testo estraibile"},
        {"vecchio.doc", "qualcosa", "formato doc non supportato \u2014 salvalo come PDF o DOCX"},
        {"tronco.docx", docx.substr(0, docx.size() / 2),
         "documento illeggibile o corrotto (archivio ZIP danneggiato)"},
        {"finto.pdf", "solo testo", "documento illeggibile o corrotto (PDF non leggibile)"},
        {"programma", std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(200, '\0') + std::string(200, '\xff'),
         "è un programma, non un documento: si oscurano PDF, DOCX, XLSX, testi e immagini"},
        {"setup.exe", std::string("MZ\x90", 3) + std::string(400, '\0'),
         "è un programma, non un documento: si oscurano PDF, DOCX, XLSX, testi e immagini"},
        {"dati.bin", std::string(400, '\x81'), "file binario non riconosciuto: si oscurano PDF, DOCX, XLSX, testi e immagini"},
    };
    // Two optionals are compared, so a usable file passes only when nothing is returned; an empty
    // message would not do.
    for (const Caso& c : casi) EXPECT_EQ(controlla_file(c.dati, c.nome), c.atteso) << c.nome;
}


// tipo_errore supplies the words shown in brackets in the "illeggibile o corrotto" messages. They
// depend on the kind of exception, and its own text, here "x", never appears.
TEST(TipoErrore, NomiDeiTipi) {
    EXPECT_EQ(documenti::tipo_errore(pdf::ErrorePdf("x")), "PDF non leggibile");
    EXPECT_EQ(documenti::tipo_errore(ocr::OcrNonDisponibile("x")), "lettura delle immagini non disponibile");
    EXPECT_EQ(documenti::tipo_errore(ErroreZip("x")), "archivio ZIP danneggiato");
    EXPECT_EQ(documenti::tipo_errore(std::bad_alloc()), "memoria esaurita");
    EXPECT_EQ(documenti::tipo_errore(std::runtime_error("x")), "errore interno");
    // A type name with no phrase of its own falls back to the generic words, so "UnTipoNuovo" does
    // not reach the user.
    EXPECT_EQ(documenti::tipo_errore(Errore("UnTipoNuovo", "x")), "errore interno");
}

}  // namespace
}  // namespace velisca
