// Test PDFs made with PDFium's own creation API (text in a standard or an
// embedded TrueType font, pictures, a note, an attached file, document
// information), plus the encrypted and empty documents, and what the tests
// need to look at pixels. Failures throw, so benchmarks can use it too.
#pragma once

#include <fpdf_annot.h>
#include <fpdf_attachment.h>
#include <fpdf_edit.h>
#include <fpdf_save.h>
#include <fpdfview.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "comune/comune.h"
#include "engine/engine.h"
#include "documenti/pdfium.h"
#include "ocr/ocr.h"

namespace velisca::prova_pdf {

// A line of text: baseline starting at (x, y) points from the bottom-left corner.
struct Scritta {
    std::string testo;  // UTF-8
    double x = 72, y = 700;
    double corpo = 14;
    bool incorporato = false;  // in the embedded TrueType font of OpzioniPdf, not Helvetica
};

// A picture placed at (x, y) with its size in points.
struct Figura {
    ocr::ImmagineRgb img;
    double x = 72, y = 400, w = 0, h = 0;
};

struct PaginaProva {
    double larghezza = 595, altezza = 842;  // A4
    std::vector<Scritta> scritte;
    std::vector<Figura> figure;
    std::string nota;  // contents of a text annotation, when not empty
};

struct OpzioniPdf {
    std::string font_ttf;       // TrueType font embedded for the lines that ask for it
    std::string allegato_nome;  // an attached file, when not empty
    std::string allegato;
    std::string produttore;     // /Producer of the document information, when not empty
    std::string titolo;
};

inline std::vector<unsigned short> utf16(const std::string& s) {
    std::vector<unsigned short> out;
    for (char32_t c : da_utf8(s)) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
            out.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<unsigned short>(c));
        }
    }
    out.push_back(0);
    return out;
}

struct Scrittore : FPDF_FILEWRITE {
    std::string dati;
};

inline int scrivi_blocco(FPDF_FILEWRITE* self, const void* dati, unsigned long n) {
    static_cast<Scrittore*>(self)->dati.append(static_cast<const char*>(dati), n);
    return 1;
}

inline std::string salva(FPDF_DOCUMENT doc) {
    Scrittore s;
    s.version = 1;
    s.WriteBlock = scrivi_blocco;
    if (!FPDF_SaveAsCopy(doc, &s, FPDF_NO_INCREMENTAL)) throw std::runtime_error("FPDF_SaveAsCopy");
    return std::move(s.dati);
}

