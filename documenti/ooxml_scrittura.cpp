// DOCX and workbook packages written back: every part that holds text a
// reader can see or a program can read back is rewritten with the mapped
// values replaced (or, restoring, with the placeholders turned back into the
// values), the rest is copied byte for byte. Parts are streamed through Expat;
// only one paragraph, shared string or cell at a time is held as a small
// tree, so that a value split over several runs can be replaced in the first
// run (keeping its formatting) and cut out of the others.
//
// A masked package is read back before it is handed out: the extractor's text
// and the text of every rewritten part are searched for every mapped value.
#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "documenti/documenti.h"
#include "documenti/ooxml_interno.h"

namespace velisca::documenti {

namespace {

std::string minuscole(std::string s) { return ooxml::minuscole_ascii(std::move(s)); }

std::string_view locale(std::string_view qname) {
    const size_t c = qname.find(':');
    return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

// ---------------------------------------------------------------------------
// What to replace in a text

struct Sostituto {
    size_t inizio, fine;  // code points, [inizio, fine)
    Testo con;
};

// The spans taken so far in one text, disjoint, by start: the overlap test
// stays logarithmic where a text holds a value thousands of times.
class Presi {
public:
    bool liberi(size_t a, size_t b) const {
        auto it = fine_di_.lower_bound(b);  // the first span starting at b or later
        if (it == fine_di_.begin()) return true;
        return std::prev(it)->second <= a;  // the last one starting before b
    }
    void prendi(size_t a, size_t b) { fine_di_.emplace(a, b); }

private:
    std::map<size_t, size_t> fine_di_;
};

class Regole {
public:
    virtual ~Regole() = default;
    // Non-overlapping replacements, in text order.
    virtual std::vector<Sostituto> trova(VistaTesto t) const = 0;
};

// Calls f(word, position) for each lower-cased word (run of letters, digits
// and "_") of a text.
template <class F>
void parole(VistaTesto t, F&& f) {
    Testo p;
    size_t inizio = 0;
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && e_carattere_parola(t[i])) {
            if (p.empty()) inizio = i;
            p.push_back(t[i]);
        } else if (!p.empty()) {
            f(minuscolo(p), inizio);
            p.clear();
        }
    }
}

// Mapped values by their elastic patterns, longest first, as in the masking
// of the text. A match of a value starts a fixed distance before the value's
// first word, found as a whole word of the text and followed by the value's
// second word as the next one (only blanks or punctuation lie between them
// in the value, so the same in the text): each text tries only the values
// whose first two words it holds, and only there. Most paragraphs and cells
// try none.
class RegoleMaschera : public Regole {
public:
    explicit RegoleMaschera(const Mappatura& m) : m_(m) {
        std::vector<size_t> ordine;
        for (size_t i = 0; i < m.size(); ++i) ordine.push_back(i);
        // Longest first; the rank decides between overlapping matches.
        std::stable_sort(ordine.begin(), ordine.end(),
                         [&](size_t a, size_t b) { return m[a].second.size() > m[b].second.size(); });
        for (const size_t i : ordine) {
            std::shared_ptr<const Regex> re = Engine::pattern(m[i].second);
            if (!re) continue;
            const Testo v = strip(m[i].second);
            Voce voce{i, std::move(re), 0};
            Testo prima;
            int quante = 0;
            parole(v, [&](Testo p, size_t pos) {
                if (quante++ == 0) {
                    prima = std::move(p);
                    voce.scarto = pos;
                } else if (quante == 2) {
                    prima += SEPARATORE + p;
                }
            });
            const bool fisso = !prima.empty() && std::none_of(v.begin(), v.begin() + long(voce.scarto), e_spazio);
            voci_.push_back(std::move(voce));
            if (fisso) per_parola_[prima].push_back(voci_.size() - 1);
            else sempre_.push_back(voci_.size() - 1);
        }
    }

    std::vector<Sostituto> trova(VistaTesto t) const override {
        std::vector<Sostituto> out;
        Presi presi;
        per_candidato(t, [&](const Voce& v, const std::vector<size_t>* inizi) {
            const auto prendi = [&](const Regex::Corrispondenza& c) {
                if (c.fine() <= c.inizio() || !presi.liberi(c.inizio(), c.fine())) return;
                presi.prendi(c.inizio(), c.fine());
                out.push_back({c.inizio(), c.fine(), m_[v.indice].first});
            };
            if (inizi) v.re->per_ogni_tra(t, *inizi, prendi);
            else v.re->per_ogni(t, prendi);
        });
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.inizio < b.inizio; });
        return out;
    }

    // How often each mapped value can be read in `t` (values of fewer than
    // three characters left out, as the masking's own leak check does).
    std::vector<ResiduoDocumento> residui(VistaTesto t) const {
        std::map<size_t, size_t> conteggi;
        per_candidato(t, [&](const Voce& v, const std::vector<size_t>* inizi) {
            if (m_[v.indice].second.size() < 3) return;
            size_t n = 0;
            if (inizi) v.re->per_ogni_tra(t, *inizi, [&](const Regex::Corrispondenza&) { ++n; });
            else n = v.re->conta(t);
            if (n) conteggi[v.indice] += n;
        });
        std::vector<ResiduoDocumento> out;
        for (const auto& [i, n] : conteggi) out.push_back({m_[i].first, n});
        return out;
    }

private:
    struct Voce {
        size_t indice;  // in the mapping
        std::shared_ptr<const Regex> re;
        size_t scarto;  // characters of the value before its first word
    };

    // f(value, the places where a match of it can start, or null for anywhere),
    // longest value first.
    template <class F>
    void per_candidato(VistaTesto t, F&& f) const {
        std::map<size_t, std::vector<size_t>> inizi;  // value -> positions
        if (!per_parola_.empty()) {
            Testo precedente;
            size_t pos_precedente = 0;
            const auto cerca = [&](const Testo& chiave, size_t pos) {
                const auto it = per_parola_.find(chiave);
                if (it == per_parola_.end()) return;
                for (size_t k : it->second)
                    if (pos >= voci_[k].scarto) inizi[k].push_back(pos - voci_[k].scarto);
            };
            parole(t, [&](Testo p, size_t pos) {
                cerca(p, pos);
                if (!precedente.empty()) cerca(precedente + SEPARATORE + p, pos_precedente);
                precedente = std::move(p);
                pos_precedente = pos;
            });
        }
        // The candidates in rank order (longest value first).
        auto a = inizi.begin();
        auto b = sempre_.begin();
        while (a != inizi.end() || b != sempre_.end()) {
            if (b == sempre_.end() || (a != inizi.end() && a->first < *b)) {
                f(voci_[a->first], &a->second);
                ++a;
            } else {
                f(voci_[*b], nullptr);
                ++b;
            }
        }
    }

    static constexpr char32_t SEPARATORE = U'\x01';  // between the two words of a key

    const Mappatura& m_;
    std::vector<Voce> voci_;  // longest value first
    std::unordered_map<Testo, std::vector<size_t>> per_parola_;  // first word, or first two words
    std::vector<size_t> sempre_;  // values without a fixed first word: tried everywhere
};

