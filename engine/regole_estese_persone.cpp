// Persons of the extended recognition: after titles, labels and signatures,
// before "nato a", and in running prose from a known given name.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

// A person's name from p: cleaned, not the name of a firm, at least one word.
// A single word that is an ordinary one and no known name: after a label
// ("Operatore: Perfetto, grazie") it starts a sentence, not a name.
bool parola_sola_comune(VistaTesto t, const Parole& parole) {
    if (parole.size() != 1) return false;
    const Maiuscole w = maiuscole_di(t.substr(parole[0].a, parole[0].b - parole[0].a));
    return parola_comune(w) && !nome_proprio(w) && !cognome_noto(w);
}

// With `etichetta`, the cue is a label, weaker than a title.
void nome_da(Rilevazione& r, size_t p, bool etichetta = false) {
    const auto lette = leggi_nome(r.testo, p, 5, true);
    // "Spett.le Comune di Prato", "Egregio Direttore": an office, no name.
    if (lette.empty() || fuori_nome(r.testo, lette, 0, true)) return;
    auto parole = pulisci(r.testo, lette, true);
    if (parole.empty() || segue_forma(r.testo, parole.back().b)) return;
    if (etichetta && parola_sola_comune(r.testo, parole)) return;
    r.nomi_estesi.push_back(valore(r.testo, parole));
}

std::optional<Vista> parola_prima(VistaTesto t, size_t p, bool salta_particelle);

// ---------------------------------------------------------------------------
// Persons after titles, labels, signatures and before "nato a"

// A title (with its abbreviated and feminine forms) and the blanks or period
// after it; up to three in a row ("Egregio Sig. Dott.").
// Abbreviations ("Sig.", "Mar.") take a period; after a whole word ("il
// Sindaco.") a period ends the sentence.
Testo alternanza_titoli(const std::vector<Testo>& forme) {
    std::vector<Testo> abbreviati, interi;
    for (const auto& f : forme) (f.size() <= 5 || f.find(U'.') != Testo::npos ? abbreviati : interi).push_back(f);
    // After an abbreviation a blank, or a period and maybe a line break (the
    // name on the next line); after a whole word a blank, maybe after a comma
    // ("il tecnico, Mario Rossi").
    Testo out = U"(?:";
    if (!interi.empty()) out += componi({alternanza(interi), U"(?![\\p{L}\\p{Nd}]),?[ \\t]++"});
    if (!interi.empty() && !abbreviati.empty()) out += U"|";
    if (!abbreviati.empty())
        out += componi({alternanza(abbreviati), U"(?![\\p{L}\\p{Nd}])(?:\\.[ \\t]*+(?:\\n[ \\t]*+)?|[ \\t]++)"});
    return out + U")";
}

// A title and the blanks or period after it, by its key.
const PerChiave& re_titoli() {
    static const PerChiave re(chiavi_titoli(), [](const std::vector<Testo>& forme) { return alternanza_titoli(forme); });
    return re;
}

// Where the titles from p end: up to three in a row ("Egregio Sig. Dott."),
// or p when there is none.
size_t dopo_titoli(const Rilevazione& r, size_t p) {
    Regex::Corrispondenza m;
    size_t i = p;
    for (int k = 0; k < 3 && i < r.testo.size(); ++k) {
        const Regex* re = re_titoli().a(r, i);
        if (!re || !re->prova_qui(r.testo, i, m) || m.fine() == i) break;
        i = m.fine();
    }
    return i;
}

// A label of a form or a payment followed by a colon.
const PerChiave& re_etichette() {
    static const PerChiave re(chiavi_etichette(), [](const std::vector<Testo>& forme) {
        return componi({alternanza(forme),
                 // "Cognome e nome del richiedente:", "Cognome*:", "Nome (in stampatello):"
                 U"(?:[ \\t]++(?i:del|della|dello|dei|degli|delle|dell['’])[ \\t]*+\\p{L}++){0,2}"
                 // "Parte B:", "Genitore 1:"; "Cognome*" with its star and no colon.
                 U"(?:[ \\t]++(?:[A-D]|[1-4])(?![\\p{L}\\p{Nd}]))?"
                 U"[ \\t]*+(?:\\([^)\\n]{0,30}\\)[ \\t]*+)?(?:\\*?[ \\t]*+:|\\*)[ \\t]*+(?:\\n[ \\t]*+)?"});
    });
    return re;
}

