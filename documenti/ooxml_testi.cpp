// The rules of the writer for each kind of part: which attributes and loose
// texts carry values, how sheet headers, formulas, links, authors and cells
// change, and what the workbook's own parts say before its sheets are read.
#include "documenti/ooxml_testi.h"

#include <expat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace velisca::documenti::ooxml {

static std::string minuscole(std::string s) { return minuscole_ascii(std::move(s)); }
static std::string_view locale(std::string_view qname) { return nome_locale(qname); }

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
static std::string autore(Contesto& c, const std::string& v) {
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

static int da_esadecimale(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

static std::string decodifica_percento(const std::string& s) {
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

// A link as a reader takes it: percent escapes decoded and, in its query,
// "+" read as the blank that forms encode with it.
std::string decodifica_url(const std::string& s) {
    const size_t domanda = s.find('?');
    std::string out = s;
    if (domanda != std::string::npos)
        std::replace(out.begin() + long(domanda), out.end(), '+', ' ');
    return decodifica_percento(out);
}

static std::string solo_cifre(VistaTesto t) {
    std::string out;
    for (char32_t ch : t)
        if (ch >= U'0' && ch <= U'9') out.push_back(char(ch));
    return out;
}

// An external link target: mailto: and tel: addresses and any other link
// with a mapped value in it (read percent-decoded).
bool collegamento(const Contesto& c, std::string& target) {
    std::string s = decodifica_url(target);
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
static std::string nome_foglio(const Contesto& c, const std::string& nome) {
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

static bool nome_semplice(const std::string& s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
               ch == '.' || static_cast<unsigned char>(ch) >= 0x80;
    });
}

static std::string tra_apici(const std::string& s) {
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
    return out + "'";
}

static bool carattere_nome(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '.' || ch == '\\' || static_cast<unsigned char>(ch) >= 0x80;
}

// A formula: references to renamed sheets and names follow them, and mapped
// values inside its text constants are replaced. Numbers and references are
// never touched, so the formula stays a formula.
static bool formula(const Contesto& c, std::string& f) {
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

// Attributes that carry text for a reader: alternative texts, titles, field
// instructions, data-validation prompts, link texts.
static bool attributo_testuale(std::string_view el, std::string_view at) {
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

// Attributes that name parts, relationships, content types, namespaces or
// markup-compatibility prefixes: never text, and changing them breaks the file.
static bool attributo_strutturale(std::string_view qname, std::string_view at) {
    static const std::set<std::string_view> NOMI = {"Id",          "Type",           "Target",         "TargetMode",
                                                    "PartName",    "ContentType",    "Extension",      "id",
                                                    "embed",       "link",           "pict",           "Ignorable",
                                                    "ProcessContent", "MustUnderstand", "PreserveElements",
                                                    "PreserveAttributes", "Requires", "space"};
    return qname.starts_with("xmlns") || NOMI.count(at);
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
        } else if (tipo != Tipo::RELAZIONI && tipo != Tipo::TIPI &&
                   (attributo_testuale(el, at) || (c.maschera && !attributo_strutturale(k, at)))) {
            // Masking, any attribute may carry a value (a property's name, a
            // table column, a connection's user): all but the structural ones are searched.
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

static bool intestazione(const Contesto& c, std::string& s) {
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
            return sostituisci(c, s);
        case Tipo::GENERICO:
            // A chart's reference follows a renamed sheet; what is left of it is text like any other.
            if (el == "f") {
                const bool rinominato = formula(c, s);
                return sostituisci(c, s) || rinominato;
            }
            return sostituisci(c, s);
        case Tipo::FOGLIO:
            if (INTESTAZIONI_FOGLIO.count(el)) return intestazione(c, s);
            if (el == "formula" || el == "formula1" || el == "formula2" || el == "f") return formula(c, s);
            return sostituisci(c, s);
        case Tipo::CARTELLA:
            if (el == "definedName") return formula(c, s);
            return sostituisci(c, s);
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
        case Tipo::RELAZIONI:
        case Tipo::TIPI:
            return false;
        default:
            return sostituisci(c, s);
    }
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
static std::string nome_definito(const Contesto& c, const std::string& nome) {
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

}  // namespace velisca::documenti::ooxml
