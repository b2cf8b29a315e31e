// What changes in the parts of a package being written: the kind of each
// part, what the writer knows of the package while it writes (renamed sheets
// and names, authors, cell formats, the parts dropped), and the rules for
// attributes, loose text, sheet headers, formulas, links and cells.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documenti/ooxml_alberi.h"
#include "documenti/ooxml_interno.h"
#include "documenti/ooxml_regole.h"

namespace velisca::documenti::ooxml {

enum class Tipo {
    PAROLE,          // document, headers, footers, notes, comments: paragraphs
    PERSONE_W,       // people.xml of comment authors
    STRINGHE,        // shared strings
    FOGLIO,          // a worksheet
    CARTELLA,        // workbook.xml
    COMMENTI_X,      // workbook notes
    COMMENTI_FILO,   // threaded comments
    PERSONE_X,       // their persons
    COLLEGAMENTO,    // an external link and its cache
    PIVOT,           // a pivot cache definition
    PIVOT_TABELLA,   // a pivot table
    CORE,            // docProps/core.xml
    APP,             // docProps/app.xml
    CUSTOM,          // docProps/custom.xml
    RELAZIONI,       // *.rels
    TIPI,            // [Content_Types].xml
    GENERICO,        // any other XML: drawings, charts, diagrams, custom XML
};

struct Contesto {
    const Regole& regole;
    const Mappatura& mappa;
    bool maschera;
    std::map<std::string, std::string> autori;                   // author -> its replacement
    std::vector<std::pair<std::string, std::string>> fogli;      // sheet renames
    std::vector<std::pair<std::string, std::string>> nomi;       // defined-name renames
    std::vector<ooxml::FormatoCella> formati;                    // cell style -> its number format's kind
    ooxml::FormatoCella formato_fuori = ooxml::FormatoCella::NUMERO;  // a style the workbook does not list
    bool data1904 = false;
    std::set<std::string> rimosse;                               // part keys dropped from the package
    std::optional<std::set<size_t>> stringhe_usate;               // masking a workbook: the strings cells use
};

// The mapped values (or placeholders) in `s` replaced; true when it changed.
bool sostituisci(const Contesto& c, std::string& s);

// A link as a reader takes it: percent escapes decoded and, in its query,
// "+" read as the blank that forms encode with it.
std::string decodifica_url(const std::string& s);

// An external link target: mailto: and tel: addresses and any other link
// with a mapped value in it (read as decodifica_url reads it).
bool collegamento(const Contesto& c, std::string& target);

// The attributes of an element `el` of a part of kind `tipo`, rewritten in place.
bool attributi(Contesto& c, Tipo tipo, std::string_view el, Attributi& a);

// A worksheet's header and footer elements, and the pieces of one: its codes
// (&L, &"Arial,Bold", &12, &&...) and the texts between them, flagged true for text.
extern const std::set<std::string_view> INTESTAZIONI_FOGLIO;
std::vector<std::pair<std::string, bool>> pezzi_intestazione(const std::string& s);

// Text outside the paragraphs, cells and strings, in the element `el`.
bool testo_libero(Contesto& c, Tipo tipo, std::string_view el, std::string& s);

// A cell: its text, its formula's constants and, masking, a number or date
// shown as a mapped value turned into the placeholder as an inline text.
bool elabora_cella(Nodo& c, Contesto& ctx);

// Sheet names, defined names and number formats of a workbook, read before its sheets.
void prepara_cartella(Contesto& c, const std::vector<Voce>& voci);

// VML (the shapes of workbook notes) is often not well-formed XML: its text
// is replaced where it stands, XML-escaped as the part holds it.
bool riscrivi_vml(const Contesto& c, std::string& dati);

}  // namespace velisca::documenti::ooxml
