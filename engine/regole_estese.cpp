// The extended recognition: persons after titles, labels and signatures and
// in running prose, firms with their legal form in any spelling, residences
// in the ways letters and forms write them, VAT numbers glued to "IT",
// telephone numbers as people group them, and birth data with dates in words.
// Each family reads the text from places the index points at and does a
// bounded amount of work there, so every one stays linear in the text. This
// file holds what the families share and the table of their stages.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "engine/regole_estese.h"

namespace velisca::stadi {

namespace estese {

bool maiuscola_unicode(char32_t c) { return u_isupper(static_cast<UChar32>(c)) || u_istitle(static_cast<UChar32>(c)); }
bool minuscola_unicode(char32_t c) { return u_islower(static_cast<UChar32>(c)); }
char32_t su_unicode(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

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

namespace {

// Whether every word read so far is a known given name: its surname, cut off
// by a line break, may stand at the start of the next line.
bool solo_nomi_propri(VistaTesto t, const Parole& parole) {
    for (size_t k = 0; k < parole.size(); ++k) {
        const Vista w = parole[k];
        if (w.b - w.a > 16 || !nome_proprio(maiuscole_di(t.substr(w.a, w.b - w.a)))) return false;
    }
    return !parole.empty();
}

// Whether the word [a, f) at the start of a line goes on the name of the line
// before: no label ("IBAN:"), no ordinary word ("Esame"), not in capitals
// under a name that is not.
bool continua_a_capo(VistaTesto t, const Parole& parole, size_t a, size_t f) {
    size_t k = f;
    while (k < t.size() && blank(t[k])) ++k;
    if (k < t.size() && t[k] == U':') return false;
    const Maiuscole w = maiuscole_di(t.substr(a, f - a));
    // "Maria Grazia\nDe Santis": a capitalised particle opens the surname.
    if (particella_maiuscola(t, Vista{a, f}) && k < t.size() && parola_nome(t, k) != k) return true;
    if (in(non_nomi(), w)) return false;
    if (parola_comune(w) && !cognome_noto(w) && !nome_proprio(w)) return false;
    const bool maiuscole = f - a > 1 && maiuscola(t[a + 1]);
    const bool prima_maiuscole = parole.back().b - parole.back().a > 1 && maiuscola(t[parole.back().a + 1]);
    return maiuscole == prima_maiuscole;
}

}  // namespace

Parole leggi_nome(VistaTesto t, size_t p, size_t massimo, bool dopo_segnale) {
    Parole parole;
    size_t i = p;
    bool a_capo = false;  // a line break already crossed
    // "sig. de Luca", "dott. d'Amico": after a cue a surname may start with a small particle.
    if (dopo_segnale) {
        // Not "di" and "da": "giudice di Pace", "avvocato da Prato" name places.
        if (const size_t k = parola_minuscola(t, i); k && particella(t.substr(i, k)) && t.substr(i, k) != U"di" &&
                                                    t.substr(i, k) != U"da" && i + k < t.size() && blank(t[i + k])) {
            size_t j = i + k;
            while (j < t.size() && blank(t[j])) ++j;
            if (parola_nome(t, j) != j) {
                parole.push_back({i, i + k});
                i = j;
            }
        } else if (i + 2 < t.size() && t[i] == U'd' && apostrofo(t[i + 1]) && parola_nome(t, i + 2) != i + 2) {
            const size_t e = parola_nome(t, i + 2);
            parole.push_back({i, e});
            i = e;
            if (i < t.size() && blank(t[i])) {
                while (i < t.size() && blank(t[i])) ++i;
            } else {
                return parole;
            }
        }
    }
    while (parole.size() < massimo) {
        size_t inizio = i;
        // "d'Amico", "dell'Orto": an elided small particle glued to the word.
        if (!parole.empty() && i + 2 < t.size() && t[i] == U'd') {
            size_t j = i + 1;
            while (j < t.size() && j - i < 5 && minuscola(t[j])) ++j;
            if (j < t.size() && apostrofo(t[j])) inizio = j + 1;
        }
        size_t e = parola_nome(t, inizio);
        // "Di stefano": after a cue, the part after a capitalised particle may be small.
        if (e == inizio && dopo_segnale && !parole.empty() && particella_maiuscola(t, parole.back())) {
            const size_t k = parola_minuscola(t, i);
            if (k >= 3 && !particella(t.substr(i, k))) e = i + k;
        }
        if (e == inizio) break;
        parole.push_back({i, e});
        // What may come next: blanks, maybe a particle and more blanks, then a word.
        size_t j = e;
        while (j < t.size() && (blank(t[j]) || t[j] == U'\r')) ++j;
        if (j < t.size() && t[j] == U'\n') {
            // A line break inside a name (a wrapped line of a letter, a PDF's
            // text lines): crossed once, after a cue, when the line so far
            // holds only given names and the next starts with a name word.
            if (!dopo_segnale || a_capo || !solo_nomi_propri(t, parole) ||
                cognome_noto(maiuscole_di(t.substr(parole.back().a, parole.back().b - parole.back().a))))
                break;
            ++j;
            while (j < t.size() && blank(t[j])) ++j;
            const size_t f = parola_nome(t, j);
            if (f == j || !continua_a_capo(t, parole, j, f)) break;
            a_capo = true;
            i = j;
            continue;
        }
        if (j == e) break;
        if (const size_t k = parola_minuscola(t, j); k && particella(t.substr(j, k)) && j + k < t.size() &&
                                                     blank(t[j + k])) {
            // "avv. Mario Rossi di Udine": after a whole name, "di" and "da" name a town.
            if (parole.size() >= 2 && (t.substr(j, k) == U"di" || t.substr(j, k) == U"da")) break;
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
            U"EMAIL MAIL PEC SRL SPA SAS SNC SRLS COOP SOC SS "
            U"IO SOTTOSCRITTO SOTTOSCRITTA SOTTOSCRITTI SOTTOSCRITTE DICHIARANTE RICHIEDENTE DIRIGENTE MEDICO "
            U"LEGALE RAPPRESENTANTE AMMINISTRATORE UNICO DELEGATO DELEGATA PROCURATORE "
            U"MARESCIALLO BRIGADIERE APPUNTATO CARABINIERE CAPITANO TENENTE COLONNELLO GENERALE ISPETTORE "
            U"SOVRINTENDENTE COMMISSARIO QUESTORE PREFETTO COMANDANTE AGENTE VICE MAR BRIG APP CAR MAGG CAP "
            U"TEN COL GEN ISP SOVR ASS APPUNTATO SCELTO CAPO POLIZIA LOCALE MUNICIPALE QUESTURA PREFETTURA "
            U"CARABINIERI STAZIONE COMANDO TEMPO DETERMINATO INDETERMINATO PIENO PARZIALE LAVORO SUBORDINATO "
            U"DELEGA CURRICULUM VITAE PROCURA MODULO RICHIESTA AUTOCERTIFICAZIONE CERTIFICATO PREVENTIVO OFFERTA "
            U"ORDINE LETTERA COMUNICAZIONE AVVISO INFORMATIVA PRIVACY LIBERATORIA ATTESTAZIONE ATTESTATO "
            U"DICHIARAZIONE QUIETANZA DIFFIDA ESPOSTO DENUNCIA QUERELA MEMORIA PERIZIA RELAZIONE SCHEDA "
            U"REGOLAMENTO STATUTO CONVOCAZIONE REFERTO CERTIFICAZIONE PRESCRIZIONE IMPEGNATIVA CONSENSO "
            U"FORO CENTRO AMMINISTRAZIONE VOSTRA VOSTRO VOSTRI NOSTRA NOSTRO NOSTRI SUA SUO LIVELLO FOGLIO TARGA "
            U"AUTOMEZZO VEICOLO ASSICURAZIONI ASSICURAZIONE COMPAGNIA POLIZZA PRIMARIA SECONDARIA ELEMENTARE PLESSO "
            U"TESTAMENTO OLOGRAFO SEGUE ALLEGATO SPETT.LE "
            U"ALLIANZ GENERALI ZURICH UNIPOL UNIPOLSAI REALE MUTUA CATTOLICA AXA GROUPAMA HDI ITAS AVIVA";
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

// Words that read as no name in prose but are names and surnames after a
// title or a label ("sig. Santo Gentile", "dott.ssa Domenica Sabato").
bool anche_nome(VistaTesto t, Vista w) {
    static const InsiemeTesti s = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"SANTO SANTA SANTI GENTILE GENTILI FEDE DOMENICA SABATO CARO CORTE MAESTRO "
                             U"FRA CORSO VILLA LEONE ROSA BELLA FORTUNATO FORTUNATA NATALE");
        return out;
    }();
    return in(s, t.substr(w.a, w.b - w.a));
}

// Whether the k-th word ends a name: a word that is no name, unless it is a
// particle with more of the name after it.
bool fuori_nome(VistaTesto t, const Parole& parole, size_t k, bool dopo_segnale) {
    if (!non_nome(t, parole[k])) return false;
    if (k + 1 < parole.size() && particella_maiuscola(t, parole[k])) return false;
    // After a capitalised particle comes the rest of a surname ("Lo Giudice", "De Santis").
    if (dopo_segnale && k > 0 && maiuscola(t[parole[k - 1].a]) && particella_maiuscola(t, parole[k - 1])) return false;
    if (dopo_segnale && anche_nome(t, parole[k])) return false;
    // "Gentile" is a title before a name and a common surname after one.
    return !(k > 0 && VistaTesto(maiuscole_di(t.substr(parole[k].a, parole[k].b - parole[k].a))) == U"GENTILE");
}

// The name without leading and trailing words that are no name; empty when
// nothing is left. After a cue the name also ends at its first word that is
// no name ("sig. Mario Rossi Direttore").
Parole pulisci(VistaTesto t, Parole parole, bool dopo_segnale) {
    size_t a = 0, b = parole.size();
    while (a < b && fuori_nome(t, parole, a, dopo_segnale)) ++a;
    if (dopo_segnale)
        for (size_t k = a + 1; k < b; ++k)
            if (fuori_nome(t, parole, k, true)) {
                b = k;
                break;
            }
    while (b > a && non_nome(t, parole[b - 1]) && !(dopo_segnale && anche_nome(t, parole[b - 1])) &&
           !(dopo_segnale && b - 1 > a && maiuscola(t[parole[b - 2].a]) && particella_maiuscola(t, parole[b - 2])))
        --b;
    // A small particle is no name by itself at the end.
    while (b > a && minuscola(t[parole[b - 1].a]) && particella(t.substr(parole[b - 1].a, parole[b - 1].b - parole[b - 1].a)))
        --b;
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

// "& C.", "e Figli", "& Associati", "Group", "Holding", "Industries", "Soc.
// coop." and "società cooperativa" close a firm's name too.
size_t forma_in_parole(VistaTesto t, size_t p) {
    static const Regex re(componi({U"(?:&|e|E)[ \\t]*+(?:C\\.|Co\\.|CO\\.|Figli|FIGLI|Figlio|FIGLIO|Associati|ASSOCIATI|Partners?|"
                                   U"PARTNERS?)(?![\\p{L}\\p{Nd}])|(?:Group|GROUP|Holding|HOLDING|Industries|INDUSTRIES|"
                                   U"Industrie|INDUSTRIE)(?![\\p{L}\\p{Nd}])|(?i:soc\\.[ \\t]*+coop\\.|societ(?:à|a')[ \\t]++"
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

std::vector<Testo> espandi(std::initializer_list<std::u32string_view> forme) {
    std::vector<Testo> out;
    for (const VistaTesto f : forme) {
        std::vector<Testo> parziali = {Testo()};
        size_t i = 0;
        while (i < f.size()) {
            if (f[i] != U'{') {
                for (auto& p : parziali) p.push_back(f[i]);
                ++i;
                continue;
            }
            const size_t chiusa = f.find(U'}', i);
            std::vector<Testo> scelte;
            for (size_t a = i + 1; a <= chiusa;) {
                const size_t b = std::min(f.find(U',', a), chiusa);
                scelte.emplace_back(f.substr(a, b - a));
                a = b + 1;
            }
            std::vector<Testo> nuovi;
            for (const auto& p : parziali)
                for (const auto& c : scelte) nuovi.push_back(p + c);
            parziali = std::move(nuovi);
            i = chiusa + 1;
        }
        out.insert(out.end(), parziali.begin(), parziali.end());
    }
    return out;
}

Testo alternanza(const std::vector<Testo>& forme) {
    std::vector<Testo> v = forme;
    std::stable_sort(v.begin(), v.end(), [](const Testo& a, const Testo& b) { return a.size() > b.size(); });
    Testo out = U"(?i:";
    for (size_t k = 0; k < v.size(); ++k) {
        if (k) out += U"|";
        for (const char32_t c : v[k]) {
            if (c == U' ')
                out += U"[ \\t]+";
            else if (apostrofo(c))
                out += U"['’]";
            else if (c < 0x80 && !((c | 0x20) >= U'a' && (c | 0x20) <= U'z') && !(c >= U'0' && c <= U'9')) {
                out.push_back(U'\\');
                out.push_back(c);
            } else
                out.push_back(c);
        }
    }
    out += U")";
    return out;
}

// ASCII in lower case, any other character as 0x80.
std::string chiave_di(VistaTesto forma) {
    std::string k;
    for (size_t i = 0; i < forma.size() && parola_regex(forma[i]); ++i) {
        const char32_t c = forma[i];
        k.push_back(c < 0x80 ? static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c) : static_cast<char>(0x80));
    }
    return k;
}

uint64_t PerChiave::hash(std::string_view v) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : v) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    return h ^ (h >> 29);
}

PerChiave::PerChiave(const std::vector<Testo>& forme, Testo (*componi)(const std::vector<Testo>& forme)) {
    std::unordered_map<std::string, std::vector<Testo>> gruppi;
    for (const auto& f : forme) gruppi[chiave_di(f)].push_back(f);
    size_t posti = 16;
    while (posti < 4 * gruppi.size()) posti *= 2;
    voci_.resize(posti);
    maschera_ = posti - 1;
    for (const auto& [k, g] : gruppi) {
        const uint64_t h = hash(k);
        size_t i = h & maschera_;
        while (voci_[i].re) i = (i + 1) & maschera_;
        voci_[i] = {h, k, std::make_unique<Regex>(componi(g))};
    }
}

const Regex* PerChiave::a(const Rilevazione& r, size_t p) const {
    const VistaTesto t = r.testo;
    size_t e = p;
    while (e < t.size() && parola_regex(t[e]) && e - p < 32) ++e;
    const std::string_view k = r.indice().piegato().substr(p, e - p);
    const uint64_t h = hash(k);
    for (size_t i = h & maschera_; voci_[i].re; i = (i + 1) & maschera_)
        if (voci_[i].h == h && voci_[i].chiave == k) return voci_[i].re.get();
    return nullptr;
}

namespace {

struct TabellaChiavi {
    // Half the words of a text are keywords ("a", "di", "da" open forms), so
    // every word is hashed: an open table of the keys laid inline, probed
    // with one hash, instead of a map's node and string per look-up.
    struct Voce {
        uint64_t h = 0;
        uint32_t famiglie = 0;
        uint8_t n = 0;  // 0: free
        std::array<char, 31> k{};
    };
    std::vector<Voce> voci;
    size_t maschera = 0;
    // By length (< 32) and first byte: bits of the last byte. Every word of a
    // text is asked, and many are turned away unhashed.
    std::array<std::array<uint32_t, 32>, 32> filtro{};

    static uint64_t hash(const char* p, size_t n) {
        uint64_t h = 0xCBF29CE484222325ULL;
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 0x100000001B3ULL;
        return h ^ (h >> 29);
    }

    TabellaChiavi() {
        const std::pair<Famiglia, const std::vector<Testo>*> elenco[] = {
            {TITOLO, &chiavi_titoli()},   {ETICHETTA, &chiavi_etichette()}, {FIRMA, &chiavi_firme()},
            {DITTA, &chiavi_ditte()},     {VIA, &chiavi_vie()},             {TELEFONO, &chiavi_telefoni()},
            {ETICHETTA_DITTA, &chiavi_etichette_ditta()}, {PROSA_DITTA, &chiavi_ditte_in_prosa()},
            {CHIUSURA_DITTA, &chiavi_chiusure_ditta()}, {DOPO_DITTA, &chiavi_dopo_ditta()},
            {RISPOSTA, &chiavi_risposte()},
        };
        std::unordered_map<std::string, uint32_t> famiglie;
        for (const auto& [f, forme] : elenco)
            for (const auto& forma : *forme) {
                const std::string k = chiave_di(forma);
                if (k.empty() || k.size() >= 32) continue;
                famiglie[k] |= f;
                filtro[k.size()][static_cast<unsigned char>(k[0]) & 31] |= 1u << (static_cast<unsigned char>(k.back()) & 31);
            }
        size_t posti = 16;
        while (posti < 4 * famiglie.size()) posti *= 2;
        voci.resize(posti);
        maschera = posti - 1;
        for (const auto& [k, f] : famiglie) {
            const uint64_t h = hash(k.data(), k.size());
            size_t i = h & maschera;
            while (voci[i].n) i = (i + 1) & maschera;
            voci[i].h = h;
            voci[i].famiglie = f;
            voci[i].n = static_cast<uint8_t>(k.size());
            std::copy(k.begin(), k.end(), voci[i].k.begin());
        }
    }

    // The families of the key at p (n bytes, n < 32), or 0.
    uint32_t cerca(const char* p, size_t n) const {
        const uint64_t h = hash(p, n);
        for (size_t i = h & maschera; voci[i].n; i = (i + 1) & maschera)
            if (voci[i].h == h && voci[i].n == n && std::memcmp(voci[i].k.data(), p, n) == 0) return voci[i].famiglie;
        return 0;
    }
};

}  // namespace

// Places of the runs that are keywords of `famiglia`, ascending.
const std::vector<uint32_t>& posti(Rilevazione& r, Famiglia famiglia) {
    static const TabellaChiavi tabella;
    if (!r.chiavi_estese_pronte) {
        r.chiavi_estese_pronte = true;
        const std::string_view f = r.indice().piegato();
        for (const auto& w : r.indice().parole()) {
            const size_t l = w.b - w.a;
            if (l >= 32 || !((tabella.filtro[l][static_cast<unsigned char>(f[w.a]) & 31] >>
                              (static_cast<unsigned char>(f[w.b - 1]) & 31)) & 1))
                continue;
            for (uint32_t fam = tabella.cerca(f.data() + w.a, l); fam; fam &= fam - 1)
                r.chiavi_estese[static_cast<size_t>(std::countr_zero(fam))].push_back(w.a);
        }
    }
    return r.chiavi_estese[static_cast<size_t>(std::countr_zero(static_cast<uint32_t>(famiglia)))];
}

Testo valore(VistaTesto t, const Parole& parole) {
    return Testo(t.substr(parole.front().a, parole.back().b - parole.front().a));
}

}  // namespace estese

const std::vector<Stadio>& stadi_estesi() {
    static const std::vector<Stadio> righe = {
        {29, "partita IVA col prefisso IT", &estese::piva_it},
        {30, "telefoni estesi", &estese::telefoni},
        {31, "dati di nascita estesi", &estese::nascite},
        {32, "ditte estese", &estese::ditte},
        {33, "persone dopo titoli", &estese::persone_dopo_titoli},
        {34, "persone dopo etichette", &estese::persone_dopo_etichette},
        {35, "persone sotto un ruolo o un saluto", &estese::persone_sotto_firme},
        {36, "persone prima di nato a", &estese::persone_prima_di_nato},
        {37, "persone nel testo", &estese::persone_in_prosa},
        {38, "persone come mittenti", &estese::persone_mittenti},
        {39, "celle sotto un'intestazione", &estese::tabelle},
        {40, "nomi estesi e loro parole", &estese::nomi_estesi_e_pezzi},
        {41, "residenze estese", &estese::residenze},
        {42, "nomi senza le parole di un ruolo", &estese::nomi_ripuliti},
        {43, "codici a gruppi", &estese::identificativi_estesi},
    };
    return righe;
}

}  // namespace velisca::stadi