// Placeholders in every form restoration accepts, longest key first. Both
// forms hold the tag and the number as written, so a text tries only the
// keys whose tag it holds.
class RegoleRipristino : public Regole {
public:
    explicit RegoleRipristino(const Mappatura& m) {
        std::vector<const std::pair<Testo, Testo>*> chiavi;
        for (const auto& v : m) chiavi.push_back(&v);
        std::stable_sort(chiavi.begin(), chiavi.end(),
                         [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
        for (const auto* v : chiavi) {
            auto [decorata, nuda] = Engine::pattern_ripristino(v->first);
            const Testo centro = v->first.substr(1, v->first.size() - 2);
            const size_t u = centro.rfind(U'_');
            Testo tag = centro.substr(0, u);
            if (!tag.empty()) per_tag_[tag].push_back(voci_.size());
            else sempre_.push_back(voci_.size());
            voci_.push_back({std::move(tag), centro.substr(u + 1), std::move(decorata), std::move(nuda), v->second});
        }
    }

    std::vector<Sostituto> trova(VistaTesto t) const override {
        std::vector<Sostituto> out;
        if (t.find(U'_') == VistaTesto::npos) return out;
        std::vector<size_t> candidati = sempre_;
        for (const auto& [tag, voci] : per_tag_)
            if (t.find(tag) != VistaTesto::npos)
                for (size_t k : voci)
                    if (t.find(voci_[k].numero) != VistaTesto::npos) candidati.push_back(k);
        std::sort(candidati.begin(), candidati.end());
        Presi presi;
        for (size_t k : candidati) {
            const Voce& v = voci_[k];
            for (const Regex* re : {v.decorata.get(), v.nuda.get()})
                re->per_ogni(t, [&](const Regex::Corrispondenza& c) {
                    if (c.fine() <= c.inizio() || !presi.liberi(c.inizio(), c.fine())) return;
                    presi.prendi(c.inizio(), c.fine());
                    out.push_back({c.inizio(), c.fine(), v.valore});
                });
        }
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.inizio < b.inizio; });
        return out;
    }

private:
    struct Voce {
        Testo tag, numero;
        std::shared_ptr<const Regex> decorata, nuda;
        Testo valore;
    };
    std::vector<Voce> voci_;  // longest key first
    std::map<Testo, std::vector<size_t>> per_tag_;
    std::vector<size_t> sempre_;
};

Testo applica(VistaTesto t, const std::vector<Sostituto>& s) {
    Testo out;
    size_t da = 0;
    for (const auto& x : s) {
        out.append(t.substr(da, x.inizio - da));
        out += x.con;
        da = x.fine;
    }
    out.append(t.substr(da));
    return out;
}

// ---------------------------------------------------------------------------
// The document being written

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
};

bool sostituisci(const Contesto& c, std::string& s) {
    if (s.empty()) return false;
    const Testo t = da_utf8(s);
    const std::vector<Sostituto> v = c.regole.trova(t);
    if (v.empty()) return false;
    s = a_utf8(applica(t, v));
    return true;
}

// Comment and revision authors: a mapped name becomes its placeholder, any
// other name "Autore n", numbered in order of appearance.
std::string autore(Contesto& c, const std::string& v) {
    if (!c.maschera) {
        std::string s = v;
        sostituisci(c, s);
        return s;
    }
    if (v.empty()) return v;
    const auto it = c.autori.find(v);
    if (it != c.autori.end()) return it->second;
    std::string nuovo = v;
    if (!sostituisci(c, nuovo)) nuovo = "Autore " + std::to_string(c.autori.size() + 1);
    c.autori.emplace(v, nuovo);
    return nuovo;
}

int da_esadecimale(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

std::string decodifica_percento(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && da_esadecimale(s[i + 1]) >= 0 && da_esadecimale(s[i + 2]) >= 0) {
            out.push_back(char(da_esadecimale(s[i + 1]) * 16 + da_esadecimale(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return utf8_valido(out) ? out : s;
}

std::string solo_cifre(VistaTesto t) {
    std::string out;
    for (char32_t ch : t)
        if (ch >= U'0' && ch <= U'9') out.push_back(char(ch));
    return out;
}

// An external link target: mailto: and tel: addresses and any other link
// with a mapped value in it (read percent-decoded).
bool collegamento(const Contesto& c, std::string& target) {
    std::string s = decodifica_percento(target);
    bool cambiato = sostituisci(c, s);
    const std::string basso = minuscole(target.substr(0, 4));
    if (!cambiato && c.maschera && basso == "tel:") {
        // A number written without the blanks of its mapped form.
        const std::string numero = solo_cifre(da_utf8(s.substr(4)));
        for (const auto& [ph, v] : c.mappa)
            if (numero.size() >= 6 && solo_cifre(v) == numero) {
                s = "tel:" + a_utf8(ph);
                cambiato = true;
                break;
            }
    }
    if (!cambiato) return false;
    std::string out;
    for (char ch : s) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
    target = out;
    return true;
}

// Sheet names hold no "[" or "]": a placeholder in one goes bare (NOME_1),
// a form restoration also knows.
std::string nome_foglio(const Contesto& c, const std::string& nome) {
    const Testo t = da_utf8(nome);
    std::vector<Sostituto> v = c.regole.trova(t);
    if (v.empty()) return nome;
    if (c.maschera)
        for (auto& x : v)
            if (x.con.size() >= 2) x.con = x.con.substr(1, x.con.size() - 2);
    Testo nuovo;
    for (char32_t ch : applica(t, v))
        if (ch != U'[' && ch != U']' && ch != U':' && ch != U'*' && ch != U'?' && ch != U'/' && ch != U'\\' &&
            ch != U'\'')
            nuovo.push_back(ch);
    if (nuovo.size() > 31) nuovo.resize(31);
    if (nuovo.empty()) nuovo = U"Foglio";
    return a_utf8(nuovo);
}

bool nome_semplice(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '.' || static_cast<unsigned char>(ch) >= 0x80;
    });
}

std::string tra_apici(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

bool carattere_nome(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '.' || ch == '\\' || static_cast<unsigned char>(ch) >= 0x80;
}

// A formula: references to renamed sheets and names follow them, and mapped
// values inside its text constants are replaced. Numbers and references are
// never touched, so the formula stays a formula.
bool formula(const Contesto& c, std::string& f) {
    std::string out;
    bool cambiato = false;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] == '"') {  // a text constant, "" inside it standing for one quote
            size_t j = i + 1;
            while (j < f.size() && !(f[j] == '"' && (j + 1 >= f.size() || f[j + 1] != '"'))) j += f[j] == '"' ? 2 : 1;
            std::string dentro = f.substr(i + 1, std::min(j, f.size()) - i - 1);
            if (sostituisci(c, dentro)) cambiato = true;
            out += "\"" + dentro + (j < f.size() ? "\"" : "");
            i = j + 1;
        } else if (f[i] == '\'') {  // a quoted sheet name
            size_t j = i + 1;
            std::string nome;
            while (j < f.size()) {
                if (f[j] == '\'' && j + 1 < f.size() && f[j + 1] == '\'') nome.push_back('\''), j += 2;
                else if (f[j] == '\'') break;
                else nome.push_back(f[j++]);
            }
            std::string scritto = f.substr(i, std::min(j + 1, f.size()) - i);
            for (const auto& [vecchio, nuovo] : c.fogli)
                if (nome == vecchio) scritto = tra_apici(nuovo), cambiato = true;
            out += scritto;
            i = j + 1;
        } else if (carattere_nome(f[i]) && (i == 0 || !carattere_nome(f[i - 1]))) {
            size_t j = i;
            while (j < f.size() && carattere_nome(f[j])) ++j;
            const std::string parola = f.substr(i, j - i);
            std::string scritto = parola;
            if (j < f.size() && f[j] == '!') {
                for (const auto& [vecchio, nuovo] : c.fogli)
                    if (parola == vecchio) scritto = nome_semplice(nuovo) ? nuovo : tra_apici(nuovo), cambiato = true;
            } else {
                for (const auto& [vecchio, nuovo] : c.nomi)
                    if (minuscole(parola) == minuscole(vecchio)) scritto = nuovo, cambiato = true;
            }
            out += scritto;
            i = j;
        } else {
            out.push_back(f[i++]);
        }
    }
    if (cambiato) f = std::move(out);
    return cambiato;
}

// ---------------------------------------------------------------------------
// Attributes and loose text, by the kind of part

using Attributi = std::vector<std::pair<std::string, std::string>>;

std::string* trova_attributo(Attributi& a, std::string_view nome_locale) {
    for (auto& [k, v] : a)
        if (locale(k) == nome_locale) return &v;
    return nullptr;
}

