// redigi_pdf on real PDFs made here: the redacted document is opened again
// with PDFium and looked at pixel by pixel, and its bytes are searched for
// anything of the input.
#include <gtest/gtest.h>

#include <fpdf_annot.h>
#include <fpdf_attachment.h>
#include <fpdf_doc.h>
#include <fpdf_edit.h>
#include <fpdf_text.h>

#include <cstdlib>

#include "bench/supporto/documento_realistico.h"
#include "redact/interno.h"
#include "tests/redact/pdf_prova.h"

namespace velisca::redact {
namespace {

using prova_pdf::crea_pdf;
using prova_pdf::Figura;
using prova_pdf::frazione_scura;
using prova_pdf::PaginaProva;
using prova_pdf::Scritta;

const char* const FONT_TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Mappatura mappa(std::initializer_list<std::pair<const char*, const char*>> voci) {
    Mappatura m;
    for (const auto& [k, v] : voci) m.emplace_back(da_utf8(k), da_utf8(v));
    return m;
}

// Filler that keeps a page well above the scanned threshold.
Scritta riempitivo(double y) { return {"Il presente documento riporta le condizioni generali del contratto.", 72, y, 12}; }

std::vector<ocr::ImmagineRgb> pagine_di(const std::string& pdf_dati) {
    const pdf::Documento d = pdf::Documento::apri(pdf_dati);
    std::vector<ocr::ImmagineRgb> out;
    for (int i = 0; i < d.pagine(); ++i) out.push_back(d.pagina(i).renderizza(SCALA));
    return out;
}

// Every text-layer rectangle of `valore` on page `indice` of the input is black in the output.
void barre_sul_valore(const std::string& input, const std::vector<ocr::ImmagineRgb>& uscita, int indice,
                      const std::string& valore, size_t rettangoli_attesi = 1) {
    const auto rect = prova_pdf::rettangoli_valore(input, indice, valore);
    ASSERT_GE(rect.size(), rettangoli_attesi) << valore;
    const double h = pdf::Documento::apri(input).dimensione(indice).altezza;
    for (const auto& r : rect) {
        const double nero = frazione_scura(uscita[size_t(indice)], r.sinistra * SCALA, (h - r.alto) * SCALA,
                                           r.destra * SCALA, (h - r.basso) * SCALA);
        EXPECT_GE(nero, 0.99) << valore << " su pagina " << indice + 1;
    }
}

class Redigi : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("PII_OCR"); }
    void TearDown() override { unsetenv("PII_OCR"); }
};