// The articles a signature's role may start with.
const std::vector<Testo>& articoli_firma() {
    static const std::vector<Testo> v = espandi({U"il", U"la", U"l'"});
    return v;
}

// The roles and closing lines above a signature.
const std::vector<Testo>& ruoli_firma() {
    static const std::vector<Testo> v = espandi(
        {U"legale rappresentante", U"amministratore{, unico, delegato, delegata}", U"titolare",
         U"direttore{, generale, sanitario, amministrativo, tecnico}", U"direttrice", U"presidente", U"responsabile",
         U"dichiarante", U"sottoscritt{o,a}", U"medico{, curante}", U"delegante", U"delegat{o,a}", U"richiedente",
         U"procurat{ore,rice}", U"notaio", U"in fede", U"distinti saluti", U"cordiali saluti", U"saluti", U"firma",
         U"firmato", U"conduttore", U"locatore", U"cliente", U"lavorat{ore,rice}", U"il medico", U"segretari{o,a}",
         U"tesorier{e,a}", U"liquidatore", U"curatore", U"un{, caro, cordiale} saluto", U"saluti cordiali",
         U"a presto", U"grazie{, mille}", U"buona giornata", U"buona serata", U"buon lavoro", U"con osservanza",
         U"ossequi", U"con i migliori saluti", U"cordialmente", U"un abbraccio", U"a disposizione", U"f.to",
         U"il dirigente", U"la dirigente", U"il richiedente", U"la richiedente"});
    return v;
}

