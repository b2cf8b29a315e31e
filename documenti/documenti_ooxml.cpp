// DOCX and XLSX/XLSM text: the package is read from memory with libarchive,
// each part is parsed as it is inflated with Expat (SAX), so no part is ever
// held as a tree. Inflated bytes are counted against LIMITE_DECOMPRESSO, and
// a part that declares a DOCTYPE is refused outright: OOXML has no use for
// one, and without it no entity can be declared, let alone expanded.
#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "documenti/documenti.h"
#include "documenti/ooxml_interno.h"

namespace velisca::documenti {

namespace {

using ooxml::chiave_parte;
using ooxml::minuscole_ascii;

// ---------------------------------------------------------------------------
// The package

class Pacchetto {
public:
    // The index of parts is built from the entries' names and sizes, before the content of a part
    // is asked for. The limit held by inflati_ is derived from the size of the package itself.
    // rifiuta_ole comes first, so its refusal takes precedence over a ZIP error.
    explicit Pacchetto(std::string_view dati) : dati_(dati), inflati_(dati.size()) {
        ooxml::rifiuta_ole(dati);
        ooxml::scorri_zip(dati_, [&](archive*, archive_entry* e, const char* nome) {
            // emplace leaves an existing key alone, so of two entries whose names fold to the same
            // key the first one counts. That is also the entry leggi stops at, which keeps the
            // size checked there and the bytes read in agreement.
            parti_.emplace(chiave_parte(nome), archive_entry_size_is_set(e) ? archive_entry_size(e) : -1);
            return true;
        });
    }

    // Names are compared as keys, so "/Word\Document.xml" finds "word/document.xml". Targets taken
    // from relationships can be passed in as they are written.
    bool esiste(const std::string& nome) const { return parti_.count(chiave_parte(nome)) != 0; }

    // Hands the inflated bytes of a part to `f` in pieces; `f` returns false to stop.
    void leggi(const std::string& nome, const std::function<bool(const char*, size_t)>& f) {
        const std::string voluta = chiave_parte(nome);
        const auto it = parti_.find(voluta);
        if (it == parti_.end()) throw ErroreOoxml("parte mancante: " + nome);
        // A part whose declared size alone passes the limit is refused before it is inflated. The
        // -1 of an unknown size passes this test and is left to the running count given to
        // leggi_voce.
        if (it->second > int64_t(inflati_.limite)) throw ooxml::troppo_grande(inflati_);
        bool trovata = false;
        // The archive is opened afresh from memory each time: the ZIP's
        // central directory makes that cheap.
        ooxml::scorri_zip(dati_, [&](archive* a, archive_entry*, const char* nome) {
            if (chiave_parte(nome) != voluta) return true;
            trovata = true;
            ooxml::leggi_voce(a, inflati_, f);
            return false;
        });
        if (!trovata) throw ErroreOoxml("parte mancante: " + nome);
    }

