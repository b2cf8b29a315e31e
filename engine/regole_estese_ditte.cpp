// Firms of the extended recognition: the name before a legal form in any
// spelling or a closing word ("& Figli", "Group"), the name after a word of
// a firm's kind ("Ditta", "F.lli", "Polisportiva", "pasticceria"), after a
// label (Ragione sociale, Fornitore), after "Spett.le", and in prose after
// "lavora presso", "dipendente di", "per conto di".
#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/dati_incorporati.h"
#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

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
constexpr size_t NESSUNO = static_cast<size_t>(-1);

size_t inizio_nome_ditta(VistaTesto t, size_t a);

void ditta_prima_di(Rilevazione& r, size_t forma, size_t fine) {
    const VistaTesto t = r.testo;
    size_t a = forma;
    while (a > 0 && blank(t[a - 1])) --a;
    if (a == forma || a == 0) return;
    const size_t s = inizio_nome_ditta(t, a);
    if (s != NESSUNO) r.aggiungi(Testo(t.substr(s, fine - s)), "DITTA");
}

const InsiemeTesti& parole_generiche_studio();

// A capitalised word that names no one ("Studio", "Società"): after a particle
// it makes the particle an article. Not any ordinary word: "Lo Presti" is a surname.
bool parola_comune_di_ditta(VistaTesto w) { return in(non_nomi(), w) || in(parole_generiche_studio(), w); }

// The start of the firm's name whose words end exactly at a: the longest run
// of up to six name words on its line, or NESSUNO.
size_t inizio_nome_ditta(VistaTesto t, size_t a) {
    if (a == 0) return NESSUNO;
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
            // "Rossi, Bianchi e Verdi S.r.l.": surnames joined by commas, the
            // last two by "e" or "&" (a comma alone separates two firms).
            if (j + 1 < a && t[j] == U',' && blank(t[j + 1])) {
                size_t k = j + 1;
                while (k < a && blank(t[k])) ++k;
                size_t f2 = parola_ditta(t, k);
                while (f2 < a && blank(t[f2])) ++f2;
                if (f2 >= a || !(t[f2] == U',' || t[f2] == U'&' || (t[f2] == U'e' && f2 + 1 < a && blank(t[f2 + 1]))))
                    break;
                ++j;
            }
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
        // A capitalised particle with a word after it starts a surname ("Di Stefano S.r.l."),
        // unless that word is an ordinary one: "Lo Studio Legale…" opens with an article.
        while (da < parole.size() && in(inizi_non_ditta(), t.substr(parole[da].a, parole[da].b - parole[da].a)) &&
               !(da + 1 < parole.size() && maiuscola(t[parole[da].a]) && particella_maiuscola(t, parole[da]) &&
                 !parola_comune_di_ditta(t.substr(parole[da + 1].a, parole[da + 1].b - parole[da + 1].a))))
            ++da;
        if (da == parole.size()) return NESSUNO;
        if (parole.size() - da > 6) da = parole.size() - 6;
        return parole[da].a;
    }
    return NESSUNO;
}

// Words of a firm's kind or trade that a name follows, and the words that
// name no one ("Studio Legale", "Associazione Culturale").
const InsiemeTesti& parole_generiche_studio() {
    static const InsiemeTesti s = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"LEGALE TECNICO ASSOCIATO NOTARILE MEDICO DENTISTICO COMMERCIALE PROFESSIONALE "
                             U"ARCHITETTURA INGEGNERIA CONSULENZA ODONTOIATRICO FISIOTERAPICO AGRICOLA COOPERATIVA "
                             U"SPORTIVA SPORTIVO DILETTANTISTICA DILETTANTISTICO SEMPLICE IMMOBILIARE EDILE "
                             U"INDIVIDUALE TRIBUTARIO CONTABILE ASSOCIATI GRAFICO FOTOGRAFICO CULTURALE ONLUS APS ODV "
                             U"ETS VOLONTARIATO RICREATIVA RICREATIVO MUSICALE TEATRALE SOCIALE SOCIETÀ SOCIETA "
                             U"CALCIO NUOTO TENNIS BASKET PALLAVOLO CICLISMO ATLETICA GINNASTICA DANZA RUGBY "
                             U"SPORT CLUB ASSOCIAZIONE POLISPORTIVA FONDAZIONE CIRCOLO AGRITURISMO AZIENDA "
                             U"ARTIGIANA AGRARIA VITIVINICOLA ZOOTECNICA CONSORZIO IMPRESA OFFICINA OFFICINE "
                             U"UNIONE GRUPPO ITALIANA ITALIANO NAZIONALE PROVINCIALE REGIONALE COMUNALE "
                             U"ASD SSD A.S.D. S.S.D. A.P.S. PROMOZIONE");
        return out;
    }();
    return s;
}

