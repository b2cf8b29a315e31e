// What the package writer shares with the workbook reader, so that a cell's
// shown value is decided by one piece of code in both.
#pragma once

#include <cstdint>
#include <functional>
#include <ctime>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "documenti/documenti.h"

struct archive;
struct archive_entry;

namespace velisca::documenti::ooxml {

// Owners of libarchive objects, for the reader and the writer alike: freed
// on every path. A writer is closed before it is freed, also after a fatal
// error, since only closing releases what its output stage holds.
struct LiberaArchivio {
    bool scrittura = false;
    void operator()(archive* a) const noexcept;
};
struct LiberaVoceZip {
    void operator()(archive_entry* e) const noexcept;
};
using Archivio = std::unique_ptr<archive, LiberaArchivio>;
using VoceZip = std::unique_ptr<archive_entry, LiberaVoceZip>;
Archivio nuovo_lettore();    // throws std::bad_alloc
Archivio nuovo_scrittore();  // throws std::bad_alloc

// What may be inflated from one package: LIMITE_DECOMPRESSO at most, and
// no more than RAPPORTO_DECOMPRESSO times its size (never under
// MINIMO_DECOMPRESSO), so that a small upload cannot cost much memory.
inline constexpr uint64_t RAPPORTO_DECOMPRESSO = 50;
inline constexpr uint64_t MINIMO_DECOMPRESSO = 32ull << 20;
uint64_t limite_decompresso(size_t compressi);

// The bytes inflated so far from one package, against its limit.
struct Inflati {
    uint64_t letti = 0;
    uint64_t limite;
    explicit Inflati(size_t compressi) : limite(limite_decompresso(compressi)) {}
};

// The package inflates past its limit (a FormatoNonValido for the user).
FormatoNonValido troppo_grande(const Inflati& i);

// An office file that is not a ZIP but an OLE compound file (a DOCX or
// workbook with a password, or an old .doc/.xls renamed): refused with its
// own message.
void rifiuta_ole(std::string_view dati);

// The entries of a ZIP held in memory, in their order: f(archive, entry, its
// stored name) until f returns false. Throws ErroreZip for a damaged archive,
// FormatoNonValido for an entry name that climbs out of the package or is
// absolute, and for two entries of the same name (OPC compares without case).
void scorri_zip(std::string_view dati, const std::function<bool(archive*, archive_entry*, const char*)>& f);

// The current entry's inflated bytes, handed to f in pieces until f returns
// false; every byte counts against `inflati`, and the reading stops as soon
// as the limit is passed. Throws ErroreZip, or troppo_grande().
void leggi_voce(archive* a, Inflati& inflati, const std::function<bool(const char*, size_t)>& f);

// One part of a package held in memory.
struct Voce {
    std::string nome;    // as stored
    std::string chiave;  // lower case, "/" separated, no leading "/"
    std::string dati;
    time_t quando = 0;
};

// Every file entry of a package, inflated within `inflati` (which the
// packages embedded in it share).
std::vector<Voce> leggi_pacchetto(std::string_view dati, Inflati& inflati);

// A ZIP (deflate) of the parts, in order, leaving out the keys in `rimosse`.
std::string scrivi_pacchetto(const std::vector<Voce>& voci, const std::set<std::string>& rimosse);

// The parts of a package that nothing needs (keys): those no chain of
// relationships from the package's root reaches, a workbook's sheets that its
// list of sheets leaves out, the relationships of such parts. Throws ErroreXml.
std::set<std::string> parti_orfane(const std::vector<Voce>& voci);

// The shared strings (by index) that a cell of a sheet kept uses.
std::set<size_t> stringhe_usate(const std::vector<Voce>& voci, const std::set<std::string>& rimosse);

enum class FormatoCella { NUMERO, DATA, DURATA };

// The kind of a number format: built-in id, or its code when the workbook defines one.
FormatoCella formato_cella(int numfmt, const std::map<int, std::string>& codici);

// A cell's text as the workbook reader gives it: `tipo` is the cell's t
// attribute ("n" when missing), `valore` its <v>; "d" cells and numbers only.
std::string testo_valore(const std::string& tipo, const std::string& valore, FormatoCella f, bool data1904);

// ASCII letters lower-cased; a part's name as a key (OPC compares them
// without case): "/", no leading "/", lower case.
std::string minuscole_ascii(std::string s);
std::string chiave_parte(std::string nome);

// The folder of a part, with its "/" ("word/" of "word/document.xml"); empty at the top.
std::string cartella_di(const std::string& parte);

// A relationship's target, relative to the folder `base` of its source part
// ("word/"), as a part name: "../media/a.png" from "word/" is "media/a.png".
std::string risolvi_destinazione(const std::string& base, const std::string& destinazione);

}  // namespace velisca::documenti::ooxml
