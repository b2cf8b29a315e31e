// Inside the OCR service: what its source files share, and the pieces that
// tests reach directly. Not part of the service's interface.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/ocr.h"

namespace velisca::ocr {

// One line as the line OCR engine answers it: four corners in pixels (origin
// at the top left), the text and a confidence score.
struct RigaMotore {
    std::array<std::array<double, 2>, 4> angoli{};
    std::string testo;  // UTF-8
    double punteggio = 0;
};

// Whether the pixels are as many as the size says, and there are some.
inline bool coerente(const ImmagineRgb& img) {
    return img.larghezza > 0 && img.altezza > 0 &&
           img.pixel.size() == size_t(img.larghezza) * size_t(img.altezza) * 3;
}

// Box of a point set in an image of W x H pixels.
Riquadro riquadro_punti(const std::vector<std::array<double, 2>>& punti, double W, double H);

// Pairs decoded texts with their corner sets by position. A QR code without
// corners is dropped; a barcode without corners keeps the box (0, 0, 0, 0).
// Empty texts are dropped.
void accoppia_codici(const std::vector<std::string>& testi, const std::vector<std::vector<std::array<double, 2>>>& punti,
                     double W, double H, bool senza_punti_ammessi, std::vector<Codice>& out);

// Vision path (vision_*.cpp / .mm): available only on macOS with the framework.
bool vision_disponibile();
std::vector<Osservazione> vision_osservazioni(std::string_view immagine);

}  // namespace velisca::ocr