// First words of public offices: no firm, whatever label or cue is before.
const InsiemeTesti& enti_pubblici() {
    static const InsiemeTesti s = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"COMUNE TRIBUNALE MINISTERO REGIONE PROVINCIA AGENZIA INPS INAIL ASL AUSL USL ASP ATS "
                             U"ASST OSPEDALE UNIVERSITÀ UNIVERSITA SCUOLA ISTITUTO PREFETTURA QUESTURA PROCURA CORTE "
                             U"CAMERA POLIZIA CARABINIERI GUARDIA VIGILI STATO REPUBBLICA UFFICIO DIREZIONE "
                             U"SERVIZIO DIPARTIMENTO PARROCCHIA CONSOLATO AMBASCIATA GIUDICE CANCELLERIA "
                             U"ISPETTORATO INPDAP ARPA ACI PRA MOTORIZZAZIONE CENTRO SPETT SPETTABILE SIG DOTT "
                             U"AVV ING EGR GENT "
                             // Banks, insurers, clinics: where people have an account, a policy, a visit.
                             U"BANCA BANCO BANCOPOSTA POSTE INTESA SANPAOLO UNICREDIT BPM BPER MPS CREDEM FINECO "
                             U"MEDIOBANCA CREDITO CASSA ALLIANZ GENERALI ZURICH UNIPOL UNIPOLSAI REALE CATTOLICA AXA "
                             U"VITTORIA GROUPAMA HDI ITAS AVIVA POLIAMBULATORIO AMBULATORIO CLINICA CASA LABORATORIO "
                             U"OSPEDALE ASSICURAZIONI");
        return out;
    }();
    return s;
}

// Articles that may open a firm's name ("Il Girasole", "Da Gino").
bool articolo(VistaTesto w) {
    return w == U"Il" || w == U"La" || w == U"Lo" || w == U"I" || w == U"Gli" || w == U"Le" || w == U"IL" ||
           w == U"LA" || w == U"LO" || w == U"GLI" || w == U"LE" || w == U"Da" || w == U"DA" || w == U"Dal" ||
           w == U"DAL" || w == U"Dalla" || w == U"DALLA";
}

// The name words of a firm from p: capitalised words (digits too), joined by
// blanks and, once a word that names someone has been read, by "di", "del",
// "e", "&"; an article may open the name ("Associazione Il Girasole"). At
// most six words, on one line. Its end, or p when no word names anyone.
size_t nome_ditta_da(VistaTesto t, size_t p) {
    size_t i = p, fine = p;
    bool proprio = false;
    for (int parole = 0; parole < 6; ++parole) {
        size_t j = i;
        if (parole > 0) {
            if (j >= t.size() || !blank(t[j])) break;
            while (j < t.size() && blank(t[j])) ++j;
            if (proprio) {
                const size_t k = t[j] == U'&' ? 1 : parola_minuscola(t, j);
                // Not "di": "Studio Legale Bianchi di Prato" names the town after the firm.
                const VistaTesto c = t.substr(j, k);
                if (k && c != U"di" && (connettivo_ditta(c) || c == U"delle" || c == U"degli") &&
                    j + k < t.size() && blank(t[j + k])) {
                    j += k;
                    while (j < t.size() && blank(t[j])) ++j;
                }
            }
        }
        const size_t e = parola_ditta(t, j);
        if (e == j) break;
        const VistaTesto w = t.substr(j, e - j);
        if (!proprio && articolo(w)) {
            i = e;
            continue;
        }
        const bool generica = in(parole_generiche_studio(), w);
        if (in(non_nomi(), w) && !generica) break;
        if (!generica) proprio = true;
        i = e;
        if (proprio) fine = e;
    }
    return proprio ? fine : p;
}

