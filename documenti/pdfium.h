// The one thin wrapper around PDFium, shared by text extraction and redaction.
//
// PDFium is not thread-safe: every call into it, handle releases included,
// happens under one process-wide lock (`Blocco`), which the wrapper takes by
// itself. Handles are RAII objects; a page keeps its document alive.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "comune/comune.h"
#include "ocr/ocr.h"

namespace velisca::pdf {

// A PDF that PDFium refuses or fails on. `codice` is PDFium's FPDF_ERR_* value
// when the refusal came from opening the document (0 otherwise).
class ErrorePdf : public Errore {
public:
    explicit ErrorePdf(const std::string& messaggio, unsigned long codice = 0)
        : Errore("ErrorePdf", messaggio), codice_(codice) {}
    unsigned long codice() const noexcept { return codice_; }
    // The document is encrypted and needs a password.
    bool password() const noexcept;

private:
    unsigned long codice_;
};

// The process-wide PDFium lock, with the library initialised once. Code that
// calls FPDF functions directly must hold one of these; the wrapper's own
// calls take it themselves (it is recursive, so they may be nested).
class Blocco {
public:
    Blocco();

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

struct Dimensione {
    double larghezza = 0;  // points (1/72 inch)
    double altezza = 0;
};

// PDF points, origin at the page's bottom-left corner.
struct Rettangolo {
    double sinistra = 0, basso = 0, destra = 0, alto = 0;
};

struct DocumentoPdf;  // the open document and the bytes it reads from
struct PaginaPdf;     // a loaded page and its text page

class Pagina {
public:
    Dimensione dimensione() const;
    // One code point per character of PDFium's text page, generated line
    // breaks included, so that an index in this text is a character index.
    Testo testo() const;
    int caratteri() const;
    // Appends to `out` the rectangles that cover characters [inizio, inizio + quanti);
    // false when counting or fetching fails (what was fetched stays).
    bool rettangoli(int inizio, int quanti, std::vector<Rettangolo>& out) const;
    // The page rendered at `scala` pixels per point on white, annotations
    // included. Throws ErrorePdf when the picture would exceed ocr::MAX_PIXEL.
    ocr::ImmagineRgb renderizza(double scala) const;
    // Pixel size of a rendering at `scala` (what `renderizza` would make).
    static std::pair<int, int> pixel(Dimensione d, double scala);

private:
    friend class Documento;
    explicit Pagina(std::shared_ptr<PaginaPdf> p) : p_(std::move(p)) {}
    std::shared_ptr<PaginaPdf> p_;
};

class Documento {
public:
    // Opens a document from bytes in memory (the document keeps its own copy).
    // Throws ErrorePdf; `password()` tells an encrypted document apart.
    static Documento apri(std::string dati);
    // A new empty document, to be filled with `aggiungi_pagina_jpeg`.
    static Documento nuovo();

    int pagine() const;
    Dimensione dimensione(int indice) const;
    Pagina pagina(int indice) const;

    // Appends a page of `larghezza` x `altezza` points showing one JPEG image
    // over the whole page and nothing else.
    void aggiungi_pagina_jpeg(std::string_view jpeg, double larghezza, double altezza);
    // The whole document as a new PDF file.
    std::string salva() const;

private:
    explicit Documento(std::shared_ptr<DocumentoPdf> d) : d_(std::move(d)) {}
    std::shared_ptr<DocumentoPdf> d_;
};

}  // namespace velisca::pdf