// Attributes that carry text for a reader: alternative texts, titles, field
// instructions, data-validation prompts, link texts.
bool attributo_testuale(std::string_view el, std::string_view at) {
    static const std::set<std::string_view> SEMPRE = {"descr",  "title",       "tooltip",  "caption", "displayText",
                                                      "instr",  "display",     "prompt",   "promptTitle",
                                                      "error",  "errorTitle",  "dataCaption"};
    if (SEMPRE.count(at)) return true;
    if (at == "name") return el == "docPr" || el == "cNvPr" || el == "cacheField" || el == "pivotTableDefinition" ||
                             el == "dataField" || el == "pivotField";
    if (at == "val") return el == "alias" || el == "tag" || el == "docVar" || el == "sheetName";
    if (at == "n") return el == "item";
    if (at == "v") return el == "s";
    return false;
}

bool attributi(Contesto& c, Tipo tipo, std::string_view el, Attributi& a) {
    bool cambiato = false;
    for (auto& [k, v] : a) {
        const std::string_view at = locale(k);
        if (k.rfind("xmlns", 0) == 0) continue;
        std::string nuovo = v;
        if (at == "author" || (tipo == Tipo::PERSONE_X && at == "displayName")) {
            nuovo = autore(c, v);
        } else if (c.maschera && (at == "initials" || (tipo == Tipo::PERSONE_X && (at == "userId" || at == "providerId")) ||
                                  (el == "fileSharing" && at == "userName") || (el == "absPath" && at == "url"))) {
            nuovo.clear();
        } else if (tipo == Tipo::CARTELLA && el == "sheet" && at == "name") {
            for (const auto& [vecchio, n] : c.fogli)
                if (v == vecchio) nuovo = n;
        } else if (tipo == Tipo::CARTELLA && el == "definedName" && at == "name") {
            for (const auto& [vecchio, n] : c.nomi)
                if (v == vecchio) nuovo = n;
        } else if (tipo == Tipo::PIVOT && el == "worksheetSource" && at == "sheet") {
            for (const auto& [vecchio, n] : c.fogli)
                if (v == vecchio) nuovo = n;
        } else if (attributo_testuale(el, at) && tipo != Tipo::RELAZIONI && tipo != Tipo::TIPI) {
            sostituisci(c, nuovo);
        }
        if (nuovo != v) v = std::move(nuovo), cambiato = true;
    }
    if (tipo == Tipo::PIVOT && el == "pivotCacheDefinition" && c.maschera) {
        // Without its records the cache is rebuilt from the (masked) sheet when opened.
        a.erase(std::remove_if(a.begin(), a.end(), [](const auto& x) { return x.first == "r:id"; }), a.end());
        for (const char* nome : {"refreshOnLoad", "saveData"}) {
            const std::string valore = std::string(nome) == "saveData" ? "0" : "1";
            if (std::string* p = trova_attributo(a, nome)) *p = valore;
            else a.emplace_back(nome, valore);
        }
        cambiato = true;
    }
    return cambiato;
}

const std::set<std::string_view> INTESTAZIONI_FOGLIO = {"oddHeader",  "oddFooter",   "evenHeader",
                                                        "evenFooter", "firstHeader", "firstFooter"};

// The pieces of a sheet's header or footer: its codes (&L, &"Arial,Bold",
// &12, &&...) and the texts between them, in order, flagged true for text.
std::vector<std::pair<std::string, bool>> pezzi_intestazione(const std::string& s) {
    std::vector<std::pair<std::string, bool>> out;
    std::string testo;
    const auto codice = [&](std::string c) {
        if (!testo.empty()) out.emplace_back(std::move(testo), true);
        testo.clear();
        out.emplace_back(std::move(c), false);
    };
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '&' || i + 1 >= s.size()) {
            testo.push_back(s[i++]);
        } else if (s[i + 1] == '"') {
            const size_t j = s.find('"', i + 2);
            const size_t fine = j == std::string::npos ? s.size() : j + 1;
            codice(s.substr(i, fine - i));
            i = fine;
        } else if (s[i + 1] >= '0' && s[i + 1] <= '9') {
            size_t j = i + 1;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            codice(s.substr(i, j - i));
            i = j;
        } else {
            codice(s.substr(i, 2));
            i += 2;
        }
    }
    if (!testo.empty()) out.emplace_back(std::move(testo), true);
    return out;
}

bool intestazione(const Contesto& c, std::string& s) {
    bool cambiato = false;
    std::string out;
    for (auto& [pezzo, e_testo] : pezzi_intestazione(s)) {
        if (e_testo) cambiato = sostituisci(c, pezzo) || cambiato;
        out += pezzo;
    }
    if (cambiato) s = std::move(out);
    return cambiato;
}

// Text outside the paragraphs, cells and strings, in the element `el`.
bool testo_libero(Contesto& c, Tipo tipo, std::string_view el, std::string& s) {
    if (s.empty() || std::all_of(s.begin(), s.end(), [](char ch) { return ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r'; }))
        return false;
    switch (tipo) {
        case Tipo::PAROLE:
        case Tipo::COMMENTI_FILO:
        case Tipo::CUSTOM:
        case Tipo::GENERICO:
            return sostituisci(c, s);
        case Tipo::FOGLIO:
            if (INTESTAZIONI_FOGLIO.count(el)) return intestazione(c, s);
            if (el == "formula" || el == "formula1" || el == "formula2" || el == "f") return formula(c, s);
            return false;
        case Tipo::CARTELLA:
            return el == "definedName" && formula(c, s);
        case Tipo::COMMENTI_X:
            if (el != "author") return false;
            {
                const std::string n = autore(c, s);
                if (n == s) return false;
                s = n;
                return true;
            }
        case Tipo::CORE:
            if (c.maschera && (el == "creator" || el == "lastModifiedBy")) {
                s.clear();
                return true;
            }
            return sostituisci(c, s);
        case Tipo::APP:
            if (c.maschera && (el == "Company" || el == "Manager" || el == "HyperlinkBase")) {
                s.clear();
                return true;
            }
            for (const auto& [vecchio, nuovo] : c.fogli)
                if (el == "lpstr" && s == vecchio) {
                    s = nuovo;
                    return true;
                }
            return sostituisci(c, s);
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Small trees for paragraphs, strings and cells

struct Nodo {
    std::string nome;  // qualified name; empty for a text node
    Attributi attributi;
    std::string testo;
    std::vector<std::unique_ptr<Nodo>> figli;
    Nodo* padre = nullptr;
    bool via = false;  // left out when written

    std::string_view loc() const { return locale(nome); }
    bool e_testo() const { return nome.empty(); }
    Nodo* aggiungi(std::unique_ptr<Nodo> n) {
        n->padre = this;
        figli.push_back(std::move(n));
        return figli.back().get();
    }
    Nodo* figlio(std::string_view nome_locale) {
        for (auto& f : figli)
            if (!f->e_testo() && !f->via && f->loc() == nome_locale) return f.get();
        return nullptr;
    }
    std::string testo_interno() const {
        std::string out;
        for (const auto& f : figli)
            if (f->e_testo()) out += f->testo;
        return out;
    }
    void imposta_testo(std::string s) {
        figli.erase(std::remove_if(figli.begin(), figli.end(), [](const auto& f) { return f->e_testo(); }), figli.end());
        auto t = std::make_unique<Nodo>();
        t->testo = std::move(s);
        aggiungi(std::move(t));
    }
};

void scrivi_testo(std::string& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(ch);
        }
    }
}

void scrivi_valore(std::string& out, std::string_view s) {
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default: out.push_back(ch);
        }
    }
}

void scrivi_apertura(std::string& out, const std::string& nome, const Attributi& a) {
    out += '<';
    out += nome;
    for (const auto& [k, v] : a) {
        out += ' ';
        out += k;
        out += "=\"";
        scrivi_valore(out, v);
        out += '"';
    }
}

void scrivi_nodo(std::string& out, const Nodo& n) {
    if (n.via) return;
    if (n.e_testo()) {
        scrivi_testo(out, n.testo);
        return;
    }
    scrivi_apertura(out, n.nome, n.attributi);
    const bool vuoto = std::all_of(n.figli.begin(), n.figli.end(),
                                   [](const auto& f) { return f->via || (f->e_testo() && f->testo.empty()); });
    if (vuoto) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& f : n.figli) scrivi_nodo(out, *f);
    out += "</" + n.nome + ">";
}

