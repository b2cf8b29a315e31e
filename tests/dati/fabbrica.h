// Builders of test documents, made at run time so that a test shows the
// exact content it checks: ZIP packages (libarchive, deflate), DOCX and XLSX
// parts, and PDFs (PDFium's own editing API: text in a standard font and
// JPEG images). Used by the extraction and file-masking tests and by the
// extraction benchmark.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fpdf_edit.h>
#include <fpdf_save.h>
#include <fpdfview.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "comune/comune.h"
#include "documenti/pdfium.h"

namespace velisca::fabbrica {

// A ZIP archive (deflate) with the given entries, in order.
inline std::string zip(const std::vector<std::pair<std::string, std::string>>& voci) {
    // The deleter travels with the pointer, so the reset further down frees the old writer in the
    // same way as leaving the function does.
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate");
    // One mebibyte to start with. The memory writer can't grow its buffer, so a larger archive
    // needs a new attempt from the first entry.
    std::vector<char> buf(1 << 20);
    size_t usati = 0;
    for (;;) {
        if (archive_write_open_memory(a.get(), buf.data(), buf.size(), &usati) != ARCHIVE_OK)
            throw std::runtime_error("zip: apertura");
        bool pieno = false;
        for (const auto& [nome, dati] : voci) {
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
            archive_entry_set_pathname(e.get(), nome.c_str());
            // The size is set before the header is written, because the header declares how much
            // data the entry takes.
            archive_entry_set_size(e.get(), la_int64_t(dati.size()));
            archive_entry_set_filetype(e.get(), AE_IFREG);
            archive_entry_set_perm(e.get(), 0644);
            // A failed header or a short write marks this attempt as full; nothing from it is
            // kept.
            if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK ||
                archive_write_data(a.get(), dati.data(), dati.size()) != la_ssize_t(dati.size())) {
                pieno = true;
                break;
            }
        }
        // Closing writes the ZIP's central directory, which can also run out of room, so its
        // result decides too. Only after a close does usati give the full length of the archive.
        if (!pieno && archive_write_close(a.get()) == ARCHIVE_OK) return std::string(buf.data(), usati);
        // Out of room: start again with a bigger buffer.
        a.reset(archive_write_new());
        // The new writer starts with no format or options, so both are set again before the loop
        // opens it.
        archive_write_set_format_zip(a.get());
        archive_write_set_options(a.get(), "zip:compression=deflate");
        // Grows from 1 MiB to 4, then 16, and so on. The resize may move the memory, so it comes
        // after the old writer, which points into the buffer, has been freed.
        buf.resize(buf.size() * 4);
    }
}

// Works byte by byte and changes only four ASCII characters, so UTF-8 sequences pass through
// whole. The apostrophe is left alone, which is fine for text and for the double-quoted attributes
// written here, but not for single-quoted ones.
inline std::string xml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// DOCX

inline const char* const NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

inline std::string paragrafo(std::string_view testo) {
    // An empty text gives a paragraph with no run at all, not a run holding an empty string.
    if (testo.empty()) return "<w:p/>";
    // The preserve attribute keeps leading and trailing spaces, which a reader could otherwise
    // drop.
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + xml(testo) + "</w:t></w:r></w:p>";
}

// Each cell holds its paragraphs.
inline std::string tabella(const std::vector<std::vector<std::vector<std::string>>>& righe) {
    // Nested as rows, then cells, then paragraphs. A cell given as one empty string holds an empty
    // paragraph; a cell given as an empty list holds none.
    std::string out = "<w:tbl><w:tblPr/>";
    for (const auto& r : righe) {
        out += "<w:tr>";
        for (const auto& cella : r) {
            out += "<w:tc><w:tcPr/>";
            for (const auto& p : cella) out += paragrafo(p);
            out += "</w:tc>";
        }
        out += "</w:tr>";
    }
    return out + "</w:tbl>";
}

// A DOCX whose body holds `corpo` (WordprocessingML, prefix w:).
inline std::string docx(const std::string& corpo, const std::string& prologo = "") {
    const std::string tipi =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>";
    const std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // The body goes in unescaped, so callers build it with paragrafo and tabella or write valid
    // markup themselves. The prologue sits between the XML declaration and the root element, the
    // place where a document type declaration may stand.
    const std::string documento = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + prologo +
                                  "<w:document xmlns:w=\"" + NS_W + "\"><w:body>" + corpo +
                                  "<w:sectPr/></w:body></w:document>";
    return zip({{"[Content_Types].xml", tipi}, {"_rels/.rels", rels}, {"word/document.xml", documento}});
}

