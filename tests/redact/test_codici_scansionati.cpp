// A scanned page (one picture, no text layer) carrying a fiscal code only in
// its barcodes, made by zint: each code that carries a mapped value gets a
// bar over the whole symbol, and one that carries nothing mapped stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "redact/interno.h"
#include "tests/redact/pdf_prova.h"

namespace velisca::redact {
namespace {

// A zint symbol (`tipo`: 71 DataMatrix, 20 Code-128) as RGB.
ocr::ImmagineRgb simbolo(int tipo, const std::string& dati, const std::string& extra) {
    const auto file =
        std::filesystem::temp_directory_path() / ("velisca-zint-" + std::to_string(std::random_device{}()) + ".png");
    const std::string comando = "zint -b " + std::to_string(tipo) + " --notext " + extra + " -o '" + file.string() +
                                "' -d '" + dati + "' >/dev/null 2>&1";
    if (std::system(comando.c_str()) != 0) throw std::runtime_error("non riuscito: " + comando);
    const std::string png = leggi_file(file);
    std::filesystem::remove(file);
    return ocr::decodifica_immagine(png);
}

// `s` pasted on `pagina` at pixel (x, y).
void incolla(ocr::ImmagineRgb& pagina, const ocr::ImmagineRgb& s, int x, int y) {
    for (int r = 0; r < s.altezza; ++r)
        std::copy_n(&s.pixel[size_t(r) * size_t(s.larghezza) * 3], size_t(s.larghezza) * 3,
                    &pagina.pixel[(size_t(y + r) * size_t(pagina.larghezza) + size_t(x)) * 3]);
}

TEST(CodiciScansionati, IlCodiceFiscaleNeiCodiciABarreCopertoDaBarre) {
    if (std::system("command -v zint >/dev/null 2>&1") != 0) GTEST_SKIP() << "zint mancante";
    unsetenv("PII_OCR");
    const std::string cf = "RSSMRA85T10A562S";
    // The scan: an A4 page at the redaction's own resolution, white, with a
    // DataMatrix in the lower right corner (as on a prescription), a Code-128
    // at the top and a second DataMatrix that carries nothing mapped.
    const int W = int(595 * SCALA), H = int(842 * SCALA);
    ocr::ImmagineRgb scan{W, H, std::vector<uint8_t>(size_t(W) * size_t(H) * 3, 255)};
    const ocr::ImmagineRgb dm = simbolo(71, "CF " + cf, "--scale=4");
    const ocr::ImmagineRgb barre = simbolo(20, cf, "--scale=2 --height=25");
    const ocr::ImmagineRgb altro = simbolo(71, "LOTTO 2024-117", "--scale=4");
    const int dm_x = W - dm.larghezza - 120, dm_y = H - dm.altezza - 150;
    const int b_x = 100, b_y = 90;
    const int a_x = 100, a_y = H / 2;
    incolla(scan, dm, dm_x, dm_y);
    incolla(scan, barre, b_x, b_y);
    incolla(scan, altro, a_x, a_y);
    // Every code can be read on the page itself.
    ASSERT_EQ(ocr::codici(ocr::codifica_png(scan)).size(), 3u);

    prova_pdf::PaginaProva p;
    p.figure = {prova_pdf::Figura{scan, 0, 0, 595, 842}};
    const std::string input = prova_pdf::crea_pdf({p});
    Mappatura m = {{U"[CF_1]", da_utf8(cf)}};
    Tempi t;
    const Redazione r = redigi_pdf(input, m, &t);
    EXPECT_TRUE(r.residui.empty());
    EXPECT_EQ(t.verificate, 1u);

    const pdf::Documento d = pdf::Documento::apri(r.pdf);
    const ocr::ImmagineRgb dopo = d.pagina(0).renderizza(SCALA);
    // The two codes of the fiscal code are black all over, a little inside
    // their edges; the third is not.
    const auto nero = [&](const ocr::ImmagineRgb& s, int x, int y) {
        return prova_pdf::frazione_scura(dopo, x + 4, y + 4, x + s.larghezza - 5, y + s.altezza - 5);
    };
    EXPECT_GT(nero(dm, dm_x, dm_y), 0.99);
    EXPECT_GT(nero(barre, b_x, b_y), 0.99);
    EXPECT_LT(nero(altro, a_x, a_y), 0.8);
    for (const ocr::Codice& c : ocr::codici(ocr::codifica_png(dopo)))
        EXPECT_EQ(compatto(c.payload).find(da_utf8(cf)), Testo::npos) << a_utf8(c.payload);
}

}  // namespace
}  // namespace velisca::redact