// Words that open a firm's name or tell its kind ("Ditta", "F.lli",
// "Polisportiva", "A.S.D.", "pasticceria"), declared once for key and pattern.
// Words of a firm's kind that are part of its name when written with a capital.
const std::vector<Testo>& tipi_di_ditta() {
    static const std::vector<Testo> v = espandi(
        {U"ditta", U"studio", U"f.lli", U"fratelli", U"officin{a,e}", U"polisportiva", U"associazione",
         U"fondazione", U"a.s.d.", U"asd", U"s.s.d.", U"ssd", U"a.p.s.", U"circolo", U"cooperativa", U"consorzio",
         U"impresa", U"azienda agricola", U"agriturismo", U"societ{à,a} sportiva", U"unione sportiva"});
    return v;
}

// Trades, whose word tells what the firm does, not who it is ("Hotel", "la
// pasticceria"): the name after them is the firm's.
const std::vector<Testo>& mestieri() {
    static const std::vector<Testo> v = espandi(
        {U"hotel", U"albergo", U"ristorante", U"trattoria", U"osteria", U"pizzeria", U"bar", U"farmacia",
         U"pasticceria", U"panificio", U"forno", U"macelleria", U"autofficina", U"carrozzeria", U"ferramenta",
         U"tipografia", U"agenzia immobiliare", U"immobiliare", U"autoscuola", U"onoranze funebri", U"lavanderia",
         U"gelateria", U"enoteca", U"cantina", U"caseificio", U"frantoio", U"oleificio", U"vivaio", U"supermercato",
         U"market", U"bottega", U"laboratorio", U"salumificio", U"erboristeria", U"profumeria", U"gioielleria",
         U"ottica", U"libreria", U"cartoleria", U"tabaccheria", U"edicola", U"fioreria", U"acconciature",
         U"parrucchiere", U"estetica", U"centro estetico", U"palestra", U"scuola di danza", U"impresa edile",
         U"impresa di pulizie", U"falegnameria", U"vetreria", U"idraulica", U"elettrauto", U"gommista",
         U"distributore", U"calzaturificio", U"maglificio", U"lanificio", U"tessitura", U"mobilificio",
         U"pelletteria"});
    return v;
}

const std::vector<Testo>& parole_di_ditta() {
    static const std::vector<Testo> v = [] {
        std::vector<Testo> out = tipi_di_ditta();
        out.insert(out.end(), mestieri().begin(), mestieri().end());
        return out;
    }();
    return v;
}

// Group 1: a kind's word (part of the name), group 2: a trade's.
const Regex& re_parola_di_ditta() {
    static const Regex re(componi({U"(", alternanza(tipi_di_ditta()), U")?(", alternanza(mestieri()),
                                   U")?(?<=[\\p{L}.])(?![\\p{L}\\p{Nd}])\\.?[ \\t]++"}));
    return re;
}

// Labels of a firm's name, with their colon: the rest of the line is the firm.
const std::vector<Testo>& etichette_ditta() {
    static const std::vector<Testo> v = espandi(
        {U"denominazione{, sociale}", U"ragione sociale", U"ditta", U"azienda", U"impresa", U"societ{à,a}",
         U"{titolare,responsabile} del trattamento", U"compagnia{, assicurativa}", U"istituto di credito",
         U"datore di lavoro", U"esercente", U"ditta individuale", U"impresa appaltatrice", U"nome azienda",
         U"nome ditta", U"intestazione"});
    return v;
}

// Labels that may stand before a firm or a person: the firm is taken only
// when the value reads as no person's name.
const std::vector<Testo>& etichette_ditta_o_persona() {
    static const std::vector<Testo> v = espandi(
        {U"cliente", U"fornitore", U"committente", U"conduttore", U"locatore", U"cedente", U"cessionario",
         U"prestatore", U"mittente", U"destinatario", U"intestatario", U"acquirente", U"venditore", U"appaltatore",
         U"subappaltatore", U"vettore", U"spedizioniere", U"assicurato", U"contraente", U"debitore", U"creditore",
         U"controparte", U"beneficiario", U"ordinante", U"cedente/prestatore", U"cessionario/committente"});
    return v;
}

