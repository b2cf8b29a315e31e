// PDF redaction: every page is rendered to an image, black bars are painted
// over every mapped value (from the text layer, from OCR lines and from QR
// codes and barcodes), and a new PDF is built from those images alone. The
// pages at risk are read once more by OCR; a value read there on a line of its
// own gets its bar too and the page is read again; what can still be read in
// the end comes back as residuals.
//
// Nothing is kept between calls and nothing is written to disk; several calls
// may run at once on different request threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "comune/comune.h"
#include "engine/engine.h"

namespace velisca::redact {

inline constexpr int DPI = 150;                        // rendering and output resolution
inline constexpr double SCALA = DPI / 72.0;            // pixels per PDF point
inline constexpr int JPEG_QUALITA = 70;                // output page images
inline constexpr double PAD = 1.5 * SCALA / 2;         // margin of a text-layer bar, pixels (0.75 pt)
inline constexpr size_t SOGLIA_SCANSIONE = 30;         // fewer trimmed characters: a scanned page

// Length thresholds, in characters.
inline constexpr size_t MIN_VALORE = 2;        // working value, stripped
inline constexpr size_t MIN_MARCA_TESTO = 3;   // marks a page from its text layer, as in the mapping
inline constexpr size_t MIN_RIGA_OCR = 4;      // matches OCR lines, as in the mapping
inline constexpr size_t MIN_RIGA_CONTENUTA = 4;  // an OCR line inside a value must be longer than this
inline constexpr size_t MIN_RIGA_COMPATTA = 6;  // an OCR line holding a value's compact form, on that form
inline constexpr size_t MIN_CODICE = 6;        // matches code payloads, as in the mapping
inline constexpr size_t MIN_VERIFICA = 6;      // verification, on the compact form
// Times a page is painted again from what its verification still reads, and
// read once more.
inline constexpr int RIPASSI_VERIFICA = 2;

// A value still readable on a redacted page. `pagina` counts from 1; the
// record that says verification could not run has "?" and page 0.
struct Residuo {
    Testo ph;
    Testo value;
    int pagina = 0;
    bool operator==(const Residuo&) const = default;
};

// {"ph": "?", "value": "verifica OCR non disponibile su questo sistema", "pagina": 0}
Residuo residuo_ocr_non_disponibile();
// {"ph", "value", "pagina"} in this order.
nlohmann::ordered_json residuo_json(const Residuo& r);

struct Redazione {
    std::string pdf;               // the redacted document
    std::vector<Residuo> residui;  // in page order; within a page, mapping order
};

// Seconds spent in each phase of one call, for measurements; pages being
// worked on side by side, the phases are summed over the threads.
struct Tempi {
    double rendering = 0;  // opening, text layer, rendering, text-layer bars
    double ocr = 0;        // the OCR pass over every page (lines and codes)
    double verifica = 0;   // reading the pages at risk again
    double scrittura = 0;  // JPEG encoding and writing the output document
    double parete = 0;     // the whole call, wall clock
    size_t pagine = 0;
    size_t verificate = 0;
};

// Hears, from any of the threads working on the pages, how many pages are
// finished out of how many; calls are one at a time, the count increasing.
using Avanzamento = std::function<void(size_t fatte, size_t pagine)>;

// A mapping that is not an object, or holds a value that is not text.
class MappaNonValida : public Errore {
public:
    explicit MappaNonValida(const std::string& messaggio) : Errore("MappaNonValida", messaggio) {}
};

// A document without pages: there is nothing to build an output from.
class PdfSenzaPagine : public Errore {
public:
    explicit PdfSenzaPagine(const std::string& messaggio) : Errore("PdfSenzaPagine", messaggio) {}
};

// The output document could not be built.
class ErroreScritturaPdf : public Errore {
public:
    explicit ErroreScritturaPdf(const std::string& messaggio) : Errore("ErroreScritturaPdf", messaggio) {}
};

// Mapping from parsed JSON, in its order; throws MappaNonValida.
Mappatura mappa_da_json(const nlohmann::ordered_json& j);

// The redacted PDF and its residuals. Fails for a document PDFium cannot open
// (damaged, not a PDF, password), for a document without pages and for any
// failure of the OCR service other than its unavailability, which is absorbed.
// Pages are worked on side by side (ocr::a_passi: the OCR pass, then each
// reading for verification, a step); the output and the residuals are those
// of taking them one after another.
Redazione redigi_pdf(std::string_view dati, const Mappatura& mapping, Tempi* tempi = nullptr,
                     const Avanzamento& avanzamento = {});
// Same, from the mapping as JSON; throws MappaNonValida before anything else.
Redazione redigi_pdf(std::string_view dati, const nlohmann::ordered_json& mapping, Tempi* tempi = nullptr,
                     const Avanzamento& avanzamento = {});

// Normalised form: each run of whitespace one blank (not trimmed), upper case.
Testo norm(VistaTesto s);
// Compact form: upper case, no whitespace at all.
Testo compatto(VistaTesto s);

}  // namespace velisca::redact