// A role or a closing line above a signature; the name fills the next line
// (or the one after a blank line). A manager's office may follow
// "responsabile" ("Responsabile Ufficio Acquisti").
const Regex& re_firma() {
    static const Regex re(componi({U"(?:", alternanza(articoli_firma()), U")?[ \\t]*", alternanza(ruoli_firma()),
                                   U"(?:(?<=(?i:responsabile))(?:[ \\t]+\\p{L}+){0,3})?"
                                   // "Firma del richiedente", "Il Direttore dell'Ufficio"
                                   U"(?:[ \\t]++(?i:del|della|dello|dei|degli|delle|dell['’])[ \\t]*+\\p{L}++){0,2}"
                                   U"[ \\t,.:_]*+\\n(?:[ \\t_]*+\\n){0,3}[ \\t]*+"}));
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
    // The name's line, and the one before when the name starts its line
    // (given names at the end of one line, the surname on the next).
    const auto inizio_riga = [&](size_t da) {
        size_t i = da;
        while (i > 0 && t[i - 1] != U'\n') {
            if (da - i > 200) break;
            --i;
        }
        return i;
    };
    size_t riga = inizio_riga(fine);
    {
        size_t i = riga;
        while (i < fine && blank(t[i])) ++i;
        if (riga > 0 && i == it->a) riga = inizio_riga(riga - 1);
    }
    // Up to eight runs back (four words, their particles and elisions).
    auto inizio = it;
    for (int k = 0; k < 8 && inizio != parole.begin() && (inizio - 1)->a >= riga; ++k) --inizio;
    for (auto w = inizio; w <= it; ++w) {
        const auto nome = leggi_nome(t, w->a, 4, true);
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

}  // namespace

namespace {

// After a cue's name, a second one joined by "e" or a comma ("i miei figli
// Luca e Anna", "i sigg. Mario Rossi e Anna Bianchi") when it starts with a
// given name that is no ordinary word.
void secondo_nome(Rilevazione& r, size_t dopo) {
    const VistaTesto t = r.testo;
    size_t j = dopo;
    if (j < t.size() && t[j] == U',') ++j;
    while (j < t.size() && blank(t[j])) ++j;
    if (j + 1 < t.size() && (t[j] == U'e' || t[j] == U'&') && blank(t[j + 1])) {
        j += 2;
        while (j < t.size() && blank(t[j])) ++j;
    } else if (j == dopo || t[dopo] != U',') {
        return;
    }
    const size_t e = parola_nome(t, j);
    if (e == j) return;
    const Maiuscole w = maiuscole_di(t.substr(j, e - j));
    if (nome_proprio(w) && !nome_ambiguo(w)) nome_da(r, j);
}

}  // namespace

namespace {

// Whether the word before p is a street designation: "Via Suor Niccolina",
// "Piazza Don Minzoni" name a street, and the title in them no one present.
bool dopo_designazione(const Rilevazione& r, size_t p) {
    const VistaTesto t = r.testo;
    size_t i = p;
    while (i > 0 && blank(t[i - 1])) --i;
    size_t j = i;
    while (j > 0 && (lettera(t[j - 1]) || t[j - 1] == U'.') && i - j < 20) --j;
    if (j == i || (j > 0 && parola_regex(t[j - 1]))) return false;
    const std::string_view f = r.indice().piegato().substr(j, i - j);
    for (const Testo& v : chiavi_vie()) {
        if (v.size() != f.size()) continue;
        bool uguale = true;
        for (size_t k = 0; k < v.size() && uguale; ++k) uguale = v[k] < 0x80 && static_cast<char>(v[k]) == f[k];
        if (uguale) return true;
    }
    return false;
}

}  // namespace

void persone_dopo_titoli(Rilevazione& r) {
    if (!r.esteso()) return;
    size_t oltre = 0;  // a title inside a run of titles already read
    for (const size_t p : posti(r, TITOLO)) {
        if (p < oltre || dopo_designazione(r, p)) continue;
        const size_t fine = dopo_titoli(r, p);
        if (fine == p) continue;
        oltre = fine;
        const size_t prima = r.nomi_estesi.size();
        nome_da(r, fine);
        if (r.nomi_estesi.size() > prima) {
            const Testo& n = r.nomi_estesi.back();
            secondo_nome(r, fine + n.size());
        }
    }
}

void persone_dopo_etichette(Rilevazione& r) {
    if (!r.esteso()) return;
    Regex::Corrispondenza m;
    for (const size_t p : posti(r, ETICHETTA))
        if (const Regex* re = re_etichette().a(r, p); re && re->prova_qui(r.testo, p, m)) {
            // After "Cognome:" or "Nome:" an ordinary word is a surname ("Cognome: Gallo").
            const std::string_view f = r.indice().piegato().substr(p, 4);
            nome_da(r, m.fine(), !(f == "cogn" || f == "nome" || f == "nomi"));
        }
}

namespace {

// A label alone on its line (the value on the next).
const Regex& re_etichetta_sola() {
    static const Regex re(componi({alternanza(espandi({U"nome", U"cognome", U"cognome e nome", U"nome e cognome",
                                                       U"nominativo", U"intestatari{o,a}", U"beneficiario",
                                                       U"ordinante", U"paziente", U"assistit{o,a}", U"dichiarante",
                                                       U"richiedente", U"delegat{o,a}", U"titolare"})),
                                   U"[ \\t]*+[:*]?[ \\t\\r]*+$"}),
                          Regex::MULTILINEA);
    return re;
}

// Whether the line [a, q) ends with a fiscal code.
bool codice_fiscale_a_fine(VistaTesto t, size_t a, size_t q) {
    if (q - a < 16) return false;
    const VistaTesto c = t.substr(q - 16, 16);
    if (q - 16 > a && parola_regex(t[q - 17])) return false;
    static constexpr const char* FORMA = "LLLLLLNNLNNLNNNL";
    for (size_t i = 0; i < 16; ++i) {
        const char32_t x = c[i] < 0x80 && c[i] >= U'a' && c[i] <= U'z' ? c[i] - 32 : c[i];
        if (FORMA[i] == 'L' ? !(x >= U'A' && x <= U'Z') : !(x >= U'0' && x <= U'9')) return false;
    }
    return true;
}

// Whether the line at p is blank, or holds what a signature carries under
// the name (a phone, an e-mail, a street, a role), or the text ends there.
bool sotto_firma(VistaTesto t, size_t p) {
    size_t i = p;
    while (i < t.size() && (blank(t[i]) || t[i] == U'\r')) ++i;
    if (i >= t.size() || t[i] == U'\n') return true;
    size_t e = i;
    while (e < t.size() && t[e] != U'\n' && e - i < 120) ++e;
    const VistaTesto riga = t.substr(i, e - i);
    if (riga.find(U'@') != VistaTesto::npos) return true;
    size_t cifre = 0;
    for (const char32_t c : riga) cifre += cifra_regex(c) ? 1 : 0;
    return cifre >= 6;
}

// A line that is a name alone, closing a message or a letter: after a line
// that ends a sentence or a greeting, before a blank line, the text's end, or
// a phone or an e-mail. The name holds a given name that is no ordinary word.
void firme_sole(Rilevazione& r) {
    const VistaTesto t = r.testo;
    const auto& righe = r.indice().inizi_riga();
    for (size_t k = 1; k < righe.size(); ++k) {
        size_t a = righe[k];
        while (a < t.size() && blank(t[a])) ++a;
        if (a >= t.size() || !maiuscola(t[a])) continue;
        // The line before ends a sentence or a greeting.
        size_t q = righe[k] - 1;
        while (q > righe[k - 1] && (blank(t[q - 1]) || t[q - 1] == U'\r')) --q;
        if (q == righe[k - 1]) continue;
        const char32_t fine_prima = t[q - 1];
        // A contract's parties: "TRA\nMario Rossi ...\nE\nAnna Bianchi".
        {
            size_t w = q;
            while (w > righe[k - 1] && lettera(t[w - 1])) --w;
            const VistaTesto ultima = t.substr(w, q - w);
            if ((ultima == U"tra" || ultima == U"Tra" || ultima == U"TRA" || ultima == U"e" || ultima == U"E") &&
                (w == righe[k - 1] || !lettera(t[w - 1]))) {
                nome_da(r, a);
                continue;
            }
        }
        // A form read line by line: the label on its own line, the name on
        // the next ("Cognome e nome\nMario Rossi"); or a name line beside a
        // fiscal code ("RSSMRA80A01H501U\nMario Rossi").
        {
            size_t i = righe[k - 1];
            while (i < q && blank(t[i])) ++i;
            Regex::Corrispondenza m;
            const bool etichetta = re_etichetta_sola().prova_qui(t, i, m) && m.fine() >= q;
            if (etichetta || codice_fiscale_a_fine(t, righe[k - 1], q)) {
                const auto parole = pulisci(t, leggi_nome(t, a, 4, true), true);
                if (!parole.empty() && parole.front().a == a && riempie_riga(t, parole.back().b) &&
                    !segue_forma(t, parole.back().b) && !parola_sola_comune(t, parole))
                    r.nomi_estesi.push_back(valore(t, parole));
                continue;
            }
        }
        if (!(fine_prima == U'.' || fine_prima == U',' || fine_prima == U'!' || fine_prima == U'?')) continue;
        const auto parole = pulisci(t, leggi_nome(t, a, 4), true);
        if (parole.empty() || parole.front().a != a || parole.size() > 3) continue;
        size_t e = parole.back().b;
        while (e < t.size() && (blank(t[e]) || t[e] == U'\r' || t[e] == U'.' || t[e] == U',')) ++e;
        if (e < t.size() && t[e] != U'\n') continue;
        if (e < t.size() && !sotto_firma(t, e + 1)) continue;
        bool nome = false;
        for (size_t i = 0; i < parole.size() && !nome; ++i) {
            const Maiuscole w = maiuscole_di(t.substr(parole[i].a, parole[i].b - parole[i].a));
            nome = nome_proprio(w) && !nome_ambiguo(w);
        }
        if (nome) r.nomi_estesi.push_back(valore(t, parole));
    }
}

}  // namespace

void persone_sotto_firme(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    firme_sole(r);
    Regex::Corrispondenza m;
    for (const size_t p : inizi_firme(r))
        if (re_firma().prova_qui(t, p, m)) {
            const auto parole = pulisci(t, leggi_nome(t, m.fine(), 4, true), true);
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

namespace {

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
            U"RIONE QUARTIERE CORTE CALLE CAMPO FONDAMENTA MADONNA BEATO BEATA "
            U"COMPRENSIVO PRIMARIA SECONDARIA STATALE PARITARIA MATERNA ELEMENTARE MEDIA PLESSO INFANZIA NIDO "
            U"ASILO IPSIA ITIS ITC IIS ISTITUTO AULA SALA PADIGLIONE "
            // Makes of cars: "Renault Clio", "Alfa Romeo Giulietta" are no one.
            U"FIAT ALFA ROMEO LANCIA RENAULT PEUGEOT CITROEN CITROËN FORD OPEL VOLKSWAGEN TOYOTA NISSAN HYUNDAI KIA "
            U"DACIA SKODA SEAT BMW AUDI MERCEDES VOLVO SUZUKI MAZDA HONDA JEEP SMART MINI TESLA PIAGGIO VESPA "
            U"DUCATI YAMAHA KAWASAKI IVECO MOTOR AUTO MODELLO";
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

// Whether the words read as a name are an Italian municipality's name.
bool comune_di_nomi(VistaTesto t, const Parole& nome) {
    Testo c;
    for (size_t k = 0; k < nome.size(); ++k) {
        const Vista& w = nome[k];
        if (!c.empty()) c.push_back(U' ');
        for (size_t i = w.a; i < w.b; ++i) c.push_back(apostrofo(t[i]) ? U'\'' : su(t[i]));
    }
    return comune_italiano(c);
}

bool luogo_prima(VistaTesto t, size_t a) {
    // A title between the street and the name is the street's: "Via Suor Niccolina", "Piazza Don Minzoni".
    static const InsiemeTesti titoli_di_via = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"SUOR DON PADRE MADRE FRA FRATE MONS MONSIGNORE CARDINALE PAPA DOTT DOTTOR PROF "
                             U"AVV ING GEN GENERALE CAPITANO TENENTE ON ONOREVOLE PRESIDENTE MAESTRO");
        return out;
    }();
    auto w = parola_prima(t, a, true);
    if (w && in(titoli_di_via, t.substr(w->a, w->b - w->a))) w = parola_prima(t, w->a, true);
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

}  // namespace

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
        // In prose a small particle ("Marina di Pisa") joins places more often
        // than surnames: kept only after a given name that is no ordinary word,
        // before a word that is a known surname or name or no ordinary word
        // ("Anna di Stefano", "Giulia dell'Orto").
        const bool nome_sicuro = !nome_ambiguo(maiuscole_di(t.substr(w.a, w.b - w.a)));
        for (size_t k = 1; k < nome.size(); ++k)
            if (minuscola(t[nome[k - 1].b + 1]) || (nome[k].a > 0 && minuscola(t[nome[k].a - 1]))) {
                size_t a = nome[k].a;
                while (a < nome[k].b && !maiuscola(t[a])) ++a;  // past "dell'"
                const Maiuscole dopo = maiuscole_di(t.substr(a, nome[k].b - a));
                if (k == 1 && nome_sicuro && a < nome[k].b &&
                    (cognome_noto(dopo) || nome_proprio(dopo) || !parola_comune(dopo)) && !in(non_nomi(), dopo) &&
                    !in(prima_di_luogo(), dopo))
                    continue;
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
        // Given names that together name a town ("Martina Franca"): a place, not a person.
        if (nome.size() >= 2 && comune_di_nomi(t, nome)) continue;
        r.nomi_estesi.push_back(valore(t, nome));
    }
}

namespace {

// What may open a chat line before its sender: a time in brackets or not, or
// an exported date and time with its dash ("[10:32]", "12/03/24, 10:32 - ").
const Regex& re_ora_chat() {
    static const Regex re(
        U"[ \\t]*+(?:\\[[^\\]\\n]{1,30}\\][ \\t]*+|\\p{Nd}{1,2}[/.\\-]\\p{Nd}{1,2}[/.\\-]\\p{Nd}{2,4},?[ \\t]++"
        U"\\p{Nd}{1,2}[:.]\\p{Nd}{2}(?:[:.]\\p{Nd}{2})?[ \\t]*+[\\-–][ \\t]*+|\\p{Nd}{1,2}[:.]\\p{Nd}{2}[ \\t]++)?");
    return re;
}

// The headers of an e-mail that a sender or a recipient follows, at a line start.
const Regex& re_intestazione_mail() {
    static const Regex re(componi({U"[ \\t]*+", alternanza(espandi({U"da", U"a", U"cc", U"ccn", U"from", U"to",
                                                                     U"inviato da", U"mittente", U"destinatari{o,a}"})),
                                   U"[ \\t]*+:[ \\t]*+"}));
    return re;
}

}  // namespace

const Regex& re_risposta() {
    static const Regex re(componi({alternanza(chiavi_risposte()), U"(?![\\p{L}\\p{Nd}])"}));
    return re;
}

// "Mario Rossi <mario@esempio.it>", "... Mario Rossi ha scritto:": the
// name before an address in angle brackets or before "ha scritto".
void mittenti_di_risposte(Rilevazione& r) {
    const VistaTesto t = r.testo;
    const auto prima_di = [&](size_t q) {
        size_t i = q;
        while (i > 0 && blank(t[i - 1])) --i;
        if (i > 0 && lettera(t[i - 1])) nome_che_finisce(r, i);
    };
    for (size_t q = t.find(U'<'); q != VistaTesto::npos; q = t.find(U'<', q + 1)) {
        size_t e = q + 1;
        while (e < t.size() && e - q < 80 && t[e] != U'>' && t[e] != U'@' && !e_spazio(t[e])) ++e;
        if (e < t.size() && t[e] == U'@') prima_di(q);
    }
    Regex::Corrispondenza m;
    for (const size_t q : posti(r, RISPOSTA))
        if (re_risposta().prova_qui(t, q, m)) prima_di(q);
}

// "Marco: ok", "[10:32] Giulia Ferri: ci vediamo", "Da: Luca Verdi": the sender
// of a chat line and the people of an e-mail's headers.
void persone_mittenti(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    mittenti_di_risposte(r);
    // How many lines each possible sender opens ("Zefiro: sì" twice is a chat).
    std::unordered_map<Testo, int, HashTesto, std::equal_to<>> aperture;
    for (const size_t p : r.indice().inizi_riga()) {
        if (p >= t.size() || !maiuscola(t[p])) continue;
        const auto parole = leggi_nome(t, p, 3);
        if (parole.empty()) continue;
        size_t e = parole.back().b;
        if (e < t.size() && t[e] == U':') ++aperture[valore(t, parole)];
    }
    const auto ripetuto = [&](const Testo& n) {
        const auto it = aperture.find(n);
        return it != aperture.end() && it->second >= 2;
    };
    Regex::Corrispondenza m;
    for (const size_t p : r.indice().inizi_riga()) {
        if (p >= t.size()) continue;
        // A sender's colon stands within the line's first words.
        bool due_punti = false;
        for (size_t i = p; i < t.size() && i - p < 80 && t[i] != U'\n' && !due_punti; ++i) due_punti = t[i] == U':';
        if (!due_punti) continue;
        if (re_intestazione_mail().prova_qui(t, p, m)) {
            nome_da(r, m.fine(), true);
            continue;
        }
        if (!re_ora_chat().prova_qui(t, p, m)) continue;
        const bool con_ora = std::any_of(t.begin() + static_cast<long>(p), t.begin() + static_cast<long>(m.fine()),
                                         [](char32_t c) { return cifra_regex(c); });
        const auto parole = pulisci(t, leggi_nome(t, m.fine(), 4), true);
        if (parole.empty() || parole.front().a != m.fine()) continue;
        size_t e = parole.back().b;
        while (e < t.size() && blank(t[e])) ++e;
        if (e >= t.size() || t[e] != U':' || (e + 1 < t.size() && !e_spazio(t[e + 1]))) continue;
        // Without a time, a line such as "Oggetto:" or "Totale:" is a label: the
        // sender must hold a known given name, or open another line of the chat.
        bool noto = con_ora || ripetuto(valore(t, parole));
        for (size_t k = 0; k < parole.size() && !noto; ++k) {
            const Maiuscole w = maiuscole_di(t.substr(parole[k].a, parole[k].b - parole[k].a));
            noto = nome_proprio(w) || cognome_noto(w);
        }
        if (!noto) continue;
        if (parola_sola_comune(t, parole)) continue;
        r.nomi_estesi.push_back(valore(t, parole));
    }
}

// Names of any stage without the cue words they were read with: "Il
// sottoscritto Ilaria Rossi" is masked as "Ilaria Rossi", the role words
// before a name stay readable.
void nomi_ripuliti(Rilevazione& r) {
    if (!r.esteso()) return;
    for (auto it = r.candidati.begin(); it != r.candidati.end();) {
        if (it->tag != "NOME") {
            ++it;
            continue;
        }
        const VistaTesto v = it->valore;
        Parole parole;
        for (size_t i = 0; i < v.size();) {
            while (i < v.size() && e_spazio(v[i])) ++i;
            const size_t a = i;
            while (i < v.size() && !e_spazio(v[i])) ++i;
            if (i > a) parole.push_back({a, i});
        }
        if (parole.empty() || parole.size() == Parole::MASSIMO) {
            ++it;
            continue;
        }
        const Parole pulite = pulisci(v, parole, true);
        if (pulite.empty()) {
            // A cue word alone is no name.
            if (parole.size() == 1) {
                it = r.candidati.erase(it);
                continue;
            }
        } else if (pulite.front().a != parole.front().a || pulite.back().b != parole.back().b) {
            it->valore = Testo(v.substr(pulite.front().a, pulite.back().b - pulite.front().a));
        }
        ++it;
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
    // A surname with its particle is one piece ("De Luca" again alone, not
    // "Luca" with "De" left readable).
    std::vector<Testo> cognomi;
    for (const auto& n : nuovi) {
        Parole parole;
        for (size_t i = 0; i < n.size();) {
            while (i < n.size() && e_spazio(n[i])) ++i;
            const size_t a = i;
            while (i < n.size() && !e_spazio(n[i])) ++i;
            if (i > a) parole.push_back({a, i});
        }
        for (size_t k = 0; k + 1 < parole.size(); ++k) {
            const VistaTesto w = VistaTesto(n).substr(parole[k].a, parole[k].b - parole[k].a);
            if (particella_maiuscola(n, parole[k]) || particella(w))
                cognomi.emplace_back(VistaTesto(n).substr(parole[k].a, parole.back().b - parole[k].a));
        }
    }
    for (auto& c : cognomi)
        if (visti.insert(c).second) nuovi.push_back(std::move(c));
    nomi_e_pezzi_di(r, nuovi, true);
}

const std::vector<Testo>& chiavi_titoli() {
    static const std::vector<Testo> v = espandi(
        {U"sig{,.ra,.na,.ri,ra,na,nor,nora,nore,norina,g}", U"dott{,.ssa,ssa,or,ore,oressa}", U"dr{,.ssa,ssa}",
         U"avv{,.to,ocato,ocata}", U"ing", U"arch", U"geom", U"rag", U"prof{,.ssa,ssa,essore,essora,essoressa}",
         U"p.i", U"p. i", U"mons", U"don", U"egr{,egio,egia}", U"gent{,.mo,.ma,.ssimo,.ssima,ile,ilissimo,ilissima}",
         U"spett{.le,abile}", U"c.a", U"sottoscritt{o,a}", U"avanti a me", U"car{o,a}", U"coniuge", U"figli{o,a}",
         U"marito", U"moglie", U"vedova", U"{medico,pediatra} curante",
         // Ranks of the armed forces and the police: the rank stays readable, the name after it goes.
         U"mar", U"m.llo", U"maresciallo", U"brig", U"brigadiere", U"vice brigadiere", U"app", U"appuntato",
         U"appuntato scelto", U"car", U"carabiniere", U"magg", U"maggiore", U"cap", U"capitano", U"ten",
         U"tenente", U"luogotenente", U"col", U"colonnello", U"gen", U"generale", U"isp", U"ispettore",
         U"sovr", U"sovrintendente", U"comm", U"commissario", U"vice questore", U"agente", U"ass", U"assistente",
         U"{cortese ,}attenzione {di,del,della,dell'}", U"f.to", U"firmato", U"ved", U"associat{o,a}",
         U"mi chiamo", U"da parte {di,del,della}", U"buongiorno", U"buonasera", U"ciao", U"salve",
         U"{firma,firmato} {del,della,dello,dell'} {richiedente,dichiarante,paziente,lavoratore,lavoratrice,genitore,"
         U"tutore,delegato,delegante,titolare,cliente,conduttore,locatore,contraente,interessato,interessata,"
         U"dipendente,socio,candidato,candidata,studente,genitori,coniuge}",
         U"richiedente", U"dichiarante", U"figli", U"coniugi", U"genitori", U"nipoti", U"eredi",
         U"signori", U"sig.ri", U"sigg.",
         // Prose that a person's name follows.
         U"nei confronti {di,del,della}", U"a favore {di,del,della}", U"a nome {di,del,della}",
         U"in nome e per conto {di,del,della}", U"figli{o,a} {di,del,della}", U"erede {di,del,della}",
         U"{moglie,marito,vedova,vedovo,coniuge} {di,del,della}", U"{rappresentat,assistit,difes,delegat,accompagnat,"
         U"seguit,visitat,ricevut,firmat,sottoscritt,redatt,compilat,inviat,segnalat,trasmess}{o,a,i,e} {da,dal,dalla}",
         U"intestat{o,a,i,e} {a,al,alla}", U"a firma {di,del,della}", U"a carico {di,del,della}",
         U"{affidat,consegnat,indirizzat}{o,a} {a,al,alla}", U"a cura {di,del,della}", U"su richiesta {di,del,della}",
         // Kin, acquaintances, trades and roles that prose puts before a name ("mio fratello Luca").
         U"fratello", U"sorella", U"zi{o,a}", U"nonn{o,a}", U"cugin{o,a}", U"nipote", U"suocer{o,a}",
         U"cognat{o,a}", U"compagn{o,a}", U"fidanzat{o,a}", U"convivente", U"amic{o,a}", U"vicin{o,a} di casa",
         U"collega", U"avvocat{o,essa}", U"notaio", U"geometra", U"ragionier{,e}", U"ingegner{,e}", U"architetto",
         U"professor", U"maestr{o,a}", U"insegnante", U"direttor{,e}", U"direttrice", U"presidente",
         U"responsabile", U"titolare", U"dipendente", U"client{e,i}", U"paziente", U"tecnico", U"operaio",
         U"badante", U"educat{ore,rice}", U"allenatore", U"mister", U"padre", U"suor", U"frate", U"sindaco",
         U"assessore", U"consigliere", U"onorevole", U"on", U"senatore", U"deputat{o,a}", U"giudice",
         U"pubblico ministero", U"perito", U"consulente", U"commercialista", U"dottor", U"dottoressa",
         U"signor", U"signora", U"signorina", U"sposo", U"sposa", U"vedovo", U"erede", U"defunt{o,a}",
         U"de cuius", U"minore", U"bambin{o,a}", U"ragazz{o,a}", U"alunn{o,a}", U"student{e,essa}",
         U"lavorat{ore,rice}", U"collaborat{ore,rice}", U"socio", U"socia", U"conduttore", U"locatore"});
    return v;
}

const std::vector<Testo>& chiavi_etichette() {
    static const std::vector<Testo> v = espandi(
        {U"paziente", U"assistit{o,a}", U"cognome e nome", U"nome e cognome", U"nominativo", U"ordinante",
         U"beneficiario", U"intestatari{o,a}{, del conto, della carta}", U"titolare{, del conto}", U"richiedente",
         U"dichiarante", U"lavorat{ore,rice}", U"dipendente", U"mittente", U"destinatario", U"delegat{o,a}",
         U"delegante", U"contraente", U"conduttore", U"locatore", U"cessionario", U"cedente", U"medico{, curante}",
         U"referente", U"firmato", U"firma", U"nome", U"cognome", U"erede", U"tutore", U"genitore", U"padre",
         U"madre", U"coniuge", U"candidat{o,a}", U"alunn{o,a}", U"student{e,essa}", U"debitore", U"creditore",
         U"ricorrente", U"resistente", U"imputat{o,a}", U"attn", U"att.ne", U"partecipante", U"iscritt{o,a}",
         U"acquirente", U"venditore", U"proprietari{o,a}", U"committente", U"ospite", U"socio", U"soci{a,e}",
         U"garante", U"fideiussore", U"utente", U"contatto", U"persona di riferimento", U"parte {a,b,c}",
         U"soggetto {a,b}", U"{contraente,coniuge,genitore} {a,b,1,2}", U"medico {prescrittore,di base,di famiglia}",
         U"prescrittore", U"pediatra", U"conducente", U"autista", U"guidatore", U"testimone", U"teste",
         U"interessat{o,a}", U"segnalante", U"esponente", U"denunciante", U"querelante", U"danneggiat{o,a}",
         U"incaricat{o,a}", U"operatore", U"compilatore", U"redattore", U"verbalizzante", U"infermier{e,a}",
         U"ostetrica", U"relatore", U"tutor", U"docente", U"insegnante", U"coordinat{ore,rice}", U"difensore",
         U"consulente", U"perito", U"tecnico", U"rappresentante legale", U"legale rappresentante", U"procuratore",
         U"avvocato", U"notaio", U"ufficiale rogante", U"responsabile", U"amministratore", U"presidente",
         U"segretari{o,a}", U"tesorier{e,a}", U"inquilino", U"condomino", U"ospite", U"visitatore",
         U"minore", U"alunn{o,a}", U"atleta", U"tesserat{o,a}", U"associat{o,a}", U"volontari{o,a}",
         U"assicurat{o,a}", U"sinistrat{o,a}", U"vittima", U"chiamante", U"richiedente il servizio", U"autore",
         U"nominativo del {dipendente,lavoratore,paziente,richiedente}"});
    return v;
}

const std::vector<Testo>& chiavi_risposte() {
    static const std::vector<Testo> v = espandi({U"ha scritto", U"wrote", U"scrive"});
    return v;
}

const std::vector<Testo>& chiavi_firme() {
    static const std::vector<Testo> v = [] {
        std::vector<Testo> out = articoli_firma();
        out.insert(out.end(), ruoli_firma().begin(), ruoli_firma().end());
        return out;
    }();
    return v;
}

}  // namespace velisca::stadi::estese