const Regex& re_etichetta_ditta() {
    static const Regex re(componi({U"(", alternanza(etichette_ditta()), U")?(", alternanza(etichette_ditta_o_persona()),
                                   U")?(?![\\p{L}\\p{Nd}])[ \\t]*+(?:\\([^)\\n]{0,30}\\)[ \\t]*+)?:[ \\t]*+"}));
    return re;
}

// "Spett.le", "Spettabile": the firm follows on the line or on the next.
const Regex& re_spettabile() {
    static const Regex re(U"(?i:spett(?:\\.le|abile|\\.|le))(?![\\p{L}\\p{Nd}])[ \\t,]*+(?:\\n[ \\t]*+)?");
    return re;
}

// Prose before a firm: "lavora presso", "dipendente di", "per conto della".
const std::vector<Testo>& cue_ditta_in_prosa() {
    static const std::vector<Testo> v = espandi(
        {U"lavora{,no,va} {presso,per}", U"dipendent{e,i} {di,del,della,dello,presso}",
         U"per conto {di,del,della,dello}", U"in amministrazione {da,presso}",
         U"alle dipendenze {di,del,della,dello}", U"impiegat{o,a} presso", U"occupat{o,a} presso",
         U"assunt{o,a} {da,dalla,dal,presso}", U"{socio,socia,titolare,amministratore,amministratrice} {di,del,della,dello}",
         U"{legale rappresentante,rappresentante legale} {di,del,della,dello}", U"presso {la,lo,il} {ditta,società,societa,azienda,impresa}",
         U"collabora con", U"in forza {a,presso}", U"tirocinio presso", U"stage presso", U"presso",
         U"c/o", U"ditta individuale"});
    return v;
}

const PerChiave& re_cue_ditta() {
    static const PerChiave re(cue_ditta_in_prosa(), [](const std::vector<Testo>& forme) {
        return componi({alternanza(forme),
                        U"(?![\\p{L}\\p{Nd}])[ \\t]++(?:(?:la|il|lo|l['’]|i|gli|le)[ \\t]*+(?<=['’ \\t]))?"});
    });
    return re;
}

// Whether a word is a trade's ("Costruzioni") or begins with a trade's
// prefix ("Edilnord"): the name holding it is a firm's.
bool parola_di_mestiere(VistaTesto w) {
    struct Elenchi {
        InsiemeTesti parole;
        std::vector<Testo> prefissi;
    };
    static const Elenchi e = [] {
        Elenchi out;
        bool prefissi = false;
        dati::per_righe(dati::testo("parole_ditte.txt"), [&](std::string_view riga) {
            if (riga.front() == '[') {
                prefissi = true;
                return;
            }
            const Testo m = maiuscolo(da_utf8(riga));
            if (prefissi) out.prefissi.push_back(m);
            else out.parole.insert(m);
        });
        return out;
    }();
    const Maiuscole m = maiuscole_di(w);
    const VistaTesto v = m;
    if (e.parole.count(v)) return true;
    for (const auto& p : e.prefissi)
        if (v.size() > p.size() + 2 && v.substr(0, p.size()) == p) return true;
    return false;
}

// Whether the words from p read as a person's name: a known given name first
// or second, a title, or two or three words written as names that are no
// ordinary words. Such a value is the person rules'.
bool sembra_persona(VistaTesto t, size_t p, size_t fine) {
    const auto parole = leggi_nome(t, p, 4);
    for (size_t k = 0; k < parole.size() && parole[k].b <= fine; ++k)
        if (parola_di_mestiere(t.substr(parole[k].a, parole[k].b - parole[k].a))) return false;
    if (parole.size() >= 2 && parole.size() <= 3 && parole.back().b == fine) {
        bool nomi = true;
        for (size_t k = 0; k < parole.size() && nomi; ++k) {
            const Maiuscole w = maiuscole_di(t.substr(parole[k].a, parole[k].b - parole[k].a));
            nomi = !in(non_nomi(), w) && !in(parole_generiche_studio(), w) &&
                   (!parola_comune(w) || nome_proprio(w) || cognome_noto(w));
        }
        if (nomi) return true;
    }
    for (size_t k = 0; k < parole.size() && k < 2 && parole[k].b <= fine; ++k) {
        const Maiuscole w = maiuscole_di(t.substr(parole[k].a, parole[k].b - parole[k].a));
        if (nome_proprio(w) && !nome_ambiguo(w)) return true;
        if (in(non_nomi(), w) && !in(parole_generiche_studio(), w) && k == 0 && !in(enti_pubblici(), w) &&
            !articolo(t.substr(parole[k].a, parole[k].b - parole[k].a)))
            return true;
    }
    return false;
}