// The document information dictionary, appended as an incremental update
// (PDFium has no call that writes it).
inline std::string con_informazioni(const std::string& pdf, const std::string& produttore, const std::string& titolo) {
    const size_t sx = pdf.rfind("startxref");
    const long precedente = std::strtol(pdf.c_str() + sx + 9, nullptr, 10);
    const size_t tr = pdf.rfind("trailer");
    const size_t root = pdf.find("/Root", tr);
    const size_t fine_root = pdf.find('R', root + 5);
    const std::string rif_root = pdf.substr(root, fine_root + 1 - root);
    const size_t sz = pdf.find("/Size", tr);
    const long oggetti = std::strtol(pdf.c_str() + sz + 5, nullptr, 10);
    std::string out = pdf;
    if (out.back() != '\n') out += "\n";
    const size_t pos = out.size();
    out += std::to_string(oggetti) + " 0 obj\n<< /Producer (" + produttore + ") /Title (" + titolo +
           ") /Creator (" + produttore + ") >>\nendobj\n";
    const size_t xref = out.size();
    char riga[32];
    std::snprintf(riga, sizeof riga, "%010zu 00000 n \n", pos);
    out += "xref\n" + std::to_string(oggetti) + " 1\n" + riga;
    out += "trailer\n<< /Size " + std::to_string(oggetti + 1) + " " + rif_root + " /Info " + std::to_string(oggetti) +
           " 0 R /Prev " + std::to_string(precedente) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

inline FPDF_BITMAP bitmap_da(const ocr::ImmagineRgb& img) {
    FPDF_BITMAP b = FPDFBitmap_Create(img.larghezza, img.altezza, 0);
    auto* d = static_cast<uint8_t*>(FPDFBitmap_GetBuffer(b));
    const int passo = FPDFBitmap_GetStride(b);
    for (int y = 0; y < img.altezza; ++y)
        for (int x = 0; x < img.larghezza; ++x) {
            const uint8_t* s = &img.pixel[(size_t(y) * img.larghezza + x) * 3];
            uint8_t* t = d + size_t(y) * passo + size_t(x) * 4;
            t[0] = s[2], t[1] = s[1], t[2] = s[0], t[3] = 255;
        }
    return b;
}

inline std::string crea_pdf(const std::vector<PaginaProva>& pagine, const OpzioniPdf& o = {}) {
    pdf::Blocco blocco;
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    std::string ttf;
    FPDF_FONT font = nullptr;
    if (!o.font_ttf.empty()) {
        ttf = leggi_file(o.font_ttf);
        font = FPDFText_LoadFont(doc, reinterpret_cast<const uint8_t*>(ttf.data()), static_cast<uint32_t>(ttf.size()),
                                 FPDF_FONT_TRUETYPE, 1);
        if (!font) throw std::runtime_error("font non caricato: " + o.font_ttf);
    }
    for (size_t i = 0; i < pagine.size(); ++i) {
        const PaginaProva& p = pagine[i];
        FPDF_PAGE pagina = FPDFPage_New(doc, static_cast<int>(i), p.larghezza, p.altezza);
        for (const Scritta& s : p.scritte) {
            if (s.testo.empty()) continue;  // PDFium stops the process on an empty text object
            FPDF_PAGEOBJECT t = font && s.incorporato ? FPDFPageObj_CreateTextObj(doc, font, static_cast<float>(s.corpo))
                                     : FPDFPageObj_NewTextObj(doc, "Helvetica", static_cast<float>(s.corpo));
            const auto w = utf16(s.testo);
            FPDFText_SetText(t, reinterpret_cast<FPDF_WIDESTRING>(w.data()));
            FPDFPageObj_Transform(t, 1, 0, 0, 1, s.x, s.y);
            FPDFPage_InsertObject(pagina, t);
        }
        for (const Figura& f : p.figure) {
            FPDF_PAGEOBJECT im = FPDFPageObj_NewImageObj(doc);
            FPDF_BITMAP b = bitmap_da(f.img);
            FPDFImageObj_SetBitmap(&pagina, 1, im, b);
            FPDFBitmap_Destroy(b);
            FPDFImageObj_SetMatrix(im, f.w, 0, 0, f.h, f.x, f.y);
            FPDFPage_InsertObject(pagina, im);
        }
        if (!p.nota.empty()) {
            FPDF_ANNOTATION a = FPDFPage_CreateAnnot(pagina, FPDF_ANNOT_TEXT);
            const FS_RECTF r{20, 830, 40, 810};
            FPDFAnnot_SetRect(a, &r);
            const auto w = utf16(p.nota);
            FPDFAnnot_SetStringValue(a, "Contents", reinterpret_cast<FPDF_WIDESTRING>(w.data()));
            FPDFPage_CloseAnnot(a);
        }
        FPDFPage_GenerateContent(pagina);
        FPDF_ClosePage(pagina);
    }
    if (!o.allegato_nome.empty()) {
        const auto w = utf16(o.allegato_nome);
        FPDF_ATTACHMENT a = FPDFDoc_AddAttachment(doc, reinterpret_cast<FPDF_WIDESTRING>(w.data()));
        FPDFAttachment_SetFile(a, doc, o.allegato.data(), static_cast<unsigned long>(o.allegato.size()));
    }
    std::string out = salva(doc);
    if (font) FPDFFont_Close(font);
    FPDF_CloseDocument(doc);
    if (!o.produttore.empty()) out = con_informazioni(out, o.produttore, o.titolo);
    return out;
}

// A picture of some lines of text: a page made with PDFium, rendered.
inline ocr::ImmagineRgb immagine_di_testo(const std::vector<Scritta>& righe, double w_pt, double h_pt, double scala) {
    PaginaProva p;
    p.larghezza = w_pt;
    p.altezza = h_pt;
    p.scritte = righe;
    const pdf::Documento d = pdf::Documento::apri(crea_pdf({p}));
    return d.pagina(0).renderizza(scala);
}

// A QR code made by the qrencode program, decoded to RGB.
inline ocr::ImmagineRgb codice_qr(const std::string& payload, int modulo = 6) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("velisca-qr-" + std::to_string(std::random_device{}()) + ".png");
    const std::string comando = "qrencode -l M -m 4 -s " + std::to_string(modulo) + " -o '" + file.string() + "' '" +
                                payload + "'";
    const int esito = std::system(comando.c_str());
    if (esito != 0) throw std::runtime_error("non riuscito: " + comando);
    const std::string png = leggi_file(file);
    std::filesystem::remove(file);
    return ocr::decodifica_immagine(png);
}

