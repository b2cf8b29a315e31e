/*
 * Wraps PDFium documents and pages in shared objects whose destructors close the handles, and
 * turns its failures into `ErrorePdf`. A `Documento` is opened from bytes or created empty, then
 * hands out `Pagina` objects that measure, extract text, locate characters and render. Pages for a
 * new PDF go the other way, from JPEG bytes into the document and out through `salva`. Methods
 * that touch PDFium construct a `Blocco` first, which also initialises the library, and objects
 * are declared so that handles are closed under that lock.
 */
#include "documenti/pdfium.h"

#include <fpdf_edit.h>
#include <fpdf_save.h>
#include <fpdf_text.h>
#include <fpdfview.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace velisca::pdf {

namespace {

std::recursive_mutex& mutex_pdfium() {
    static std::recursive_mutex m;
    return m;
}

std::string motivo_apertura(unsigned long codice) {
    switch (codice) {
        case FPDF_ERR_PASSWORD: return "PDF protetto da password";
        case FPDF_ERR_FORMAT: return "file non in formato PDF o danneggiato";
        case FPDF_ERR_SECURITY: return "schema di cifratura non supportato";
        case FPDF_ERR_PAGE: return "pagina non trovata o contenuto non valido";
        case FPDF_ERR_FILE: return "file non leggibile";
        default: return "PDF non leggibile (errore " + std::to_string(codice) + ")";
    }
}

// Zero, surrogate halves and values past 0x10FFFF become U+FFFD instead of being dropped, so
// 0xD83D still fills one position and text indexes keep matching PDFium's character indexes.
char32_t carattere_valido(unsigned int u) {
    if (u == 0 || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return U'\uFFFD';
    return static_cast<char32_t>(u);
}

// Reads blocks of a JPEG held in memory for FPDFImageObj_LoadJpegFileInline.
int leggi_blocco(void* param, unsigned long posizione, unsigned char* buf, unsigned long quanti) {
    const auto* v = static_cast<const std::string_view*>(param);
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow: with 100 bytes, position 90 and 20 wanted, 20 > 10 refuses the block.
    if (posizione > v->size() || quanti > v->size() - posizione) return 0;
    std::memcpy(buf, v->data() + posizione, quanti);
    return 1;
}

// Deriving from PDFium's struct lets `scrivi_blocco` cast the pointer it receives back to this
// type and reach `dati`.
struct Scrittore : FPDF_FILEWRITE {
    std::string dati;
};

int scrivi_blocco(FPDF_FILEWRITE* self, const void* dati, unsigned long quanti) {
    static_cast<Scrittore*>(self)->dati.append(static_cast<const char*>(dati), quanti);
    return 1;
}

}  // namespace

bool ErrorePdf::password() const noexcept { return codice_ == FPDF_ERR_PASSWORD; }

// The lock is taken in the initialiser list, so the one-time library initialisation already runs
// under it.
Blocco::Blocco() : lock_(mutex_pdfium()) {
    static std::once_flag iniziata;
    std::call_once(iniziata, [] { FPDF_InitLibrary(); });
}

struct DocumentoPdf {
    std::string dati;  // PDFium reads from these bytes while the document is open
    FPDF_DOCUMENT doc = nullptr;
    ~DocumentoPdf() {
        // A document that failed to open has nothing to close and skips the lock. Otherwise the
        // close runs before `dati` is destroyed, as members outlive the destructor body.
        if (!doc) return;
        Blocco b;
        FPDF_CloseDocument(doc);
    }
};

struct PaginaPdf {
    std::shared_ptr<DocumentoPdf> documento;  // released after the page is closed
    FPDF_PAGE pagina = nullptr;
    FPDF_TEXTPAGE testo = nullptr;  // loaded at first use, under the lock
    // The text page goes before the page it was loaded from. The lock ends with this body; if
    // `documento` then drops the last reference, that destructor locks again by itself.
    ~PaginaPdf() {
        Blocco b;
        if (testo) FPDFText_ClosePage(testo);
        if (pagina) FPDF_ClosePage(pagina);
    }
    // The caller must already hold a `Blocco`. A failed load leaves `testo` null, so the next call
    // tries again.
    FPDF_TEXTPAGE pagina_testo() {
        if (!testo) testo = FPDFText_LoadPage(pagina);
        if (!testo) throw ErrorePdf("testo della pagina non leggibile");
        return testo;
    }
};

// ---------------------------------------------------------------------------

Documento Documento::apri(std::string dati) {
    auto d = std::make_shared<DocumentoPdf>();
    // The bytes move into the shared object before PDFium gets their address, which then stays
    // valid however often the `Documento` is copied.
    d->dati = std::move(dati);
    Blocco b;
    d->doc = FPDF_LoadMemDocument64(d->dati.data(), d->dati.size(), nullptr);
    if (!d->doc) {
        // Read while the lock is still held, since another thread's PDFium call could replace the
        // last error.
        const unsigned long codice = FPDF_GetLastError();
        throw ErrorePdf(motivo_apertura(codice), codice);
    }
    return Documento(std::move(d));
}

Documento Documento::nuovo() {
    auto d = std::make_shared<DocumentoPdf>();
    Blocco b;
    d->doc = FPDF_CreateNewDocument();
    if (!d->doc) throw ErrorePdf("impossibile creare un nuovo PDF");
    return Documento(std::move(d));
}

int Documento::pagine() const {
    Blocco b;
    return std::max(0, FPDF_GetPageCount(d_->doc));
}

Dimensione Documento::dimensione(int indice) const {
    Blocco b;
    FS_SIZEF s{};
    // The range is tested before the size is requested. Messages count from 1, so index 0 is
    // reported as page 1.
    if (indice < 0 || indice >= FPDF_GetPageCount(d_->doc) || !FPDF_GetPageSizeByIndexF(d_->doc, indice, &s))
        throw ErrorePdf("pagina " + std::to_string(indice + 1) + " non trovata");
    return {s.width, s.height};
}

Pagina Documento::pagina(int indice) const {
    // Declared before the lock, so when a throw unwinds, `b` is released first and the `PaginaPdf`
    // destructor takes the lock afresh.
    auto p = std::make_shared<PaginaPdf>();
    p->documento = d_;
    Blocco b;
    if (indice < 0 || indice >= FPDF_GetPageCount(d_->doc))
        throw ErrorePdf("pagina " + std::to_string(indice + 1) + " non trovata");
    p->pagina = FPDF_LoadPage(d_->doc, indice);
    if (!p->pagina) throw ErrorePdf("pagina " + std::to_string(indice + 1) + " non leggibile");
    return Pagina(std::move(p));
}

void Documento::aggiungi_pagina_jpeg(std::string_view jpeg, double larghezza, double altezza) {
    Blocco b;
    // Inserting at the current page count appends: with three pages, index 3 becomes the fourth.
    FPDF_PAGE pagina = FPDFPage_New(d_->doc, FPDF_GetPageCount(d_->doc), larghezza, altezza);
    if (!pagina) throw ErrorePdf("impossibile aggiungere una pagina");
    // Closes the page on every exit, throws included. Being declared after `b`, it is destroyed
    // before the lock is released.
    struct Chiudi {
        FPDF_PAGE p;
        ~Chiudi() { FPDF_ClosePage(p); }
    } chiudi{pagina};
    FPDF_PAGEOBJECT immagine = FPDFPageObj_NewImageObj(d_->doc);
    if (!immagine) throw ErrorePdf("impossibile creare l'immagine della pagina");
    FPDF_FILEACCESS accesso{};
    accesso.m_FileLen = static_cast<unsigned long>(jpeg.size());
    accesso.m_GetBlock = leggi_blocco;
    accesso.m_Param = &jpeg;
    // An image object covers a unit square, so the matrix stretches it to the page, for example
    // 595 by 842 from the bottom-left corner. Until it is inserted the page does not own it, hence
    // the explicit destroy on failure.
    if (jpeg.empty() || !FPDFImageObj_LoadJpegFileInline(&pagina, 1, immagine, &accesso) ||
        !FPDFImageObj_SetMatrix(immagine, larghezza, 0, 0, altezza, 0, 0)) {
        FPDFPageObj_Destroy(immagine);
        throw ErrorePdf("immagine JPEG della pagina non valida");
    }
    FPDFPage_InsertObject(pagina, immagine);  // the page owns it from here
    // Inserting alone changes only the page in memory; this writes the object into the content
    // stream that gets saved.
    if (!FPDFPage_GenerateContent(pagina)) throw ErrorePdf("impossibile scrivere il contenuto della pagina");
}

std::string Documento::salva() const {
    Scrittore s;
    s.version = 1;
    s.WriteBlock = scrivi_blocco;
    Blocco b;
    if (!FPDF_SaveAsCopy(d_->doc, &s, FPDF_NO_INCREMENTAL)) throw ErrorePdf("impossibile scrivere il PDF");
    // `dati` is a member, not a local variable, so without the move the whole PDF would be copied.
    return std::move(s.dati);
}

// ---------------------------------------------------------------------------

Dimensione Pagina::dimensione() const {
    Blocco b;
    return {FPDF_GetPageWidthF(p_->pagina), FPDF_GetPageHeightF(p_->pagina)};
}

int Pagina::caratteri() const {
    Blocco b;
    return std::max(0, FPDFText_CountChars(p_->pagina_testo()));
}

Testo Pagina::testo() const {
    Blocco b;
    FPDF_TEXTPAGE tp = p_->pagina_testo();
    const int n = FPDFText_CountChars(tp);
    if (n < 0) throw ErrorePdf("testo della pagina non leggibile");
    Testo out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out.push_back(carattere_valido(FPDFText_GetUnicode(tp, i)));
    return out;
}

bool Pagina::rettangoli(int inizio, int quanti, std::vector<Rettangolo>& out) const {
    Blocco b;
    FPDF_TEXTPAGE tp = nullptr;
    try {
        tp = p_->pagina_testo();
    } catch (const ErrorePdf&) {
        return false;
    }
    // Subtracting avoids overflow in `inizio + quanti`: of 10 characters, start 8 and length 3
    // give 8 > 7 and fail. A count of -1 is refused too, even for an empty range.
    if (inizio < 0 || quanti < 0 || inizio > FPDFText_CountChars(tp) - quanti) return false;
    // `FPDFText_GetRect` indexes the rectangles of the latest count on this text page, so both
    // must run under one lock.
    const int n = FPDFText_CountRects(tp, inizio, quanti);
    if (n < 0) return false;
    for (int k = 0; k < n; ++k) {
        double sinistra = 0, alto = 0, destra = 0, basso = 0;
        if (!FPDFText_GetRect(tp, k, &sinistra, &alto, &destra, &basso)) return false;
        // PDFium gives left, top, right, bottom, while `Rettangolo` stores the bottom second and
        // the top last.
        out.push_back({sinistra, basso, destra, alto});
    }
    return true;
}

// Each side is rounded and kept between 1 and 1e9, so the cast to int cannot overflow; NaN and
// infinity give 1. A 595 x 842 page at scale 2 gives 1190 x 1684.
std::pair<int, int> Pagina::pixel(Dimensione d, double scala) {
    const auto lato = [scala](double punti) {
        const double v = std::round(punti * scala);
        if (!std::isfinite(v) || v < 1) return 1;
        return v > 1e9 ? 1'000'000'000 : static_cast<int>(v);
    };
    return {lato(d.larghezza), lato(d.altezza)};
}

ocr::ImmagineRgb Pagina::renderizza(double scala) const {
    const auto [w, h] = pixel(dimensione(), scala);
    // Checked before anything is allocated. The product is taken in 64 bits, where even 1e9
    // squared fits, and the width limit keeps `w * 4` within int.
    if (uint64_t(w) * uint64_t(h) > ocr::MAX_PIXEL || w > INT_MAX / 4)
        throw ErrorePdf("pagina troppo grande da renderizzare (" + std::to_string(w) + "x" + std::to_string(h) + " pixel)");
    ocr::ImmagineRgb out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 3)};
    Blocco b;
    FPDF_BITMAP bmp = FPDFBitmap_Create(w, h, 0);
    if (!bmp) throw ErrorePdf("memoria insufficiente per renderizzare la pagina");
    struct Libera {
        FPDF_BITMAP b;
        ~Libera() { FPDFBitmap_Destroy(b); }
    } libera{bmp};
    // Rendering paints only what the page contains, so the background has to be filled beforehand.
    FPDFBitmap_FillRect(bmp, 0, 0, w, h, 0xFFFFFFFF);
    FPDF_RenderPageBitmap(bmp, p_->pagina, 0, 0, w, h, 0, FPDF_ANNOT);
    const auto* sorgente = static_cast<const uint8_t*>(FPDFBitmap_GetBuffer(bmp));
    const int passo = FPDFBitmap_GetStride(bmp);
    if (!sorgente || passo < w * 4) throw ErrorePdf("renderizzazione della pagina non riuscita");
    for (int y = 0; y < h; ++y) {
        // Source rows are `passo` bytes apart, which may exceed `w * 4`, while output rows are
        // packed at `w * 3`.
        const uint8_t* s = sorgente + size_t(y) * size_t(passo);
        uint8_t* t = &out.pixel[size_t(y) * size_t(w) * 3];
        for (int x = 0; x < w; ++x, s += 4, t += 3) {  // BGRx to RGB
            t[0] = s[2];
            t[1] = s[1];
            t[2] = s[0];
        }
    }
    return out;
}

}  // namespace velisca::pdf
