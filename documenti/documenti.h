// Document text extraction: one plain text from an uploaded file's bytes
// (PDF, DOCX, XLSX/XLSM, images through OCR, plain text), and the masking of
// an uploaded file from its bytes to an engine result.
//
// The reader is chosen by the file's name alone; the bytes stay in memory.
// A document the user must fix or convert raises FormatoNonValido, whose
// message is for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comune/comune.h"
#include "engine/engine.h"

namespace velisca {

// Failures of the readers, named after what failed (tipo_errore words them for the user).
class ErroreZip : public Errore {  // the package is not a readable ZIP
public:
    explicit ErroreZip(const std::string& messaggio) : Errore("ErroreZip", messaggio) {}
};
class ErroreXml : public Errore {  // a part is not well-formed XML, or declares a DOCTYPE
public:
    explicit ErroreXml(const std::string& messaggio) : Errore("ErroreXml", messaggio) {}
};
class ErroreOoxml : public Errore {  // a DOCX or workbook without its parts, or with impossible content
public:
    explicit ErroreOoxml(const std::string& messaggio) : Errore("ErroreOoxml", messaggio) {}
};
class TestoTroppoLungo : public Errore {  // more text than LIMITE_TESTO from one document
public:
    explicit TestoTroppoLungo(const std::string& messaggio) : Errore("TestoTroppoLungo", messaggio) {}
};

namespace documenti {

// Name endings read by OCR, and those refused (`_IMMAGINI`, `_NON_SUPPORTATI`).
inline const std::vector<Testo> IMMAGINI = {U".png", U".jpg", U".jpeg", U".heic", U".tif", U".tiff", U".webp", U".gif", U".bmp"};
inline const std::vector<Testo> NON_SUPPORTATI = {U".doc", U".odt",  U".pages", U".numbers",
                                                  U".rtf", U".xls", U".ppt",   U".pptx"};

inline constexpr size_t SOGLIA_OCR = 30;                 // PDF pages with less trimmed text are offered to OCR
inline constexpr double SCALA_OCR = 220.0 / 72.0;        // 3.0555555555555554 pixels per point, 220 dpi
// Largest rendering handed to OCR (an A1 page at 220 dpi); larger pages are
// rendered at the scale that fits, so that a tiny file declaring a poster-sized
// page cannot hold the OCR engine for minutes.
inline constexpr uint64_t LIMITE_PIXEL_OCR = 40'000'000;
inline constexpr size_t LIMITE_NUL = 3;                  // Windows-1252 accepted with fewer NULs than this
inline constexpr double RAPPORTO_BINARIO = 0.1;          // above this share of U+FFFD and U+0000: binary
// Bytes inflated from one DOCX/XLSX package at most (a smaller package gets a
// smaller limit, see ooxml_interno.h).
inline constexpr uint64_t LIMITE_DECOMPRESSO = 512ull << 20;
inline constexpr size_t LIMITE_TESTO = 64u << 20;        // code points of text extracted from one document

// The readers. They may fail with any error, which `estrai_testo` wraps;
// `estrai_pdf` raises FormatoNonValido itself for a password.
Testo decodifica(std::string_view dati);
Testo estrai_pdf(std::string_view dati);
Testo estrai_docx(std::string_view dati);
Testo estrai_xlsx(std::string_view dati);

// The kind of an error in plain words, as messages show it in "({tipo})"
// ("archivio ZIP danneggiato"); never a class name.
std::string tipo_errore(const std::exception& e);

// The message for a document whose text passes LIMITE_TESTO.
std::string testo_troppo_lungo();

}  // namespace documenti

// ---------------------------------------------------------------------------
// Documents written back in their own format: a DOCX or workbook with every
// mapped value replaced by its placeholder (metadata cleared), or any
// supported file with the placeholders turned back into the values.

namespace documenti {

// A mapped value still readable after writing: its placeholder and how often.
struct ResiduoDocumento {
    Testo ph;
    size_t conteggio = 0;
};

struct DocumentoScritto {
    std::string dati;                       // the new file
    std::vector<ResiduoDocumento> residui;  // masking: values found again on reading it back
    std::vector<Testo> sconosciuti;         // restoring: placeholders the mapping does not know
    size_t immagini = 0;                    // masking: pictures kept as they were (not read for values)
};

// Whether the writer rebuilds files of this (UTF-8) name as packages: .docx, .xlsx, .xlsm.
bool pacchetto_riscrivibile(std::string_view nome_file);

// The masked package. Refuses with FormatoNonValido (the user's message) a
// package that cannot be read, or one holding parts that cannot be rewritten
// safely (embedded objects, macros).
DocumentoScritto maschera_documento(std::string_view dati, std::string_view nome_file, const Mappatura& mapping);

// The text of every part of a DOCX or workbook that a reader of its masked
// copy could see, beyond what the extraction gives: properties, custom XML,
// charts, SmartArt, the glossary, document variables, every attribute, the
// readable runs of pictures, embedded packages. For detection, so that a
// value only those parts hold is in the mapping. Empty for any other name;
// the package's problems are FormatoNonValido, worded as the extraction's.
Testo testo_delle_parti(std::string_view dati, std::string_view nome_file);

// The same kind of file with the values back: a DOCX or workbook rebuilt,
// any other name read as text (UTF-8 or Windows-1252) and written as UTF-8.
// The whole document may hold `limite` restored characters (all its texts
// together): past them, RisultatoTroppoGrande before the package is built.
DocumentoScritto ripristina_documento(std::string_view dati, std::string_view nome_file, const Mappatura& mapping,
                                      size_t limite = LIMITE_RIPRISTINO);

// "contratto.docx" -> "contratto.masked.docx"; "risposta.docx" -> "risposta.ripristinato.docx".
std::string nome_con_suffisso(const std::string& nome_file, std::string_view suffisso);

}  // namespace documenti

// A quick look at a file just chosen: the message of what makes it unusable
// (empty, a format not read, a damaged or protected document, a program), or
// nullopt when it looks fit to mask. No OCR and no masking: a PDF is opened,
// a package's parts are read, a text is decoded.
std::optional<std::string> controlla_file(std::string_view dati, std::string_view nome_file);

// The file's text, by its (UTF-8) name; every problem of the document is a FormatoNonValido.
Testo estrai_testo(std::string_view dati, std::string_view nome_file);

// The result of masking an uploaded file: exactly one of the two is set.
struct EsitoFile {
    std::optional<Risultato> risultato;
    std::string filename;  // the name used for extraction (set on success)
    std::optional<std::string> messaggio;
};

// A DOCX or workbook's result made the document's own: the masked text is the
// text of the document `maschera_documento` writes with the mapping, the
// entries that document does not use are dropped, counts and leaks are those
// of that text. So the text shown and the document downloaded never disagree.
void allinea_al_documento(Risultato& r, std::string_view dati, const std::string& nome_file);

// `mappa` (the masking of a file's extracted text) with the values that the
// rest of its package holds: detection with the same settings over
// documenti::testo_delle_parti, numbered after `mappa` and `base` (the
// mapping a masking in a pratica continued), so that a new placeholder is
// none of theirs. A value already mapped keeps its placeholder. Throws
// FormatoNonValido.
Mappatura con_le_altre_parti(const Engine& engine, std::string_view dati, std::string_view nome_file,
                             std::string_view profilo, const std::vector<std::string>& esclusi,
                             const ListePersonali& liste, const nlohmann::json* manuali, const Mappatura& mappa,
                             const Mappatura* base = nullptr);

// Extracts and masks a file (`_oscura_bytes`). Document problems become the
// message; a failure inside the masking itself is not caught. `liste` is
// asked for the personal lists once the text is extracted.
EsitoFile oscura_bytes(const Engine& engine, std::string_view dati, const std::string& nome_file,
                       std::string_view profilo, const std::vector<std::string>& esclusi,
                       const std::function<ListePersonali()>& liste, const nlohmann::json* manuali,
                       const Mappatura* base = nullptr);

}  // namespace velisca
