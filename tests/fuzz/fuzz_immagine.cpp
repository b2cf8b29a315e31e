// Decoding of an uploaded image (PNG, JPEG, TIFF, WebP, BMP, GIF, HEIC)
// before OCR: any file gives RGB pixels of the size it declares, within
// MAX_PIXEL, or ImmagineNonValida; the picture then encodes back as PNG, and
// a small one is searched for codes.
#include <cstdint>
#include <string_view>

#include "ocr/ocr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    velisca::ocr::ImmagineRgb img;
    try {
        img = velisca::ocr::decodifica_immagine(s);
    } catch (const velisca::ocr::ImmagineNonValida&) {
        return 0;
    }
    const uint64_t pixel = uint64_t(img.larghezza) * uint64_t(img.altezza);
    if (img.larghezza <= 0 || img.altezza <= 0 || pixel > velisca::ocr::MAX_PIXEL || img.pixel.size() != pixel * 3)
        __builtin_trap();
    if (pixel <= 1u << 20) (void)velisca::ocr::codifica_png(img);
    if (pixel <= 1u << 16) (void)velisca::ocr::codici(s);
    return 0;
}
