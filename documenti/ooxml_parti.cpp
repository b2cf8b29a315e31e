// What a masked package keeps: the parts that a chain of relationships from
// the package's root reaches (in a workbook, only the sheets its list
// names), and the shared strings that some cell uses. Whatever else a
// package carries is seen by no reader of the document, so it was never
// searched for values, and goes.
#include <expat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "documenti/documenti.h"
#include "documenti/ooxml_interno.h"

namespace velisca::documenti::ooxml {

namespace {

// The prefix is dropped, not resolved to its namespace: "r:id" gives "id", and a name without a
// colon comes back whole. The result is a view into the caller's string.
std::string_view locale_di(std::string_view qname) {
    const size_t c = qname.find(':');
    return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

// Expat passes names and values alternately and ends the array with a null, hence the step of two.
// The first attribute whose local name matches wins, whatever its prefix, so asking for "id" also
// finds "r:id" but not "sheetId". The pointer belongs to Expat and holds only during the handler
// call.
const char* attributo(const XML_Char** a, std::string_view nome) {
    for (size_t i = 0; a[i]; i += 2)
        if (locale_di(a[i]) == nome) return a[i + 1];
    return nullptr;
}

// Start tags and character data of one part; a DOCTYPE is refused as the readers refuse it.
struct Scorritore {
    // A handler left empty is skipped, so a caller sets just the ones it needs. Names arrive
    // without their prefix.
    std::function<void(std::string_view, const XML_Char**)> inizio;
    std::function<void(std::string_view)> fine;
    std::function<void(std::string_view)> caratteri;
    bool doctype = false;
    XML_Parser parser = nullptr;
};

// Drives the handlers of `s` over the whole part in one call. The callbacks are plain C functions
// without captures, so they reach `s` through Expat's user data. The parser is freed on return,
// after which `s.parser` must not be used.
void scorri_xml(const Voce& v, Scorritore& s) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> p(XML_ParserCreate(nullptr), XML_ParserFree);
    if (!p) throw std::bad_alloc();
    s.parser = p.get();
    XML_SetUserData(p.get(), &s);
    XML_SetElementHandler(
        p.get(),
        [](void* d, const XML_Char* n, const XML_Char** a) {
            auto* s = static_cast<Scorritore*>(d);
            if (s->inizio) s->inizio(locale_di(n), a);
        },
        [](void* d, const XML_Char* n) {
            auto* s = static_cast<Scorritore*>(d);
            if (s->fine) s->fine(locale_di(n));
        });
    XML_SetCharacterDataHandler(p.get(), [](void* d, const XML_Char* t, int n) {
        auto* s = static_cast<Scorritore*>(d);
        if (s->caratteri) s->caratteri(std::string_view(t, size_t(n)));
    });
    XML_SetStartDoctypeDeclHandler(p.get(), [](void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* s = static_cast<Scorritore*>(d);
        s->doctype = true;
        // Not resumable: XML_Parse then returns an error, and the flag set just before tells this
        // stop from malformed XML.
        XML_StopParser(s->parser, XML_FALSE);
    });
    XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    const bool ok = XML_Parse(p.get(), v.dati.data(), int(std::min<size_t>(v.dati.size(), INT32_MAX)), XML_TRUE) ==
                    XML_STATUS_OK;
    // Tested before `ok`, since stopping the parser also makes the parse fail and would otherwise
    // be reported as invalid XML.
    if (s.doctype) throw ErroreXml("dichiarazione DOCTYPE non ammessa in " + v.nome);
    if (!ok) throw ErroreXml("XML non valido in " + v.nome + ": " + XML_ErrorString(XML_GetErrorCode(p.get())));
}

int esadecimale(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

// A target as the ZIP names the part: "%20" is a blank there.
std::string senza_percento(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a "%" followed by two hex digits is decoded, so "100%" or "%zz" stays as written.
        // For "%2F" the digits give 2 * 16 + 15 = 47, a "/"; the two digits are then skipped.
        if (s[i] == '%' && i + 2 < s.size() && esadecimale(s[i + 1]) >= 0 && esadecimale(s[i + 2]) >= 0) {
            out.push_back(char(esadecimale(s[i + 1]) * 16 + esadecimale(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct Legame {
    std::string id, tipo, destinazione;  // destinazione: a part key
};

// Matches the last segment of the relationship type only, because the transitional and strict
// forms of the format put different URIs before it.
bool tipo_foglio(const std::string& tipo) {
    for (const char* t : {"/worksheet", "/chartsheet", "/dialogsheet", "/xlMacrosheet", "/xlIntlMacrosheet"})
        if (tipo.ends_with(t)) return true;
    return false;
}

// The source part of a relationships part: "word/_rels/document.xml.rels" ->
// "word/document.xml", "_rels/.rels" -> "" (the package).
std::optional<std::string> sorgente_di(const std::string& rels) {
    if (!rels.ends_with(".rels")) return std::nullopt;
    const std::string cartella = cartella_di(rels);
    if (!cartella.ends_with("_rels/")) return std::nullopt;
    // The 5 is the length of ".rels" and the 6 below that of "_rels/". For "_rels/.rels" both
    // pieces are empty, and the empty key stands for the package itself.
    const std::string nome = rels.substr(cartella.size(), rels.size() - cartella.size() - 5);
    return cartella.substr(0, cartella.size() - 6) + nome;
}

}  // namespace

// Marks what can be reached and returns the rest: first it reads every relationships part into a
// graph keyed by source part, then it walks the graph from the empty key, then it collects the
// parts left unmarked. Since the graph is built before anything is known to be reachable, a
// malformed relationships part stops the call even when its source is an orphan.
std::set<std::string> parti_orfane(const std::vector<Voce>& voci) {
    std::map<std::string, const Voce*> per_chiave;
    // Pointers into `voci`, which stays unchanged for the whole call.
    for (const Voce& v : voci) per_chiave[v.chiave] = &v;
    // Every part's relationships, internal targets only.
    std::map<std::string, std::vector<Legame>> legami;
    for (const Voce& v : voci) {
        const std::optional<std::string> sorgente = sorgente_di(v.chiave);
        if (!sorgente) continue;
        const std::string base = cartella_di(*sorgente);
        std::vector<Legame>& l = legami[*sorgente];
        Scorritore s;
        s.inizio = [&](std::string_view el, const XML_Char** a) {
            if (el != "Relationship") return;
            const char* id = attributo(a, "Id");
            const char* tipo = attributo(a, "Type");
            const char* dest = attributo(a, "Target");
            const char* modo = attributo(a, "TargetMode");
            // An external target is no part of the package, so it has no key to follow.
            if (!dest || (modo && std::string_view(modo) == "External")) return;
            // The target must end up in the same form as Voce::chiave, or the walk would miss the
            // part: percent signs decoded, path resolved against the source's folder, then lower
            // case. With base "xl/", "worksheets/Sheet1.xml" becomes "xl/worksheets/sheet1.xml". A
            // missing type becomes empty and is followed like any type that is not a sheet.
            l.push_back({id ? id : "", tipo ? tipo : "", minuscole_ascii(risolvi_destinazione(base, senza_percento(dest)))});
        };
        scorri_xml(v, s);
    }
    // The sheets a workbook lists, by relationship id.
    const auto fogli_elencati = [&](const std::string& cartella) {
        std::set<std::string> ids;
        const auto it = per_chiave.find(cartella);
        // With no such part the list is empty, so none of the sheet relationships of that source
        // is followed.
        if (it == per_chiave.end()) return ids;
        Scorritore s;
        s.inizio = [&](std::string_view el, const XML_Char** a) {
            if (el != "sheet") return;
            // Finds "r:id", the link to the relationship; "sheetId" has another local name and is
            // not picked up.
            if (const char* id = attributo(a, "id")) ids.insert(id);
        };
        scorri_xml(*it->second, s);
        return ids;
    };
    std::set<std::string> raggiunte;
    std::vector<std::string> da_visitare;
    const auto visita = [&](const std::string& k) {
        // A key is queued only when first marked, so parts that point at each other do not keep
        // the walk going.
        if (raggiunte.insert(k).second) da_visitare.push_back(k);
    };
    visita("");
    // Without relationships from the root the readers fall back on the usual main parts.
    if (legami[""].empty())
        for (const char* k : {"word/document.xml", "xl/workbook.xml"}) visita(k);
    while (!da_visitare.empty()) {
        const std::string k = da_visitare.back();
        da_visitare.pop_back();
        const auto it = legami.find(k);
        if (it == legami.end()) continue;
        // Filled at the first sheet relationship of this source, so its XML is parsed at most
        // once, and not at all for parts without sheets.
        std::optional<std::set<std::string>> elencati;
        for (const Legame& l : it->second) {
            if (tipo_foglio(l.tipo)) {
                if (!elencati) elencati = fogli_elencati(k);
                // A sheet that the workbook does not list stays unmarked here, and so does what
                // only that sheet leads to. Another relationship can still reach it.
                if (!elencati->count(l.id)) continue;
            }
            visita(l.destinazione);
        }
    }
    std::set<std::string> orfane;
    for (const Voce& v : voci) {
        // No relationship points to the content types part, yet a package needs it, so it is
        // exempt by name.
        if (v.chiave == "[content_types].xml" || raggiunte.count(v.chiave)) continue;
        const std::optional<std::string> sorgente = sorgente_di(v.chiave);
        // Relationships parts are not targets themselves: they stay or go with their source. The
        // root's own has the empty key as source, which is marked from the start, so it is kept.
        if (sorgente && raggiunte.count(*sorgente)) continue;
        orfane.insert(v.chiave);
    }
    return orfane;
}

// Collects the numbers in the <v> of cells with t="s". `condivisa` lasts from the start of a cell
// to its end, `in_v` only within its value, so inline text, plain numbers and formulas are passed
// over.
std::set<size_t> stringhe_usate(const std::vector<Voce>& voci, const std::set<std::string>& rimosse) {
    std::set<size_t> usate;
    for (const Voce& v : voci) {
        if (rimosse.count(v.chiave) || !v.chiave.ends_with(".xml")) continue;
        if (!v.chiave.starts_with("xl/worksheets/") && !v.chiave.starts_with("xl/dialogsheets/") &&
            !v.chiave.starts_with("xl/macrosheets/"))
            continue;
        bool condivisa = false, in_v = false;
        std::string valore;
        Scorritore s;
        s.inizio = [&](std::string_view el, const XML_Char** a) {
            if (el == "c") {
                const char* t = attributo(a, "t");
                condivisa = t && std::string_view(t) == "s";
            } else if (el == "v" && condivisa) {
                in_v = true;
                valore.clear();
            }
        };
        s.caratteri = [&](std::string_view t) {
            // Expat may deliver one value in several pieces, so they are joined and read as a
            // number only at the end tag: "1" and "27" must give 127.
            if (in_v) valore.append(t);
        };
        s.fine = [&](std::string_view el) {
            if (el == "v" && in_v) {
                in_v = false;
                char* fine = nullptr;
                const unsigned long long n = std::strtoull(valore.c_str(), &fine, 10);
                // If no digit was read, `fine` still points at the start of the text; an empty or
                // non-numeric value is then ignored instead of marking string 0 as used.
                if (fine && fine != valore.c_str()) usate.insert(size_t(n));
            } else if (el == "c") {
                condivisa = false;
            }
        };
        scorri_xml(v, s);
    }
    return usate;
}

}  // namespace velisca::documenti::ooxml