// The text of one paragraph (or string, or note) in its channels: what is
// shown, what was deleted in a tracked change, and field instructions. Tabs
// and breaks inside runs count as blanks, so that a value spread over them
// is still found, and go with the value when it is replaced.
struct Pezzo {
    Nodo* nodo;  // a text node, or the tab/break element
    Testo testo;
    bool virtuale;
};

struct Canale {
    std::vector<Pezzo> pezzi;
};

enum { VISIBILE, CANCELLATO, ISTRUZIONE, FONETICO, N_CANALI };

void raccogli(Nodo& n, Nodo& radice, Canale* canali, bool fonetico, std::vector<Nodo*>& annidati) {
    for (auto& f : n.figli) {
        Nodo& x = *f;
        if (x.e_testo()) {
            const std::string_view el = n.loc();
            int k = -1;
            if (el == "t") k = fonetico ? FONETICO : VISIBILE;
            else if (el == "delText") k = CANCELLATO;
            else if (el == "instrText") k = ISTRUZIONE;
            if (k >= 0 && !x.testo.empty()) canali[k].pezzi.push_back({&x, da_utf8(x.testo), false});
            continue;
        }
        const std::string_view el = x.loc();
        if (el == "p" && &x != &radice) {
            annidati.push_back(&x);  // a text box's paragraph: a text of its own
            continue;
        }
        if (n.loc() == "r" && (el == "tab" || el == "br" || el == "cr")) {
            canali[VISIBILE].pezzi.push_back({&x, el == "tab" ? Testo(U"\t") : Testo(U"\n"), true});
            continue;
        }
        raccogli(x, radice, canali, fonetico || el == "rPh", annidati);
    }
}

// Replaced values go into the piece where they start, with that run's
// formatting; the rest of them is cut out of the pieces that follow.
bool applica_sostituti(Canale& c, const std::vector<Sostituto>& s);

bool applica_canale(Canale& c, const Regole& regole) {
    if (c.pezzi.empty()) return false;
    Testo tutto;
    for (const auto& p : c.pezzi) tutto += p.testo;
    return applica_sostituti(c, regole.trova(tutto));
}

bool applica_sostituti(Canale& c, const std::vector<Sostituto>& s) {
    if (s.empty()) return false;
    size_t g = 0, k = 0;
    Testo pendente;  // a replacement that started on a tab or break
    Pezzo* ultimo_reale = nullptr;
    for (auto& p : c.pezzi) {
        Testo nuovo = p.virtuale ? Testo() : std::move(pendente);
        if (!p.virtuale) pendente.clear();
        bool toccato = false;
        for (char32_t ch : p.testo) {
            while (k < s.size() && s[k].fine <= g) ++k;
            if (k < s.size() && s[k].inizio <= g) {
                toccato = true;
                if (g == s[k].inizio) (p.virtuale ? pendente : nuovo) += s[k].con;
            } else {
                nuovo.push_back(ch);
            }
            ++g;
        }
        if (p.virtuale) {
            if (toccato && p.nodo) p.nodo->via = true;
            continue;
        }
        ultimo_reale = &p;
        if (!toccato && nuovo == p.testo) continue;
        p.nodo->testo = a_utf8(nuovo);
        p.testo = std::move(nuovo);
        Nodo* t = p.nodo->padre;
        if (t && (t->nome.rfind("w:", 0) == 0 || t->nome == "t") && !trova_attributo(t->attributi, "space"))
            t->attributi.emplace_back("xml:space", "preserve");
    }
    if (!pendente.empty() && ultimo_reale) ultimo_reale->nodo->testo += a_utf8(pendente);
    return true;
}

// A value the text reads over the break between two paragraphs (the
// extraction joins them with a line feed): its placeholder goes at its start
// in the first, the rest of it is cut from the start of the second.
bool elabora_confine(Nodo& primo, Nodo& secondo, const Regole& regole) {
    Canale a[N_CANALI], b[N_CANALI];
    std::vector<Nodo*> annidati;
    raccogli(primo, primo, a, false, annidati);
    raccogli(secondo, secondo, b, false, annidati);
    Canale& c = a[VISIBILE];
    if (c.pezzi.empty() || b[VISIBILE].pezzi.empty()) return false;
    Testo tutto;
    for (const auto& p : c.pezzi) tutto += p.testo;
    const size_t confine = tutto.size();
    c.pezzi.push_back({nullptr, Testo(U"\n"), true});
    for (auto& p : b[VISIBILE].pezzi) {
        tutto += p.testo;
        c.pezzi.push_back(std::move(p));
    }
    tutto.insert(confine, 1, U'\n');
    std::vector<Sostituto> s = regole.trova(tutto);
    s.erase(std::remove_if(s.begin(), s.end(), [&](const Sostituto& x) { return x.inizio >= confine || x.fine <= confine + 1; }),
            s.end());
    return applica_sostituti(c, s);
}

bool elabora_testi(Nodo& radice, const Regole& regole) {
    Canale canali[N_CANALI];
    std::vector<Nodo*> annidati;
    raccogli(radice, radice, canali, false, annidati);
    bool cambiato = false;
    for (auto& c : canali) cambiato = applica_canale(c, regole) || cambiato;
    for (Nodo* a : annidati) cambiato = elabora_testi(*a, regole) || cambiato;
    return cambiato;
}