TEST_F(Redigi, TestoSoloInSecondaPaginaNienteDellInputSopravvive) {
    PaginaProva p1, p2;
    p1.scritte = {{"CONTRATTO DI LOCAZIONE", 72, 760, 16}, riempitivo(720), riempitivo(700)};
    p1.nota = "Nota riservata per Mario Rossi";
    p2.scritte = {riempitivo(760), {"Conduttore: Mario Rossi, nato a Prato", 72, 720, 14, true}, {"Firma", 72, 600, 14}};
    prova_pdf::OpzioniPdf o;
    o.font_ttf = FONT_TTF;
    o.produttore = "ProduttoreDiProvaXYZ";
    o.titolo = "Pratica Mario Rossi";
    o.allegato_nome = "segreto-allegato.txt";
    o.allegato = "contenuto riservato dell'allegato";
    const std::string input = crea_pdf({p1, p2}, o);
    // The fixture holds what must not survive.
    for (const char* s : {"ProduttoreDiProvaXYZ", "DejaVuSans", "segreto-allegato", "Helvetica"})
        ASSERT_NE(input.find(s), std::string::npos) << s;

    Tempi t;
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Mario Rossi"}}), &t);

    // With the name fully covered, OCR reads nothing of it any more; page 2 was verified.
    EXPECT_TRUE(r.residui.empty());
    EXPECT_EQ(t.pagine, 2u);
    EXPECT_EQ(t.verificate, 1u);

    const auto prima = pagine_di(input), dopo = pagine_di(r.pdf);
    ASSERT_EQ(dopo.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_LE(std::abs(dopo[i].larghezza - prima[i].larghezza), 1);
        EXPECT_LE(std::abs(dopo[i].altezza - prima[i].altezza), 1);
    }
    barre_sul_valore(input, dopo, 1, "Mario Rossi");
    // Page 1 gets no bar; the rest of page 2 stays readable.
    EXPECT_LT(prova_pdf::pixel_anneriti(prima[0], dopo[0]), 50u);
    const auto firma = prova_pdf::rettangoli_valore(input, 1, "Firma");
    ASSERT_EQ(firma.size(), 1u);
    EXPECT_LT(frazione_scura(dopo[1], firma[0].sinistra * SCALA, (842 - firma[0].alto) * SCALA,
                             firma[0].destra * SCALA, (842 - firma[0].basso) * SCALA),
              0.6);

    // The output is the images and nothing else.
    {
        const pdf::Documento d = pdf::Documento::apri(r.pdf);
        pdf::Blocco b;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(d.pagina(i).caratteri(), 0);
    }
    FPDF_DOCUMENT doc = nullptr;
    {
        pdf::Blocco b;
        doc = FPDF_LoadMemDocument64(r.pdf.data(), r.pdf.size(), nullptr);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(FPDFDoc_GetAttachmentCount(doc), 0);
        for (int i = 0; i < 2; ++i) {
            FPDF_PAGE pg = FPDF_LoadPage(doc, i);
            EXPECT_EQ(FPDFPage_CountObjects(pg), 1);
            EXPECT_EQ(FPDFPageObj_GetType(FPDFPage_GetObject(pg, 0)), FPDF_PAGEOBJ_IMAGE);
            EXPECT_EQ(FPDFPage_GetAnnotCount(pg), 0);
            FPDF_ClosePage(pg);
        }
        unsigned short buf[128] = {};
        const unsigned long n = FPDF_GetMetaText(doc, "Producer", buf, sizeof buf);
        std::string produttore;
        for (unsigned long k = 0; k + 1 < n / 2; ++k) produttore.push_back(static_cast<char>(buf[k]));
        EXPECT_EQ(produttore.find("Produttore"), std::string::npos);
        FPDF_CloseDocument(doc);
    }
    for (const char* s : {"Mario", "Rossi", "ROSSI", "DejaVu", "Helvetica", "FontFile", "ProduttoreDiProvaXYZ",
                          "Pratica", "segreto-allegato", "contenuto riservato", "Nota riservata", "/Annots",
                          "/EmbeddedFiles", "/Font"})
        EXPECT_EQ(r.pdf.find(s), std::string::npos) << s;
}

TEST_F(Redigi, ValoreSpezzatoSuDueRigheUnaBarraPerRiga) {
    // One text object with a line break: PDFium generates the break characters,
    // and the elastic pattern runs across them.
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Il conduttore signor Mario", 72, 700, 14}, {"Rossi abita a Prato.", 72, 682, 14}};
    const std::string input = crea_pdf({p});
    {
        const pdf::Documento d = pdf::Documento::apri(input);
        const Testo t = d.pagina(0).testo();
        ASSERT_TRUE(Engine::pattern(U"Mario Rossi")->trova(t)) << a_utf8(t);
        const auto rect = rects_testo(d.pagina(0), t, *Engine::pattern(U"Mario Rossi"));
        ASSERT_EQ(rect.size(), 2u);
        EXPECT_GT(rect[0].basso, rect[1].alto - 1);  // one per line, top line first
    }
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Mario Rossi"}}));
    const auto dopo = pagine_di(r.pdf);
    barre_sul_valore(input, dopo, 0, "Mario Rossi", 2);
    EXPECT_TRUE(r.residui.empty());
}

