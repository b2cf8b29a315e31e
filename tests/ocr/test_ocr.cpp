// The OCR service on real images: engine choice, text lines with their boxes,
// QR codes and barcodes, the plain text, failures and concurrent use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "ocr/interno.h"
#include "ocr/ocr.h"

namespace velisca::ocr {
namespace {

std::string fixture(const char* nome) { return leggi_file(std::string(VELISCA_SORGENTI) + "/tests/dati/" + nome); }

std::string png_bianco(int w, int h) {
    return codifica_png(ImmagineRgb{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3, 255)});
}

// Sets PII_OCR for one test and puts the old value back.
class AmbienteOcr {
public:
    explicit AmbienteOcr(const char* valore) {
        if (const char* v = getenv("PII_OCR")) vecchio_ = v;
        if (valore) setenv("PII_OCR", valore, 1);
        else unsetenv("PII_OCR");
    }
    ~AmbienteOcr() {
        if (vecchio_) setenv("PII_OCR", vecchio_->c_str(), 1);
        else unsetenv("PII_OCR");
    }

private:
    std::optional<std::string> vecchio_;
};

TEST(Motore, SoloIDueValoriEsattiForzano) {
    const std::pair<const char*, const char*> casi[] = {
        {nullptr, "rapid"}, {"rapid", "rapid"}, {"vision", "vision"}, {"VISION", "rapid"},
        {"Vision", "rapid"}, {"tesseract", "rapid"}, {"", "rapid"}, {" vision", "rapid"},
    };
    for (const auto& [valore, atteso] : casi) {
        AmbienteOcr a(valore);
        EXPECT_EQ(motore(), atteso) << (valore ? valore : "(assente)");
    }
}

TEST(Motore, VisionForzatoSenzaFrameworkENonDisponibile) {
    AmbienteOcr a("vision");
    const std::string img = fixture("testo_italiano.png");
    EXPECT_THROW(osservazioni(img), OcrNonDisponibile);
    EXPECT_THROW(testo(img), OcrNonDisponibile);
    EXPECT_THROW(osservazioni("non sono un'immagine"), OcrNonDisponibile);
    try {
        testo(img);
    } catch (const Errore& e) {
        EXPECT_EQ(e.tipo(), "OcrNonDisponibile");
    }
    // Codes do not need the line engine.
    const auto c = codici(fixture("qr.png"));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a_utf8(c[0].payload), "RSSMRA80A01H501U");
}

TEST(Righe, TestoStampatoConRiquadriDalBasso) {
    AmbienteOcr a("rapid");
    const std::string img = fixture("testo_italiano.png");  // 1500 x 260, three lines
    const auto righe = osservazioni(img);
    ASSERT_EQ(righe.size(), 3u);
    EXPECT_NE(a_utf8(righe[0].testo).find("Mario Rossi"), std::string::npos) << a_utf8(righe[0].testo);
    EXPECT_NE(a_utf8(righe[0].testo).find("12/03/1975"), std::string::npos) << a_utf8(righe[0].testo);
    EXPECT_NE(a_utf8(righe[1].testo).find("via Garibaldi 14"), std::string::npos) << a_utf8(righe[1].testo);
    EXPECT_NE(a_utf8(righe[2].testo).find("perizia \u00E8 stata"), std::string::npos) << a_utf8(righe[2].testo);
    // The lines were drawn from x = 40 with baselines at y = 70, 140, 210
    // (top-left origin): in the box convention the first line is the highest.
    const double W = 1500, H = 260;
    for (size_t i = 0; i < righe.size(); ++i) {
        const Riquadro& b = righe[i].box;
        const double sinistra = b.x * W, sopra = (1 - b.y - b.h) * H, sotto = (1 - b.y) * H;
        EXPECT_NEAR(sinistra, 40, 6) << i;
        EXPECT_NEAR(sotto, 70 + 70.0 * double(i) + 4, 12) << i;  // descenders go a little below
        EXPECT_NEAR(sopra, 70 + 70.0 * double(i) - 28, 10) << i;
        EXPECT_GT(b.w, 0.5);
    }
    EXPECT_GT(righe[0].box.y, righe[1].box.y);
    EXPECT_GT(righe[1].box.y, righe[2].box.y);
}

TEST(Righe, ImmagineBiancaNonDaNulla) {
    AmbienteOcr a("rapid");
    const std::string img = png_bianco(800, 600);
    EXPECT_TRUE(osservazioni(img).empty());
    EXPECT_TRUE(codici(img).empty());
    EXPECT_EQ(testo(img), U"");
    const std::string minuscola = png_bianco(1, 1);
    EXPECT_TRUE(osservazioni(minuscola).empty());
    EXPECT_EQ(testo(minuscola), U"");
}

TEST(Righe, ByteCheNonSonoImmagini) {
    AmbienteOcr a("rapid");
    const std::string png = fixture("testo_italiano.png");
    for (const std::string& dati : {std::string(), std::string("%PDF-1.7 non un'immagine"), png.substr(0, 200)}) {
        EXPECT_THROW(osservazioni(dati), ImmagineNonValida);
        EXPECT_THROW(testo(dati), ImmagineNonValida);
        EXPECT_TRUE(codici(dati).empty());
    }
    // The service keeps serving after the failures.
    EXPECT_EQ(osservazioni(png).size(), 3u);
}