// The value of a label: the rest of the line up to ";", "(", " - ", a tab, a
// bar, or a comma before a small word, a number or a street; without
// trailing punctuation.
size_t fine_valore(VistaTesto t, size_t p) {
    size_t i = p, fine = p;
    while (i < t.size() && i - p < 100) {
        const char32_t c = t[i];
        if (c == U'\n' || c == U';' || c == U'(' || c == U'|' || c == U'\t') break;
        if ((c == U'-' || c == 0x2013) && i > p && blank(t[i - 1]) && i + 1 < t.size() && blank(t[i + 1])) break;
        if (c == U',') {
            size_t j = i + 1;
            while (j < t.size() && blank(t[j])) ++j;
            if (j >= t.size() || !maiuscola(t[j])) break;
            const size_t e = parola_ditta(t, j);
            if (in(non_nomi(), t.substr(j, e - j))) break;
        }
        if (!blank(c) && c != U',' && c != U'.' && c != U':') fine = i + 1;
        else if (c == U'.' && i > p && parola_regex(t[i - 1]) && i - p >= 1) {
            // A period closes an abbreviation ("F.lli", "C.") when a word is right before.
            size_t k = i;
            while (k > p && parola_regex(t[k - 1])) --k;
            if (i - k <= 4) fine = i + 1;
        }
        ++i;
    }
    return fine;
}

void ditta_valore(Rilevazione& r, size_t a, size_t b, bool con_tipo = false) {
    const VistaTesto t = r.testo;
    if (b <= a || b - a > 100) return;
    if (!(maiuscola(t[a]) || cifra_regex(t[a]) || t[a] == U'"' || t[a] == 0xAB)) return;
    size_t e = parola_ditta(t, a);
    if (e == a && !(t[a] == U'"' || t[a] == 0xAB)) return;
    // "La Bottega del Pane": the article opens the name, the word after it tells.
    size_t x = a;
    if (articolo(t.substr(a, e - a)) && e < b) {
        x = e;
        while (x < b && blank(t[x])) ++x;
        e = parola_ditta(t, x);
    }
    const VistaTesto primo = t.substr(x, e - x);
    if (in(enti_pubblici(), primo)) return;
    // A street, a date, a number: no firm.
    if (!con_tipo && in(non_nomi(), primo) && !in(parole_generiche_studio(), primo)) return;
    r.aggiungi(Testo(t.substr(a, b - a)), "DITTA");
}

// Labels and words that follow a firm's name on its line.
const std::vector<Testo>& dopo_ditta() {
    static const std::vector<Testo> v = espandi(
        {U"p.iva", U"p. iva", U"p.i.", U"partita iva", U"part. iva", U"c.f. e p.iva", U"c.f./p.iva", U"p.iva/c.f.",
         U"con sede{, legale} {in,a}", U"sede legale{, in, a}", U"sede operativa{, in, a}"});
    return v;
}

const Regex& re_dopo_ditta() {
    static const Regex re(componi({alternanza(dopo_ditta()), U"(?![\\p{L}])"}));
    return re;
}