TEST_F(Redigi, ValoreSoloDentroUnaFiguraLoDipingeLOcr) {
    // The picture holds a line of text; the page's own text layer does not.
    const double scala = SCALA;
    const auto figura = prova_pdf::immagine_di_testo({{"Paziente: Giuseppe Verdi", 10, 20, 16}}, 300, 50, scala);
    PaginaProva p;
    p.scritte = {riempitivo(760), riempitivo(740)};
    p.figure = {Figura{figura, 72, 500, 300, 50}};
    const std::string input = crea_pdf({p});

    Tempi t;
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Giuseppe Verdi"}}), &t);
    EXPECT_TRUE(r.residui.empty());
    EXPECT_EQ(t.verificate, 1u);  // the OCR bar marked the page
    const auto prima = pagine_di(input), dopo = pagine_di(r.pdf);
    // The figure sits at x 72..372 pt, y 500..550 pt from the bottom: its text
    // line is covered, while the text layer above is untouched.
    const double x0 = 72 * SCALA, y0 = (842 - 550) * SCALA, y1 = (842 - 500) * SCALA;
    EXPECT_GT(prova_pdf::pixel_anneriti(prima[0], dopo[0]), 2000u);
    // The glyphs stand 18 to 34 points below the figure's top edge.
    EXPECT_GT(frazione_scura(dopo[0], x0 + 30, y0 + 45, x0 + 380, y0 + 62), 0.97);
    EXPECT_LT(prova_pdf::pixel_anneriti(prima[0], dopo[0], 0, int(y0) - 2), 30u);
    EXPECT_LT(prova_pdf::pixel_anneriti(prima[0], dopo[0], int(y1) + 2), 30u);
}

TEST_F(Redigi, CodiceQrConCodiceFiscaleCopertoDaUnaBarra) {
    const auto qr = prova_pdf::codice_qr("CF: RSSMRA85T10A562S", 6);
    PaginaProva p;
    p.scritte = {riempitivo(760), riempitivo(740)};
    p.figure = {Figura{qr, 72, 400, 144, 144}};
    // A second code that carries nothing mapped stays.
    p.figure.push_back(Figura{prova_pdf::codice_qr("https://example.com/modulo", 6), 300, 400, 144, 144});
    const std::string input = crea_pdf({p});

    Tempi t;
    const Redazione r = redigi_pdf(input, mappa({{"[CF_1]", "RSSMRA85T10A562S"}}), &t);
    EXPECT_TRUE(r.residui.empty());
    EXPECT_EQ(t.verificate, 1u);
    const auto dopo = pagine_di(r.pdf);
    const double s = SCALA;
    // The whole first code is black (a little inside its box, which the
    // detector places on the finder patterns' corners); the second is not.
    EXPECT_GT(frazione_scura(dopo[0], (72 + 20) * s, (842 - 544 + 20) * s, (216 - 20) * s, (842 - 400 - 20) * s), 0.99);
    EXPECT_LT(frazione_scura(dopo[0], (300 + 20) * s, (842 - 544 + 20) * s, (444 - 20) * s, (842 - 400 - 20) * s), 0.8);
    // Nothing is left to decode on the first code's place.
    for (const auto& c : ocr::codici(ocr::codifica_png(dopo[0])))
        EXPECT_EQ(compatto(c.payload).find(U"RSSMRA85T10A562S"), Testo::npos);
}

TEST_F(Redigi, PaginaScansionataSoloBarreOcrESempreVerificata) {
    // Page 1: a scan (a picture, no text layer) holding the name; page 2: text.
    const auto scan = prova_pdf::immagine_di_testo(
        {{"Referto del paziente", 40, 700, 16}, {"Sig.ra Anna Bianchi, anni 54", 40, 670, 16}}, 595, 842, SCALA);
    PaginaProva p1, p2;
    p1.figure = {Figura{scan, 0, 0, 595, 842}};
    p2.scritte = {riempitivo(760), riempitivo(740)};
    const std::string input = crea_pdf({p1, p2});

    Tempi t;
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Anna Bianchi"}}), &t);
    EXPECT_TRUE(r.residui.empty());
    EXPECT_EQ(t.verificate, 1u);
    const auto prima = pagine_di(input), dopo = pagine_di(r.pdf);
    EXPECT_GT(prova_pdf::pixel_anneriti(prima[0], dopo[0]), 2000u);
    EXPECT_LT(prova_pdf::pixel_anneriti(prima[1], dopo[1]), 50u);

    // With nothing to redact, the scanned page is still verified, the text page not.
    const Redazione copia = redigi_pdf(input, mappa({{"[X_1]", " a "}}), &t);
    EXPECT_TRUE(copia.residui.empty());
    EXPECT_EQ(t.verificate, 1u);
    const auto copia_pag = pagine_di(copia.pdf);
    EXPECT_LT(prova_pdf::pixel_anneriti(prima[0], copia_pag[0]), 50u);
}