// A document that asks for a password: a standard security handler whose
// check values match no password.
inline std::string pdf_cifrato() {
    std::string corpo = "%PDF-1.4\n";
    std::vector<size_t> pos;
    const auto ogg = [&](const std::string& s) {
        pos.push_back(corpo.size());
        corpo += std::to_string(pos.size()) + " 0 obj\n" + s + "\nendobj\n";
    };
    ogg("<< /Type /Catalog /Pages 2 0 R >>");
    ogg("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    ogg("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    const std::string h32 = "<" + std::string(64, 'A') + ">", u32 = "<" + std::string(64, '5') + ">";
    ogg("<< /Filter /Standard /V 1 /R 2 /O " + h32 + " /U " + u32 + " /P -4 >>");
    const size_t xref = corpo.size();
    corpo += "xref\n0 " + std::to_string(pos.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t p : pos) {
        char riga[32];
        std::snprintf(riga, sizeof riga, "%010zu 00000 n \n", p);
        corpo += riga;
    }
    corpo += "trailer\n<< /Size " + std::to_string(pos.size() + 1) +
             " /Root 1 0 R /Encrypt 4 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
             "<0123456789ABCDEF0123456789ABCDEF>] >>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    return corpo;
}

// A well-formed document without pages.
inline std::string pdf_senza_pagine() {
    pdf::Blocco blocco;
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    std::string out = salva(doc);
    FPDF_CloseDocument(doc);
    return out;
}

// ---------------------------------------------------------------------------
// Looking at pixels

inline bool scuro(const ocr::ImmagineRgb& img, int x, int y) {
    const uint8_t* p = &img.pixel[(size_t(y) * img.larghezza + x) * 3];
    return p[0] < 60 && p[1] < 60 && p[2] < 60;
}

// Share of dark pixels in the pixel rectangle [x0, x1] x [y0, y1], cut to the image.
inline double frazione_scura(const ocr::ImmagineRgb& img, double x0, double y0, double x1, double y1) {
    const int a = std::max(0, int(std::ceil(x0))), b = std::min(img.larghezza - 1, int(std::floor(x1)));
    const int c = std::max(0, int(std::ceil(y0))), d = std::min(img.altezza - 1, int(std::floor(y1)));
    if (a > b || c > d) return 0;
    size_t n = 0, scuri = 0;
    for (int y = c; y <= d; ++y)
        for (int x = a; x <= b; ++x, ++n) scuri += scuro(img, x, y);
    return double(scuri) / double(n);
}

// Pixels dark in `dopo` that were light in `prima` (same size): what was
// painted, in the rows [y0, y1) when given.
inline size_t pixel_anneriti(const ocr::ImmagineRgb& prima, const ocr::ImmagineRgb& dopo, int y0 = 0,
                             int y1 = 1 << 30) {
    size_t n = 0;
    for (int y = std::max(0, y0); y < y1 && y < dopo.altezza && y < prima.altezza; ++y)
        for (int x = 0; x < dopo.larghezza && x < prima.larghezza; ++x) {
            const uint8_t* p = &prima.pixel[(size_t(y) * prima.larghezza + x) * 3];
            n += scuro(dopo, x, y) && p[0] > 160 && p[1] > 160 && p[2] > 160;
        }
    return n;
}

// Text-layer rectangles (points) of a value on a page of `pdf`.
inline std::vector<pdf::Rettangolo> rettangoli_valore(const std::string& pdf_dati, int indice, const std::string& valore) {
    const pdf::Documento d = pdf::Documento::apri(pdf_dati);
    const pdf::Pagina p = d.pagina(indice);
    const Testo t = p.testo();
    std::vector<pdf::Rettangolo> out;
    Engine::pattern(da_utf8(valore))->per_ogni(t, [&](const Regex::Corrispondenza& m) {
        p.rettangoli(int(m.inizio()), int(m.fine() - m.inizio()), out);
    });
    return out;
}

}  // namespace velisca::prova_pdf