// A letter's or an invoice's heading: its first line, of name words alone,
// followed within four lines by an address, a phone, a VAT number or a web
// address. A person's name there (a private sender) is a person.
void intestazione(Rilevazione& r) {
    const VistaTesto t = r.testo;
    size_t a = 0;
    while (a < t.size() && e_spazio(t[a])) ++a;
    size_t b = a;
    while (b < t.size() && t[b] != U'\n' && b - a < 80) ++b;
    if (b >= t.size() || t[b] != U'\n' || b == a) return;
    size_t e = b;
    while (e > a && (blank(t[e - 1]) || t[e - 1] == U'\r')) --e;
    const size_t f = nome_ditta_da(t, a);
    if (f != e) return;
    // A document's title ("DICHIARAZIONE SOSTITUTIVA", "CURRICULUM VITAE") is
    // made of ordinary words; a name holds at least one that is not.
    bool nome = false;
    for (size_t i = a; i < e && !nome;) {
        const size_t j = parola_ditta(t, i);
        if (j == i) {
            ++i;
            continue;
        }
        const Maiuscole w = maiuscole_di(t.substr(i, j - i));
        nome = !parola_comune(w) && !in(non_nomi(), w) && !in(parole_generiche_studio(), w) &&
               VistaTesto(w).substr(0, 5) != U"SPETT";
        i = j;
    }
    if (!nome) return;
    // Within the next four lines, what a heading carries.
    size_t fine = b + 1;
    for (int righe = 0; righe < 4 && fine < t.size(); ++righe) {
        while (fine < t.size() && t[fine] != U'\n') ++fine;
        ++fine;
    }
    fine = std::min(fine, t.size());
    const std::string_view piegato = r.indice().piegato().substr(b, fine - b);
    bool recapito = false;
    for (const std::string_view k : {"p.iva", "p. iva", "partita iva", "www.", "c.f.", "sede legale"})
        recapito = recapito || piegato.find(k) != std::string_view::npos;
    if (!recapito) return;
    if (sembra_persona(t, a, e)) {
        const auto parole = pulisci(t, leggi_nome(t, a, 4), true);
        if (!parole.empty() && parole.back().b == e) r.nomi_estesi.push_back(valore(t, parole));
        return;
    }
    ditta_valore(r, a, e);
}

// Whether the line at p carries a contact: a phone (six digits or more), an
// e-mail, a web address or a VAT number.
bool riga_di_recapito(const Rilevazione& r, size_t p) {
    const VistaTesto t = r.testo;
    size_t e = p;
    while (e < t.size() && t[e] != U'\n' && e - p < 120) ++e;
    size_t cifre = 0;
    for (size_t i = p; i < e; ++i) {
        cifre += cifra_regex(t[i]) ? 1 : 0;
        if (t[i] == U'@') return true;
    }
    if (cifre >= 6) return true;
    const std::string_view f = r.indice().piegato().substr(p, e - p);
    return f.find("www.") != std::string_view::npos || f.find("p.iva") != std::string_view::npos ||
           f.find("partita iva") != std::string_view::npos;
}

// A firm's line in a signature or a letter's block: name words filling their
// line, under a line of the block (a name, a role) and over a contact line
// ("Mario Rossi\nUfficio acquisti\nEdilnord Costruzioni\nTel. 0574 123456").
void ditte_in_blocchi(Rilevazione& r) {
    const VistaTesto t = r.testo;
    const auto& righe = r.indice().inizi_riga();
    for (size_t k = 1; k + 1 < righe.size(); ++k) {
        const size_t a = righe[k];
        if (a >= t.size() || !(maiuscola(t[a]) || t[a] == U'"')) continue;
        const size_t prima = righe[k - 1];
        if (a - prima < 2) continue;
        // The line before is part of the block: short, ending with no sentence.
        size_t q = a - 1;
        while (q > prima && (blank(t[q - 1]) || t[q - 1] == U'\r')) --q;
        if (q == prima || q - prima > 60) continue;
        const char32_t c = t[q - 1];
        if (c == U'.' || c == U':' || c == U';' || c == U'?' || c == U'!') continue;
        // The contact line last: it reads a whole line, the checks above a few characters.
        if (!riga_di_recapito(r, righe[k + 1])) continue;
        size_t e = righe[k + 1] - 1;
        while (e > a && (blank(t[e - 1]) || t[e - 1] == U'\r')) --e;
        if (nome_ditta_da(t, a) != e) continue;
        if (std::any_of(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(e),
                        [](char32_t x) { return cifra_regex(x); }))
            continue;
        if (sembra_persona(t, a, e)) continue;
        // At least one word that is no ordinary one.
        bool nome = false;
        for (size_t i = a; i < e && !nome;) {
            const size_t j = parola_ditta(t, i);
            if (j == i) {
                ++i;
                continue;
            }
            const Maiuscole w = maiuscole_di(t.substr(i, j - i));
            nome = !parola_comune(w) && !in(non_nomi(), w) && !in(parole_generiche_studio(), w) &&
                   !nome_proprio(w);
            i = j;
        }
        if (nome) ditta_valore(r, a, e);
    }
}