// A name cut by a line break, in the text layer ("…la sig.ra Giulia" /
// "Bianchi, nata…") and on a scan: both pieces get their bar, and nothing of
// the name is read back.
TEST_F(Redigi, NomeSpezzatoDaUnACapoCopertoInEntrambiIPezzi) {
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Si presenta la sig.ra Giulia", 72, 700, 14},
                 {"Bianchi, nata a Prato il 3 marzo 1970.", 72, 682, 14}};
    const std::string input = crea_pdf({p});
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Giulia Bianchi"}}));
    const auto dopo = pagine_di(r.pdf);
    barre_sul_valore(input, dopo, 0, "Giulia Bianchi", 2);
    EXPECT_TRUE(r.residui.empty());

    const auto scan = prova_pdf::immagine_di_testo(
        {{"Si presenta la sig.ra Giulia", 40, 700, 18}, {"Bianchi, nata a Prato nel 1970", 40, 676, 18}}, 595, 842,
        SCALA);
    PaginaProva scansione;
    scansione.figure = {Figura{scan, 0, 0, 595, 842}};
    const std::string input_scan = crea_pdf({scansione});
    const Redazione rs = redigi_pdf(input_scan, mappa({{"[NOME_1]", "Giulia Bianchi"}}));
    EXPECT_TRUE(rs.residui.empty());
    // Both lines are painted: far more than one line's worth of pixels.
    const auto prima = pagine_di(input_scan), dopo_scan = pagine_di(rs.pdf);
    EXPECT_GT(prova_pdf::pixel_anneriti(prima[0], dopo_scan[0]), 2 * 30 * 400u);
    for (const ocr::Osservazione& o : ocr::leggi(dopo_scan[0]).righe) {
        EXPECT_EQ(compatto(o.testo).find(U"GIULIA"), Testo::npos) << a_utf8(o.testo);
        EXPECT_EQ(compatto(o.testo).find(U"BIANCHI"), Testo::npos) << a_utf8(o.testo);
    }
}