// A cell: its text (inline or a formula's cached text), its formula's
// constants and, for a number or date shown as a mapped value, the
// placeholder as an inline text in its place.
bool elabora_cella(Nodo& c, Contesto& ctx) {
    bool cambiato = false;
    const std::string* t = trova_attributo(c.attributi, "t");
    const std::string tipo = t ? *t : "n";
    if (Nodo* f = c.figlio("f")) {
        std::string s = f->testo_interno();
        if (formula(ctx, s)) f->imposta_testo(std::move(s)), cambiato = true;
    }
    Nodo* v = c.figlio("v");
    if (tipo == "inlineStr") {
        Nodo* is = c.figlio("is");
        if (is && elabora_testi(*is, ctx.regole)) {
            cambiato = true;
            // Restoring, a cell that now holds just a whole number (a phone
            // masked out of a number cell) is a number again.
            std::string testo;
            for (const auto& f : is->figli)
                if (!f->e_testo() && f->loc() == "t") testo += f->testo_interno();
            const bool intero = !testo.empty() && testo.size() <= 15 && testo[0] >= '1' && testo[0] <= '9' &&
                                std::all_of(testo.begin(), testo.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            if (!ctx.maschera && intero) {
                const size_t due_punti = c.nome.find(':');
                is->nome = (due_punti == std::string::npos ? "" : c.nome.substr(0, due_punti + 1)) + "v";
                is->attributi.clear();
                is->figli.clear();
                is->imposta_testo(testo);
                c.attributi.erase(std::remove_if(c.attributi.begin(), c.attributi.end(),
                                                 [](const auto& a) { return a.first == "t"; }),
                                  c.attributi.end());
            }
        }
    } else if (tipo == "str" && v) {
        std::string s = v->testo_interno();
        if (sostituisci(ctx, s)) v->imposta_testo(std::move(s)), cambiato = true;
    } else if ((tipo == "n" || tipo == "d") && v && ctx.maschera) {
        const std::string* st = trova_attributo(c.attributi, "s");
        const long stile = st ? std::atol(st->c_str()) : 0;
        const ooxml::FormatoCella f =
            stile >= 0 && size_t(stile) < ctx.formati.size() ? ctx.formati[size_t(stile)] : ctx.formato_fuori;
        const std::string mostrato = ooxml::testo_valore(tipo, v->testo_interno(), f, ctx.data1904);
        const Testo testo = da_utf8(mostrato);
        const std::vector<Sostituto> s = ctx.regole.trova(testo);
        if (!s.empty()) {
            // The number becomes text: its formula, if any, would bring it back.
            if (Nodo* f = c.figlio("f")) f->via = true;
            const size_t due_punti = c.nome.find(':');
            const std::string prefisso = due_punti == std::string::npos ? "" : c.nome.substr(0, due_punti + 1);
            v->nome = prefisso + "is";
            v->figli.clear();
            auto tn = std::make_unique<Nodo>();
            tn->nome = prefisso + "t";
            tn->attributi.emplace_back("xml:space", "preserve");
            Nodo* tt = v->aggiungi(std::move(tn));
            tt->imposta_testo(a_utf8(applica(testo, s)));
            if (t) *trova_attributo(c.attributi, "t") = "inlineStr";
            else c.attributi.emplace_back("t", "inlineStr");
            cambiato = true;
        }
    }
    return cambiato;
}

// A relationship target, relative to the folder of its source part, as a part key.
std::string risolvi(const std::string& base, const std::string& destinazione) {
    return minuscole(ooxml::risolvi_destinazione(base, destinazione));
}

// ---------------------------------------------------------------------------
// One XML part through Expat, written again as it is read

class Scrittore {
public:
    Scrittore(Contesto& c, std::string parte) : c_(c), parte_(std::move(parte)) {
        // The folder whose parts a .rels file describes: "word/_rels/x.rels" -> "word/".
        const std::string cartella = ooxml::cartella_di(parte_);
        base_rels_ = cartella.ends_with("_rels/") ? cartella.substr(0, cartella.size() - 6) : cartella;
    }

    bool cambiato = false;
    Tipo tipo = Tipo::GENERICO;

    std::string esegui(std::string_view xml) {
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> p(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
        if (!p) throw std::bad_alloc();
        parser_ = p.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &Scrittore::su_inizio, &Scrittore::su_fine);
        XML_SetCharacterDataHandler(parser_, &Scrittore::su_caratteri);
        XML_SetStartDoctypeDeclHandler(parser_, &Scrittore::su_doctype);
        XML_SetEntityDeclHandler(parser_, &Scrittore::su_entita);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
        out_.reserve(xml.size() + xml.size() / 8);
        bool ok = true;
        constexpr size_t PEZZO = 1 << 20;
        for (size_t da = 0; ok && da < xml.size(); da += PEZZO) {
            const size_t n = std::min(PEZZO, xml.size() - da);
            ok = XML_Parse(parser_, xml.data() + da, int(n), XML_FALSE) == XML_STATUS_OK;
        }
        if (ok) ok = XML_Parse(parser_, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
        if (errore_) std::rethrow_exception(errore_);
        if (doctype_) throw ErroreXml("dichiarazione DOCTYPE non ammessa in " + parte_);
        if (!ok)
            throw ErroreXml("XML non valido in " + parte_ + ": " + XML_ErrorString(XML_GetErrorCode(parser_)));
        if (in_attesa_) scrivi_nodo(blocchi_[posto_], *in_attesa_);
        std::string tutto;
        size_t n = out_.size();
        for (const auto& b : blocchi_) n += b.size();
        tutto.reserve(n);
        for (const auto& b : blocchi_) tutto += b;
        tutto += out_;
        return tutto;
    }

private:
    template <class F>
    static void protetto(void* d, F&& f) {
        auto* s = static_cast<Scrittore*>(d);
        if (s->errore_) return;
        try {
            f(*s);
        } catch (...) {
            s->errore_ = std::current_exception();
            XML_StopParser(s->parser_, XML_FALSE);
        }
    }
    static void XMLCALL su_inizio(void* d, const XML_Char* n, const XML_Char** a) {
        protetto(d, [&](Scrittore& s) { s.inizio(n, a); });
    }
    static void XMLCALL su_fine(void* d, const XML_Char* n) {
        protetto(d, [&](Scrittore& s) { s.fine(n); });
    }
    static void XMLCALL su_caratteri(void* d, const XML_Char* t, int n) {
        protetto(d, [&](Scrittore& s) { s.caratteri(std::string_view(t, size_t(n))); });
    }
    static void XMLCALL su_doctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* s = static_cast<Scrittore*>(d);
        s->doctype_ = true;
        XML_StopParser(s->parser_, XML_FALSE);
    }
    static void XMLCALL su_entita(void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
        auto* s = static_cast<Scrittore*>(d);
        s->doctype_ = true;
        XML_StopParser(s->parser_, XML_FALSE);
    }

    void scegli_tipo(std::string_view nome, const Attributi& a) {
        const std::string_view loc = locale(nome);
        const size_t due_punti = nome.find(':');
        const std::string prefisso = due_punti == std::string_view::npos ? "" : std::string(nome.substr(0, due_punti));
        std::string ns;
        for (const auto& [k, v] : a)
            if (k == (prefisso.empty() ? std::string("xmlns") : "xmlns:" + prefisso)) ns = v;
        const bool parole = ns.find("wordprocessingml") != std::string::npos;
        const bool fogli = ns.find("spreadsheetml") != std::string::npos;
        if (loc == "people") tipo = Tipo::PERSONE_W;
        else if (parole && (loc == "document" || loc == "hdr" || loc == "ftr" || loc == "footnotes" ||
                            loc == "endnotes" || loc == "comments" || loc == "glossaryDocument"))
            tipo = Tipo::PAROLE;
        else if (loc == "sst") tipo = Tipo::STRINGHE;
        else if (loc == "worksheet" || loc == "dialogsheet" || loc == "chartsheet") tipo = Tipo::FOGLIO;
        else if (loc == "workbook" && fogli) tipo = Tipo::CARTELLA;
        else if (loc == "comments" && fogli) tipo = Tipo::COMMENTI_X;
        else if (loc == "ThreadedComments") tipo = Tipo::COMMENTI_FILO;
        else if (loc == "personList") tipo = Tipo::PERSONE_X;
        else if (loc == "externalLink") tipo = Tipo::COLLEGAMENTO;
        else if (loc == "pivotCacheDefinition") tipo = Tipo::PIVOT;
        else if (loc == "pivotTableDefinition") tipo = Tipo::PIVOT_TABELLA;
        else if (loc == "coreProperties") tipo = Tipo::CORE;
        else if (loc == "Properties" && ns.find("extended-properties") != std::string::npos) tipo = Tipo::APP;
        else if (loc == "Properties" && ns.find("custom-properties") != std::string::npos) tipo = Tipo::CUSTOM;
        else if (loc == "Relationships") tipo = Tipo::RELAZIONI;
        else if (loc == "Types") tipo = Tipo::TIPI;
        else tipo = Tipo::GENERICO;
    }

    bool e_gruppo(std::string_view loc) const {
        switch (tipo) {
            case Tipo::PAROLE:
            case Tipo::GENERICO:
            case Tipo::CUSTOM: return loc == "p";
            case Tipo::STRINGHE: return loc == "si";
            case Tipo::FOGLIO: return loc == "c";
            case Tipo::COMMENTI_X: return loc == "text";
            case Tipo::PERSONE_W: return loc == "presenceInfo";
            case Tipo::COLLEGAMENTO: return loc == "sheetDataSet";
            case Tipo::RELAZIONI: return loc == "Relationship";
            case Tipo::TIPI: return loc == "Override";
            default: return false;
        }
    }

    void elabora_gruppo(Nodo& g) {
        const std::string_view loc = g.loc();
        if (loc == "p" || loc == "si" || loc == "text") {
            cambiato = elabora_testi(g, c_.regole) || cambiato;
        } else if (loc == "c") {
            cambiato = elabora_cella(g, c_) || cambiato;
        } else if (loc == "presenceInfo" || loc == "sheetDataSet") {
            if (c_.maschera) g.via = true, cambiato = true;
        } else if (loc == "Relationship") {
            const std::string* modo = trova_attributo(g.attributi, "TargetMode");
            std::string* target = trova_attributo(g.attributi, "Target");
            if (!target) return;
            if (modo && *modo == "External") {
                cambiato = collegamento(c_, *target) || cambiato;
            } else if (c_.rimosse.count(risolvi(base_rels_, *target))) {
                g.via = true, cambiato = true;
            }
        } else if (loc == "Override") {
            const std::string* nome = trova_attributo(g.attributi, "PartName");
            if (nome && c_.rimosse.count(risolvi("", *nome))) g.via = true, cambiato = true;
        }
    }

    // Inside a group, elements keep their attributes as they are until the
    // group is complete; outside, each start tag is written at once.
    void inizio(const XML_Char* nome, const XML_Char** a) {
        svuota_testo();
        Attributi attr;
        for (size_t i = 0; a[i]; i += 2) attr.emplace_back(a[i], a[i + 1]);
        if (!radice_vista_) {
            radice_vista_ = true;
            scegli_tipo(nome, attr);
        }
        const std::string_view loc = locale(nome);
        if (gruppo_ || e_gruppo(loc)) {
            cambiato = attributi(c_, tipo, loc, attr) || cambiato;
            auto n = std::make_unique<Nodo>();
            n->nome = nome;
            n->attributi = std::move(attr);
            if (gruppo_) {
                cur_ = cur_->aggiungi(std::move(n));
            } else {
                chiudi_apertura();
                gruppo_ = std::move(n);
                cur_ = gruppo_.get();
            }
            return;
        }
        cambiato = attributi(c_, tipo, loc, attr) || cambiato;
        chiudi_apertura();
        scrivi_apertura(out_, nome, attr);
        aperta_ = true;
        pila_.emplace_back(nome);
    }

    void fine(const XML_Char* nome) {
        if (gruppo_) {
            if (cur_ != gruppo_.get()) {
                cur_ = cur_->padre;
                return;
            }
            elabora_gruppo(*gruppo_);
            cur_ = nullptr;
            if (gruppo_->loc() == "p" && (tipo == Tipo::PAROLE || tipo == Tipo::GENERICO)) {
                // Held until the next paragraph is known, in a slot of its own.
                if (in_attesa_) {
                    cambiato = elabora_confine(*in_attesa_, *gruppo_, c_.regole) || cambiato;
                    scrivi_nodo(blocchi_[posto_], *in_attesa_);
                }
                blocchi_.push_back(std::move(out_));
                out_.clear();
                posto_ = blocchi_.size();
                blocchi_.emplace_back();
                in_attesa_ = std::move(gruppo_);
                return;
            }
            scrivi_nodo(out_, *gruppo_);
            gruppo_.reset();
            return;
        }
        svuota_testo();
        if (aperta_) {
            out_ += "/>";
            aperta_ = false;
        } else {
            out_ += "</";
            out_ += nome;
            out_ += '>';
        }
        pila_.pop_back();
    }

    void caratteri(std::string_view s) {
        if (gruppo_) {
            if (!cur_->figli.empty() && cur_->figli.back()->e_testo()) {
                cur_->figli.back()->testo.append(s);
            } else {
                auto t = std::make_unique<Nodo>();
                t->testo = std::string(s);
                cur_->aggiungi(std::move(t));
            }
            return;
        }
        sospeso_.append(s);
    }

    void chiudi_apertura() {
        if (aperta_) out_ += '>';
        aperta_ = false;
    }

    void svuota_testo() {
        if (sospeso_.empty()) return;
        const std::string_view el = pila_.empty() ? std::string_view() : locale(pila_.back());
        cambiato = testo_libero(c_, tipo, el, sospeso_) || cambiato;
        if (sospeso_.empty()) return;  // cleared: the element is written empty
        chiudi_apertura();
        scrivi_testo(out_, sospeso_);
        sospeso_.clear();
    }

    Contesto& c_;
    std::string parte_, base_rels_;
    XML_Parser parser_ = nullptr;
    std::exception_ptr errore_;
    bool doctype_ = false, radice_vista_ = false, aperta_ = false;
    std::vector<std::string> pila_;
    std::string sospeso_, out_;
    std::unique_ptr<Nodo> gruppo_;
    Nodo* cur_ = nullptr;
    // The last paragraph, not yet written: its output goes into blocchi_[posto_].
    std::unique_ptr<Nodo> in_attesa_;
    std::vector<std::string> blocchi_;
    size_t posto_ = 0;
};

// ---------------------------------------------------------------------------
// The text of a part as a reader would find it, for the check after writing:
// character data with runs joined, a line per paragraph, cell or string, and
// every attribute that carries text on a line of its own.

class Lettore {
public:
    std::string testo;

    void leggi(std::string_view xml, const std::string& parte) {
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> p(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
        if (!p) throw std::bad_alloc();
        XML_SetUserData(p.get(), this);
        XML_SetElementHandler(p.get(), &Lettore::su_inizio, &Lettore::su_fine);
        XML_SetCharacterDataHandler(p.get(), &Lettore::su_caratteri);
        XML_SetStartDoctypeDeclHandler(p.get(), [](void*, const XML_Char*, const XML_Char*, const XML_Char*, int) {});
        XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
        if (XML_Parse(p.get(), xml.data(), int(std::min<size_t>(xml.size(), INT32_MAX)), XML_TRUE) != XML_STATUS_OK)
            throw ErroreXml("XML non valido in " + parte + " dopo la scrittura");
    }

private:
    static void XMLCALL su_inizio(void* d, const XML_Char* n, const XML_Char** a) {
        auto* l = static_cast<Lettore*>(d);
        const std::string_view el = locale(n);
        if (blocco_di_testo(el)) ++l->dentro_;
        l->elemento_ = std::string(el);
        if (el == "tab" || el == "br" || el == "cr") l->testo += ' ';
        for (size_t i = 0; a[i]; i += 2) {
            const std::string_view at = locale(a[i]);
            if (attributo_testuale(el, at) || at == "author" || at == "displayName" || at == "userId" ||
                (el == "sheet" && at == "name") || (el == "definedName" && at == "name") ||
                (el == "Relationship" && at == "Target") || (el == "absPath" && at == "url") ||
                (el == "fileSharing" && at == "userName")) {
                const std::string v = a[i + 1];
                l->testo += "\n" + (el == "Relationship" ? decodifica_percento(v) : v) + "\n";
            }
        }
    }
    // Inside a paragraph, string or note the runs' texts join; any other
    // element ends a line.
    static bool blocco_di_testo(std::string_view el) { return el == "p" || el == "si" || el == "is" || el == "text"; }
    static void XMLCALL su_fine(void* d, const XML_Char* n) {
        auto* l = static_cast<Lettore*>(d);
        const std::string_view el = locale(n);
        for (const auto& [pezzo, e_testo] : pezzi_intestazione(l->intestazione_)) l->testo += e_testo ? pezzo : "\n";
        l->intestazione_.clear();
        l->elemento_.clear();
        if (blocco_di_testo(el) && l->dentro_ > 0) --l->dentro_;
        if (l->dentro_ == 0 || el == "p") l->testo += '\n';
    }
    static void XMLCALL su_caratteri(void* d, const XML_Char* s, int n) {
        auto* l = static_cast<Lettore*>(d);
        if (!INTESTAZIONI_FOGLIO.count(l->elemento_)) {
            l->testo.append(s, size_t(n));
            return;
        }
        l->intestazione_.append(s, size_t(n));  // read whole: "&amp;" comes as a piece of its own
    }
    int dentro_ = 0;
    std::string elemento_, intestazione_;
};

// ---------------------------------------------------------------------------
// The package

struct Voce {
    std::string nome;  // as stored
    std::string chiave;  // lower case, "/" separated, no leading "/"
    std::string dati;
    time_t quando = 0;
};

using ooxml::chiave_parte;

std::vector<Voce> leggi_pacchetto(std::string_view dati) {
    std::vector<Voce> voci;
    std::set<std::string> viste;
    uint64_t totale = 0;
    ooxml::scorri_zip(dati, [&](archive* a, archive_entry* e, const char* n) {
        if (archive_entry_filetype(e) == AE_IFDIR || std::string_view(n).ends_with("/")) return true;
        if (archive_entry_size_is_set(e) && uint64_t(archive_entry_size(e)) > LIMITE_DECOMPRESSO)
            throw ooxml::troppo_grande();
        Voce v{n, chiave_parte(n), {}, archive_entry_mtime_is_set(e) ? archive_entry_mtime(e) : 0};
        if (!viste.insert(v.chiave).second) throw ErroreOoxml("parte ripetuta nel pacchetto: " + v.nome);
        ooxml::leggi_voce(a, totale, [&](const char* p, size_t k) {
            v.dati.append(p, k);
            return true;
        });
        voci.push_back(std::move(v));
        return true;
    });
    return voci;
}

std::string scrivi_pacchetto(const std::vector<Voce>& voci, const std::set<std::string>& rimosse) {
    std::string out;
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    if (!a) throw std::bad_alloc();
    const auto controlla = [&](int r) {
        if (r >= ARCHIVE_WARN) return;
        const char* s = archive_error_string(a.get());
        throw ErroreZip(std::string("scrittura del pacchetto: ") + (s ? s : "errore sconosciuto"));
    };
    controlla(archive_write_set_format_zip(a.get()));
    controlla(archive_write_set_options(a.get(), "zip:compression=deflate"));
    controlla(archive_write_set_bytes_per_block(a.get(), 0));
    controlla(archive_write_open(
        a.get(), &out, nullptr,
        [](archive*, void* io, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(io)->append(static_cast<const char*>(buf), n);
            return la_ssize_t(n);
        },
        nullptr));
    for (const Voce& v : voci) {
        if (rimosse.count(v.chiave)) continue;
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        if (!e) throw std::bad_alloc();
        archive_entry_set_pathname_utf8(e.get(), v.nome.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), la_int64_t(v.dati.size()));
        archive_entry_set_mtime(e.get(), v.quando ? v.quando : 315532800, 0);  // 1980-01-01, ZIP's first day
        controlla(archive_write_header(a.get(), e.get()));
        size_t scritti = 0;
        while (scritti < v.dati.size()) {
            const la_ssize_t n = archive_write_data(a.get(), v.dati.data() + scritti, v.dati.size() - scritti);
            if (n <= 0) controlla(ARCHIVE_FATAL);
            scritti += size_t(n);
        }
        controlla(archive_write_finish_entry(a.get()));
    }
    controlla(archive_write_close(a.get()));
    return out;
}

const std::set<std::string> IMMAGINI_PACCHETTO = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".tif",  ".tiff",
                                                  ".emf", ".wmf", ".wdp",  ".jxr", ".webp", ".ico", ".svg"};

