// The extended recognition: persons after titles, labels and signatures and
// in running prose, firms with their legal form in any spelling, residences
// in the ways letters and forms write them, VAT numbers glued to "IT",
// telephone numbers as people group them, and birth data with dates in words.
// Each family reads the text from places the index points at and does a
// bounded amount of work there, so every one stays linear in the text.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/stadi.h"

namespace velisca::stadi {

namespace {

constexpr std::u32string_view MAI = U"A-Z\\x{C0}-\\x{D9}";

// ---------------------------------------------------------------------------
// Letters and words

bool maiuscola(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD9 && c != 0xD7); }
bool minuscola(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }
bool lettera(char32_t c) { return maiuscola(c) || minuscola(c); }
bool apostrofo(char32_t c) { return c == U'\'' || c == 0x2019; }
bool blank(char32_t c) { return c == U' ' || c == U'\t' || c == 0xA0; }

// Upper case of the letters handled here (ASCII and Latin-1).
char32_t su(char32_t c) { return minuscola(c) && c != 0xDF && c != 0xFF ? c - 32 : c; }

// A word in upper case, kept on the stack: the word sets are asked for every
// capitalised word of a text. A word too long for any set reads as empty.
struct Maiuscole {
    std::array<char32_t, 40> c;
    size_t n = 0;
    operator VistaTesto() const { return VistaTesto(c.data(), n); }
};

Maiuscole maiuscole_di(VistaTesto w) {
    Maiuscole m;
    if (w.size() > m.c.size()) return m;
    for (size_t i = 0; i < w.size(); ++i) m.c[i] = su(w[i]);
    m.n = w.size();
    return m;
}

// Sets of upper-case words asked with a view, without making a string.
struct UgualeTesto {
    using is_transparent = void;
    bool operator()(VistaTesto a, VistaTesto b) const { return a == b; }
};
using InsiemeTesti = std::unordered_set<Testo, HashTesto, UgualeTesto>;

bool in(const InsiemeTesti& s, VistaTesto parola) { return s.find(VistaTesto(maiuscole_di(parola))) != s.end(); }

// The words of a blank-separated list, into a set.
void aggiungi_parole(InsiemeTesti& s, VistaTesto elenco) {
    per_parole(elenco, [&](VistaTesto p) { s.insert(Testo(p)); });
}

struct Vista {
    size_t a, b;  // [a, b)
};

// The words of a name or a firm: a few at most, kept without allocating.
class Parole {
public:
    static constexpr size_t MASSIMO = 8;
    void push_back(Vista w) {
        if (n_ < MASSIMO) v_[n_++] = w;
    }
    void insert_front(Vista w) {
        if (n_ == MASSIMO) --n_;
        for (size_t i = n_; i > 0; --i) v_[i] = v_[i - 1];
        v_[0] = w;
        ++n_;
    }
    void resize(size_t n) { n_ = std::min(n, n_); }
    void pop_back() { --n_; }
    void erase_front(size_t k) {
        for (size_t i = k; i < n_; ++i) v_[i - k] = v_[i];
        n_ -= k;
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Vista& operator[](size_t i) const { return v_[i]; }
    const Vista& front() const { return v_[0]; }
    const Vista& back() const { return v_[n_ - 1]; }

private:
    std::array<Vista, MASSIMO> v_{};
    size_t n_ = 0;
};

// The longest a name word may be: a longer run of letters is no name.
constexpr size_t PAROLA_MASSIMA = 30;

// A name word at p: an optional elided prefix ("D'", "Dell'", "DALL'"), then a
// capital followed either by small letters or by capitals, maybe joined by
// hyphens to more such parts; nothing of a word may follow. Returns its end, or
// p when there is none.
size_t parola_nome(VistaTesto t, size_t p) {
    const size_t n = t.size();
    const auto parte = [&](size_t i) -> size_t {
        if (i >= n || !maiuscola(t[i])) return i;
        size_t j = i + 1;
        if (j < n && minuscola(t[j]))
            while (j < n && minuscola(t[j]) && j - i < PAROLA_MASSIMA) ++j;
        else
            while (j < n && maiuscola(t[j]) && j - i < PAROLA_MASSIMA) ++j;
        return j;
    };
    size_t i = p;
    // Elided prefix: up to four letters starting with a capital, then an apostrophe.
    if (i < n && maiuscola(t[i])) {
        size_t j = i + 1;
        while (j < n && j - i < 4 && lettera(t[j])) ++j;
        if (j < n && apostrofo(t[j]) && j + 1 < n && maiuscola(t[j + 1])) i = j + 1;
    }
    size_t e = parte(i);
    if (e - i < 2) return p;  // one capital alone is an initial, not a name
    while (e + 1 < n && t[e] == U'-' && maiuscola(t[e + 1])) {
        const size_t f = parte(e + 1);
        if (f - (e + 1) < 2) break;
        e = f;
    }
    if (e < n && parola_regex(t[e])) return p;
    return e;
}

// Small particles inside surnames ("De Luca" is two name words already).
bool particella(VistaTesto w) {
    static const std::unordered_set<VistaTesto> s = {U"de", U"di", U"del", U"della", U"dello", U"dei", U"degli",
                                                     U"da", U"dal", U"dalla", U"lo", U"la", U"van", U"von",
                                                     U"der", U"den", U"le"};
    return s.count(w) > 0;
}

// Length of the small-letter word at p (0 if none).
size_t parola_minuscola(VistaTesto t, size_t p) {
    size_t j = p;
    while (j < t.size() && minuscola(t[j]) && j - p < 8) ++j;
    if (j < t.size() && parola_regex(t[j])) return 0;
    return j - p;
}

// Name words from p, at most `massimo`, joined by blanks (and particles);
// none crosses a line. Empty when p starts no name word.
Parole leggi_nome(VistaTesto t, size_t p, size_t massimo) {
    Parole parole;
    size_t i = p;
    while (parole.size() < massimo) {
        size_t inizio = i;
        // "d'Amico", "dell'Orto": an elided small particle glued to the word.
        if (!parole.empty() && i + 2 < t.size() && t[i] == U'd') {
            size_t j = i + 1;
            while (j < t.size() && j - i < 5 && minuscola(t[j])) ++j;
            if (j < t.size() && apostrofo(t[j])) inizio = j + 1;
        }
        const size_t e = parola_nome(t, inizio);
        if (e == inizio) break;
        parole.push_back({i, e});
        // What may come next: blanks, maybe a particle and more blanks, then a word.
        size_t j = e;
        if (j >= t.size() || !blank(t[j])) break;
        while (j < t.size() && blank(t[j])) ++j;
        if (const size_t k = parola_minuscola(t, j); k && particella(t.substr(j, k)) && j + k < t.size() &&
                                                     blank(t[j + k])) {
            j += k;
            while (j < t.size() && blank(t[j])) ++j;
        }
        i = j;
    }
    return parole;
}

// Capitalised words that are no part of a person's name: grammar words at a
// sentence start, titles and forms of address, roles, offices and the
// ordinary nouns that letters and forms write with a capital.
const InsiemeTesti& non_nomi() {
    static const InsiemeTesti s = [] {
        InsiemeTesti out;
        for (const auto* insieme : {&STOP, &TITOLI, &RUOLI}) out.insert(insieme->begin(), insieme->end());
        constexpr std::u32string_view ALTRE =
            U"IL LO LA LE GLI UN UNO UNA AL ALLO ALLA AI AGLI ALLE DAL DALLO DALLA DAI NEL NELLO NELLA NEI SUL "
            U"SULLA CON SU TRA FRA DA ED MA SE CHE NON COME DOVE QUANDO ANCHE OPPURE OVVERO OGGI IERI DOMANI POI "
            U"IO TU LUI LEI NOI VOI LORO EGLI ELLA ESSO ESSA QUESTO QUESTA QUELLO QUELLA OGNI OGNUNO TUTTI "
            U"CARO CARA CARI CARISSIMO CARISSIMA EGREGIO EGREGIA EGREGI GENTILISSIMO GENTILISSIMA GENTILI "
            U"SPETTABILE SIGNORI SIGNORE SIGNORINA DOTTORE DOTTORESSA DOTTOR PROFESSORE PROFESSORESSA "
            U"INGEGNERE AVVOCATO AVVOCATESSA ARCHITETTO GEOMETRA RAGIONIERE NOTAIO NOTAIO MAESTRO MAESTRA "
            U"ON ONOREVOLE MONS MONSIGNORE DON SUOR PADRE MADRE FRA SAN SANTA SANTO SANT "
            U"CLIENTE CLIENTI UTENTE UTENTI COLLEGA COLLEGHI DIRETTORE DIRETTRICE PRESIDENTE SEGRETARIO "
            U"SEGRETARIA RESPONSABILE REFERENTE UFFICIO SEDE REGIONE PROVINCIA CITTA CITTÀ MUNICIPIO "
            U"TRIBUNALE CORTE PROCURA GIUDICE SEZIONE BANCA AZIENDA SOCIETA SOCIETÀ DITTA STUDIO ENTE "
            U"ISTITUTO SCUOLA UNIVERSITA UNIVERSITÀ OSPEDALE CLINICA REPARTO AMBULATORIO ASL INPS INAIL "
            U"AGENZIA ENTRATE MINISTERO REPUBBLICA ITALIA ITALIANA STATO GOVERNO CAMERA COMMERCIO "
            U"OGGETTO RIFERIMENTO RIF ALLEGATO ALLEGATI DATA LUOGO FIRMA FIRMATO NOTE NOTA TOTALE EURO IVA "
            U"FATTURA CONTRATTO ACCORDO VERBALE RICEVUTA DOMANDA ISTANZA RICORSO SENTENZA DECRETO ATTO "
            U"PAZIENTE NOMINATIVO ORDINANTE BENEFICIARIO INTESTATARIO COGNOME NOME CODICE FISCALE PARTITA "
            U"SALUTI DISTINTI CORDIALI GRAZIE BUONGIORNO BUONASERA SALVE CIAO OK FEDE CORDIALMENTE "
            U"VIA VIALE PIAZZA PIAZZALE CORSO LARGO VICOLO STRADA LOCALITA LOCALITÀ FRAZIONE BORGO CONTRADA "
            U"LUNEDI LUNEDÌ MARTEDI MARTEDÌ MERCOLEDI MERCOLEDÌ GIOVEDI GIOVEDÌ VENERDI VENERDÌ SABATO "
            U"DOMENICA GENNAIO FEBBRAIO MARZO APRILE MAGGIO GIUGNO LUGLIO AGOSTO SETTEMBRE OTTOBRE NOVEMBRE "
            U"DICEMBRE NATO NATA NATI RESIDENTE RESIDENTI DOMICILIATO DOMICILIATA TEL TELEFONO CELL FAX "
            U"EMAIL MAIL PEC SRL SPA SAS SNC SRLS COOP SOC SS";
        aggiungi_parole(out, ALTRE);
        return out;
    }();
    return s;
}

bool non_nome(VistaTesto t, Vista w) { return in(non_nomi(), t.substr(w.a, w.b - w.a)); }

// Particles that begin surnames when written with a capital ("De Luca", "LA ROSA").
bool particella_maiuscola(VistaTesto t, Vista w) {
    static const InsiemeTesti s = {U"DE", U"DI", U"DEL", U"DELLA", U"DELLO", U"DEI", U"DEGLI", U"DA",
                                                U"DAL", U"DALLA", U"LA", U"LO", U"LI", U"VAN", U"VON"};
    return in(s, t.substr(w.a, w.b - w.a));
}

// Whether the k-th word ends a name: a word that is no name, unless it is a
// particle with more of the name after it.
bool fuori_nome(VistaTesto t, const Parole& parole, size_t k) {
    if (!non_nome(t, parole[k])) return false;
    if (k + 1 < parole.size() && particella_maiuscola(t, parole[k])) return false;
    // "Gentile" is a title before a name and a common surname after one.
    return !(k > 0 && VistaTesto(maiuscole_di(t.substr(parole[k].a, parole[k].b - parole[k].a))) == U"GENTILE");
}

// The name without leading and trailing words that are no name; empty when
// nothing is left.
Parole pulisci(VistaTesto t, Parole parole) {
    size_t a = 0, b = parole.size();
    while (a < b && fuori_nome(t, parole, a)) ++a;
    while (b > a && non_nome(t, parole[b - 1])) --b;
    parole.resize(b);
    parole.erase_front(a);
    return parole;
}

// ---------------------------------------------------------------------------
// Legal forms

// The letters of a legal form at p, in any case and spelling ("S.r.l.",
// "s. r. l.", "Srl", "SpA", "S.c.a.r.l."): its end (a final period included),
// or p when there is none.
size_t forma_societaria(VistaTesto t, size_t p) {
    static const std::array<std::string_view, 11> FORME = {"srl", "srls", "spa", "sas", "snc", "scarl", "scrl",
                                                           "sapa", "scpa", "ss", "sccl"};
    const size_t n = t.size();
    if (p >= n || (t[p] | 0x20) != U's') return p;
    if (p > 0 && parola_regex(t[p - 1])) return p;
    const auto ascii = [&](size_t i) { return i < n && t[i] < 0x80 && (t[i] | 0x20) >= U'a' && (t[i] | 0x20) <= U'z'; };
    // Letters read so far and where the form would end after each of them;
    // the longest reading that is a form wins.
    std::string lettere;
    size_t i = p, migliore = p;
    bool puntata = false, migliore_puntata = false;
    while (ascii(i) && lettere.size() < 6) {
        // A whole run ("Srl", "SpA") first, or one letter followed by a period.
        size_t j = i;
        while (ascii(j) && j - i < 6) ++j;
        if (j < n && parola_regex(t[j])) break;
        if (j - i > 1 && !lettere.empty()) break;
        const bool punto = j < n && t[j] == U'.';
        for (size_t k = i; k < j; ++k) lettere.push_back(static_cast<char>(t[k] | 0x20));
        const size_t fine = punto ? j + 1 : j;
        puntata = puntata || punto;
        if (std::find(FORME.begin(), FORME.end(), lettere) != FORME.end() && !(fine < n && parola_regex(t[fine]))) {
            migliore = fine;
            migliore_puntata = puntata;
        }
        if (j - i > 1 || !punto) break;
        i = j + 1;
        if (i + 1 < n && t[i] == U' ' && ascii(i + 1)) ++i;  // "S. r. l."
    }
    if (migliore == p) return p;
    // "S.S. 67" is a state road, "ss" alone is no form.
    if (lettere.substr(0, 2) == "ss" && migliore - p <= 4) {
        if (!migliore_puntata) return p;
        size_t k = migliore;
        while (k < n && blank(t[k])) ++k;
        if (k < n && cifra_regex(t[k])) return p;
    }
    return migliore;
}

// "& C.", "e C.", "Soc. coop." and "società cooperativa" close a firm's name too.
size_t forma_in_parole(VistaTesto t, size_t p) {
    static const Regex re(componi({U"(?:&|e)[ \\t]*+C\\.(?![\\p{L}\\p{Nd}])|(?i:soc\\.[ \\t]*+coop\\.|societ(?:à|a')[ \\t]++"
                                   U"cooperativa)(?:[ \\t]++(?i:a[ \\t]++r\\.[ \\t]?l\\.|sociale))?"}));
    Regex::Corrispondenza m;
    if (!re.prova_qui(t, p, m)) return p;
    return m.fine();
}

// Whether a legal form follows from p, after blanks (used to leave a firm's
// name to the firm rule).
bool segue_forma(VistaTesto t, size_t p) {
    while (p < t.size() && blank(t[p])) ++p;
    if (p >= t.size()) return false;
    if (t[p] == U',' && p + 1 < t.size()) {
        ++p;
        while (p < t.size() && blank(t[p])) ++p;
    }
    return forma_societaria(t, p) != p || forma_in_parole(t, p) != p;
}

// ---------------------------------------------------------------------------
// Shared walks

// The keywords the extended rules start from, by family: all found in one
// walk over the runs of the text, at the first question of a detection.
enum Famiglia : uint32_t { TITOLO = 1, ETICHETTA = 2, FIRMA = 4, DITTA = 8, VIA = 16, TELEFONO = 32 };

struct TabellaChiavi {
    struct Hash {
        size_t operator()(std::string_view v) const {
            uint64_t h = 0xCBF29CE484222325ULL;
            for (char c : v) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<std::string_view, uint32_t, Hash> famiglie;
    std::array<uint32_t, 32> filtro{}, filtro_fine{};  // by length (< 32): bits of the first and last letters

    TabellaChiavi() {
        const std::pair<Famiglia, std::vector<std::string_view>> elenco[] = {
            {TITOLO, {
          "sig", "sigra", "sigg", "signor", "signora", "signore", "signorina", "dott", "dottor", "dottore",
          "dottoressa", "dr", "avv", "avvocato", "avvocata", "ing", "arch", "geom", "rag", "prof",
          "professore", "professoressa", "mons", "don", "egr", "egregio", "egregia", "gent", "gentile",
          "gentilissimo", "gentilissima", "spett", "spettabile", "sottoscritto", "sottoscritta", "avanti",
          "c", "p", "sigri", "signa", "gentma", "gentmo", "dottssa", "drssa", "profssa", "cara", "caro",
          "coniuge", "figlio", "figlia", "marito", "moglie", "vedova", "medico"}},
            {ETICHETTA, {
          "paziente", "assistito", "assistita", "cognome", "nome", "nominativo", "ordinante", "beneficiario",
          "intestatario", "intestataria", "titolare", "richiedente", "dichiarante", "lavoratore",
          "lavoratrice", "dipendente", "mittente", "destinatario", "delegato", "delegata", "delegante",
          "contraente", "conduttore", "locatore", "cessionario", "cedente", "medico", "referente", "firmato",
          "firma", "erede", "tutore", "genitore", "padre", "madre", "coniuge", "candidato", "candidata",
          "alunno", "alunna", "studente", "studentessa", "debitore", "creditore", "ricorrente", "resistente",
          "imputato", "imputata", "attn", "att", "partecipante", "iscritto", "iscritta", "acquirente",
          "venditore", "proprietario", "proprietaria", "committente", "ospite", "socio", "socia", "socie",
          "garante", "fideiussore", "utente", "contatto", "persona"}},
            {FIRMA, {
          "il", "la", "l", "legale", "amministratore", "titolare", "direttore", "direttrice", "presidente",
          "responsabile", "dichiarante", "sottoscritto", "sottoscritta", "medico", "delegante", "delegato",
          "delegata", "richiedente", "procuratore", "procuratrice", "notaio", "in", "distinti", "cordiali",
          "saluti", "firma", "firmato", "conduttore", "locatore", "cliente", "lavoratore", "lavoratrice",
          "liquidatore", "segretario", "segretaria", "tesoriere", "tesoriera", "curatore"}},
            {DITTA, {"ditta", "studio"}},
            {VIA, {
          "via", "viale", "v", "piazza", "p", "piazzale", "piazzetta", "corso", "c", "largo", "borgo",
          "contrada", "localit", "loc", "frazione", "fraz", "vicolo", "vico", "strada", "stradella",
          "lungomare", "lungarno", "lungotevere", "traversa", "salita", "discesa", "viottolo", "calle",
          "rione", "circonvallazione", "galleria", "localita", "localit\x80"}},
            {TELEFONO, {
          "tel", "telefono", "telefonico", "telefonici", "cell", "cellulare", "cel", "recapito", "recapiti",
          "numero", "mobile", "whatsapp", "fax", "tf", "telefonare", "chiamare", "contattare", "contattabile",
          "raggiungibile", "chiamami"}},
        };
        for (const auto& [f, chiavi] : elenco)
            for (const auto k : chiavi) {
                famiglie[k] |= f;
                filtro[k.size()] |= 1u << (static_cast<unsigned char>(k[0]) & 31);
                filtro_fine[k.size()] |= 1u << (static_cast<unsigned char>(k.back()) & 31);
            }
    }
};

// Places of the runs that are keywords of `famiglia`, ascending.
std::vector<size_t> posti(Rilevazione& r, Famiglia famiglia) {
    static const TabellaChiavi tabella;
    if (!r.chiavi_estese_pronte) {
        r.chiavi_estese_pronte = true;
        const std::string_view f = r.indice().piegato();
        for (const auto& w : r.indice().parole()) {
            const size_t l = w.b - w.a;
            if (l >= 32 || !((tabella.filtro[l] >> (static_cast<unsigned char>(f[w.a]) & 31)) & 1) ||
                !((tabella.filtro_fine[l] >> (static_cast<unsigned char>(f[w.b - 1]) & 31)) & 1))
                continue;
            const auto it = tabella.famiglie.find(f.substr(w.a, l));
            if (it != tabella.famiglie.end()) r.chiavi_estese.push_back({w.a, it->second});
        }
    }
    std::vector<size_t> v;
    for (const auto& [p, fam] : r.chiavi_estese)
        if (fam & famiglia) v.push_back(p);
    return v;
}

Testo valore(VistaTesto t, const Parole& parole) {
    return Testo(t.substr(parole.front().a, parole.back().b - parole.front().a));
}

// A person's name from p: cleaned, not the name of a firm, at least one word.
void nome_da(Rilevazione& r, size_t p) {
    auto parole = pulisci(r.testo, leggi_nome(r.testo, p, 4));
    if (parole.empty() || segue_forma(r.testo, parole.back().b)) return;
    r.nomi_estesi.push_back(valore(r.testo, parole));
}

std::optional<Vista> parola_prima(VistaTesto t, size_t p, bool salta_particelle);

// ---------------------------------------------------------------------------
// Persons after titles, labels, signatures and before "nato a"

// A title (with its abbreviated and feminine forms) and the blanks or period
// after it; up to three in a row ("Egregio Sig. Dott.").
const Regex& re_titoli() {
    static const Regex re(componi(
        {U"(?:(?i:sig(?:\\.ra|\\.na|\\.ri|ra|na|nor[ae]?|norina|g)?|dott(?:\\.ssa|ssa|or|ore|oressa)?|dr(?:\\.ssa|ssa)?|"
         U"avv(?:\\.to|ocat[oa])?|ing|arch|geom|rag|prof(?:\\.ssa|ssa|essor[ea]|essoressa)?|p\\.[ \\t]?i|mons|don|"
         U"egr(?:egi[oa])?|gent(?:\\.m[oa]|\\.ssim[oa]|ile|ilissim[oa])?|spett(?:\\.le|abile)|c\\.a|"
         U"sottoscritt[oa]|avanti[ \\t]+a[ \\t]+me|car[oa]|coniuge|figli[oa]|marito|moglie|vedova|"
         U"(?:medico|pediatra)[ \\t]+curante)(?![\\p{L}\\p{Nd}])(?:\\.[ \\t]*+|[ \\t]++)){1,3}"}));
    return re;
}

// A label of a form or a payment followed by a colon.
const Regex& re_etichette() {
    static const Regex re(componi(
        {U"(?i:paziente|assistit[oa]|cognome[ \\t]+e[ \\t]+nome|nome[ \\t]+e[ \\t]+cognome|nominativo|ordinante|"
         U"beneficiario|intestatari[oa](?:[ \\t]+(?:del[ \\t]+conto|della[ \\t]+carta))?|titolare(?:[ \\t]+del[ \\t]+conto)?|"
         U"richiedente|dichiarante|lavorat(?:ore|rice)|dipendente|mittente|destinatario|delegat[oa]|delegante|"
         U"contraente|conduttore|locatore|cessionario|cedente|medico(?:[ \\t]+curante)?|referente|firmato|firma|"
         U"nome|cognome|erede|tutore|genitore|padre|madre|coniuge|candidat[oa]|alunn[oa]|student(?:e|essa)|"
         U"debitore|creditore|ricorrente|resistente|imputat[oa]|attn|att\\.ne|"
         U"partecipante|iscritt[oa]|acquirente|venditore|proprietari[oa]|committente|ospite|socio|soci[ae]|"
         U"garante|fideiussore|utente|contatto|persona[ \\t]+di[ \\t]+riferimento)[ \\t]*+:[ \\t]*+(?:\\n[ \\t]*+)?"}));
    return re;
}

// A role or a closing line above a signature; the name fills the next line
// (or the one after a blank line).
const Regex& re_firma() {
    static const Regex re(componi(
        {U"(?i:(?:il|la|l'|l’)?[ \\t]*(?:legale[ \\t]+rappresentante|amministratore(?:[ \\t]+unico|[ \\t]+delegat[oa])?|"
         U"titolare|direttore(?:[ \\t]+(?:generale|sanitario|amministrativo|tecnico))?|direttrice|presidente|"
         U"responsabile(?:[ \\t]+\\p{L}+){0,3}|dichiarante|sottoscritt[oa]|medico(?:[ \\t]+curante)?|delegante|"
         U"delegat[oa]|richiedente|procurat(?:ore|rice)|notaio|in[ \\t]+fede|distinti[ \\t]+saluti|"
         U"cordiali[ \\t]+saluti|saluti|firma|firmato|conduttore|locatore|cliente|lavorat(?:ore|rice)|"
         U"il[ \\t]+medico|segretari[oa]|tesorier[ea]|liquidatore|curatore))[ \\t,.:]*+\\n(?:[ \\t]*+\\n)?[ \\t]*+"}));
    return re;
}

bool riempie_riga(VistaTesto t, size_t e) {
    while (e < t.size() && (blank(t[e]) || t[e] == U',' || t[e] == U'.' || t[e] == U'\r')) ++e;
    return e >= t.size() || t[e] == U'\n';
}

// A signature's role line counts only when it starts its line (after blanks
// and maybe an article).
bool a_inizio_riga(VistaTesto t, size_t p) {
    size_t i = p;
    while (i > 0 && blank(t[i - 1])) --i;
    return i == 0 || t[i - 1] == U'\n';
}

std::vector<size_t> inizi_firme(Rilevazione& r) {
    std::vector<size_t> v;
    for (size_t p : posti(r, FIRMA))
        if (a_inizio_riga(r.testo, p)) v.push_back(p);
    return v;
}

// The start of the name that ends at `fine` (exclusive): the earliest of the
// last few runs on its line from which a name reads exactly up to `fine`.
void nome_che_finisce(Rilevazione& r, size_t fine) {
    const VistaTesto t = r.testo;
    const auto& parole = r.indice().parole();
    auto it = std::lower_bound(parole.begin(), parole.end(), fine,
                               [](const IndiceTesto::Parola& w, size_t f) { return w.b < f; });
    if (it == parole.end() || it->b != fine) return;
    const size_t riga = [&] {
        size_t i = fine;
        while (i > 0 && t[i - 1] != U'\n') {
            if (fine - i > 200) break;
            --i;
        }
        return i;
    }();
    // Up to eight runs back (four words, their particles and elisions).
    auto inizio = it;
    for (int k = 0; k < 8 && inizio != parole.begin() && (inizio - 1)->a >= riga; ++k) --inizio;
    for (auto w = inizio; w <= it; ++w) {
        const auto nome = leggi_nome(t, w->a, 4);
        if (nome.empty() || nome.back().b != fine) continue;
        const auto pulito = pulisci(t, nome);
        if (pulito.size() < 2 || pulito.back().b != fine) return;
        // "residente a Borgo San Lorenzo, nato a": a place, not a person.
        if (const auto prima = parola_prima(t, pulito.front().a, false)) {
            const VistaTesto p = t.substr(prima->a, prima->b - prima->a);
            if (p == U"a" || p == U"ad" || p == U"in" || p == U"di" || p == U"da") return;
        }
        r.nomi_estesi.push_back(valore(t, pulito));
        return;
    }
}

void persone_dopo_titoli(Rilevazione& r) {
    if (!r.esteso()) return;
    Regex::Corrispondenza m;
    for (const size_t p : posti(r, TITOLO))
        if (re_titoli().prova_qui(r.testo, p, m)) nome_da(r, m.fine());
}

void persone_dopo_etichette(Rilevazione& r) {
    if (!r.esteso()) return;
    Regex::Corrispondenza m;
    for (const size_t p : posti(r, ETICHETTA))
        if (re_etichette().prova_qui(r.testo, p, m)) nome_da(r, m.fine());
}

void persone_sotto_firme(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    Regex::Corrispondenza m;
    for (const size_t p : inizi_firme(r))
        if (re_firma().prova_qui(t, p, m)) {
            const auto parole = pulisci(t, leggi_nome(t, m.fine(), 4));
            if (!parole.empty() && riempie_riga(t, parole.back().b) && !segue_forma(t, parole.back().b))
                r.nomi_estesi.push_back(valore(t, parole));
        }
}

// "Mario Rossi, nato a", "ROSSI Mario nata il": the name right before.
void persone_prima_di_nato(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const std::string_view f = r.indice().piegato();
    for (const size_t q : r.indice().occorrenze("nat")) {
        if (q + 5 > f.size() || (f[q + 3] != 'o' && f[q + 3] != 'a')) continue;
        if (q > 0 && parola_regex(t[q - 1])) continue;
        size_t e = q + 4;
        if (e < f.size() && f[e] == '/' && e + 1 < f.size() && (f[e + 1] == 'a' || f[e + 1] == 'o')) e += 2;
        if (e >= t.size() || !blank(t[e])) continue;
        size_t i = q;
        while (i > 0 && blank(t[i - 1])) --i;
        if (i > 0 && t[i - 1] == U',') --i;
        while (i > 0 && blank(t[i - 1])) --i;
        if (i > 0 && lettera(t[i - 1])) nome_che_finisce(r, i);
    }
}

// ---------------------------------------------------------------------------
// Persons in prose: a known given name and a surname

// Words after which a given name belongs to a place, a saint, a street or an
// institution ("San Marco", "Via Giuseppe Verdi", "Ospedale Maria Vittoria").
const InsiemeTesti& prima_di_luogo() {
    static const InsiemeTesti s = [] {
        InsiemeTesti out;
        constexpr std::u32string_view P =
            U"SAN SANTA SANTO SANT SS S VIA VIALE V PIAZZA P PIAZZALE PIAZZETTA CORSO C LARGO VICOLO VICO STRADA "
            U"BORGO CONTRADA LOCALITA LOCALITÀ LOC FRAZIONE FRAZ LUNGOMARE LUNGARNO TRAVERSA SALITA GALLERIA "
            U"OSPEDALE POLICLINICO CLINICA ISTITUTO SCUOLA LICEO COLLEGIO CONVITTO UNIVERSITA UNIVERSITÀ CHIESA "
            U"BASILICA CATTEDRALE DUOMO PARROCCHIA TEATRO STADIO PALAZZO CASTELLO VILLA PARCO GIARDINO ISOLA "
            U"LAGO MONTE COLLE PONTE PORTA FONDAZIONE ASSOCIAZIONE CIRCOLO BANCA PREMIO AEROPORTO STAZIONE "
            U"HOTEL ALBERGO RISTORANTE CINEMA MUSEO BIBLIOTECA CASA RESIDENZA CENTRO FESTA CAPPELLA ORATORIO "
            U"RIONE QUARTIERE CORTE CALLE CAMPO FONDAMENTA MADONNA BEATO BEATA";
        aggiungi_parole(out, P);
        return out;
    }();
    return s;
}

// Whether the word at [a, b) is written as a name: an initial capital and
// small letters, or all capitals.
bool forma_di_nome(VistaTesto t, size_t a, size_t b) {
    if (b - a < 2 || !maiuscola(t[a])) return false;
    const bool piccole = minuscola(t[a + 1]);
    for (size_t i = a + 1; i < b; ++i)
        if (piccole ? !minuscola(t[i]) : !maiuscola(t[i])) return false;
    return true;
}

bool tutte_maiuscole(VistaTesto t, Vista w) {
    for (size_t i = w.a; i < w.b; ++i)
        if (!maiuscola(t[i]) && !apostrofo(t[i]) && t[i] != U'-') return false;
    return true;
}

// The word before position p on its line (skipping blanks and small
// particles such as "della"), or none.
std::optional<Vista> parola_prima(VistaTesto t, size_t p, bool salta_particelle) {
    for (int giro = 0; giro < 3; ++giro) {
        size_t i = p;
        if (i > 0 && apostrofo(t[i - 1])) --i;  // "Sant'Anna"
        else {
            if (i == 0 || !blank(t[i - 1])) return std::nullopt;
            while (i > 0 && blank(t[i - 1])) --i;
        }
        size_t a = i;
        while (a > 0 && lettera(t[a - 1]) && i - a < PAROLA_MASSIMA) --a;
        if (a == i) return std::nullopt;
        if (salta_particelle && minuscola(t[a]) && particella(t.substr(a, i - a))) {
            p = a;
            continue;
        }
        return Vista{a, i};
    }
    return std::nullopt;
}

bool luogo_prima(VistaTesto t, size_t a) {
    const auto w = parola_prima(t, a, true);
    if (!w) return false;
    return in(prima_di_luogo(), t.substr(w->a, w->b - w->a));
}

// A sentence starts at the word at a: only blanks between it and the start of
// the text, a line start, or a full stop, question or exclamation mark or colon.
bool inizio_frase(VistaTesto t, size_t a) {
    size_t i = a;
    while (i > 0 && blank(t[i - 1])) --i;
    return i == 0 || t[i - 1] == U'\n' || t[i - 1] == U'.' || t[i - 1] == U'!' || t[i - 1] == U'?' ||
           t[i - 1] == U':' || t[i - 1] == U'"' || t[i - 1] == U'(';
}

bool nome_proprio_in(VistaTesto t, Vista w) {
    if (w.b - w.a > 16 || !forma_di_nome(t, w.a, w.b)) return false;
    std::array<char32_t, 16> m;
    for (size_t i = w.a; i < w.b; ++i) m[i - w.a] = su(t[i]);
    return nome_proprio(VistaTesto(m.data(), w.b - w.a));
}

void persone_in_prosa(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    size_t oltre = 0;  // given names before this were taken into an earlier name
    for (const auto& w : r.indice().parole()) {
        if (w.a < oltre || !maiuscola(t[w.a])) continue;
        const Vista v{w.a, w.b};
        if (!nome_proprio_in(t, v)) continue;
        // The given names and the surname that follow.
        Parole nome = leggi_nome(t, w.a, 4);
        if (nome.empty() || nome.front().b != w.b) continue;
        if (luogo_prima(t, w.a)) {
            // "Corso Vittorio Emanuele": the whole name belongs to the street.
            oltre = nome.back().b;
            continue;
        }
        // In prose a small particle ("Marina di Pisa") joins places more often than surnames.
        for (size_t k = 1; k < nome.size(); ++k)
            if (minuscola(t[nome[k - 1].b + 1]) || (nome[k].a > 0 && minuscola(t[nome[k].a - 1]))) {
                nome.resize(k);
                break;
            }
        size_t propri = 1;
        while (propri < nome.size() && nome_proprio_in(t, nome[propri])) ++propri;
        // Cut at the first word that is no name ("Marco Oggetto").
        size_t k = 1;
        while (k < nome.size() && !fuori_nome(t, nome, k)) ++k;
        nome.resize(k);
        propri = std::min(propri, k);
        const bool ambiguo = nome_ambiguo(maiuscole_di(t.substr(w.a, w.b - w.a)));
        if (nome.size() > propri) {
            if (segue_forma(t, nome.back().b)) continue;
        } else {
            // No surname after: "Rossi Mario" has it before.
            const auto prima = parola_prima(t, w.a, false);
            const bool a_lato = prima && forma_di_nome(t, prima->a, prima->b) && !non_nome(t, *prima) &&
                                !nome_proprio_in(t, *prima) && !luogo_prima(t, prima->a) &&
                                (tutte_maiuscole(t, *prima) || !inizio_frase(t, prima->a)) &&
                                parola_nome(t, prima->a) == prima->b;
            if (a_lato) {
                nome.insert_front(*prima);
            } else if (nome.size() == 1 && (ambiguo || tutte_maiuscole(t, v))) {
                // A given name alone: only one that is no ordinary word, written as a name.
                continue;
            }
        }
        oltre = nome.back().b;
        r.nomi_estesi.push_back(valore(t, nome));
    }
}

// Names of this layer, whole and by their words; a one-word name only when
// it is no ordinary word of the same text.
void nomi_estesi_e_pezzi(Rilevazione& r) {
    if (!r.esteso()) return;
    // Each name once, and none the standard stage already reported with its
    // words: repeats would only be dropped again by the de-duplication.
    std::unordered_set<VistaTesto> visti(r.nomi.begin(), r.nomi.end());
    std::vector<Testo> nuovi;
    for (auto& n : r.nomi_estesi)
        if (visti.insert(n).second) nuovi.push_back(n);
    nomi_e_pezzi_di(r, nuovi, true);
}

// ---------------------------------------------------------------------------
// Firms

bool connettivo_ditta(VistaTesto w) { return w == U"e" || w == U"&" || w == U"di" || w == U"de" || w == U"del" || w == U"della" || w == U"dei" || w == U"and"; }

// A word of a firm's name at p: letters or digits starting with a capital or a
// digit, with apostrophes, hyphens and inner periods ("F.lli"); its end or p.
size_t parola_ditta(VistaTesto t, size_t p) {
    const size_t n = t.size();
    if (p >= n || !(maiuscola(t[p]) || cifra_regex(t[p]))) return p;
    size_t i = p;
    while (i < n && i - p < 40) {
        if (parola_regex(t[i])) {
            ++i;
            continue;
        }
        if ((apostrofo(t[i]) || t[i] == U'-' || t[i] == U'.' || t[i] == U'+') && i + 1 < n &&
            parola_regex(t[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    return i;
}

const InsiemeTesti& inizi_non_ditta() {
    static const InsiemeTesti s = {
        U"LA", U"IL", U"LO", U"LE", U"I", U"GLI", U"L", U"UN", U"UNA", U"DELLA", U"DELLO", U"DEL", U"ALLA",
        U"ALLO", U"AL", U"DALLA", U"DAL", U"CON", U"PER", U"TRA", U"FRA", U"E", U"ED", U"DI", U"DA", U"IN", U"SU",
        U"SPETT", U"SPETT.LE", U"SPETTABILE", U"DITTA", U"SOCIETÀ", U"SOCIETA", U"SOCIETA'", U"CLIENTE",
        U"FORNITORE", U"CEDENTE", U"CESSIONARIO", U"PRESSO", U"TRAMITE", U"VERSO", U"DALLA", U"ALLA", U"OGGETTO",
        U"EGREGI", U"EGR", U"ALLA", U"SIG", U"DOTT", U"ING", U"AVV", U"VS", U"NS", U"VOSTRA", U"NOSTRA"};
    return s;
}

// The firm whose legal form starts at `forma`: the longest run of up to six
// name words on its line that reads exactly up to the form.
void ditta_prima_di(Rilevazione& r, size_t forma, size_t fine) {
    const VistaTesto t = r.testo;
    size_t a = forma;
    while (a > 0 && blank(t[a - 1])) --a;
    if (a == forma || a == 0) return;
    // Candidate starts: word starts within 100 characters back on the line.
    size_t limite = a > 100 ? a - 100 : 0;
    for (size_t i = a; i > limite; --i)
        if (t[i - 1] == U'\n') {
            limite = i;
            break;
        }
    std::vector<size_t> inizi;
    for (size_t i = limite; i < a; ++i)
        if ((maiuscola(t[i]) || cifra_regex(t[i])) && (i == 0 || !parola_regex(t[i - 1])))
            inizi.push_back(i);
    for (const size_t s : inizi) {
        Parole parole;
        size_t i = s;
        bool esatta = false;
        while (parole.size() < 8) {
            const size_t e = parola_ditta(t, i);
            if (e == i) break;
            parole.push_back({i, e});
            const size_t e2 = e < a && t[e] == U'.' ? e + 1 : e;  // "C.", "F.lli"
            if (e2 == a) {
                esatta = true;
                break;
            }
            size_t j = e2;
            while (j < a && blank(t[j])) ++j;
            if (j == e2) break;
            // Connectives between words.
            const size_t k = t[j] == U'&' ? 1 : parola_minuscola(t, j);
            if (k && connettivo_ditta(t.substr(j, k)) && j + k < a && blank(t[j + k])) {
                j += k;
                while (j < a && blank(t[j])) ++j;
            } else if (j + 1 < t.size() && t[j] == U'd' && apostrofo(t[j + 1])) {
                j += 2;
            }
            i = j;
        }
        if (!esatta) continue;
        // Leading articles, prepositions and forms of address are no part of the name.
        size_t da = 0;
        while (da < parole.size() && in(inizi_non_ditta(), t.substr(parole[da].a, parole[da].b - parole[da].a)))
            ++da;
        if (da == parole.size()) return;
        if (parole.size() - da > 6) da = parole.size() - 6;
        r.aggiungi(Testo(t.substr(parole[da].a, fine - parole[da].a)), "DITTA");
        return;
    }
}

// "Ditta Rossi Mario", "Società Agricola Verdi", "Studio Legale Bianchi":
// the keyword and the name words after it.
const InsiemeTesti& parole_generiche_studio() {
    static const InsiemeTesti s = {
        U"LEGALE", U"TECNICO", U"ASSOCIATO", U"NOTARILE", U"MEDICO", U"DENTISTICO", U"COMMERCIALE",
        U"PROFESSIONALE", U"ARCHITETTURA", U"INGEGNERIA", U"CONSULENZA", U"ODONTOIATRICO", U"FISIOTERAPICO",
        U"AGRICOLA", U"COOPERATIVA", U"SPORTIVA", U"DILETTANTISTICA", U"SEMPLICE", U"IMMOBILIARE", U"EDILE",
        U"INDIVIDUALE", U"TRIBUTARIO", U"CONTABILE", U"ASSOCIATI", U"GRAFICO", U"FOTOGRAFICO"};
    return s;
}

void ditte(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const auto& parole = r.indice().parole();
    const std::string_view f = r.indice().piegato();
    for (const auto& w : parole) {
        const char c = f[w.a];
        // A form is one letter "s" before a period, or a run of three to five letters.
        const size_t l = w.b - w.a;
        if (c == 's' && ((l == 1 && w.b < t.size() && t[w.b] == U'.') || (l >= 3 && l <= 5))) {
            const size_t e = forma_societaria(t, w.a);
            if (e != w.a) ditta_prima_di(r, w.a, e);
        }
    }
    // Società in the folded text is "societ" then 0x80 for "à": found by its ASCII part.
    for (const size_t q : occorrenze(r.indice(), {"& c.", "e c.", "soc. coop", "societ"})) {
        if (q > 0 && parola_regex(t[q - 1])) continue;
        const size_t e = forma_in_parole(t, q);
        if (e != q) ditta_prima_di(r, q, e);
    }
    for (const size_t p : posti(r, DITTA)) {
        if (!maiuscola(t[p])) continue;
        size_t i = p;
        while (i < t.size() && lettera(t[i])) ++i;
        Parole nome;
        bool proprio = false;
        while (nome.size() < 5) {
            size_t j = i;
            if (j >= t.size() || !blank(t[j])) break;
            while (j < t.size() && blank(t[j])) ++j;
            const size_t e = parola_ditta(t, j);
            if (e == j || !maiuscola(t[j])) break;
            const VistaTesto w = t.substr(j, e - j);
            if (in(non_nomi(), w) && !in(parole_generiche_studio(), w)) break;
            proprio = proprio || !in(parole_generiche_studio(), w);
            nome.push_back({j, e});
            i = e;
        }
        while (!nome.empty() && in(parole_generiche_studio(), t.substr(nome.back().a, nome.back().b - nome.back().a)))
            nome.pop_back();
        if (!proprio || nome.empty()) continue;
        r.aggiungi(Testo(t.substr(p, nome.back().b - p)), "DITTA");
    }
}

// ---------------------------------------------------------------------------
// Residence

constexpr std::u32string_view PAROLE_VIA_ESTESE =
    U"(?:via|viale|v\\.le|piazza|p\\.zza|p\\.za|piazzale|p\\.le|piazzetta|corso|c\\.so|largo|borgo|contrada|c\\.da|"
    U"localit(?:à|a')|loc\\.|frazione|fraz\\.|vicolo|vico|strada|stradella|lungomare|lungarno|lungotevere|traversa|"
    U"salita|discesa|viottolo|calle|rione|circonvallazione|galleria)(?![\\p{L}\\p{Nd}])";

// The street from its word to its house number ("Via Roma, 10", "Via Roma n. 5/B").
const Testo& via_con_civico() {
    static const Testo v = componi({U"((?i:", PAROLE_VIA_ESTESE, U")[ \\t]*+[^,;\\n]{1,50}?(?:,[ \\t]*+)?(?:(?i:n\\.?|nr\\.?|civ\\.?)[ \\t]*+)?"
                                    U"\\p{Nd}++(?:[ \\t]*+[/\\-][ \\t]*+[A-Za-z0-9]++|[A-Za-z](?![\\p{L}\\p{Nd}]))?)"});
    return v;
}

const Regex& re_residenza_estesa() {
    static const Regex re(componi(
        {U"(?i:residente|residenti|residenza|domiciliat[oaie]|domicilio|abitante|dimorante|indirizzo[ \\t]+di[ \\t]+residenza)"
         U"(?:[ \\t]++(?i:anagrafica|fiscale|attuale|legale))?[ \\t]*+:?[ \\t]*+(?:\\n[ \\t]*+)?"
         U"(?:(?i:in|a|ad|presso|nel|nella|al|alla)[ \\t]++)?"
         U"(?:[", MAI, U"][\\p{L}'’\\-]*+(?:[ \\t]++(?:[", MAI, U"][\\p{L}'’\\-]*+|(?:di|del|della|sul|in)[ \\t]++[", MAI,
         U"][\\p{L}'’\\-]*+)){0,3}[ \\t]*+(?:\\([A-Z]{2}\\))?[ \\t]*+[,\\-]?[ \\t]*+(?:(?i:in|alla|al|nella|presso)[ \\t]++)?)?",
         via_con_civico()}));
    return re;
}

// A street line of a letter's address block: a street word at the start of
// the line, a house number, and the next line a postcode and a town. (A
// street with its postcode on one line is an address, an office's as often
// as a person's: it is left to the profile's street rule.)
const Regex& re_blocco_indirizzo() {
    static const Regex re(componi({U"[ \\t]*+", via_con_civico(), U"[^\\n]{0,40}\\n[ \\t]*+(\\p{Nd}{5})[ \\t]++[", MAI, U"]"}));
    return re;
}

void residenze(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    applica_regola_tra(r, re_residenza_estesa(),
                       occorrenze(r.indice(), {"residen", "domicil", "abitante", "dimorante", "indirizzo di res"}),
                       "RESIDENZA", 1, true);
    // Letters' address blocks: tried at line starts whose first word is a street word.
    std::vector<size_t> inizi;
    for (const size_t p : posti(r, VIA)) {
        size_t i = p;
        while (i > 0 && blank(t[i - 1])) --i;
        if (i == 0 || t[i - 1] == U'\n') inizi.push_back(i);
    }
    Regex::Corrispondenza m;
    for (const size_t p : inizi)
        if (re_blocco_indirizzo().prova_qui(t, p, m)) {
            r.aggiungi(strip(m.gruppo(t, 1)), "RESIDENZA");
            r.aggiungi(m.gruppo(t, 2), "RESIDENZA");
        }
}

// ---------------------------------------------------------------------------
// VAT numbers glued to the country code

void piva_it(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    for (const size_t a : parole_di(r.indice(), 13)) {
        if ((t[a] | 0x20) != U'i' || (t[a + 1] | 0x20) != U't' || t[a] >= 0x80 || t[a + 1] >= 0x80) continue;
        const VistaTesto cifre = t.substr(a + 2, 11);
        if (!std::all_of(cifre.begin(), cifre.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) continue;
        if (piva_valida(cifre)) r.aggiungi(Testo(t.substr(a, 13)), "PIVA");
    }
}

// ---------------------------------------------------------------------------
// Telephone numbers

bool separatore_tel(char32_t c) { return c == U' ' || c == U'.' || c == U'-' || c == U'/'; }

// A telephone number at p as people write it: an optional "+39" / "0039"
// (or "(+39)"), then digits in groups joined by one blank, period, hyphen or
// slash. The national part begins with 0 (6 to 11 digits) or 3 (9 to 11);
// a longer run is cut back to its last group that fits. Returns the end, or p.
size_t leggi_telefono(VistaTesto t, size_t p, size_t cifre_minime = 6) {
    const size_t n = t.size();
    size_t i = p;
    bool parentesi = false;
    if (i < n && t[i] == U'(') {
        parentesi = true;
        ++i;
    }
    bool prefisso = false;
    if (i + 3 <= n && t[i] == U'+' && t[i + 1] == U'3' && t[i + 2] == U'9') {
        i += 3;
        prefisso = true;
    } else if (i + 4 <= n && t.substr(i, 4) == U"0039") {
        i += 4;
        prefisso = true;
    } else if (parentesi) {
        return p;
    }
    if (parentesi) {
        if (i >= n || t[i] != U')') return p;
        ++i;
    }
    if (prefisso) {
        if (i < n && (separatore_tel(t[i]))) ++i;
        if (i + 2 < n && t[i] == U'(' && t[i + 1] == U'0' && t[i + 2] == U')') i += 3;  // "+39 (0)574"
        if (i < n && t[i] == U' ') ++i;
    }
    if (i >= n || (t[i] != U'0' && t[i] != U'3')) return p;
    const bool mobile = t[i] == U'3';
    const size_t minimo = std::max<size_t>(mobile ? 9 : 6, cifre_minime), massimo = 11;
    size_t cifre = 0, ultima_buona = p;
    while (i < n) {
        if (t[i] >= U'0' && t[i] <= U'9') {
            ++cifre;
            ++i;
            if (cifre > massimo) break;
            const bool gruppo_chiuso = i >= n || !(t[i] >= U'0' && t[i] <= U'9');
            if (gruppo_chiuso && cifre >= minimo) ultima_buona = i;
            continue;
        }
        if (separatore_tel(t[i]) && i + 1 < n && t[i + 1] >= U'0' && t[i + 1] <= U'9') {
            ++i;
            continue;
        }
        break;
    }
    if (ultima_buona == p) return p;
    // Nothing of a word may follow the number.
    if (ultima_buona < n && parola_regex(t[ultima_buona])) return p;
    return ultima_buona;
}

// Words that may stand between a keyword and its number.
bool riempitivo_tel(std::string_view w) {
    static const std::unordered_set<std::string_view> s = {
        "telefonico", "telefonici", "telefono", "di", "del", "e", "al", "allo", "n", "nr", "num", "personale",
        "fisso", "cellulare", "mobile", "ufficio", "casa", "abitazione", "diretto", "aziendale", "il", "suo",
        "mio", "numero", "cell", "tel", "fax", "whatsapp", "sms", "o", "oppure", "sono", "seguente", "mobile"};
    return s.count(w) > 0;
}

void telefoni(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const std::string_view f = r.indice().piegato();
    std::vector<size_t> dopo_chiave;
    for (const size_t p : posti(r, TELEFONO)) {
        size_t i = p;
        while (i < t.size() && parola_regex(t[i])) ++i;
        const bool numero = f.substr(p, i - p) == "numero";
        // Blanks, punctuation and a few words, then the number.
        for (int passi = 0; passi < 12 && i < t.size(); ++passi) {
            const char32_t c = t[i];
            if (c == U'+' || (c >= U'0' && c <= U'9') || c == U'(') {
                const size_t e = leggi_telefono(t, i, numero ? 9 : 6);
                if (e != i) r.aggiungi(Testo(t.substr(i, e - i)), "TEL");
                break;
            }
            if (e_spazio(c) || c == U'.' || c == U':' || c == U'-' || c == U'/' || c == U',' || c == 0xE8 ||
                apostrofo(c)) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < t.size() && parola_regex(t[j]) && j - i < 12) ++j;
            if (j == i || !riempitivo_tel(f.substr(i, j - i))) break;
            i = j;
        }
    }
    // International forms anywhere.
    for (const size_t q : occorrenze(r.indice(), {"+39", "0039", "(+39"})) {
        if (t[q] == U'0' && q > 0 && parola_regex(t[q - 1])) continue;
        const size_t e = leggi_telefono(t, q);
        if (e != q) r.aggiungi(Testo(t.substr(q, e - q)), "TEL");
    }
    // A number after "Tel" that the standard rule cut in the middle (its value
    // ends against a further digit or letter, so masking could not find it):
    // the whole run is taken, so that nothing found is left readable.
    for (const size_t q : r.indice().occorrenze("tel")) {
        if (!(t[q] == U'T' || t[q] == U't') || t[q + 1] != U'e' || t[q + 2] != U'l' || q + 4 > t.size() ||
            !(t[q + 3] == U'.' || t[q + 3] == U':' || t[q + 3] == U' '))
            continue;
        size_t i = q + 4;
        while (i < t.size() && e_spazio(t[i])) ++i;
        const size_t a = i;
        if (i < t.size() && t[i] == U'+') ++i;
        if (i >= t.size() || !cifra_regex(t[i])) continue;
        size_t e = i;
        while (e < t.size() && (cifra_regex(t[e]) || separatore_tel(t[e])) && e - i < 64) ++e;
        while (e > i && !cifra_regex(t[e - 1])) --e;
        if (e - i <= 16) continue;  // the standard rule took it whole
        for (size_t k = 0; k < 64 && e < t.size() && parola_regex(t[e]); ++k) ++e;
        r.aggiungi(Testo(t.substr(a, e - a)), "TEL");
    }
}

// ---------------------------------------------------------------------------
// Birth data

constexpr std::u32string_view MESI =
    U"(?i:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)";

const Testo& data_estesa() {
    static const Testo d = componi({U"(\\p{Nd}{1,2}[/.\\-]\\p{Nd}{1,2}[/.\\-](?:\\p{Nd}{4}|\\p{Nd}{2})(?!\\p{Nd})|"
                                    U"(?:\\p{Nd}{1,2}|(?i:primo))°?[ \\t]++", MESI, U"[ \\t]++\\p{Nd}{4}(?!\\p{Nd}))"});
    return d;
}

const Testo& luogo_esteso() {
    static const Testo l = componi({U"([", MAI, U"][\\p{L}'’\\-]*+(?:[ \\t]++(?:[", MAI, U"][\\p{L}'’\\-]*+|(?:di|de|del|della|dei|sul|sulla|in|nel|al)[ \\t]++[",
                                    MAI, U"][\\p{L}'’\\-]*+|nell['’][\\p{L}]++|d['’][\\p{L}]++)){0,4}(?:[ \\t]*+\\([A-Z]{2}\\))?)"});
    return l;
}

// "nato a Pisa il 10 luglio 1999", "nata a Prato (PO), il 1.2.80", "nato in Germania".
const Regex& re_nascita_estesa() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?)[ \\t]*+(?:\\n[ \\t]*+)?(?i:a|ad|in)[ \\t\\n]++", luogo_esteso(),
                                   U"(?:[ \\t]*+,?[ \\t]*+(?i:il|in[ \\t]+data|in[ \\t]+data[ \\t]+del)[ \\t:]*+", data_estesa(),
                                   U")?"}));
    return re;
}

// "nata il 3 marzo 1985", "Data di nascita: 10 luglio 1999", "Data nascita 01.02.1980".
const Regex& re_data_nascita_estesa() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?[ \\t]++il|data[ \\t]+(?:di[ \\t]+)?nascita)[ \\t]*+:?[ \\t]*+",
                                   data_estesa()}));
    return re;
}

