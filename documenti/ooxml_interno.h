// What the package writer shares with the workbook reader, so that a cell's
// shown value is decided by one piece of code in both.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "documenti/documenti.h"

struct archive;
struct archive_entry;

namespace velisca::documenti::ooxml {

// The entries of a ZIP held in memory, in their order: f(archive, entry, its
// stored name) until f returns false. Throws ErroreZip for a damaged archive.
void scorri_zip(std::string_view dati, const std::function<bool(archive*, archive_entry*, const char*)>& f);

// The current entry's inflated bytes, handed to f in pieces until f returns
// false; `letti` counts every byte read from the package against
// LIMITE_DECOMPRESSO. Throws ErroreZip.
void leggi_voce(archive* a, uint64_t& letti, const std::function<bool(const char*, size_t)>& f);

// The package inflates past LIMITE_DECOMPRESSO.
ErroreZip troppo_grande();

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
