// PDF reading of an uploaded file. Every input goes through the PDFium
// wrapper as the readers use it (open, page sizes, page text, character
// boxes, a small rendering); the first input and one in sixteen then go the
// whole way through estrai_testo, which must give a text or a
// FormatoNonValido for the user. That way is slow, since a page with little
// text is rendered at 220 dpi for OCR (switched off here: "vision" cannot
// run on this system, so the page is rendered and encoded but not read).
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "documenti/documenti.h"
#include "documenti/pdfium.h"

namespace {

namespace pdf = velisca::pdf;

// Pixels of the small rendering, at most.
constexpr double PIXEL_ANTEPRIMA = 60000;

void attraverso_il_wrapper(std::string_view s) {
    std::optional<pdf::Documento> doc;
    try {
        doc = pdf::Documento::apri(std::string(s));
    } catch (const pdf::ErrorePdf&) {
        return;
    }
    const int n = std::min(doc->pagine(), 32);
    for (int i = 0; i < n; ++i) {
        try {
            const pdf::Pagina p = doc->pagina(i);
            const pdf::Dimensione d = p.dimensione();
            const velisca::Testo t = p.testo();
            const int caratteri = p.caratteri();
            if (caratteri >= 0 && t.size() != size_t(caratteri)) __builtin_trap();
            std::vector<pdf::Rettangolo> r;
            (void)p.rettangoli(0, caratteri, r);
            const double area = std::max(d.larghezza, 1.0) * std::max(d.altezza, 1.0);
            const double scala = std::min(1.0, std::sqrt(PIXEL_ANTEPRIMA / area));
            const auto img = p.renderizza(scala);
            const auto [w, h] = pdf::Pagina::pixel(d, scala);
            if (img.larghezza != w || img.altezza != h || img.pixel.size() != size_t(w) * size_t(h) * 3)
                __builtin_trap();
        } catch (const pdf::ErrorePdf&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    static const bool senza_ocr = ::setenv("PII_OCR", "vision", 1) == 0;
    static unsigned giri = 0;
    (void)senza_ocr;
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    attraverso_il_wrapper(s);
    if (giri++ % 16 != 0) return 0;
    try {
        const velisca::Testo t = velisca::estrai_testo(s, "visura.PDF");
        if (t.size() > velisca::documenti::LIMITE_TESTO) __builtin_trap();
        (void)velisca::a_utf8(t);
    } catch (const velisca::FormatoNonValido&) {
    }
    return 0;
}
