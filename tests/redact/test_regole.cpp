// The decisions of the redaction on their own: text forms, working values,
// which OCR lines and codes get a bar, how a bar covers pixels.
#include <gtest/gtest.h>

#include "redact/interno.h"

namespace velisca::redact {
namespace {

Mappatura mappa(std::initializer_list<std::pair<const char*, const char*>> voci) {
    Mappatura m;
    for (const auto& [k, v] : voci) m.emplace_back(da_utf8(k), da_utf8(v));
    return m;
}

TEST(Forme, NormaleECompatta) {
    struct Caso {
        const char* testo;
        const char* normale;
        const char* compatta;
    };
    const Caso casi[] = {
        {"Mario Rossi", "MARIO ROSSI", "MARIOROSSI"},
        {"  via\t\n Roma  10 ", " VIA ROMA 10 ", "VIAROMA10"},  // runs kept as one blank, not trimmed
        {"strasse Weiß", "STRASSE WEISS", "STRASSEWEISS"},   // full upper-casing
        {"a\u00A0b\u2003c", "A B C", "ABC"},                  // Unicode white space
        {"", "", ""},
    };
    for (const Caso& c : casi) {
        EXPECT_EQ(a_utf8(norm(da_utf8(c.testo))), c.normale) << c.testo;
        EXPECT_EQ(a_utf8(compatto(da_utf8(c.testo))), c.compatta) << c.testo;
    }
}

TEST(ValoriDiLavoro, SoglieSulValoreSpogliatoMaValoreIntatto) {
    const auto v = valori_di_lavoro(mappa({{"[A_1]", " x "}, {"[B_1]", " xy "}, {"[C_1]", "   "}, {"[D_1]", "Ugo"}}));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].ph, U"[B_1]");
    EXPECT_EQ(v[0].valore, U" xy ");  // used exactly as in the mapping
    EXPECT_EQ(v[1].ph, U"[D_1]");
}

TEST(ValoriDiLavoro, MarcaturaDalTestoDaTreCaratteri) {
    // " xy " has 4 characters as in the mapping, so it marks; "xy" alone does not.
    EXPECT_FALSE(marca_testo(U"il codice xy", valori_di_lavoro(mappa({{"[A_1]", "xy"}}))));
    EXPECT_TRUE(marca_testo(U"il signor Ugo", valori_di_lavoro(mappa({{"[A_1]", "Ugo"}}))));
    EXPECT_TRUE(marca_testo(U"il codice xy", valori_di_lavoro(mappa({{"[A_1]", " xy "}}))));
    EXPECT_FALSE(marca_testo(U"GROSSISTA", valori_di_lavoro(mappa({{"[A_1]", "Rossi"}}))));
}

TEST(RigheOcr, QualiRigheRicevonoLaBarra) {
    const auto v = valori_di_lavoro(mappa({{"[NOME_1]", "Mario Rossi"}, {"[NOME_2]", "Ugo"}, {"[CF_1]", "RSSMRA85T10A562S"}}));
    struct Caso {
        const char* riga;
        bool barra;
    };
    const Caso casi[] = {
        {"Il sig. mario   ROSSI nato a", true},  // elastic match inside the line
        {"ROSSI", true},                        // 5 characters, part of the value
        {"ROSS", false},                        // only 4: not "more than 4"
        {"  ROSS", true},                       // normalised " ROSS" has 5 and sits in "MARIO ROSSI"
        {"IO RO", true},                        // a line that straddles the value's blank
        {"Ugo Foscolo", false},                 // 3-character values match no line
        {"cf RSSMRA85T10A562S.", true},
        {"GROSSISTA", false},
        {"", false},
    };
    for (const Caso& c : casi) EXPECT_EQ(riga_corrisponde(da_utf8(c.riga), v), c.barra) << c.riga;
}

TEST(RigheOcr, RigheRiparateDallOcrCopertePerFormaCompatta) {
    // What the line repair does to a scanned line (blanks after full stops,
    // after a label glued to a code) must not let the value escape its bar.
    const auto v = valori_di_lavoro(mappa({{"[EMAIL_1]", "mario.rossi@studiobianchi.it"},
                                           {"[ORG_1]", "Edilizia Verdi S.R.L."},
                                           {"[IBAN_1]", "IT60 X054 2811 1010 0000 0123 456"}}));
    struct Caso {
        const char* riga;
        bool barra;
    };
    const Caso casi[] = {
        {"E-mail: mario. rossi@studiobianchi. it", true},
        {"Ditta EDILIZIA VERDI S. R. L. con sede in Prato", true},
        {"Ditta EdiliziaVerdi S.R. L.", true},
        {"IBAN: IT60X054 28111010 0000 0123456 presso", true},
        {"IBAN: IT60X054 2811 1010 0000 0123 45", false},  // one digit short: not the value
        {"mario.rossi@studiobianchi.com", false},
    };
    for (const Caso& c : casi) EXPECT_EQ(riga_corrisponde(da_utf8(c.riga), v), c.barra) << c.riga;
}

