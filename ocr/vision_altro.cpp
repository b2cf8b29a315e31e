// The Vision framework exists only on macOS: here the "vision" engine can
// never run, and forcing it makes every reading fail as unavailable.
#include "ocr/interno.h"

namespace velisca::ocr {

bool vision_disponibile() { return false; }

std::vector<Osservazione> vision_osservazioni(std::string_view) {
    throw OcrNonDisponibile("OCR non disponibile: il framework Vision esiste solo su macOS");
}

}  // namespace velisca::ocr