std::string estensione(const std::string& chiave) {
    const size_t punto = chiave.rfind('.');
    const size_t barra = chiave.rfind('/');
    if (punto == std::string::npos || (barra != std::string::npos && punto < barra)) return std::string();
    return chiave.substr(punto);
}

enum class Genere { XML, VML, COPIA, VIA, ANNIDATO };

Genere genere(const Voce& v, bool maschera, int profondita) {
    const std::string ext = estensione(v.chiave);
    // A workbook or document embedded (a chart's data): rewritten the same way, one level deep.
    if (profondita == 0 && v.chiave.find("embeddings/") != std::string::npos && (ext == ".xlsx" || ext == ".docx"))
        return Genere::ANNIDATO;
    if (maschera && v.chiave.starts_with("docprops/thumbnail")) return Genere::VIA;  // a picture of the first page
    if (maschera && v.chiave.find("pivotcacherecords") != std::string::npos) return Genere::VIA;
    if (ext == ".xml" || ext == ".rels" || ext == ".svg") return Genere::XML;
    if (ext == ".vml") return Genere::VML;
    if (IMMAGINI_PACCHETTO.count(ext) || ext == ".odttf" || ext == ".ttf" || ext == ".otf" || ext == ".fntdata")
        return Genere::COPIA;
    if (v.chiave.find("printersettings") != std::string::npos) return Genere::COPIA;
    if (v.dati.empty()) return Genere::COPIA;
    throw FormatoNonValido("il documento contiene una parte che non si può riscrivere con sicurezza (" + v.nome +
                           "): togli oggetti incorporati, macro e controlli, salvalo e riprova");
}