// "Luogo di nascita: Pisa", "Luogo e data di nascita: Pisa, 10/07/1999".
const Regex& re_luogo_nascita() {
    static const Regex re(componi({U"(?i:luogo[ \\t]+(?:di[ \\t]+)?nascita|comune[ \\t]+di[ \\t]+nascita|luogo[ \\t]+e[ \\t]+data[ \\t]+di[ \\t]+nascita)"
                                   U"[ \\t]*+:[ \\t]*+",
                                   luogo_esteso(), U"(?:[ \\t]*+,?[ \\t]*+(?i:il[ \\t]+)?", data_estesa(), U")?"}));
    return re;
}

void nascite(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    const auto luogo_e_data = [&](const Regex::Corrispondenza& m) {
        if (m.ha(1)) r.aggiungi(strip(m.gruppo(t, 1)), "LUOGO_NASCITA");
        if (m.ha(2)) r.aggiungi(m.gruppo(t, 2), "DATA_NASCITA");
    };
    re_nascita_estesa().per_ogni_tra(t, ix.occorrenze("nat"), luogo_e_data);
    applica_regola_tra(r, re_data_nascita_estesa(), occorrenze(ix, {"nat", "data"}), "DATA_NASCITA", 1);
    re_luogo_nascita().per_ogni_tra(t, occorrenze(ix, {"luogo", "comune di nascita"}), luogo_e_data);
}

}  // namespace

const std::vector<Stadio>& stadi_estesi() {
    static const std::vector<Stadio> righe = {
        {29, "partita IVA col prefisso IT", &piva_it},
        {30, "telefoni estesi", &telefoni},
        {31, "dati di nascita estesi", &nascite},
        {32, "ditte estese", &ditte},
        {33, "persone dopo titoli", &persone_dopo_titoli},
        {34, "persone dopo etichette", &persone_dopo_etichette},
        {35, "persone sotto un ruolo o un saluto", &persone_sotto_firme},
        {36, "persone prima di nato a", &persone_prima_di_nato},
        {37, "persone nel testo", &persone_in_prosa},
        {38, "nomi estesi e loro parole", &nomi_estesi_e_pezzi},
        {39, "residenze estese", &residenze},
    };
    return righe;
}

}  // namespace velisca::stadi
