// The OCR service: text lines, QR codes and barcodes read from encoded images
// (the bytes of a PNG, JPEG, TIFF, WebP, BMP, GIF or HEIC file), on this machine.
//
// Boxes are fractions of the image's width and height with the origin at the
// bottom-left corner, y growing upwards. Two engines stand behind the same
// calls: "vision" (Apple's Vision framework, macOS only) and "rapid" (the
// line OCR engine, Tesseract with the Italian model).
//
// The only state is the pool of line OCR engines: each is created at its
// first use and kept for the life of the process, at most motori_massimi() of
// them read at once, and a recognition that finds none free waits its turn
// (first come, first served).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comune/comune.h"

namespace velisca::ocr {

// (x, y, w, h): left edge, bottom edge (from the bottom of the image), width
// and height, as fractions of the image's size. Not clamped to 0-1.
struct Riquadro {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Riquadro&) const = default;
};

struct Osservazione {
    Testo testo;
    Riquadro box;
};

// One decoded QR code or barcode; the box (0, 0, 0, 0) means that no position
// was reported (only barcodes can have it).
struct Codice {
    Testo payload;
    Riquadro box;
};

// No OCR engine can run here: the selected engine, or a library its path
// needs, cannot be loaded. Callers catch exactly this kind to fall back.
class OcrNonDisponibile : public Errore {
public:
    explicit OcrNonDisponibile(const std::string& messaggio) : Errore("OcrNonDisponibile", messaggio) {}
};

// The bytes do not decode as an image (unknown format, damaged data, or a
// picture larger than MAX_PIXEL, refused before it is decoded).
class ImmagineNonValida : public Errore {
public:
    explicit ImmagineNonValida(const std::string& messaggio) : Errore("ImmagineNonValida", messaggio) {}
};

// The line OCR engine failed while reading an image.
class ErroreOcr : public Errore {
public:
    explicit ErroreOcr(const std::string& messaggio) : Errore("ErroreOcr", messaggio) {}
};

// Largest picture decoded, in pixels (about 100 megapixels: an A4 page at
// 220 dpi is under 5). The dimensions are read from the file's header first,
// so a small file that declares a huge picture costs nothing.
inline constexpr uint64_t MAX_PIXEL = 100'000'000;

// "vision" or "rapid": the environment variable PII_OCR when it is exactly one
// of the two, otherwise "vision" on macOS with the framework, otherwise "rapid".
std::string motore();

// Text lines in the engine's order; empty when nothing is read.
// Throws OcrNonDisponibile, ImmagineNonValida (line-OCR path) or ErroreOcr.
std::vector<Osservazione> osservazioni(std::string_view immagine);

// QR codes first, then barcodes. Never fails: empty when nothing can be read.
std::vector<Codice> codici(std::string_view immagine);

// The lines of `osservazioni`, then the payloads of `codici`, joined by line feeds.
Testo testo(std::string_view immagine);

// Line OCR engines that read at once: the setting VELISCA_OCR_MOTORI when it
// is a whole number from 1 to 64, otherwise the number of cores, at most 8.
size_t motori_massimi();

// Has Tesseract recognise with one thread when called from this thread: the
// OpenMP runtime Tesseract links (libgomp on Debian) is reached by name at
// run time, so no second runtime of a compiler's own (clang's libomp) enters
// the process; with a Tesseract built without OpenMP it does nothing.
void un_thread_per_riconoscimento();

// Runs lavoro(i) for every i in [0, n) on at most motori_massimi() threads,
// the caller's among them, taking the indexes in increasing order. Once one
// throws no further index is taken; when the others have finished, the
// failure of the lowest index is thrown again. With each caller's threads
// bounded and the engines lent first come first served, one long document
// never has more recognitions queued ahead of another request's than there
// are engines: a small request waits about one recognition per long one.
void in_parallelo(size_t n, const std::function<void(size_t)>& lavoro);

// The same for items of several steps: passo(i, 0) begins item i and
// passo(i, k + 1) follows whenever passo(i, k) answered true, never two steps
// of one item at once. Items are begun in increasing order, at most one and
// a half times motori_massimi() of them open at once (rounded up), and a free
// thread begins the next
// item before it takes a further step of an open one. After a failure no
// item is begun and the open items after the failing one are given up; the
// failure of the lowest index is thrown again once the rest have ended.
void a_passi(size_t n, const std::function<bool(size_t, size_t)>& passo);

// Puts back the blanks the line OCR engine tends to drop between words.
Testo de_glue(VistaTesto riga);

// ---------------------------------------------------------------------------
// Images, for the service's callers too (page renderings, redaction).

// 8-bit RGB pixels, rows top to bottom, no padding: pixel (x, y) starts at
// (y * larghezza + x) * 3.
struct ImmagineRgb {
    int larghezza = 0;
    int altezza = 0;
    std::vector<uint8_t> pixel;
};

// Decodes PNG, JPEG, TIFF, WebP, BMP, GIF or HEIC/HEIF to RGB; transparent parts
// go on white. Throws ImmagineNonValida.
ImmagineRgb decodifica_immagine(std::string_view dati);
// Throw ImmagineNonValida for an image that cannot be encoded.
std::string codifica_png(const ImmagineRgb& img);
std::string codifica_jpeg(const ImmagineRgb& img, int qualita);

// `osservazioni`, `codici` and `testo` on pixels already decoded (a page
// rendering), which spares encoding and decoding them again: the answers are those for a lossless file
// of the same pixels.
std::vector<Osservazione> osservazioni(const ImmagineRgb& img);
std::vector<Codice> codici(const ImmagineRgb& img);
Testo testo(const ImmagineRgb& img);

// Lines and codes of one picture, read side by side: the codes in their own
// process while an engine reads the lines. Throws what `osservazioni` throws.
struct Lettura {
    std::vector<Osservazione> righe;
    std::vector<Codice> codici;
};
Lettura leggi(const ImmagineRgb& img);

}  // namespace velisca::ocr