// What the workbook's own parts tell the writer before the sheets: sheet
// names (to rename with their references), defined names, number formats.
class LettoreCartella {
public:
    std::vector<std::string> fogli, nomi;
    std::map<int, std::string> codici;
    std::vector<int> stili;
    bool data1904 = false;

    void leggi(std::string_view xml) {
        std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)> p(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
        if (!p) throw std::bad_alloc();
        XML_SetUserData(p.get(), this);
        XML_SetElementHandler(p.get(), &LettoreCartella::su_inizio, &LettoreCartella::su_fine);
        XML_SetStartDoctypeDeclHandler(p.get(), &LettoreCartella::su_doctype);
        XML_SetParamEntityParsing(p.get(), XML_PARAM_ENTITY_PARSING_NEVER);
        parser_ = p.get();
        if (XML_Parse(p.get(), xml.data(), int(std::min<size_t>(xml.size(), INT32_MAX)), XML_TRUE) != XML_STATUS_OK ||
            doctype_)
            throw ErroreXml("XML non valido nella cartella di lavoro");
    }

private:
    static const char* attr(const XML_Char** a, std::string_view n) {
        for (size_t i = 0; a[i]; i += 2)
            if (locale(a[i]) == n) return a[i + 1];
        return nullptr;
    }
    static void XMLCALL su_doctype(void* d, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        auto* l = static_cast<LettoreCartella*>(d);
        l->doctype_ = true;
        XML_StopParser(l->parser_, XML_FALSE);
    }
    static void XMLCALL su_inizio(void* d, const XML_Char* n, const XML_Char** a) {
        auto* l = static_cast<LettoreCartella*>(d);
        const std::string_view el = locale(n);
        if (el == "sheet") {
            if (const char* v = attr(a, "name")) l->fogli.emplace_back(v);
        } else if (el == "definedName") {
            if (const char* v = attr(a, "name")) l->nomi.emplace_back(v);
        } else if (el == "workbookPr") {
            const char* v = attr(a, "date1904");
            l->data1904 = v && (std::string_view(v) == "1" || std::string_view(v) == "true");
        } else if (el == "numFmt") {
            const char* id = attr(a, "numFmtId");
            const char* codice = attr(a, "formatCode");
            if (id && codice) l->codici[std::atoi(id)] = codice;
        } else if (el == "cellXfs") {
            l->in_xfs_ = true;
        } else if (el == "xf" && l->in_xfs_) {
            const char* id = attr(a, "numFmtId");
            l->stili.push_back(id ? std::atoi(id) : 0);
        }
    }
    static void XMLCALL su_fine(void* d, const XML_Char* n) {
        if (locale(n) == "cellXfs") static_cast<LettoreCartella*>(d)->in_xfs_ = false;
    }
    XML_Parser parser_ = nullptr;
    bool in_xfs_ = false, doctype_ = false;
};

// A defined name holds no blank or bracket: a placeholder in one goes bare.
std::string nome_definito(const Contesto& c, const std::string& nome) {
    const Testo t = da_utf8(nome);
    std::vector<Sostituto> v = c.regole.trova(t);
    if (v.empty()) return nome;
    std::string out;
    for (char32_t ch : applica(t, v)) {
        if (ch == U'[' || ch == U']') continue;
        out += e_carattere_parola(ch) || ch == U'.' ? a_utf8(Testo(1, ch)) : std::string("_");
    }
    if (out.empty() || !(e_lettera(da_utf8(out).front()) || out.front() == '_')) out = "_" + out;
    return out;
}

void prepara_cartella(Contesto& c, const std::vector<Voce>& voci) {
    LettoreCartella l;
    for (const Voce& v : voci)
        if (v.chiave.ends_with("workbook.xml") || v.chiave.ends_with("styles.xml")) l.leggi(v.dati);
    // The kind of each style's format, worked out once for all the cells.
    for (const int numfmt : l.stili) c.formati.push_back(ooxml::formato_cella(numfmt, l.codici));
    c.formato_fuori = ooxml::formato_cella(0, l.codici);
    c.data1904 = l.data1904;
    std::set<std::string> presi;
    for (const auto& f : l.fogli) presi.insert(minuscole(f));
    for (const auto& f : l.fogli) {
        std::string nuovo = nome_foglio(c, f);
        if (nuovo == f) continue;
        const std::string base = nuovo;
        for (int n = 2; presi.count(minuscole(nuovo)); ++n) {
            const std::string coda = " (" + std::to_string(n) + ")";
            Testo b = da_utf8(base);
            if (b.size() + coda.size() > 31) b.resize(31 - coda.size());
            nuovo = a_utf8(b) + coda;
        }
        presi.insert(minuscole(nuovo));
        c.fogli.emplace_back(f, nuovo);
    }
    for (const auto& n : l.nomi) {
        const std::string nuovo = nome_definito(c, n);
        if (nuovo != n) c.nomi.emplace_back(n, nuovo);
    }
}