// ---------------------------------------------------------------------------
// XLSX

struct Foglio {
    // Plain text: xlsx escapes it when it writes the sheet name.
    std::string nome;
    std::string righe;  // the content of <sheetData>
};

// Cell helpers for <sheetData>.
inline std::string cella_numero(const std::string& rif, const std::string& v, int stile = 0) {
    // The style is a zero-based index into the cellXfs of the style sheet, and 0 leaves the
    // attribute out. With STILI, style 1 shows the value 45000 as a date. The value is written as
    // given, without escaping.
    return "<c r=\"" + rif + "\"" + (stile ? " s=\"" + std::to_string(stile) + "\"" : "") + "><v>" + v + "</v></c>";
}
// The index counts from zero in the condivise list passed to xlsx; it isn't checked against that
// list.
inline std::string cella_condivisa(const std::string& rif, int indice) {
    return "<c r=\"" + rif + "\" t=\"s\"><v>" + std::to_string(indice) + "</v></c>";
}
// The text is stored in the cell itself, so it needs no entry among the shared strings.
inline std::string cella_testo(const std::string& rif, const std::string& t) {
    return "<c r=\"" + rif + "\" t=\"inlineStr\"><is><t>" + xml(t) + "</t></is></c>";
}
// Rows count from 1, and n should agree with the row in the references of the cells, since nothing
// here compares them.
inline std::string riga(int n, const std::string& celle) {
    return "<row r=\"" + std::to_string(n) + "\">" + celle + "</row>";
}

// Styles: 0 general, 1 a date (built-in 14), 2 a custom date-time format,
// 3 a custom number format with a quoted "d", 4 a duration.
inline const std::string STILI =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"3\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\\ hh:mm\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot; d&quot;\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm:ss\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>"
    "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/></cellXfs></styleSheet>";

inline std::string xlsx(const std::vector<Foglio>& fogli, const std::vector<std::string>& condivise = {},
                        const std::string& stili = STILI, bool data1904 = false) {
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string nsr = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // With data1904 the workbook declares the 1904 date system, so the same serial number stands
    // for a later day than in the default system.
    std::string wb = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + nsr +
                     "\"><workbookPr" + (data1904 ? " date1904=\"1\"" : "") + "/><sheets>";
    std::string rel = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<std::pair<std::string, std::string>> voci;
    for (size_t i = 0; i < fogli.size(); ++i) {
        // One number ties the three places together: the sheet at index 0 gets sheetId 1,
        // relationship rId1 and part sheet1.xml. Changing one without the others breaks the link.
        const std::string n = std::to_string(i + 1);
        wb += "<sheet name=\"" + xml(fogli[i].nome) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rel += "<Relationship Id=\"rId" + n + "\" Type=\"" + nsr + "/worksheet\" Target=\"worksheets/sheet" + n +
               ".xml\"/>";
        voci.emplace_back("xl/worksheets/sheet" + n + ".xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" +
                                                                  ns + "\"><sheetData>" + fogli[i].righe +
                                                                  "</sheetData></worksheet>");
    }
    wb += "</sheets></workbook>";
    // The letter suffixes keep these two ids apart from the numbered ids of the sheets.
    rel += "<Relationship Id=\"rIdS\" Type=\"" + nsr + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    // This target starts from the package root, while the others are relative to the xl folder, so
    // a reader has to resolve both forms.
    rel += "<Relationship Id=\"rIdT\" Type=\"" + nsr + "/styles\" Target=\"/xl/styles.xml\"/></Relationships>";
    std::string ss = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + ns + "\">";
    // The order of the list gives each string its index, so duplicates must stay in place.
    for (const auto& s : condivise) ss += "<si><t xml:space=\"preserve\">" + xml(s) + "</t></si>";
    ss += "</sst>";
    const std::string radice =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + nsr + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // The content types part lists no types, so the parts have to be found through the
    // relationships.
    std::vector<std::pair<std::string, std::string>> tutte = {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", radice},
        {"xl/workbook.xml", wb},
        {"xl/_rels/workbook.xml.rels", rel},
        {"xl/sharedStrings.xml", ss},
        {"xl/styles.xml", stili},
    };
    // The sheets come last in the archive, after the shared strings and styles that their cells
    // refer to.
    tutte.insert(tutte.end(), voci.begin(), voci.end());
    return zip(tutte);
}

// ---------------------------------------------------------------------------
// PDF