TEST(Codici, QrConIlSuoRiquadro) {
    // qrencode -s 8 -m 4: 21 modules of 8 pixels inside a 4-module margin,
    // so the code spans pixels 32 to 200 of a 232-pixel square.
    const auto c = codici(fixture("qr.png"));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a_utf8(c[0].payload), "RSSMRA80A01H501U");
    const double L = 232;
    EXPECT_NEAR(c[0].box.x * L, 32, 3);
    EXPECT_NEAR((1 - c[0].box.y) * L, 200, 3);
    EXPECT_NEAR(c[0].box.w * L, 168, 4);
    EXPECT_NEAR(c[0].box.h * L, 168, 4);
}

TEST(Codici, CodiceABarre) {
    // EAN-13, 95 modules of 2 pixels from (266, 133), bars 100 pixels high, in 800 x 400.
    const auto c = codici(fixture("ean13.png"));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(a_utf8(c[0].payload), "8001234567897");
    // The box covers the bars, with at most a small margin.
    const Riquadro& b = c[0].box;
    EXPECT_LE(b.x * 800, 266 + 2);
    EXPECT_GE(b.x * 800, 266 - 30);
    EXPECT_GE((b.x + b.w) * 800, 456 - 2);
    EXPECT_LE((b.x + b.w) * 800, 456 + 30);
    EXPECT_GT(b.h * 400, 20);
    EXPECT_LE((1 - b.y - b.h) * 400, 233);
    EXPECT_GE((1 - b.y) * 400, 133);
}

TEST(Codici, AccoppiamentoPerPosizione) {
    using Punti = std::vector<std::vector<std::array<double, 2>>>;
    const Punti quattro = {{{{10, 20}}, {{30, 20}}, {{30, 60}}, {{10, 60}}}};
    std::vector<Codice> out;
    // QR codes: without corners, dropped; empty texts dropped.
    accoppia_codici({"A", "B"}, {}, 100, 100, false, out);
    EXPECT_TRUE(out.empty());
    accoppia_codici({"", "B"}, {quattro[0], quattro[0]}, 100, 100, false, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].payload, U"B");
    EXPECT_EQ(out[0].box, (Riquadro{0.1, 0.4, 0.2, 0.4}));
    // Barcodes: without corners they stay, with the box (0, 0, 0, 0).
    out.clear();
    accoppia_codici({"8001234567897", "123"}, {}, 100, 100, true, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].box, Riquadro{});
    // Pairing stops at the end of the shorter list.
    out.clear();
    accoppia_codici({"X", "Y"}, quattro, 100, 100, true, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].payload, U"X");
}

TEST(Testo, RigheEPoiCodiciSenzaDoppioniTolti) {
    AmbienteOcr a("rapid");
    // The fiscal code is printed and also held by the QR code beside it.
    const std::string t = a_utf8(testo(fixture("qr_e_testo.png")));
    const std::string cf = "RSSMRA80A01H501U";
    ASSERT_GE(t.size(), cf.size());
    EXPECT_EQ(t.substr(t.size() - cf.size()), cf);  // the payload comes last
    const size_t primo = t.find(cf);
    ASSERT_NE(primo, std::string::npos) << t;
    EXPECT_LT(primo + cf.size(), t.size() - cf.size()) << t;
    EXPECT_EQ(t[t.size() - cf.size() - 1], '\n');
}

TEST(Testo, RichiesteConcorrentiDannoLoStessoRisultato) {
    AmbienteOcr a("rapid");
    const std::string img = fixture("testo_italiano.png");
    const Testo atteso = testo(img);
    ASSERT_FALSE(atteso.empty());
    std::vector<Testo> letti(6);
    std::vector<std::thread> fili;
    for (size_t i = 0; i < letti.size(); ++i) fili.emplace_back([&, i] { letti[i] = testo(img); });
    for (auto& f : fili) f.join();
    for (const Testo& t : letti) EXPECT_EQ(a_utf8(t), a_utf8(atteso));
}

// Decoded pixels are read as the file they came from would be: lines with the
// same boxes, the same codes, the same text, lines and codes read side by side.
TEST(Pixel, StessaLetturaDelFile) {
    AmbienteOcr a("rapid");
    const std::string png = fixture("qr_e_testo.png");
    const ImmagineRgb img = decodifica_immagine(png);
    const auto righe = osservazioni(png);
    const auto codes = codici(png);
    ASSERT_FALSE(righe.empty());
    ASSERT_EQ(codes.size(), 1u);
    const auto uguali = [&](const std::vector<Osservazione>& r, const std::vector<Codice>& c) {
        ASSERT_EQ(r.size(), righe.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(a_utf8(r[i].testo), a_utf8(righe[i].testo)) << i;
            EXPECT_EQ(r[i].box, righe[i].box) << i;
        }
        ASSERT_EQ(c.size(), codes.size());
        EXPECT_EQ(c[0].payload, codes[0].payload);
        EXPECT_EQ(c[0].box, codes[0].box);
    };
    uguali(osservazioni(img), codici(img));
    const Lettura l = leggi(img);
    uguali(l.righe, l.codici);
    EXPECT_EQ(a_utf8(testo(img)), a_utf8(testo(png)));
}

TEST(Pixel, ImmaginiVuoteOIncoerenti) {
    AmbienteOcr a("rapid");
    const ImmagineRgb casi[] = {{}, {10, 10, {}}, {10, 10, std::vector<uint8_t>(299, 255)}, {0, 5, {}}};
    for (const ImmagineRgb& img : casi) {
        EXPECT_THROW(osservazioni(img), ImmagineNonValida) << img.larghezza << "x" << img.altezza;
        EXPECT_THROW(leggi(img), ImmagineNonValida);
        EXPECT_THROW(testo(img), ImmagineNonValida);
        EXPECT_TRUE(codici(img).empty());
    }
}

}  // namespace
}  // namespace velisca::ocr
