// DOCX and workbook packages written back: every part that holds text a
// reader can see or a program can read back is rewritten with the mapped
// values replaced (or, restoring, with the placeholders turned back into the
// values), the rest is copied byte for byte. Masking, the parts no reader
// sees (orphans, unlisted sheets) are dropped first, and shared strings no
// cell uses are emptied. Parts are streamed through Expat; only one
// paragraph, shared string or cell at a time is held as a small tree
// (ooxml_alberi.h); what changes in each kind of part is ooxml_testi.h.
//
// A masked package is read back before it is handed out: the extractor's
// text and the text of every part written (every attribute too, and the
// bytes of the parts that are not XML) are searched for every mapped value.
#include <archive.h>
#include <archive_entry.h>
#include <expat.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "documenti/documenti.h"
#include "documenti/ooxml_alberi.h"
#include "documenti/ooxml_interno.h"
#include "documenti/ooxml_regole.h"
#include "documenti/ooxml_testi.h"

namespace velisca::documenti {

namespace {

std::string minuscole(std::string s) { return ooxml::minuscole_ascii(std::move(s)); }

std::string_view locale(std::string_view qname) {
    const size_t c = qname.find(':');
    return c == std::string_view::npos ? qname : qname.substr(c + 1);
}

using ooxml::applica;
using ooxml::Regole;
using ooxml::RegoleMaschera;
using ooxml::RegoleRipristino;
using ooxml::Sostituto;

using ooxml::attributi;
using ooxml::Attributi;
using ooxml::collegamento;
using ooxml::Contesto;
using ooxml::decodifica_url;
using ooxml::elabora_cella;
using ooxml::elabora_confine;
using ooxml::elabora_testi;
using ooxml::INTESTAZIONI_FOGLIO;
using ooxml::Nodo;
using ooxml::pezzi_intestazione;
using ooxml::prepara_cartella;
using ooxml::riscrivi_vml;
using ooxml::scrivi_apertura;
using ooxml::scrivi_nodo;
using ooxml::scrivi_testo;
using ooxml::testo_libero;
using ooxml::Tipo;
using ooxml::trova_attributo;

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
        if (loc == "si" && tipo == Tipo::STRINGHE && c_.stringhe_usate && !c_.stringhe_usate->count(indice_si_++)) {
            // No cell shows it: emptied in its place, so that the indices of the others hold.
            for (auto& f : g.figli) f->via = true;
            auto t = std::make_unique<Nodo>();
            const size_t due_punti = g.nome.find(':');
            t->nome = (due_punti == std::string::npos ? "" : g.nome.substr(0, due_punti + 1)) + "t";
            g.aggiungi(std::move(t));
            cambiato = true;
        } else if (loc == "p" || loc == "si" || loc == "text") {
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
    size_t indice_si_ = 0;  // the next shared string's index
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
        // Every attribute but the namespaces: a value the writer left in any
        // of them, even one it must not touch, is found and reported.
        for (size_t i = 0; a[i]; i += 2) {
            if (std::string_view(a[i]).starts_with("xmlns")) continue;
            const std::string v = a[i + 1];
            if (v.empty()) continue;
            l->testo += "\n" + (el == "Relationship" ? decodifica_url(v) : v) + "\n";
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

using ooxml::Voce;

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

struct Riscrittura {
    std::string dati;
    std::vector<Voce> voci;           // the parts written (removed ones left out)
    size_t immagini = 0;
    std::string annidati;  // what a reader finds in the embedded packages, once written
};

Testo testo_letto(const Riscrittura& r, bool docx);

Riscrittura riscrivi(std::string_view dati, const Regole& regole, const Mappatura& mappa, bool maschera,
                     ooxml::Inflati& inflati, int profondita = 0) {
    std::vector<Voce> voci = ooxml::leggi_pacchetto(dati, inflati);
    Contesto c{regole, mappa, maschera, {}, {}, {}, {}, {}, false, {}, std::nullopt};
    // Masking, what no reader of the document sees goes before anything is
    // judged: an orphan embedded object does not stop the file.
    if (maschera) c.rimosse = ooxml::parti_orfane(voci);
    std::vector<Genere> generi;
    Riscrittura r;
    bool cartella = false;
    for (const Voce& v : voci) {
        generi.push_back(c.rimosse.count(v.chiave) ? Genere::VIA : genere(v, maschera, profondita));
        if (generi.back() == Genere::VIA) c.rimosse.insert(v.chiave);
        if (generi.back() != Genere::VIA && v.chiave.starts_with("xl/") && v.chiave.ends_with("workbook.xml"))
            cartella = true;
        if (generi.back() != Genere::VIA && v.chiave.find("/media/") != std::string::npos &&
            IMMAGINI_PACCHETTO.count(estensione(v.chiave)))
            ++r.immagini;
    }
    if (cartella) {
        prepara_cartella(c, voci);
        if (maschera) c.stringhe_usate = ooxml::stringhe_usate(voci, c.rimosse);
    }
    for (size_t i = 0; i < voci.size(); ++i) {
        Voce& v = voci[i];
        if (generi[i] == Genere::XML) {
            Scrittore s(c, v.nome);
            std::string nuovo = s.esegui(v.dati);
            if (s.cambiato) v.dati = std::move(nuovo);
        } else if (generi[i] == Genere::VML) {
            riscrivi_vml(c, v.dati);
        } else if (generi[i] == Genere::ANNIDATO) {
            Riscrittura dentro = riscrivi(v.dati, regole, mappa, maschera, inflati, profondita + 1);
            r.immagini += dentro.immagini;
            r.annidati += "\n" + a_utf8(testo_letto(dentro, v.chiave.ends_with(".docx")));
            v.dati = std::move(dentro.dati);
        }
    }
    r.dati = ooxml::scrivi_pacchetto(voci, c.rimosse);
    for (auto& v : voci)
        if (!c.rimosse.count(v.chiave)) r.voci.push_back(std::move(v));
    return r;
}

bool e_docx(const std::string& basso) { return basso.ends_with(".docx"); }

// The runs of readable text inside binary data, as a metadata reader finds
// them: printable ASCII or UTF-8, and UTF-16LE ASCII (as Windows writes its
// picture tags), each run of four characters or more on a line of its own.
// The rest of the bytes, far larger in a photo, is left out.
std::string stringhe_leggibili(std::string_view b) {
    std::string out, corsa;
    size_t caratteri = 0;
    const auto chiudi = [&] {
        if (caratteri >= 4) out += "\n" + corsa;
        corsa.clear();
        caratteri = 0;
    };
    const auto stampabile = [](unsigned char c) { return (c >= 0x20 && c < 0x7F) || c == '\t'; };
    for (size_t i = 0; i < b.size();) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (stampabile(c)) {
            corsa.push_back(char(c));
            ++caratteri, ++i;
            continue;
        }
        const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n && i + n <= b.size() && utf8_valido(b.substr(i, n))) {
            corsa.append(b.substr(i, n));
            ++caratteri, i += n;
            continue;
        }
        chiudi();
        ++i;
    }
    chiudi();
    for (size_t i = 0; i + 1 < b.size(); ++i) {
        size_t j = i;
        while (j + 1 < b.size() && stampabile(static_cast<unsigned char>(b[j])) && b[j + 1] == '\0') {
            corsa.push_back(b[j]);
            ++caratteri, j += 2;
        }
        if (j != i) {
            chiudi();
            i = j - 1;
        }
    }
    return out;
}

// The text a reader or a program finds in the written package: the
// extractor's, and that of every part written, rewritten or not. A part
// that is not XML is taken as the readable runs of its bytes, so that a
// value in a picture's metadata or in any other copied part is found too.
Testo testo_letto(const Riscrittura& r, bool docx) {
    std::string testo = a_utf8(docx ? estrai_docx(r.dati) : estrai_xlsx(r.dati)) + r.annidati;
    for (const Voce& v : r.voci) {
        const std::string ext = estensione(v.chiave);
        if (ext == ".xml" || ext == ".rels" || ext == ".svg") {
            Lettore l;
            l.leggi(v.dati, v.nome);
            testo += "\n" + l.testo;
        } else if (ext == ".docx" || ext == ".xlsx" || ext == ".xlsm") {
            continue;  // read above, as a package
        } else {
            testo += stringhe_leggibili(v.dati);
        }
    }
    return da_utf8(testo);
}

// The text of every part a reader of the masked package could see, for
// detection: what no relationship reaches is dropped by the masking, so it
// is not read; an embedded package is read whole, one level deep.
std::string testo_delle_voci(const std::vector<Voce>& voci, ooxml::Inflati& inflati, int profondita) {
    const std::set<std::string> orfane = ooxml::parti_orfane(voci);
    std::string testo;
    for (const Voce& v : voci) {
        if (orfane.count(v.chiave)) continue;
        const std::string ext = estensione(v.chiave);
        if (ext == ".xml" || ext == ".rels" || ext == ".svg") {
            Lettore l;
            l.leggi(v.dati, v.nome);
            testo += "\n" + l.testo;
        } else if (ext == ".vml") {
            testo += "\n" + v.dati;
        } else if (profondita == 0 && (ext == ".docx" || ext == ".xlsx" || ext == ".xlsm")) {
            testo += testo_delle_voci(ooxml::leggi_pacchetto(v.dati, inflati), inflati, profondita + 1);
        } else {
            testo += stringhe_leggibili(v.dati);
        }
    }
    return testo;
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
auto come_estrazione(std::string_view dati, F&& f) -> decltype(f()) {
    if (dati.empty()) throw FormatoNonValido("il file è vuoto");
    try {
        return f();
    } catch (const FormatoNonValido&) {
        throw;
    } catch (const RisultatoTroppoGrande&) {
        throw;  // the restoration's budget, not a fault of the file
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

Testo testo_delle_parti(std::string_view dati, std::string_view nome_file) {
    if (!pacchetto_riscrivibile(nome_file)) return Testo();
    return come_estrazione(dati, [&] {
        ooxml::Inflati inflati(dati.size());
        return da_utf8(testo_delle_voci(ooxml::leggi_pacchetto(dati, inflati), inflati, 0));
    });
}

DocumentoScritto maschera_documento(std::string_view dati, std::string_view nome_file, const Mappatura& mapping) {
    const std::string basso = minuscole(std::string(nome_file));
    if (!pacchetto_riscrivibile(basso))
        throw FormatoNonValido("solo i documenti DOCX e XLSX si possono restituire mascherati nel loro formato");
    return come_estrazione(dati, [&] {
        const RegoleMaschera regole(mapping);
        ooxml::Inflati inflati(dati.size());
        Riscrittura r = riscrivi(dati, regole, mapping, true, inflati);
        DocumentoScritto out;
        out.immagini = r.immagini;
        // Read back: any mapped value still there, in any part, is a residual.
        out.residui = regole.residui(testo_letto(r, e_docx(basso)));
        out.dati = std::move(r.dati);
        return out;
    });
}

DocumentoScritto ripristina_documento(std::string_view dati, std::string_view nome_file, const Mappatura& mapping,
                                      size_t limite) {
    const std::string basso = minuscole(std::string(nome_file));
    if (!pacchetto_riscrivibile(basso)) {
        if (dati.empty()) throw FormatoNonValido("il file è vuoto");
        for (const Testo& ext : NON_SUPPORTATI)
            if (finisce_con(da_utf8(basso), ext))
                throw FormatoNonValido("formato " + a_utf8(ext.substr(1)) + " non supportato — salvalo come DOCX o TXT");
        const Testo t = decodifica(dati);
        const Testo ripristinato = Engine::ripristina(t, mapping, limite);
        return {a_utf8(ripristinato), {}, segnaposto_sconosciuti(ripristinato, mapping), 0};
    }
    const RegoleRipristino regole(mapping, limite);  // a key that is no placeholder is the mapping's fault
    return come_estrazione(dati, [&] {
        ooxml::Inflati inflati(dati.size());
        Riscrittura r = riscrivi(dati, regole, mapping, false, inflati);
        DocumentoScritto out;
        out.sconosciuti = segnaposto_sconosciuti(testo_letto(r, e_docx(basso)), mapping);
        out.dati = std::move(r.dati);
        return out;
    });
}

}  // namespace velisca::documenti