// Whether a folded word of three to five letters can be a legal form read
// whole ("Srl", "SpA"): any other such word reads as none, so most words
// starting with "s" skip the reading.
bool forma_intera(std::string_view w) {
    for (const std::string_view f : {"srl", "srls", "spa", "sas", "snc", "scarl", "scrl", "sapa", "scpa", "sccl"})
        if (w == f) return true;
    return false;
}

}  // namespace

void ditte(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const auto& parole = r.indice().parole();
    const std::string_view f = r.indice().piegato();
    for (const auto& w : parole) {
        const char c = f[w.a];
        // A form is one letter "s" before a period, or a run of three to five letters.
        const size_t l = w.b - w.a;
        if (c == 's' && ((l == 1 && w.b < t.size() && t[w.b] == U'.') || (l >= 3 && l <= 5 && forma_intera(f.substr(w.a, l))))) {
            const size_t e = forma_societaria(t, w.a);
            if (e != w.a) ditta_prima_di(r, w.a, e);
        }
    }
    // Società in the folded text is "societ" then 0x80 for "à": found by its ASCII part.
    for (const size_t q : occorrenze(r.indice(), {"& c", "e c.", "soc. coop", "societ"})) {
        if (q > 0 && parola_regex(t[q - 1])) continue;
        const size_t e = forma_in_parole(t, q);
        if (e != q) ditta_prima_di(r, q, e);
    }
    // "Group", "Holding"; "& Figli", "e Associati" from the connective before.
    for (size_t q : posti(r, CHIUSURA_DITTA)) {
        const char c = f[q];
        if (c == 'f' || c == 'a' || c == 'p') {
            if (q < 2 || !blank(t[q - 1])) continue;
            size_t i = q - 1;
            while (i > 0 && blank(t[i - 1])) --i;
            if (i == 0 || !(t[i - 1] == U'&' || t[i - 1] == U'e' || t[i - 1] == U'E')) continue;
            q = i - 1;
            if (q > 0 && parola_regex(t[q - 1])) continue;
        }
        const size_t e = forma_in_parole(t, q);
        if (e != q) ditta_prima_di(r, q, e);
    }
    Regex::Corrispondenza m;
    for (const size_t p : posti(r, DITTA)) {
        if (!re_parola_di_ditta().prova_qui(t, p, m)) continue;
        // "la carrozzeria di Mario Rossi", "la ditta di Lurdo Brambilla": the
        // owner's name; "Trattoria da Gino": the shop's whole name.
        {
            size_t j = m.fine();
            const size_t k = parola_minuscola(t, j);
            const VistaTesto c = t.substr(j, k);
            if (k && c == U"di" && j + k < t.size() && blank(t[j + k])) {
                j += k;
                while (j < t.size() && blank(t[j])) ++j;
                const size_t e = nome_ditta_da(t, j);
                if (e != j && sembra_persona(t, j, e)) {
                    ditta_valore(r, j, e, true);
                    continue;
                }
            }
            if (k && c == U"da" && j + k < t.size() && blank(t[j + k]) && maiuscola(t[p])) {
                size_t i = j + k;
                while (i < t.size() && blank(t[i])) ++i;
                const size_t e = nome_ditta_da(t, i);
                if (e != i) ditta_valore(r, p, e, true);
                continue;
            }
        }
        const size_t e = nome_ditta_da(t, m.fine());
        if (e == m.fine()) continue;
        // The kind's word is part of the name when written with a capital.
        const size_t da = m.ha(1) && maiuscola(t[p]) ? p : m.fine();
        ditta_valore(r, da, e, true);
    }
    for (const size_t p : posti(r, ETICHETTA_DITTA)) {
        // Only "spett" can start "Spett.le" in any case: the other labels skip that pattern.
        if (f.substr(p, 5) == "spett" && re_spettabile().prova_qui(t, p, m)) {
            size_t a = m.fine();
            // "Spett.le Ditta Rossi", "Spett.le Sig. Rossi": the kind's word, or a person.
            if (re_parola_di_ditta().prova_qui(t, a, m)) continue;
            const size_t b = fine_valore(t, a);
            if (sembra_persona(t, a, b)) continue;
            ditta_valore(r, a, b);
            continue;
        }
        if (!re_etichetta_ditta().prova_qui(t, p, m)) continue;
        const size_t a = m.fine(), b = fine_valore(t, a);
        // "Vettore: Automezzo targa AB123CD": a number or a code in the value is no firm's.
        if (std::any_of(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(b),
                        [](char32_t c) { return cifra_regex(c); }))
            continue;
        if (!m.ha(1) && sembra_persona(t, a, b)) continue;
        // "Cliente: Perfetto, procediamo": an ordinary word alone opens a sentence.
        if (!m.ha(1) && parola_ditta(t, a) == b && parola_comune(maiuscole_di(t.substr(a, b - a)))) continue;
        if (!m.ha(1) && segue_forma(t, a)) continue;
        ditta_valore(r, a, b);
    }
    for (const size_t p : posti(r, PROSA_DITTA)) {
        const Regex* re = re_cue_ditta().a(r, p);
        if (!re || !re->prova_qui(t, p, m)) continue;
        const size_t a = m.fine();
        const size_t e = nome_ditta_da(t, a);
        if (e == a || sembra_persona(t, a, e)) continue;
        ditta_valore(r, a, e);
    }
    // "Edilnord, P.IVA 01234567897", "Alfa Beta - con sede in Prato": the
    // name before a VAT number's label or a registered office; a person's
    // name there (a professional's VAT number) is a person.
    for (const size_t p : posti(r, DOPO_DITTA)) {
        if (!re_dopo_ditta().prova_qui(t, p, m)) continue;
        size_t a = p;
        while (a > 0 && blank(t[a - 1])) --a;
        if (a > 0 && (t[a - 1] == U',' || t[a - 1] == U'-' || t[a - 1] == 0x2013 || t[a - 1] == U'(')) --a;
        while (a > 0 && blank(t[a - 1])) --a;
        if (a == 0 || !parola_regex(t[a - 1])) continue;
        const size_t s = inizio_nome_ditta(t, a);
        if (s == NESSUNO) continue;
        if (std::any_of(t.begin() + static_cast<long>(s), t.begin() + static_cast<long>(a),
                        [](char32_t c) { return cifra_regex(c); }))
            continue;
        if (sembra_persona(t, s, a)) {
            const auto parole = pulisci(t, leggi_nome(t, s, 4), true);
            if (!parole.empty() && parole.back().b == a) r.nomi_estesi.push_back(valore(t, parole));
            continue;
        }
        ditta_valore(r, s, a);
    }
    intestazione(r);
    ditte_in_blocchi(r);
}

const std::vector<Testo>& chiavi_ditte() { return parole_di_ditta(); }

const std::vector<Testo>& chiavi_etichette_ditta() {
    static const std::vector<Testo> v = [] {
        std::vector<Testo> out = espandi({U"spett{.le,abile,.,le}"});
        for (const auto* l : {&etichette_ditta(), &etichette_ditta_o_persona()}) out.insert(out.end(), l->begin(), l->end());
        return out;
    }();
    return v;
}

const std::vector<Testo>& chiavi_ditte_in_prosa() { return cue_ditta_in_prosa(); }

const std::vector<Testo>& chiavi_dopo_ditta() { return dopo_ditta(); }

// The words that close a firm's name without a legal form (forma_in_parole).
const std::vector<Testo>& chiavi_chiusure_ditta() {
    static const std::vector<Testo> v =
        espandi({U"figli{,o}", U"associati", U"partner{,s}", U"group", U"holding", U"industri{es,e}"});
    return v;
}

}  // namespace velisca::stadi::estese