TEST(RigheSpezzate, UnValoreCheAttraversaLACapo) {
    const auto valori = valori_di_lavoro(mappa({{"[NOME_1]", "Giulia Bianchi"}, {"[CF_1]", "RSSMRA85T10A562S"}}));
    struct Caso {
        const char *prima, *dopo;
        bool atteso;
    };
    const Caso casi[] = {
        {"Si presenta la sig.ra Giulia", "Bianchi, nata a Prato", true},
        {"la sig.ra Giu-", "lia Bianchi", false},           // a hyphen is no part of the name
        {"codice fiscale RSSMRA85", "T10A562S e residenza", true},  // cut inside one word
        {"Giulia Bianchi", "nata a Prato", false},          // whole on the first line: its own check
        {"la sig.ra", "Giulia Bianchi", false},             // whole on the second line
        {"Bianchi", "Giulia", false},                        // the pieces in the wrong order
        {"", "Giulia Bianchi", false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(righe_spezzate_corrispondono(da_utf8(c.prima), da_utf8(c.dopo), valori), c.atteso)
            << c.prima << " / " << c.dopo;
}

// A scan on which the name runs over three lines, the middle one a short
// word: no line or pair of lines holds it or is part of it, so no bar;
// verification, which reads across the lines and ignores all white space,
// still finds it.
ocr::ImmagineRgb scansione_con_nome_su_tre_righe() {
    return prova_pdf::immagine_di_testo({{"Cliente del servizio Mario", 40, 700, 18},
                                         {"De", 40, 676, 18},
                                         {"Rossi residente in Prato", 40, 652, 18}},
                                        595, 842, SCALA);
}

TEST_F(Redigi, ResiduiLeggibiliSullePagine1E3) {
    const auto scan = scansione_con_nome_su_tre_righe();
    PaginaProva scansione;
    scansione.figure = {Figura{scan, 0, 0, 595, 842}};
    PaginaProva testo;
    testo.scritte = {riempitivo(760), riempitivo(740)};
    const std::string input = crea_pdf({scansione, testo, scansione});
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Mario De Rossi"}, {"[X_1]", "Clien"}}));
    ASSERT_EQ(r.residui.size(), 2u);
    EXPECT_EQ(r.residui[0], (Residuo{U"[NOME_1]", U"Mario De Rossi", 1}));
    EXPECT_EQ(r.residui[1], (Residuo{U"[NOME_1]", U"Mario De Rossi", 3}));
}

TEST_F(Redigi, ValoriCortiBarreSenzaMarcaturaNeResidui) {
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Sezione XZ del modulo", 72, 700, 14}, {"Rif. KQW", 72, 660, 14}};
    const std::string input = crea_pdf({p});
    Tempi t;
    const Redazione due = redigi_pdf(input, mappa({{"[A_1]", "XZ"}}), &t);
    EXPECT_EQ(t.verificate, 0u);  // 2 characters: painted, marks nothing
    EXPECT_TRUE(due.residui.empty());
    barre_sul_valore(input, pagine_di(due.pdf), 0, "XZ");

    const Redazione tre = redigi_pdf(input, mappa({{"[A_1]", "KQW"}}), &t);
    EXPECT_EQ(t.verificate, 1u);  // 3 characters: marks its page
    barre_sul_valore(input, pagine_di(tre.pdf), 0, "KQW");
}

TEST_F(Redigi, SenzaOcrBarreDelTestoEUnSoloResiduo) {
    setenv("PII_OCR", "vision", 1);  // a forced engine this system lacks
    PaginaProva p1, p2;
    p1.scritte = {riempitivo(760), {"Debitore: Luca Neri", 72, 700, 14}};
    p2.scritte = {riempitivo(760)};
    const std::string input = crea_pdf({p1, p2});
    Tempi t;
    const Redazione r = redigi_pdf(input, mappa({{"[NOME_1]", "Luca Neri"}}), &t);
    ASSERT_EQ(r.residui.size(), 1u);
    EXPECT_EQ(r.residui[0], residuo_ocr_non_disponibile());
    EXPECT_EQ(t.verificate, 2u);  // every page is marked
    barre_sul_valore(input, pagine_di(r.pdf), 0, "Luca Neri");
}

TEST_F(Redigi, DocumentiCheNonSiPossonoRedigere) {
    const Mappatura m = mappa({{"[NOME_1]", "Mario Rossi"}});
    EXPECT_THROW(redigi_pdf("questo non è un PDF", m), pdf::ErrorePdf);
    EXPECT_THROW(redigi_pdf("", m), pdf::ErrorePdf);
    EXPECT_THROW(redigi_pdf("%PDF-1.7\n1 0 obj\n<< /Type /Cat", m), pdf::ErrorePdf);
    try {
        redigi_pdf(prova_pdf::pdf_cifrato(), m);
        ADD_FAILURE() << "un PDF cifrato è stato redatto";
    } catch (const pdf::ErrorePdf& e) {
        EXPECT_TRUE(e.password());
    }
    EXPECT_THROW(redigi_pdf(prova_pdf::pdf_senza_pagine(), m), PdfSenzaPagine);
    EXPECT_THROW(redigi_pdf(crea_pdf({PaginaProva{}}), nlohmann::ordered_json::array()), MappaNonValida);
}

TEST_F(Redigi, MappaSenzaValoriUtiliCopiaSoloImmagini) {
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Mario Rossi", 72, 700, 14}};
    const std::string input = crea_pdf({p});
    Tempi t;
    const Redazione r = redigi_pdf(input, mappa({{"[A_1]", "M"}, {"[B_1]", "  "}}), &t);
    EXPECT_TRUE(r.residui.empty());
    EXPECT_EQ(t.verificate, 0u);
    const auto prima = pagine_di(input), dopo = pagine_di(r.pdf);
    EXPECT_LT(prova_pdf::pixel_anneriti(prima[0], dopo[0]), 50u);
    EXPECT_EQ(r.pdf.find("Mario"), std::string::npos);
}

// The document as saved, less what changes from one saving to the next.
std::string senza_data_e_id(std::string pdf) {
    for (const char* chiave : {"/CreationDate", "/ModDate"}) {
        for (size_t i = pdf.find(chiave); i != std::string::npos; i = pdf.find(chiave, i + 1)) {
            const size_t fine = pdf.find(')', i);
            if (fine != std::string::npos) pdf.erase(i, fine + 1 - i);
        }
    }
    for (size_t i = pdf.find("/ID"); i != std::string::npos; i = pdf.find("/ID", i + 1)) {
        const size_t fine = pdf.find(']', i);
        if (fine != std::string::npos) pdf.erase(i, fine + 1 - i);
    }
    return pdf;
}

TEST_F(Redigi, UnMotoreOOttoStessoDocumentoEStessiResidui) {
    // Text pages with the name, scanned pages with it readable (residuals) and
    // covered, a page with nothing: every kind of page, several residuals.
    PaginaProva testo, vuota, leggibile, coperta;
    testo.scritte = {riempitivo(760), {"Conduttore: Mario Rossi, CF RSSMRA85T10A562S", 72, 720, 14}};
    vuota.scritte = {riempitivo(760), riempitivo(740)};
    leggibile.figure = {Figura{scansione_con_nome_su_tre_righe(), 0, 0, 595, 842}};
    coperta.figure = {Figura{prova_pdf::immagine_di_testo({{"Firmato: Mario Rossi", 40, 700, 18}}, 595, 842, SCALA),
                             0, 0, 595, 842}};
    const std::string input = crea_pdf({leggibile, testo, coperta, vuota, leggibile, testo, leggibile});
    const Mappatura m =
        mappa({{"[NOME_1]", "Mario De Rossi"}, {"[NOME_2]", "Mario Rossi"}, {"[CF_1]", "RSSMRA85T10A562S"}});

    const auto con_motori = [&](const char* n) {
        setenv("VELISCA_OCR_MOTORI", n, 1);
        Redazione r = redigi_pdf(input, m);
        unsetenv("VELISCA_OCR_MOTORI");
        return r;
    };
    const Redazione uno = con_motori("1"), otto = con_motori("8");
    const std::vector<Residuo> attesi = {
        {U"[NOME_1]", U"Mario De Rossi", 1}, {U"[NOME_1]", U"Mario De Rossi", 5}, {U"[NOME_1]", U"Mario De Rossi", 7}};
    EXPECT_EQ(uno.residui, attesi);
    EXPECT_EQ(otto.residui, attesi);
    EXPECT_EQ(uno.pdf.size(), otto.pdf.size());
    EXPECT_TRUE(senza_data_e_id(uno.pdf) == senza_data_e_id(otto.pdf)) << "i due documenti differiscono";
    EXPECT_EQ(pdf::Documento::apri(otto.pdf).pagine(), 7);
}

TEST_F(Redigi, CodiceLettoMaleDalPassaggioCopertoDopoLaVerifica) {
    // Page 3 of the realistic document of the benchmark, scanned: on it the
    // pass reads one fiscal code with a character too many, so its line gets
    // no bar, while verification, reading the page around the other bars,
    // reads it whole. It must end under a bar all the same.
    constexpr size_t RIGHE = 46, COLONNE = 88;
    const std::vector<std::string> righe =
        banco::righe_a_colonne(banco::documento_realistico(10 * RIGHE * COLONNE, 7), COLONNE);
    PaginaProva testo;
    Testo scritto;
    for (size_t i = 0; i < RIGHE; ++i) {
        const std::string& r = righe[(2 * RIGHE + i) % righe.size()];
        testo.scritte.push_back({r, 50, 800 - 16.5 * double(i), 10.5});
        scritto += da_utf8(r) + U"\n";
    }
    PaginaProva scansione;
    scansione.figure = {Figura{pagine_di(crea_pdf({testo}))[0], 0, 0, 595, 842}};
    const Mappatura m = Engine().oscura(scritto, "persona").mapping;
    ASSERT_GE(m.size(), 10u);

    const Redazione r = redigi_pdf(crea_pdf({scansione}), m);
    EXPECT_TRUE(r.residui.empty()) << a_utf8(r.residui.empty() ? U"" : r.residui[0].value);
    const Testo letto = compatto(ocr::testo(ocr::codifica_png(pagine_di(r.pdf)[0])));
    for (const auto& [ph, v] : m) {
        if (compatto(v).size() < MIN_VERIFICA) continue;
        EXPECT_EQ(letto.find(compatto(v)), Testo::npos) << a_utf8(v);
    }
}

}  // namespace
}  // namespace velisca::redact