// VML (the shapes of workbook notes) is often not well-formed XML: its text
// is replaced where it stands, XML-escaped as the part holds it.
bool riscrivi_vml(const Contesto& c, std::string& dati) {
    return utf8_valido(dati) && sostituisci(c, dati);
}

struct Riscrittura {
    std::string dati;
    std::vector<Voce> voci;           // the parts written (removed ones left out)
    std::vector<std::string> cambiate;  // keys of the parts rewritten
    size_t immagini = 0;
    std::string annidati;  // what a reader finds in the embedded packages, once written
};

Testo testo_letto(const Riscrittura& r, bool docx, bool tutte);

Riscrittura riscrivi(std::string_view dati, const Regole& regole, const Mappatura& mappa, bool maschera,
                     int profondita = 0) {
    std::vector<Voce> voci = leggi_pacchetto(dati);
    Contesto c{regole, mappa, maschera, {}, {}, {}, {}, {}, false, {}};
    std::vector<Genere> generi;
    Riscrittura r;
    bool cartella = false;
    for (const Voce& v : voci) {
        generi.push_back(genere(v, maschera, profondita));
        if (generi.back() == Genere::VIA) c.rimosse.insert(v.chiave);
        if (v.chiave.starts_with("xl/") && v.chiave.ends_with("workbook.xml")) cartella = true;
        if (v.chiave.find("/media/") != std::string::npos && IMMAGINI_PACCHETTO.count(estensione(v.chiave)))
            ++r.immagini;
    }
    if (cartella) prepara_cartella(c, voci);
    for (size_t i = 0; i < voci.size(); ++i) {
        Voce& v = voci[i];
        bool cambiato = false;
        if (generi[i] == Genere::XML) {
            Scrittore s(c, v.nome);
            std::string nuovo = s.esegui(v.dati);
            if (s.cambiato) v.dati = std::move(nuovo), cambiato = true;
        } else if (generi[i] == Genere::VML) {
            cambiato = riscrivi_vml(c, v.dati);
        } else if (generi[i] == Genere::ANNIDATO) {
            Riscrittura dentro = riscrivi(v.dati, regole, mappa, maschera, profondita + 1);
            r.immagini += dentro.immagini;
            r.annidati += "\n" + a_utf8(testo_letto(dentro, v.chiave.ends_with(".docx"), !maschera));
            v.dati = std::move(dentro.dati);
            cambiato = true;
        }
        if (cambiato) r.cambiate.push_back(v.chiave);
    }
    r.dati = scrivi_pacchetto(voci, c.rimosse);
    for (auto& v : voci)
        if (!c.rimosse.count(v.chiave)) r.voci.push_back(std::move(v));
    return r;
}

bool e_docx(const std::string& basso) { return basso.ends_with(".docx"); }

// The text a reader finds in the written package: the extractor's, and that
// of every rewritten part (or of every XML part, with `tutte`).
Testo testo_letto(const Riscrittura& r, bool docx, bool tutte) {
    std::string testo = a_utf8(docx ? estrai_docx(r.dati) : estrai_xlsx(r.dati)) + r.annidati;
    const std::set<std::string> cambiate(r.cambiate.begin(), r.cambiate.end());
    for (const Voce& v : r.voci) {
        if (!tutte && !cambiate.count(v.chiave)) continue;
        const std::string ext = estensione(v.chiave);
        if (ext == ".vml") {
            testo += "\n" + v.dati;
        } else if (ext == ".xml" || ext == ".rels" || ext == ".svg") {
            Lettore l;
            l.leggi(v.dati, v.nome);
            testo += "\n" + l.testo;
        }
    }
    return da_utf8(testo);
}

// A placeholder as the page lists those a mapping does not know.
const Regex SEGNAPOSTO(U"\\[[A-Z][A-Z0-9_]*_\\d+\\]");

std::vector<Testo> segnaposto_sconosciuti(VistaTesto testo, const Mappatura& m) {
    std::set<Testo> noti;
    for (const auto& [k, v] : m) noti.insert(k);
    std::vector<Testo> out;
    std::set<Testo> visti;
    SEGNAPOSTO.per_ogni(testo, [&](const Regex::Corrispondenza& c) {
        Testo ph(testo.substr(c.inizio(), c.fine() - c.inizio()));
        if (!noti.count(ph) && visti.insert(ph).second) out.push_back(std::move(ph));
    });
    return out;
}

// Failures of the package as the extraction words them for the user.
template <class F>
DocumentoScritto come_estrazione(std::string_view dati, F&& f) {
    if (dati.empty()) throw FormatoNonValido("il file è vuoto");
    try {
        return f();
    } catch (const FormatoNonValido&) {
        throw;
    } catch (const std::exception& e) {
        throw FormatoNonValido("documento illeggibile o corrotto (" + tipo_errore(e) + ")");
    }
}

}  // namespace

bool pacchetto_riscrivibile(std::string_view nome_file) {
    const std::string basso = minuscole(std::string(nome_file));
    return basso.ends_with(".docx") || basso.ends_with(".xlsx") || basso.ends_with(".xlsm");
}

std::string nome_con_suffisso(const std::string& nome_file, std::string_view suffisso) {
    const size_t barra = nome_file.find_last_of("/\\");
    const std::string base = barra == std::string::npos ? nome_file : nome_file.substr(barra + 1);
    const size_t punto = base.rfind('.');
    if (punto == std::string::npos || punto == 0) return base + "." + std::string(suffisso);
    return base.substr(0, punto) + "." + std::string(suffisso) + base.substr(punto);
}

DocumentoScritto maschera_documento(std::string_view dati, std::string_view nome_file, const Mappatura& mapping) {
    const std::string basso = minuscole(std::string(nome_file));
    if (!pacchetto_riscrivibile(basso))
        throw FormatoNonValido("solo i documenti DOCX e XLSX si possono restituire mascherati nel loro formato");
    return come_estrazione(dati, [&] {
        const RegoleMaschera regole(mapping);
        Riscrittura r = riscrivi(dati, regole, mapping, true);
        DocumentoScritto out;
        out.immagini = r.immagini;
        // Read back: any mapped value still there is a residual.
        out.residui = regole.residui(testo_letto(r, e_docx(basso), false));
        out.dati = std::move(r.dati);
        return out;
    });
}

DocumentoScritto ripristina_documento(std::string_view dati, std::string_view nome_file, const Mappatura& mapping) {
    const std::string basso = minuscole(std::string(nome_file));
    if (!pacchetto_riscrivibile(basso)) {
        if (dati.empty()) throw FormatoNonValido("il file è vuoto");
        for (const Testo& ext : NON_SUPPORTATI)
            if (finisce_con(da_utf8(basso), ext))
                throw FormatoNonValido("formato " + a_utf8(ext.substr(1)) + " non supportato — salvalo come DOCX o TXT");
        const Testo t = decodifica(dati);
        const Testo ripristinato = Engine::ripristina(t, mapping);
        return {a_utf8(ripristinato), {}, segnaposto_sconosciuti(ripristinato, mapping), 0};
    }
    const RegoleRipristino regole(mapping);  // a key that is no placeholder is the mapping's fault
    return come_estrazione(dati, [&] {
        Riscrittura r = riscrivi(dati, regole, mapping, false);
        DocumentoScritto out;
        out.sconosciuti = segnaposto_sconosciuti(testo_letto(r, e_docx(basso), true), mapping);
        out.dati = std::move(r.dati);
        return out;
    });
}

}  // namespace velisca::documenti