TEST(Codici, PayloadCompattoEPosizione) {
    const auto v = valori_di_lavoro(mappa({{"[CF_1]", "RSSMRA85T10A562S"}, {"[X_1]", "AB123"}}));
    const ocr::Riquadro box{0.1, 0.1, 0.2, 0.2}, senza{0, 0, 0, 0};
    EXPECT_TRUE(codice_corrisponde({U"CF:rss mra 85t10\na562s;", box}, v));  // case and white space ignored
    EXPECT_FALSE(codice_corrisponde({U"RSSMRA85T10A562S", senza}, v));     // no position: never painted
    EXPECT_FALSE(codice_corrisponde({U"codice AB123", box}, v));           // 5-character value: too short
    EXPECT_FALSE(codice_corrisponde({U"RSSMRA85T10A562", box}, v));
}

TEST(Barre, OgniPixelToccatoBordiCompresi) {
    ocr::ImmagineRgb img{40, 30, std::vector<uint8_t>(40 * 30 * 3, 255)};
    const auto nero = [&](int x, int y) { return img.pixel[(size_t(y) * 40 + x) * 3] == 0; };
    const auto conta = [&] {
        size_t n = 0;
        for (size_t i = 0; i < img.pixel.size(); i += 3) n += img.pixel[i] == 0;
        return n;
    };
    dipingi(img, 10.0, 5.0, 20.0, 8.0);  // edges on pixel boundaries: both included
    EXPECT_EQ(conta(), 11u * 4u);
    EXPECT_TRUE(nero(10, 5) && nero(20, 8));
    EXPECT_FALSE(nero(21, 8) || nero(10, 9) || nero(9, 5));

    img.pixel.assign(img.pixel.size(), 255);
    dipingi(img, 2.6, 3.2, 4.1, 3.9);  // fractional: every pixel it touches
    EXPECT_EQ(conta(), 3u * 1u);

    img.pixel.assign(img.pixel.size(), 255);
    dipingi(img, -5, -5, 2.5, 1.5);  // cut at the image's edges
    EXPECT_EQ(conta(), 3u * 2u);
    dipingi(img, 50, 50, 60, 60);  // wholly outside
    dipingi(img, std::nan(""), 0, 10, 10);
    EXPECT_EQ(conta(), 6u);
    // Only pure black is painted.
    EXPECT_EQ(img.pixel[1], 0);
    EXPECT_EQ(img.pixel[2], 0);
}

TEST(Barre, RiquadriNormalizzatiERettangoliDelTesto) {
    ocr::ImmagineRgb img{100, 200, std::vector<uint8_t>(100 * 200 * 3, 255)};
    // Bottom-left origin: y = 0.75, h = 0.25 is the top quarter.
    dipingi_riquadro(img, {0.5, 0.75, 0.25, 0.25});
    const auto nero = [&](int x, int y) { return img.pixel[(size_t(y) * 100 + x) * 3] == 0; };
    EXPECT_TRUE(nero(50, 0) && nero(75, 50));
    EXPECT_FALSE(nero(49, 0) || nero(76, 0) || nero(50, 51));

    // A text rectangle in points on a 96-point-high page: scaled, flipped and
    // widened by the margin on every side.
    ocr::ImmagineRgb pag{200, 200, std::vector<uint8_t>(200 * 200 * 3, 255)};
    dipingi_rettangolo(pag, {24, 48, 48, 72}, 96);
    const double x0 = 24 * SCALA - PAD, x1 = 48 * SCALA + PAD, y0 = (96 - 72) * SCALA - PAD, y1 = (96 - 48) * SCALA + PAD;
    const auto neropag = [&](int x, int y) { return pag.pixel[(size_t(y) * 200 + x) * 3] == 0; };
    EXPECT_TRUE(neropag(int(x0), int(y0)) && neropag(int(x1), int(y1)));
    EXPECT_FALSE(neropag(int(x0) - 1, int(y0)) || neropag(int(x1) + 1, int(y1)) || neropag(int(x1), int(y1) + 1));
    EXPECT_DOUBLE_EQ(PAD, 1.5625);
}

TEST(Mappa, SoloOggettiDiTesti) {
    EXPECT_THROW(mappa_da_json(nlohmann::ordered_json::array({"a"})), MappaNonValida);
    EXPECT_THROW(mappa_da_json(nlohmann::ordered_json::parse(R"({"[A_1]": "x", "[B_1]": 3})")), MappaNonValida);
    EXPECT_THROW(mappa_da_json(nlohmann::ordered_json("testo")), MappaNonValida);
    // The order of the mapping is kept.
    const Mappatura m = mappa_da_json(nlohmann::ordered_json::parse(R"({"[Z_1]": "zeta", "[A_1]": "alfa"})"));
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].first, U"[Z_1]");
    EXPECT_EQ(m[1].second, U"alfa");
}

TEST(Residui, FormaJson) {
    EXPECT_EQ(residuo_json({U"[NOME_1]", U"Mario Rossi", 3}).dump(), R"({"ph":"[NOME_1]","value":"Mario Rossi","pagina":3})");
    EXPECT_EQ(residuo_json(residuo_ocr_non_disponibile()).dump(),
              R"({"ph":"?","value":"verifica OCR non disponibile su questo sistema","pagina":0})");
}

}  // namespace
}  // namespace velisca::redact