    std::string leggi_tutta(const std::string& nome) {
        std::string out;
        leggi(nome, [&](const char* p, size_t n) {
            out.append(p, n);
            return true;
        });
        return out;
    }

private:
    // A view, not a copy: the caller's bytes must outlive the package, because each leggi scans
    // them again.
    std::string_view dati_;
    std::map<std::string, int64_t> parti_;  // part -> declared inflated size (-1 when unknown)
    ooxml::Inflati inflati_;  // every part read counts against the one limit
};

// ---------------------------------------------------------------------------
// SAX parsing

using Attributi = const XML_Char**;

// The parser is created with '|' as namespace separator, so a name arrives as "uri|t" and leaves
// here as "t"; a name without a namespace has no bar and is unchanged. Handlers therefore match on
// local names only, whatever prefix or namespace the part uses.
std::string_view locale(const XML_Char* nome) {
    const std::string_view s(nome);
    const size_t bar = s.rfind('|');
    return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// Expat's array alternates names and values and ends with a null. The returned pointer belongs to
// Expat and is good only during the callback, so a handler must copy what it keeps.
const char* attributo(Attributi a, std::string_view nome) {
    for (size_t i = 0; a[i]; i += 2)
        if (locale(a[i]) == nome) return a[i + 1];
    return nullptr;
}

// What analizza drives, in document order and with names already cut to their local part.
// Implementations may throw, since the callbacks carry the exception past Expat. One run of text
// can arrive in several pieces, so caratteri has to append and must not take a piece for the
// whole.
class Gestore {
public:
    virtual ~Gestore() = default;
    virtual void inizio(std::string_view nome, Attributi attributi) = 0;
    virtual void fine(std::string_view nome) = 0;
    virtual void caratteri(std::string_view) {}
};

// The state shared by the C callbacks and analizza. A callback can only record why it stopped;
// analizza turns that into an exception once Expat has returned.
struct Analisi {
    XML_Parser parser;
    Gestore& gestore;
    std::exception_ptr errore;
    bool doctype = false;
};

void XMLCALL su_inizio(void* d, const XML_Char* nome, const XML_Char** attributi) {
    auto* a = static_cast<Analisi*>(d);
    // An exception must not unwind through Expat's C frames. It is stored, the parse is stopped
    // for good (XML_FALSE means not resumable), and analizza throws it again on its own side. The
    // other two content callbacks do the same.
    try {
        a->gestore.inizio(locale(nome), attributi);
    } catch (...) {
        a->errore = std::current_exception();
        XML_StopParser(a->parser, XML_FALSE);
    }
}

void XMLCALL su_fine(void* d, const XML_Char* nome) {
    auto* a = static_cast<Analisi*>(d);
    try {
        a->gestore.fine(locale(nome));
    } catch (...) {
        a->errore = std::current_exception();
        XML_StopParser(a->parser, XML_FALSE);
    }
}

void XMLCALL su_caratteri(void* d, const XML_Char* s, int n) {
    auto* a = static_cast<Analisi*>(d);
    try {
        a->gestore.caratteri(std::string_view(s, size_t(n)));
    } catch (...) {
        a->errore = std::current_exception();
        XML_StopParser(a->parser, XML_FALSE);
    }
}

void XMLCALL su_doctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* a = static_cast<Analisi*>(d);
    // Stopping at the start of the declaration means the parse ends before the declarations inside
    // it are acted upon.
    a->doctype = true;
    XML_StopParser(a->parser, XML_FALSE);
}

void XMLCALL su_entita(void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    // A second guard behind su_doctype: an entity declaration leads to the same refusal by setting
    // the same flag.
    auto* a = static_cast<Analisi*>(d);
    a->doctype = true;
    XML_StopParser(a->parser, XML_FALSE);
}

// Runs one part through a handler while it is being inflated. Either side can end the work: a
// failed parse makes the reading callback return false, and an exception from leggi leaves through
// the smart pointer, which frees the parser.
void analizza(Pacchetto& pacchetto, const std::string& parte, Gestore& gestore) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> p(XML_ParserCreateNS(nullptr, '|'),
                                                                                 XML_ParserFree);
    if (!p) throw std::bad_alloc();
    // Expat keeps the address of this local, so it has to live until the last XML_Parse call
    // below.
    Analisi a{p.get(), gestore, nullptr};
    XML_SetUserData(p.get(), &a);
    XML_SetElementHandler(p.get(), su_inizio, su_fine);
    XML_SetCharacterDataHandler(p.get(), su_caratteri);
    XML_SetStartDoctypeDeclHandler(p.get(), su_doctype);
    XML_SetEntityDeclHandler(p.get(), su_entita);
    XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    bool ok = true;
    pacchetto.leggi(parte, [&](const char* dati, size_t n) {
        ok = XML_Parse(p.get(), dati, int(n), XML_FALSE) == XML_STATUS_OK;
        return ok;
    });
    // The empty final call tells Expat that the input is complete; without it a part cut off in
    // the middle would pass as well-formed. It is skipped after a failure, which would otherwise
    // lose its error code.
    if (ok) ok = XML_Parse(p.get(), nullptr, 0, XML_TRUE) == XML_STATUS_OK;
    // The order of these checks matters. A stopped parser also makes XML_Parse fail, so the
    // handler's own exception and the DOCTYPE are looked at before the generic XML error, which
    // would hide the real cause.
    if (a.errore) std::rethrow_exception(a.errore);
    if (a.doctype) throw ErroreXml("dichiarazione DOCTYPE non ammessa in " + parte);
    if (!ok)
        throw ErroreXml("XML non valido in " + parte + ": " + XML_ErrorString(XML_GetErrorCode(p.get())) + " (riga " +
                        std::to_string(XML_GetCurrentLineNumber(p.get())) + ")");
}

// ---------------------------------------------------------------------------
// Relationships

struct Relazione {
    std::string tipo;
    std::string destinazione;  // part name, resolved
};

// A relationship's target, relative to the folder of its source part, as a part name.
std::string risolvi(const std::string& base, const std::string& destinazione) {
    // A leading slash means the package root, anything else starts from the source part's folder.
    // With base "word/", "media/a.png" gives "word/media/a.png" and "../customXml/item1.xml" gives
    // "customXml/item1.xml".
    const std::string completo = !destinazione.empty() && destinazione.front() == '/' ? destinazione : base + destinazione;
    std::vector<std::string> pezzi;
    size_t i = 0;
    while (i <= completo.size()) {
        size_t j = completo.find('/', i);
        if (j == std::string::npos) j = completo.size();
        const std::string pezzo = completo.substr(i, j - i);
        // A ".." with nothing left to remove is dropped, so a target cannot climb above the
        // package root. Empty pieces and "." vanish too, which also removes the leading slash.
        if (pezzo == "..") {
            if (!pezzi.empty()) pezzi.pop_back();
        } else if (!pezzo.empty() && pezzo != ".") {
            pezzi.push_back(pezzo);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : pezzi) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Fills a map owned by the caller, keyed by relationship id. The map must outlive the handler.
class GestoreRelazioni : public Gestore {
public:
    GestoreRelazioni(std::string base, std::map<std::string, Relazione>& out) : base_(std::move(base)), out_(out) {}
    void inizio(std::string_view nome, Attributi a) override {
        if (nome != "Relationship") return;
        const char* id = attributo(a, "Id");
        const char* tipo = attributo(a, "Type");
        const char* dest = attributo(a, "Target");
        const char* modo = attributo(a, "TargetMode");
        // External targets are addresses outside the package and name no part. An entry without Id
        // or Target cannot be looked up or followed, so it is skipped as well.
        if (!id || !dest || (modo && std::string_view(modo) == "External")) return;
        // A missing Type is kept as an empty string, which matches none of the endings searched
        // for. If an Id is repeated, the last entry wins.
        out_[id] = {tipo ? tipo : "", risolvi(base_, dest)};
    }
    void fine(std::string_view) override {}

private:
    std::string base_;
    std::map<std::string, Relazione>& out_;
};

// Relationships of `parte` (from its "_rels/<name>.rels"); empty when it has none.
std::map<std::string, Relazione> relazioni(Pacchetto& pacchetto, const std::string& parte) {
    // "word/document.xml" leads to "word/_rels/document.xml.rels". The empty name leads to
    // "_rels/.rels", the relationships of the package itself, which is how parte_principale
    // starts.
    const std::string cartella = ooxml::cartella_di(parte);
    const std::string file = cartella + "_rels/" + parte.substr(cartella.size()) + ".rels";
    std::map<std::string, Relazione> out;
    if (!pacchetto.esiste(file)) return out;
    GestoreRelazioni g(cartella, out);
    analizza(pacchetto, file, g);
    return out;
}

// Relationship types are long URIs whose first part differs between the OOXML variants, so only
// the ending is compared.
bool tipo_finisce(const std::string& tipo, std::string_view fine) {
    return tipo.size() >= fine.size() && tipo.compare(tipo.size() - fine.size(), fine.size(), fine) == 0;
}

// The package's main part (the document or the workbook), or `predefinita`.
std::string parte_principale(Pacchetto& pacchetto, const std::string& predefinita) {
    // The declared main part is preferred to the usual path, since a package may name it
    // differently. A relationship that points to an absent part is passed over, and the default
    // path gets its chance.
    for (const auto& [id, r] : relazioni(pacchetto, ""))
        if (tipo_finisce(r.tipo, "/officeDocument") && pacchetto.esiste(r.destinazione)) return r.destinazione;
    if (pacchetto.esiste(predefinita)) return predefinita;
    throw ErroreOoxml("parte principale del documento mancante");
}

// The handlers here pass counts of UTF-8 bytes, which are never fewer than the code points. Text
// beyond LIMITE_TESTO characters therefore cannot get through, and text with many non-ASCII
// characters reaches the limit sooner. A count equal to the limit is accepted.
void controlla_lunghezza(size_t n) {
    if (n > LIMITE_TESTO) throw TestoTroppoLungo("testo estratto troppo lungo");
}

// Rows stay in UTF-8 until the end and are converted once. The length is tested after each row, so
// the joined string stops growing soon after the limit, before the conversion multiplies its size
// in memory.
Testo da_righe(const std::vector<std::string>& righe) {
    std::string out;
    for (size_t i = 0; i < righe.size(); ++i) {
        if (i) out.push_back('\n');
        out += righe[i];
        controlla_lunghezza(out.size());
    }
    return da_utf8(out);
}

// ---------------------------------------------------------------------------
// DOCX

class GestoreDocx : public Gestore {
public:
    // Paragraphs directly in the body. They are kept apart from the tables, so where a table stood
    // among them is not recorded.
    std::vector<std::string> paragrafi;
    // tables -> rows -> cells -> the cell's paragraphs
    std::vector<std::vector<std::vector<std::vector<std::string>>>> tabelle;

    bool radice = false;  // the part's root is a document

    // A state machine over the open elements. The name is pushed only at the end, so during the
    // tests pila_ holds the ancestors and pila_.size() is the level the new element will have.
    void inizio(std::string_view nome, Attributi) override {
        if (pila_.empty()) radice = nome == "document";
        // Inside an excluded element only the depth is tracked. The name is still pushed, because
        // fine pops once for each end tag.
        if (escluso_ > 0) {
            ++escluso_;
            pila_.emplace_back(nome);
            return;
        }
        const size_t qui = pila_.size();
        if (nome == "body" && corpo_ < 0) {
            corpo_ = int(qui);
        } else if (ESCLUSI(nome)) {
            escluso_ = 1;
        } else if (nome == "p" && paragrafo_ < 0) {
            // A paragraph counts only as a direct child of the body or of the open cell. One in a
            // table nested inside a cell is neither: paragrafo_ stays -1 and its text is not
            // collected.
            if (tabella_ < 0 && corpo_ >= 0 && diretto(corpo_)) {
                paragrafo_ = int(qui), in_cella_ = false;
            } else if (cella_ >= 0 && diretto(cella_)) {
                paragrafo_ = int(qui), in_cella_ = true;
            }
            corrente_.clear();
        } else if (nome == "tbl" && tabella_ < 0 && paragrafo_ < 0 && corpo_ >= 0 && diretto(corpo_)) {
            // The table, row and cell levels open only in this order, each directly under the one
            // before. That is why the back() chains below find an element to add to.
            tabella_ = int(qui);
            tabelle.emplace_back();
        } else if (nome == "tr" && tabella_ >= 0 && riga_ < 0 && diretto(tabella_)) {
            riga_ = int(qui);
            tabelle.back().emplace_back();
        } else if (nome == "tc" && riga_ >= 0 && cella_ < 0 && diretto(riga_)) {
            cella_ = int(qui);
            // The cell is added as soon as it opens, so an empty one still takes its place and the
            // later cells of the row keep their column.
            tabelle.back().back().emplace_back();
        } else if (paragrafo_ >= 0 && !pila_.empty() && pila_.back() == "r") {
            // Only direct children of a run are text. The parent test also keeps out the "tab"
            // elements of paragraph properties, which define tab stops. A run inside a hyperlink
            // or an insertion is accepted, since only the immediate parent is looked at.
            if (nome == "t") in_t_ = true;
            else if (nome == "tab" || nome == "ptab") aggiungi("\t");
            else if (nome == "br" || nome == "cr") aggiungi("\n");
            else if (nome == "noBreakHyphen") aggiungi("-");
        }
        pila_.emplace_back(nome);
    }

    void fine(std::string_view nome) override {
        // Popping first makes pila_.size() equal to the level noted when this element opened, so
        // the comparisons below recognise the very element that set the state and not a nested one
        // of the same name.
        pila_.pop_back();
        if (escluso_ > 0) {
            // Reaches 0 at the end tag of the excluded element itself: a drawing with one child
            // goes 1, 2, 1, 0.
            --escluso_;
            return;
        }
        const int qui = int(pila_.size());
        if (nome == "t") {
            in_t_ = false;
        } else if (nome == "p" && qui == paragrafo_) {
            // The destination was decided when the paragraph opened. In the cell case the table,
            // row and cell are still open here, so the last of each is the right one.
            if (in_cella_) tabelle.back().back().back().push_back(std::move(corrente_));
            else paragrafi.push_back(std::move(corrente_));
            // A moved-from string has an unspecified value, hence the explicit clear.
            corrente_.clear();
            paragrafo_ = -1;
        } else if (nome == "tc" && qui == cella_) {
            cella_ = -1;
        } else if (nome == "tr" && qui == riga_) {
            riga_ = -1;
        } else if (nome == "tbl" && qui == tabella_) {
            tabella_ = -1;
        } else if (nome == "body" && qui == corpo_) {
            corpo_ = -1;
        }
    }

    void caratteri(std::string_view s) override {
        // Text outside a "t", such as the line breaks and indentation between elements, is dropped
        // here.
        if (in_t_ && paragrafo_ >= 0 && escluso_ == 0) aggiungi(s);
    }

private:
    // Drawings, text boxes, embedded objects and deleted text are not the paragraph's text.
    static bool ESCLUSI(std::string_view n) {
        return n == "drawing" || n == "pict" || n == "AlternateContent" || n == "object" || n == "del" ||
               n == "moveFrom" || n == "txbxContent";
    }
    // Wrappers that leave what they hold at the level of their parent.
    static bool TRASPARENTE(std::string_view n) { return n == "sdt" || n == "sdtContent" || n == "customXml"; }

    // Whether an element starting now is a direct child of the one at `livello`.
    bool diretto(int livello) const {
        // Looks at the elements between `livello` and the top of the stack. With document, body,
        // sdt, sdtContent open and a "p" starting, levels 2 and 3 are transparent, so it counts as
        // a direct child of body at level 1. Callers must check first that `livello` is not -1.
        for (size_t i = size_t(livello) + 1; i < pila_.size(); ++i)
            if (!TRASPARENTE(pila_[i])) return false;
        return true;
    }

    // The one way into the current paragraph, so totale_ covers the whole document and an
    // oversized text stops the parse midway instead of after it.
    void aggiungi(std::string_view s) {
        corrente_.append(s);
        totale_ += s.size();
        controlla_lunghezza(totale_);
    }

    std::vector<std::string> pila_;
    int escluso_ = 0;
    // Each is the index in pila_ of the element that opened that level, or -1 when it is closed.
    int corpo_ = -1, paragrafo_ = -1, tabella_ = -1, riga_ = -1, cella_ = -1;
    bool in_cella_ = false, in_t_ = false;
    std::string corrente_;
    size_t totale_ = 0;
};

// Separators go between pieces even when these are empty: "a", "", "b" with " | " give "a |  | b",
// so columns stay countable.
std::string unisci(const std::vector<std::string>& pezzi, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < pezzi.size(); ++i) {
        if (i) out.append(sep);
        out += pezzi[i];
    }
    return out;
}

// ---------------------------------------------------------------------------
// Workbooks

// "_xHHHH_" escapes of OOXML strings (a character that XML cannot carry as such).
std::string senza_escape(const std::string& s) {
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // An escape takes exactly seven characters: "_x000D_" becomes a carriage return. The scan
        // resumes after it and does not look at its own output again, so "_x005F_x000D_" gives the
        // literal text "_x000D_", which is how OOXML protects an underscore.
        if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_' &&
            std::all_of(s.begin() + long(i) + 2, s.begin() + long(i) + 6, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            const char32_t c = char32_t(std::stoul(s.substr(i + 2, 4), nullptr, 16));
            // Four hex digits can name half of a surrogate pair, which is not a character by
            // itself and has no valid UTF-8 form; the replacement character stands in for it.
            out += a_utf8(Testo(1, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c));
            i += 7;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

// Sheets are collected in workbook order, which becomes their order in the extracted text. The
// depth counter serves only to recognise the root element.
class GestoreCartella : public Gestore {  // workbook.xml
public:
    struct Foglio {
        std::string nome, id;
    };
    std::vector<Foglio> fogli;
    bool data1904 = false;
    bool radice = false;  // the part's root is a workbook

    void inizio(std::string_view nome, Attributi a) override {
        if (profondita_++ == 0) radice = nome == "workbook";
        if (nome == "sheet") {
            const char* n = attributo(a, "name");
            // This is the relationship id that leads to the sheet's part. The separate "sheetId"
            // attribute has another local name and is not matched.
            const char* id = attributo(a, "id");
            if (id) fogli.push_back({n ? n : "", id});
        } else if (nome == "workbookPr") {
            const char* v = attributo(a, "date1904");
            // Both spellings of an XML boolean are accepted; without the attribute the 1900 date
            // system applies.
            data1904 = v && (std::string_view(v) == "1" || std::string_view(v) == "true");
        }
    }
    void fine(std::string_view) override { --profondita_; }

private:
    int profondita_ = 0;
};

// Cells refer to these strings by position, so the vector must hold one entry for each "si", in
// order. A string with formatting has several "t" elements, whose texts are joined.
class GestoreStringhe : public Gestore {  // sharedStrings.xml
public:
    std::vector<std::string> stringhe;

    void inizio(std::string_view nome, Attributi) override {
        if (nome == "si") in_si_ = true, corrente_.clear();
        else if (nome == "rPh") ++fonetica_;
        else if (nome == "t" && in_si_ && fonetica_ == 0) in_t_ = true;
    }
    void fine(std::string_view nome) override {
        if (nome == "si") {
            // Escapes are decoded only now because Expat may split one between two pieces of text.
            // An empty string is stored too: leaving it out would shift the index of those after
            // it.
            stringhe.push_back(senza_escape(corrente_));
            in_si_ = false;
        } else if (nome == "rPh") {
            --fonetica_;
        } else if (nome == "t") {
            in_t_ = false;
        }
    }
    void caratteri(std::string_view s) override {
        if (in_t_) corrente_.append(s);
    }

private:
    bool in_si_ = false, in_t_ = false;
    int fonetica_ = 0;
    std::string corrente_;
};

using Formato = ooxml::FormatoCella;

// Whether a number format shows a date or time: the first section, without
// quoted text, escapes, padding and bracketed parts other than elapsed time,
// holds one of d, m, y, h, s.
Formato formato_numerico(const std::string& codice) {
    // Only what is left after the removals decides: "yyyy-mm-dd" is a date and "[h]:mm" a
    // duration, while "[Red]0.00" stays a number although "Red" contains a d.
    std::string s = codice.substr(0, codice.find(';'));
    std::string pulito;
    bool durata = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            // A quote or bracket that is not closed ends the scan, and what was gathered before it
            // decides.
            const size_t j = s.find('"', i + 1);
            if (j == std::string::npos) break;
            i = j;
        } else if (c == '\\' || c == '_' || c == '*') {
            // These three characters act on the one that follows (a literal, a space of its width,
            // a fill), so both are skipped; otherwise the letter in "0\h" would pass for hours.
            ++i;
        } else if (c == '[') {
            const size_t j = s.find(']', i + 1);
            if (j == std::string::npos) break;
            const std::string dentro = minuscole_ascii(s.substr(i + 1, j - i - 1));
            // Elapsed time is one letter repeated, as in "[h]" or "[mm]". Colours and locale codes
            // such as "[$-409]" fail the test and are just dropped.
            if (!dentro.empty() && dentro.find_first_not_of(dentro[0]) == std::string::npos &&
                (dentro[0] == 'h' || dentro[0] == 'm' || dentro[0] == 's'))
                durata = true;
            i = j;
        } else {
            pulito.push_back(c);
        }
    }
    // Tested before the date letters, because "[h]:mm" also leaves an m in the remaining text.
    if (durata) return Formato::DURATA;
    return pulito.find_first_of("dmyhsDMYHS") != std::string::npos ? Formato::DATA : Formato::NUMERO;
}

Formato formato_predefinito(int id) {
    // Formats a style can use by number alone, without a "numFmt" element. Ids not listed count as
    // plain numbers.
    if ((id >= 14 && id <= 22) || id == 45 || id == 47) return Formato::DATA;
    if (id == 46) return Formato::DURATA;
    return Formato::NUMERO;
}

// The format codes precede the cell styles in the part, so formati_ is filled by the time each
// "xf" is resolved to its kind.
class GestoreStili : public Gestore {  // styles.xml
public:
    std::vector<Formato> stili;  // by cell style index

    void inizio(std::string_view nome, Attributi a) override {
        if (nome == "numFmt") {
            const char* id = attributo(a, "numFmtId");
            const char* codice = attributo(a, "formatCode");
            if (id && codice) formati_[std::atoi(id)] = formato_numerico(codice);
        } else if (nome == "cellXfs") {
            // The part has other lists with "xf" elements, such as the named styles. Only those of
            // "cellXfs" are what a cell's "s" attribute counts, so collecting the others would
            // shift the indexes.
            in_xfs_ = true;
        } else if (nome == "xf" && in_xfs_) {
            const char* id = attributo(a, "numFmtId");
            const int n = id ? std::atoi(id) : 0;
            const auto it = formati_.find(n);
            // A code declared in the file takes precedence over the built-in meaning of the same
            // id.
            stili.push_back(it != formati_.end() ? it->second : formato_predefinito(n));
        }
    }
    void fine(std::string_view nome) override {
        if (nome == "cellXfs") in_xfs_ = false;
    }

private:
    std::map<int, Formato> formati_;
    bool in_xfs_ = false;
};

std::string due(long v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// Days since 1970-01-01 to (year, month, day), proleptic Gregorian.
void da_giorni(long long z, long long& a, unsigned& m, unsigned& g) {
    // Moves the origin to 0000-03-01. With years starting in March the leap day comes last and
    // needs no special case. Day 0 becomes 719468: era 4, day 135080 of the era, year 369, day
    // 306, hence 1970-01-01.
    z += 719468;
    // An era is 400 years, always 146097 days. The correction makes the division round down for
    // negative days as well, so the day within the era is never negative.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    // mp counts months from March: 0 to 9 are March to December, 10 and 11 are January and
    // February, which belong to the next calendar year, hence the (m <= 2) added to the year.
    g = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    a = (long long)yoe + era * 400 + (m <= 2);
}

std::string ora(long long secondi) {
    return due(long(secondi / 3600)) + ":" + due(long(secondi / 60 % 60)) + ":" + due(long(secondi % 60));
}

// A serial date as text: "YYYY-MM-DD HH:MM:SS", a time of day alone as
// "HH:MM:SS", "#VALUE!" outside the years 1-9999.
std::string testo_data(double v, bool data1904) {
    // The bound lies beyond the serial of year 9999 and keeps the conversions to integers below in
    // range.
    if (!std::isfinite(v) || std::fabs(v) > 4e6) return "#VALUE!";
    // floor, not truncation, keeps the time of day non-negative: -0.25 is day -1 at 18:00:00.
    double giorno = std::floor(v);
    long long secondi = std::llround((v - giorno) * 86400.0);
    // Rounding can complete the day: 0.999999 gives 86400 seconds, which must become midnight of
    // the next day and not "24:00:00".
    if (secondi >= 86400) giorno += 1, secondi -= 86400;
    if (v >= 0 && v < 1 && giorno == 0) return ora(secondi);
    // Serial 1 is 1900-01-01 and the fictitious 1900-02-29 is serial 60.
    if (!data1904 && v > 0 && v < 60) giorno += 1;
    // In the 1900 system serial 45292 gives day 19723, 2024-01-01. The epoch is 1899-12-30 so that
    // serials from 61 on come out right despite the fictitious day; serials below 60 need the
    // extra day added above, so 1.5 is 1900-01-01 12:00:00.
    const long long epoca = data1904 ? -24107 : -25569;  // 1904-01-01 and 1899-12-30 in days from 1970
    long long a = 0;
    unsigned m = 0, g = 0;
    da_giorni(epoca + (long long)giorno, a, m, g);
    if (a < 1 || a > 9999) return "#VALUE!";
    std::string anno = std::to_string(a);
    // The range check above leaves one to four digits, so the subtraction cannot wrap around.
    anno.insert(0, 4 - anno.size(), '0');
    return anno + "-" + due(long(m)) + "-" + due(long(g)) + " " + ora(secondi);
}

std::string testo_durata(double v) {
    if (!std::isfinite(v) || std::fabs(v) > 1e12) return "#VALUE!";
    // Rounding to whole seconds before splitting avoids a "60" in the last field. The sign is
    // taken off so that the remainders are positive: 1.5 gives "36:00:00" and -0.25 gives
    // "-6:00:00". Hours are not wrapped at 24.
    const long long s = std::llround(v * 86400.0);
    const long long a = s < 0 ? -s : s;
    return (s < 0 ? "-" : "") + std::to_string(a / 3600) + ":" + due(long(a / 60 % 60)) + ":" + due(long(a % 60));
}

// The shortest text that reads back as the same double, always with a
// decimal point or an exponent: 5.0, 0.1, 1e-05, 1e+16.
std::string testo_reale(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    if (d == 0) return std::signbit(d) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision, to_chars yields the fewest digits that still read back as the same
    // value. The scientific form is asked for because it always separates digits and exponent,
    // which are then laid out again below.
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string s(buf, r.ptr);
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    const int esponente = std::stoi(s.substr(e + 1));
    const bool negativo = mantissa[0] == '-';
    if (negativo) mantissa.erase(0, 1);
    std::string cifre;
    for (char c : mantissa)
        if (c != '.') cifre.push_back(c);
    std::string out = negativo ? "-" : "";
    // Positional notation is used for exponents from -4 to 15. 1234.5 has digits "12345" and
    // exponent 3, so four digits go before the point; 1200 has "12" and is filled up to "1200.0";
    // 0.001 gets two zeros after the point.
    if (esponente >= -4 && esponente < 16) {
        if (esponente >= 0) {
            const size_t interi = size_t(esponente) + 1;
            if (cifre.size() <= interi) {
                out += cifre + std::string(interi - cifre.size(), '0') + ".0";
            } else {
                out += cifre.substr(0, interi) + "." + cifre.substr(interi);
            }
        } else {
            out += "0." + std::string(size_t(-esponente - 1), '0') + cifre;
        }
        return out;
    }
    out += cifre.substr(0, 1);
    if (cifre.size() > 1) out += "." + cifre.substr(1);
    const int a = std::abs(esponente);
    // The exponent has a sign and at least two digits.
    out += std::string("e") + (esponente < 0 ? "-" : "+") + (a < 10 ? "0" : "") + std::to_string(a);
    return out;
}

std::string spoglia(const std::string& s) {
    const size_t i = s.find_first_not_of(" \t\n\r");
    if (i == std::string::npos) return std::string();
    return s.substr(i, s.find_last_not_of(" \t\n\r") - i + 1);
}

// A whole number written with decimal digits only, in its plain form.
std::optional<std::string> testo_intero(const std::string& grezzo) {
    // Works on the characters and never converts to a number, so a long code keeps all its digits.
    // "+007" gives "7" and "-0" gives "0"; an empty text, a lone sign or "12a" give nullopt.
    const std::string s = spoglia(grezzo);
    size_t i = 0;
    bool negativo = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
    if (i == s.size() || !std::all_of(s.begin() + long(i), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const size_t primo = s.find_first_not_of('0', i);
    if (primo == std::string::npos) return std::string("0");
    return (negativo ? "-" : "") + s.substr(primo);
}

std::optional<double> reale(const std::string& grezzo) {
    const std::string s = spoglia(grezzo);
    double d = 0;
    // from_chars does not accept a leading plus, so it is stepped over. Unlike strtod it ignores
    // the locale, and the decimal separator is the point.
    const char* inizio = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(inizio, s.data() + s.size(), d);
    // The whole text must be consumed: "1,5" stops at the comma and is no number. A value outside
    // the range of a double is refused too.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return d;
}

// "YYYY-MM-DDTHH:MM:SS[.fff][Z]" of cells typed as ISO dates.
std::string testo_data_iso(const std::string& v) {
    // The fields start at zero because a date alone fills only the first three: "2024-03-05"
    // becomes "2024-03-05 00:00:00". In "2024-03-05T10:20:30.5Z" what follows the seconds is not
    // read.
    int a = 0, mese = 0, g = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(v.c_str(), "%d-%d-%dT%d:%d:%d", &a, &mese, &g, &h, &mi, &s) >= 3 ||
        std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%d", &a, &mese, &g, &h, &mi, &s) >= 3) {
        std::string anno = std::to_string(a);
        if (anno.size() < 4) anno.insert(0, 4 - anno.size(), '0');
        return anno + "-" + due(mese) + "-" + due(g) + " " + due(h) + ":" + due(mi) + ":" + due(s);
    }
    if (std::sscanf(v.c_str(), "%d:%d:%d", &h, &mi, &s) == 3) return due(h) + ":" + due(mi) + ":" + due(s);
    // A text in none of these forms is returned unchanged, so nothing of the cell is lost.
    return v;
}

constexpr uint32_t MAX_COLONNE = 16384;  // XFD

// Turns a sheet into sparse rows. The attributes of a cell are noted at its start, its text is
// gathered in between, and the value is converted at its end, when type, style and text are all
// known.
class GestoreFoglio : public Gestore {
public:
    // The strings, styles and total are held by reference and must outlive the handler. The total
    // is shared by the sheets, so the limit holds for the workbook and not for each sheet.
    GestoreFoglio(const std::vector<std::string>& stringhe, const std::vector<Formato>& stili, bool data1904,
                  size_t& totale)
        : stringhe_(stringhe), stili_(stili), data1904_(data1904), totale_(totale) {}

    // Rows with at least one value, each as (column, text) pairs, and the last used column.
    std::vector<std::vector<std::pair<uint32_t, std::string>>> righe;
    // The widest column of the sheet that holds a value. It is final only after the parse, which
    // is why rows are padded by the caller.
    uint32_t ultima_colonna = 0;

    void inizio(std::string_view nome, Attributi a) override {
        if (nome == "row") {
            riga_.clear();
            prossima_ = 1;
            in_riga_ = true;
        } else if (nome == "c" && in_riga_) {
            const char* r = attributo(a, "r");
            // The reference is optional. A cell without one follows the cell before it: after "B2"
            // comes column 3, and the first of a row is column 1.
            colonna_ = r ? colonna(r) : prossima_;
            prossima_ = colonna_ + 1;
            const char* t = attributo(a, "t");
            // In the file format a cell without a type is a number, and one without a style uses
            // style 0.
            tipo_ = t ? t : "n";
            const char* s = attributo(a, "s");
            stile_ = s ? std::atol(s) : 0;
            valore_.clear(), in_linea_.clear();
            ha_valore_ = false, in_cella_ = true;
        } else if (in_cella_ && nome == "v") {
            in_v_ = true, ha_valore_ = true;
        } else if (in_cella_ && nome == "is") {
            in_is_ = true;
        } else if (in_is_ && nome == "rPh") {
            ++fonetica_;
        } else if (in_is_ && nome == "t" && fonetica_ == 0) {
            in_t_ = true;
        }
    }

    void fine(std::string_view nome) override {
        if (nome == "v") {
            in_v_ = false;
        } else if (nome == "t") {
            in_t_ = false;
        } else if (nome == "rPh") {
            if (fonetica_ > 0) --fonetica_;
        } else if (nome == "is") {
            in_is_ = false;
        } else if (nome == "c" && in_cella_) {
            in_cella_ = false;
            std::string v = converti();
            // Empty cells are not stored, so cells that carry only formatting neither widen the
            // sheet nor keep an empty row alive.
            if (!v.empty()) {
                // The 3 stands for the " | " that goes with a value in the final text.
                totale_ += v.size() + 3;
                controlla_lunghezza(totale_);
                ultima_colonna = std::max(ultima_colonna, colonna_);
                riga_.emplace_back(colonna_, std::move(v));
            }
        } else if (nome == "row") {
            in_riga_ = false;
            if (!riga_.empty()) righe.push_back(std::move(riga_));
            riga_.clear();
        }
    }

    void caratteri(std::string_view s) override {
        // Only a value or the text of an inline string is kept. Formulas arrive here too and are
        // dropped, because no flag is raised for them.
        if (in_v_) valore_.append(s);
        else if (in_t_) in_linea_.append(s);
    }

private:
    static uint32_t colonna(std::string_view rif) {
        uint32_t c = 0;
        size_t i = 0;
        for (; i < rif.size() && std::isalpha(static_cast<unsigned char>(rif[i])); ++i) {
            // Letters are digits in base 26 from A = 1: "BC12" gives 2 * 26 + 3 = 55, and the row
            // number ends the loop. The limit is tested at each letter, so a long run of letters
            // cannot overflow.
            c = c * 26 + uint32_t(std::toupper(static_cast<unsigned char>(rif[i])) - 'A' + 1);
            if (c > MAX_COLONNE) throw ErroreOoxml("riferimento di cella non valido: " + std::string(rif.substr(0, 12)));
        }
        // A reference that starts with no letter would give column 0, and estrai_xlsx indexes with
        // the column minus one.
        if (c == 0) throw ErroreOoxml("riferimento di cella non valido: " + std::string(rif.substr(0, 12)));
        return c;
    }

    std::string converti() const {
        // colonna already limits written references. This catches a cell without one that follows
        // column XFD and would get 16385.
        if (colonna_ > MAX_COLONNE) throw ErroreOoxml("colonna oltre l'ultima possibile");
        // Handled before the test on "v", because an inline string keeps its text in "is" and has
        // no "v".
        if (tipo_ == "inlineStr") return senza_escape(in_linea_);
        // No value (an empty cell, or a formula saved without its result).
        if (!ha_valore_ || valore_.empty()) return std::string();
        if (tipo_ == "s") {
            const std::optional<std::string> i = testo_intero(valore_);
            // A text that is no whole number becomes -1 and is refused with the indexes past the
            // table: a wrong index means a damaged package, and going on would silently lose the
            // cell's text.
            const long long n = i ? std::atoll(i->c_str()) : -1;
            if (n < 0 || size_t(n) >= stringhe_.size()) throw ErroreOoxml("stringa condivisa inesistente: " + valore_);
            return stringhe_[size_t(n)];
        }
        if (tipo_ == "str" || tipo_ == "e") return valore_;
        if (tipo_ == "b") {
            const std::optional<std::string> i = testo_intero(valore_);
            if (!i) return valore_;
            // Any whole number other than zero counts as true; a value that is no whole number was
            // returned as it stands.
            return *i == "0" ? "False" : "True";
        }
        // A date or a number.
        const Formato f = stile_ >= 0 && size_t(stile_) < stili_.size() ? stili_[size_t(stile_)] : Formato::NUMERO;
        // A style index outside the table, as happens when the workbook has no styles part, leaves
        // the value a plain number.
        return ooxml::testo_valore(tipo_, valore_, f, data1904_);
    }

    const std::vector<std::string>& stringhe_;
    const std::vector<Formato>& stili_;
    bool data1904_;
    size_t& totale_;

    std::vector<std::pair<uint32_t, std::string>> riga_;
    bool in_riga_ = false, in_cella_ = false, in_v_ = false, in_is_ = false, in_t_ = false, ha_valore_ = false;
    int fonetica_ = 0;
    uint32_t colonna_ = 0, prossima_ = 1;
    std::string tipo_, valore_, in_linea_;
    long stile_ = 0;
};

}  // namespace

// The output has the body's paragraphs first and then the tables, each row on its own line. Cells
// are joined with " | ", and a cell with several paragraphs keeps line breaks inside it.
Testo estrai_docx(std::string_view dati) {
    Pacchetto pacchetto(dati);
    const std::string documento = parte_principale(pacchetto, "word/document.xml");
    GestoreDocx g;
    analizza(pacchetto, documento, g);
    // The reader was chosen from the file's name, so a workbook renamed to .docx arrives here and
    // is recognised by its root element.
    if (!g.radice) throw ErroreOoxml("il pacchetto non contiene un documento di testo");
    std::vector<std::string> righe = std::move(g.paragrafi);
    for (const auto& tabella : g.tabelle) {
        for (const auto& riga : tabella) {
            std::vector<std::string> celle;
            celle.reserve(riga.size());
            for (const auto& cella : riga) celle.push_back(unisci(cella, "\n"));
            righe.push_back(unisci(celle, " | "));
        }
    }
    return da_righe(righe);
}

Testo estrai_xlsx(std::string_view dati) {
    Pacchetto pacchetto(dati);
    const std::string cartella = parte_principale(pacchetto, "xl/workbook.xml");
    const std::map<std::string, Relazione> rel = relazioni(pacchetto, cartella);
    GestoreCartella wb;
    analizza(pacchetto, cartella, wb);
    if (!wb.radice) throw ErroreOoxml("il pacchetto non contiene una cartella di lavoro");

    GestoreStringhe stringhe;
    GestoreStili stili;
    // Both parts must be read before the sheets, whose cells refer to them by index. Either may be
    // absent: numbers then stay plain, and a cell that names a shared string is refused.
    for (const auto& [id, r] : rel) {
        if (tipo_finisce(r.tipo, "/sharedStrings") && pacchetto.esiste(r.destinazione)) analizza(pacchetto, r.destinazione, stringhe);
        if (tipo_finisce(r.tipo, "/styles") && pacchetto.esiste(r.destinazione)) analizza(pacchetto, r.destinazione, stili);
    }

    std::vector<std::string> righe;
    size_t totale = 0;
    for (const auto& foglio : wb.fogli) {
        const auto it = rel.find(foglio.id);
        // A sheet whose relationship is missing makes the whole file fail, so that its content is
        // not left out unnoticed.
        if (it == rel.end()) throw ErroreOoxml("foglio senza parte: " + foglio.nome);
        if (!tipo_finisce(it->second.tipo, "/worksheet")) continue;  // chart and dialog sheets hold no cells
        righe.push_back("\u2014 foglio: " + foglio.nome + " \u2014");
        totale += righe.back().size() + 1;
        GestoreFoglio g(stringhe.stringhe, stili.stili, wb.data1904, totale);
        analizza(pacchetto, it->second.destinazione, g);
        // Every row runs from column A to the sheet's last used column.
        for (const auto& riga : g.righe) {
            // Sparse pairs become a full row: (1, "a") and (3, "b") with last column 3 give "a |
            // | b". No column exceeds ultima_colonna, which is the maximum over the stored cells;
            // if a column is repeated, the later cell wins.
            std::vector<std::string> celle(g.ultima_colonna);
            for (const auto& [c, v] : riga) celle[c - 1] = v;
            // Padding is counted as well. One value in the last column makes each row of the sheet
            // 16384 cells wide, so a small file could otherwise grow into a very long text. The
            // check comes before the row is joined.
            totale += 3 * size_t(g.ultima_colonna);
            controlla_lunghezza(totale);
            righe.push_back(unisci(celle, " | "));
        }
    }
    return da_righe(righe);
}

}  // namespace velisca::documenti

namespace velisca::documenti::ooxml {

std::string minuscole_ascii(std::string s) {
    // Only ASCII letters change, independently of the locale; bytes of UTF-8 sequences pass
    // untouched.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string chiave_parte(std::string nome) {
    // Some archives use backslashes as separators, and relationship targets may start with a
    // slash. Both are evened out, so one part has one key.
    std::replace(nome.begin(), nome.end(), '\\', '/');
    while (!nome.empty() && nome.front() == '/') nome.erase(nome.begin());
    return minuscole_ascii(std::move(nome));
}

std::string cartella_di(const std::string& parte) {
    // The trailing slash is kept so that a file name can be appended directly: "word/document.xml"
    // gives "word/", and a part in the root gives an empty string.
    const size_t bar = parte.rfind('/');
    return bar == std::string::npos ? std::string() : parte.substr(0, bar + 1);
}

std::string risolvi_destinazione(const std::string& base, const std::string& destinazione) {
    return risolvi(base, destinazione);
}

FormatoCella formato_cella(int numfmt, const std::map<int, std::string>& codici) {
    // The same precedence as in GestoreStili: a declared code first, then the built-in ids.
    const auto it = codici.find(numfmt);
    return it != codici.end() ? formato_numerico(it->second) : formato_predefinito(numfmt);
}

std::string testo_valore(const std::string& tipo, const std::string& valore, FormatoCella f, bool data1904) {
    // A cell typed as an ISO date is recognised by its type, whatever its style says.
    if (tipo == "d") return testo_data_iso(spoglia(valore));
    if (f != FormatoCella::NUMERO) {
        const std::optional<double> d = reale(valore);
        // A date style on something that is no number leaves the text as it is.
        if (!d) return valore;
        return f == FormatoCella::DATA ? testo_data(*d, data1904) : testo_durata(*d);
    }
    // Without a point or exponent the digits are handled as text, because a double would alter
    // whole numbers beyond about 16 digits: "12345678901234567890" comes out intact. "1E3" goes
    // through the double and gives "1000.0".
    if (valore.find_first_of(".eE") == std::string::npos) {
        if (std::optional<std::string> i = testo_intero(valore)) return *i;
        return valore;
    }
    const std::optional<double> d = reale(valore);
    return d ? testo_reale(*d) : valore;
}

}  // namespace velisca::documenti::ooxml
