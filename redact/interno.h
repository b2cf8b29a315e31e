// Inside the redaction: the working values and the decisions taken on them,
// reached directly by the tests. Not part of the module's interface.
#pragma once

#include <memory>
#include <vector>

#include "documenti/pdfium.h"
#include "ocr/ocr.h"
#include "redact/redact.h"

namespace velisca::redact {

// One entry of the mapping that takes part in the redaction, with what every
// page asks of it computed once.
struct Valore {
    Testo ph;
    Testo valore;                     // exactly as in the mapping
    std::shared_ptr<const Regex> re;  // its elastic pattern
    Testo normale;                    // norm(valore)
    Testo compatto;                   // compatto(valore)
};

// The entries whose value, stripped, has at least MIN_VALORE characters, in order.
std::vector<Valore> valori_di_lavoro(const Mappatura& mapping);

// Text-layer rectangles (points) of every elastic match of `re` in `testo`,
// the page's text: a match index is a character index of the page.
std::vector<pdf::Rettangolo> rects_testo(const pdf::Pagina& pagina, VistaTesto testo, const Regex& re);

// Whether the page's text layer marks the page for verification.
bool marca_testo(VistaTesto testo, const std::vector<Valore>& valori);
// Whether an OCR line holds (or is part of) a value.
bool riga_corrisponde(VistaTesto riga, const std::vector<Valore>& valori);
// Whether a value runs from the end of OCR line `prima` into the start of the
// next line `dopo` (a line break inside it), neither line holding it alone.
bool righe_spezzate_corrispondono(VistaTesto prima, VistaTesto dopo, const std::vector<Valore>& valori);
// Whether a decoded code, with a position, carries a value.
bool codice_corrisponde(const ocr::Codice& codice, const std::vector<Valore>& valori);

// Paints pure black every pixel that the rectangle with corners (x0, y0) and
// (x1, y1) touches, edges included, cut to the image. Pixels, origin top left.
void dipingi(ocr::ImmagineRgb& img, double x0, double y0, double x1, double y1);
// A bar over a normalised box (origin bottom left), without margin.
void dipingi_riquadro(ocr::ImmagineRgb& img, const ocr::Riquadro& b);
// A bar over a text-layer rectangle of a page `altezza_pt` points high, with PAD.
void dipingi_rettangolo(ocr::ImmagineRgb& img, const pdf::Rettangolo& r, double altezza_pt);

}  // namespace velisca::redact