struct PaginaDiProva {
    std::vector<std::string> righe;  // UTF-8, one text object each, from the top
    std::string jpeg;                // optional picture
    // The width and height must be set along with a picture, because they are its scale and
    // default to zero.
    double x = 0, y = 0, w = 0, h = 0;  // where the picture goes, in points from the bottom left
    // A4 in points.
    double larghezza = 595, altezza = 842;
    // The font size, which also sets the line spacing in pdf.
    float corpo = 12;
};

inline std::string pdf(const std::vector<PaginaDiProva>& pagine) {
    // Declared before chiudi, so it is destroyed after the document has been closed.
    pdf::Blocco blocco;
    FPDF_DOCUMENT doc = FPDF_CreateNewDocument();
    if (!doc) throw std::runtime_error("pdf: nuovo documento");
    // Closes the document on a normal return and when a later step throws.
    struct Chiudi {
        FPDF_DOCUMENT d;
        ~Chiudi() { FPDF_CloseDocument(d); }
    } chiudi{doc};
    for (size_t i = 0; i < pagine.size(); ++i) {
        const PaginaDiProva& p = pagine[i];
        FPDF_PAGE pagina = FPDFPage_New(doc, int(i), p.larghezza, p.altezza);
        for (size_t r = 0; r < p.righe.size(); ++r) {
            FPDF_PAGEOBJECT t = FPDFPageObj_NewTextObj(doc, "Helvetica", p.corpo);
            std::u16string u;
            // Each code point becomes one UTF-16 unit, so the lines must stay within U+FFFF.
            for (char32_t c : da_utf8(p.righe[r])) u.push_back(char16_t(c));
            u.push_back(0);
            FPDFText_SetText(t, reinterpret_cast<FPDF_WIDESTRING>(u.c_str()));
            // PDF coordinates grow upwards, so each line is moved down from the top. With the
            // default height and size, the baselines are at 770, 752, 734 and so on. Nothing wraps
            // or starts a new page: the 44th line would fall at -4, below the edge.
            FPDFPageObj_Transform(t, 1, 0, 0, 1, 56, p.altezza - 72 - double(r) * p.corpo * 1.5);
            // The page takes ownership of the object, so it isn't destroyed here.
            FPDFPage_InsertObject(pagina, t);
        }
        if (!p.jpeg.empty()) {
            FPDF_PAGEOBJECT im = FPDFPageObj_NewImageObj(doc);
            std::string_view v(p.jpeg);
            FPDF_FILEACCESS acc{};
            acc.m_FileLen = static_cast<unsigned long>(v.size());
            // The view and the access structure are locals, which is enough because the inline
            // load below reads the whole picture before it returns.
            acc.m_Param = &v;
            // A plain C callback can't capture, so the picture arrives through the parameter. Zero
            // reports a request past the end.
            acc.m_GetBlock = [](void* param, unsigned long pos, unsigned char* buf, unsigned long n) -> int {
                const auto* s = static_cast<const std::string_view*>(param);
                if (pos + n > s->size()) return 0;
                std::memcpy(buf, s->data() + pos, n);
                return 1;
            };
            if (!FPDFImageObj_LoadJpegFileInline(&pagina, 1, im, &acc)) throw std::runtime_error("pdf: jpeg");
            // An image object is a unit square; the matrix stretches it to w by h and puts its
            // lower left corner at x, y.
            FPDFImageObj_SetMatrix(im, p.w, 0, 0, p.h, p.x, p.y);
            FPDFPage_InsertObject(pagina, im);
        }
        // Writes the inserted objects into the page's content stream; without this call the saved
        // file would lack them.
        FPDFPage_GenerateContent(pagina);
        FPDF_ClosePage(pagina);
    }
    // Deriving from the PDFium structure lets the callback cast the pointer it receives back to
    // this type and reach the string.
    struct Scrittore : FPDF_FILEWRITE {
        std::string dati;
    } s;
    s.version = 1;
    // PDFium delivers the file in consecutive blocks, and a nonzero result tells it to go on.
    s.WriteBlock = [](FPDF_FILEWRITE* self, const void* d, unsigned long n) -> int {
        static_cast<Scrittore*>(self)->dati.append(static_cast<const char*>(d), n);
        return 1;
    };
    if (!FPDF_SaveAsCopy(doc, &s, FPDF_NO_INCREMENTAL)) throw std::runtime_error("pdf: salvataggio");
    // A member isn't moved implicitly on return, so the explicit move avoids copying the whole
    // file.
    return std::move(s.dati);
}

}  // namespace velisca::fabbrica
