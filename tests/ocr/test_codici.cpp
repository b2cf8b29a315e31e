// QR codes and barcodes made at test time by qrencode and zint, placed on a
// larger page: `codici` gives each payload with the box its symbol covers,
// QR codes first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "ocr/ocr.h"

namespace velisca::ocr {
namespace {

namespace fs = std::filesystem;

bool disponibile(const char* programma) {
    return std::system(("command -v " + std::string(programma) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `comando` with the file name FILE replaced by a temporary PNG; the picture.
ImmagineRgb genera(const std::string& comando) {
    const fs::path file = fs::temp_directory_path() / ("velisca-codice-" + std::to_string(std::random_device{}()) + ".png");
    std::string c = comando;
    c.replace(c.find("FILE"), 4, "'" + file.string() + "'");
    const int esito = std::system((c + " >/dev/null 2>&1").c_str());
    std::string dati;
    if (esito == 0) dati = leggi_file(file);
    fs::remove(file);
    if (esito != 0) throw std::runtime_error("non riuscito: " + comando);
    return decodifica_immagine(dati);
}

// The smallest rectangle holding every dark pixel (pixels, top-left origin).
struct Rettangolo {
    int x0, y0, x1, y1;  // inclusive
};

Rettangolo scuri(const ImmagineRgb& img) {
    Rettangolo r{img.larghezza, img.altezza, -1, -1};
    for (int y = 0; y < img.altezza; ++y)
        for (int x = 0; x < img.larghezza; ++x)
            if (img.pixel[(size_t(y) * size_t(img.larghezza) + size_t(x)) * 3] < 128)
                r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y), r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
    return r;
}

// `simbolo` pasted at (x, y) on `pagina`, which must hold it.
void incolla(ImmagineRgb& pagina, const ImmagineRgb& simbolo, int x, int y) {
    ASSERT_LE(x + simbolo.larghezza, pagina.larghezza);
    ASSERT_LE(y + simbolo.altezza, pagina.altezza);
    for (int r = 0; r < simbolo.altezza; ++r)
        std::copy_n(&simbolo.pixel[size_t(r) * size_t(simbolo.larghezza) * 3], size_t(simbolo.larghezza) * 3,
                    &pagina.pixel[(size_t(y + r) * size_t(pagina.larghezza) + size_t(x)) * 3]);
}

ImmagineRgb bianca(int w, int h) { return ImmagineRgb{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3, 255)}; }

struct Caso {
    const char* nome;
    std::string comando;
    std::string payload;
    bool lineare;  // a linear code: its box need not cover the bars' full height
};

TEST(Codici, OgniTipoConIlSuoPayloadEIlSuoRiquadro) {
    if (!disponibile("zint") || !disponibile("qrencode")) GTEST_SKIP() << "zint o qrencode mancanti";
    const std::string cf = "RSSMRA85T10A562S";
    const auto z = [](int tipo, const std::string& dati, const std::string& extra = "--scale=3") {
        return "zint -b " + std::to_string(tipo) + " --notext " + extra + " -o FILE -d '" + dati + "'";
    };
    const Caso casi[] = {
        {"QR", "qrencode -l M -m 0 -s 6 -o FILE '" + cf + "'", cf, false},
        {"Micro QR", z(97, "12345"), "12345", false},
        {"DataMatrix", z(71, "CF " + cf), "CF " + cf, false},
        {"PDF417", z(55, "Mario Rossi " + cf), "Mario Rossi " + cf, false},
        {"Aztec", z(92, cf), cf, false},
        {"Code-128", z(20, cf, "--height=20 --scale=2"), cf, true},
        {"Code-39", z(8, "VELISCA-39", "--height=20 --scale=2"), "VELISCA-39", true},
        {"Code-93", z(25, "VELISCA93", "--height=20 --scale=2"), "VELISCA93", true},
        {"EAN-13", z(13, "800123456789", "--height=30 --scale=2"), "8001234567897", true},
        {"UPC-A", z(34, "03600029145", "--height=30 --scale=2"), "036000291452", true},
        {"ITF", z(3, "12345678", "--height=20 --scale=2"), "12345678", true},
        {"Codabar", z(18, "A40156B", "--height=20 --scale=2"), "40156", true},  // start and stop are no data
    };
    const int W = 1100, H = 600, X = 150, Y = 120;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        ImmagineRgb pagina = bianca(W, H);
        ASSERT_NO_FATAL_FAILURE(incolla(pagina, genera(c.comando), X, Y));
        const Rettangolo atteso = scuri(pagina);
        const std::vector<Codice> letti = codici(codifica_png(pagina));
        ASSERT_EQ(letti.size(), 1u);
        EXPECT_EQ(a_utf8(letti[0].payload), c.payload);
        // In pixels of the page, top-left origin.
        const Riquadro& b = letti[0].box;
        const double sinistra = b.x * W, destra = (b.x + b.w) * W;
        const double sopra = (1 - b.y - b.h) * H, sotto = (1 - b.y) * H;
        const double margine = 8;  // a couple of modules
        EXPECT_NEAR(sinistra, atteso.x0, margine);
        EXPECT_NEAR(destra, atteso.x1 + 1, margine);
        if (c.lineare) {
            // Inside the bars, and somewhere along their height.
            EXPECT_GE(sopra, atteso.y0 - margine);
            EXPECT_LE(sotto, atteso.y1 + 1 + margine);
            EXPECT_GE(sotto, sopra);
        } else {
            EXPECT_NEAR(sopra, atteso.y0, margine);
            EXPECT_NEAR(sotto, atteso.y1 + 1, margine);
        }
    }
}

TEST(Codici, PrimaIQrPoiGliAltriOgnunoAlSuoPosto) {
    if (!disponibile("zint") || !disponibile("qrencode")) GTEST_SKIP() << "zint o qrencode mancanti";
    // A Code-128 at the top, a QR code at the bottom, a DataMatrix in between.
    const ImmagineRgb barre = genera("zint -b 20 --notext --scale=2 --height=20 -o FILE -d 'SPEDIZIONE-0042'");
    const ImmagineRgb qr = genera("qrencode -l M -m 0 -s 5 -o FILE 'RSSMRA85T10A562S'");
    const ImmagineRgb dm = genera("zint -b 71 --scale=4 -o FILE -d 'BNCNNA70A41F205X'");
    ImmagineRgb pagina = bianca(900, 900);
    ASSERT_NO_FATAL_FAILURE(incolla(pagina, barre, 60, 40));
    ASSERT_NO_FATAL_FAILURE(incolla(pagina, qr, 500, 600));
    ASSERT_NO_FATAL_FAILURE(incolla(pagina, dm, 100, 400));
    const std::vector<Codice> letti = codici(codifica_png(pagina));
    std::string elenco;
    for (const Codice& c : letti) elenco += a_utf8(c.payload) + "; ";
    ASSERT_EQ(letti.size(), 3u) << elenco;
    EXPECT_EQ(a_utf8(letti[0].payload), "RSSMRA85T10A562S");
    // The QR code is low on the page: its box, measured from the bottom, is low too.
    EXPECT_NEAR(letti[0].box.x * 900, 500, 6);
    EXPECT_NEAR((1 - letti[0].box.y) * 900, 600 + qr.altezza, 6);
    std::set<std::string> altri = {a_utf8(letti[1].payload), a_utf8(letti[2].payload)};
    EXPECT_EQ(altri, (std::set<std::string>{"SPEDIZIONE-0042", "BNCNNA70A41F205X"}));
    for (size_t i = 1; i < 3; ++i) {
        const Riquadro& b = letti[i].box;
        if (letti[i].payload == U"SPEDIZIONE-0042") {
            EXPECT_LT((1 - b.y) * 900, 40 + barre.altezza + 6);
        } else {
            EXPECT_NEAR(b.x * 900, 100, 6);
            EXPECT_NEAR((1 - b.y - b.h) * 900, 400, 6);
        }
    }
}

TEST(Codici, NienteDaLeggere) {
    // Not an image, an empty page, and a page of noise: no codes, no failure.
    EXPECT_TRUE(codici("").empty());
    EXPECT_TRUE(codici("non sono un'immagine").empty());
    EXPECT_TRUE(codici(codifica_png(ImmagineRgb{300, 200, std::vector<uint8_t>(300 * 200 * 3, 255)})).empty());
    ImmagineRgb rumore{300, 200, std::vector<uint8_t>(300 * 200 * 3)};
    std::mt19937 g(7);
    for (auto& v : rumore.pixel) v = uint8_t(g() & 0xFF);
    EXPECT_TRUE(codici(codifica_png(rumore)).empty());
}

}  // namespace
}  // namespace velisca::ocr
