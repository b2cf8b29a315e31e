// Stages 2-10 of detection: fiscal codes, VAT numbers, IBANs, BIC codes,
// payment cards, e-mail addresses and telephone numbers.
//
// Whitespace runs in front of a value that must start with something else are
// possessive: there is only one way to cross them, and letting the engine try
// every split of a long run after a keyword would make a page of blanks cost
// quadratic time.
#include <algorithm>
#include <optional>

#include "engine/stadi.h"

namespace velisca::stadi {

namespace {

constexpr std::u32string_view C = classi::CONFINE;
constexpr std::u32string_view S = classi::SPAZIO;
constexpr std::u32string_view D = U"\\p{Nd}";  // any Unicode decimal digit

// Stage 2: the classic layout, letters and digits in their places; the month
// letter is one of the twelve in use. The check letter is not tested.
const Regex& re_cf_classico() {
    static const Regex re(componi({C, U"[A-Z]{6}", D, U"{2}[ABCDEHLMPRST]", D, U"{2}[A-Z]", D, U"{3}[A-Z]", C}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

// Stage 3: any 16 letters and digits, for codes whose digits were replaced by
// letters (omocodia); the check letter decides.
const Regex& re_cf() {
    static const Regex re(componi({C, U"[A-Z0-9]{16}", C}), Regex::IGNORA_MAIUSCOLE);
    return re;
}

const Regex& re_piva() {
    static const Regex re(componi({C, D, U"{11}", C}));
    return re;
}

// At most 64 characters: the repetition may run on into capital words that
// follow after one blank, which the trimming takes off again.
const Regex& re_iban() {
    static const Regex re(componi({C, U"[A-Z]{2}", D, U"{2}(?:", S, U"?[A-Z0-9]){11,30}", C}));
    return re;
}

// The keyword part ignores case, the code itself must be in capitals.
const Regex& re_bic() {
    static const Regex re(componi({U"(?:BIC|SWIFT|BIC/SWIFT)(?:", S, U"*+(?:code|swift))?", S, U"*+[:.\\-]?+", S,
                                   U"*+((?-i)[A-Z]{6}[A-Z0-9]{2}(?:[A-Z0-9]{3})?)", C}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

const Regex& re_carta() {
    static const Regex re(componi({C, U"(?:", D, U"[ \\-]?){13,19}", C}));
    return re;
}

// The local part and the domain name stop at "@" and "." by themselves, so
// they never need to give characters back; only the last part may have to
// drop a final period.
const Regex& re_email() {
    static const Regex re(componi(
        {C, U"[\\p{L}\\p{Nd}_.+\\-]++@[\\p{L}\\p{Nd}_\\-]++\\.[\\p{L}\\p{Nd}_.]+", C}));
    return re;
}

// A mobile number (optionally with +39 / 0039 in front), or whatever number
// follows "Tel." / "tel:" / "Tel ".
const Regex& re_tel() {
    static const Regex re(componi({U"(?:(?:\\+39|0039)[ .]?)?", C, U"3", D, U"{2}(?:[ ./\\-]?", D, U"){7}", C,
                                   U"|(?<=[Tt]el[.: ])", S, U"*+\\+?", D, U"[\\p{Nd} ./\\-]{5,14}", D}));
    return re;
}

// A fixed number after one of its keywords; group 2 is the number without
// the international prefix.
const Regex& re_tel_fisso() {
    static const Regex re(
        componi({U"(?:tel(?:efono)?|fax|recapito|numero|fisso|chiamami|cell(?:ulare)?|all[oa']|", C, U"al)", S,
                 U"*+\\.?+", S, U"*+:?+", S, U"*+((?:\\+39|0039)", S, U"?)?(0", D, U"{1,3}(?:[ ./\\-]?", D,
                 U"{2,8}){1,4})"}),
        Regex::IGNORA_MAIUSCOLE);
    return re;
}

bool ha_cifra_e_lettera(VistaTesto v) {
    bool cifra = false, lettera = false;
    for (char32_t c : v) {
        cifra = cifra || e_cifra(c);
        lettera = lettera || e_lettera(c);
    }
    return cifra && lettera;
}

bool cf_generico(VistaTesto v) { return ha_cifra_e_lettera(v) && cf_valido(v); }

// Where the patterns can start. Each rule below that begins with a boundary
// and a word character starts a match only where a run of word characters
// starts; one made only of word characters between two boundaries is a whole
// run, so its length is known. The anchored attempts then decide exactly.

// A fiscal code is one whole run of 16 word characters, a VAT number one of 11.
void cf_classico(Rilevazione& r) { applica_regola_tra(r, re_cf_classico(), parole_di(r.indice(), 16), "CF"); }
void cf(Rilevazione& r) { applica_regola_tra(r, re_cf(), parole_di(r.indice(), 16), "CF", 0, false, &cf_generico); }
void piva(Rilevazione& r) {
    applica_regola_tra(r, re_piva(), parole_di(r.indice(), 11), "PIVA", 0, false, &piva_valida);
}

bool maiuscola_ascii(char32_t c) { return c >= U'A' && c <= U'Z'; }

// An IBAN starts a run with two capitals and two digits.
std::vector<size_t> inizi_iban(const Rilevazione& r) {
    std::vector<size_t> v;
    for (const auto& p : r.indice().parole())
        if (p.b - p.a >= 4 && maiuscola_ascii(r.testo[p.a]) && maiuscola_ascii(r.testo[p.a + 1]) &&
            cifra_regex(r.testo[p.a + 2]) && cifra_regex(r.testo[p.a + 3]))
            v.push_back(p.a);
    return v;
}

// The whole match if it checks, otherwise its longest prefix (of at least 15
// characters, trailing whitespace removed) that does; inner blanks are kept.
// After a prefix the search resumes right behind it rather than behind the
// whole match: the run-on may have swallowed the start of a second IBAN (two
// short ones, such as Belgian or Norwegian, separated by one blank fit in one
// match), which would otherwise go unmasked.
void iban(Rilevazione& r) {
    const VistaTesto t = r.testo;
    const std::vector<size_t> inizi = inizi_iban(r);
    Regex::Corrispondenza m;
    size_t da = 0, k = 0;
    while (true) {
        while (k < inizi.size() && (inizi[k] < da || !re_iban().prova_qui(t, inizi[k], m))) ++k;
        if (k == inizi.size()) break;
        const VistaTesto intero = t.substr(m.inizio(), m.fine() - m.inizio());
        da = m.fine();
        if (iban_valido(intero)) {
            r.aggiungi(Testo(intero), "IBAN");
            continue;
        }
        for (size_t l = intero.size(); l >= 15; --l) {
            // A prefix ending in whitespace, once trimmed, is the next one.
            if (e_spazio(intero[l - 1])) continue;
            const VistaTesto p = intero.substr(0, l);
            if (iban_valido(p)) {
                r.aggiungi(Testo(p), "IBAN");
                da = m.inizio() + l;
                break;
            }
        }
    }
}

void bic(Rilevazione& r) { applica_regola_tra(r, re_bic(), occorrenze(r.indice(), {"bic", "swift"}), "BIC", 1); }

// A card number starts a run with a digit, and the chain of digits, each
// followed by at most one blank or hyphen, holds at least 13 of them.
std::vector<size_t> inizi_carta(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    std::vector<size_t> v;
    for (const auto& p : r.indice().parole()) {
        size_t i = p.a, cifre = 0;
        while (cifre < 13 && i < t.size() && cifra_regex(t[i])) {
            ++cifre;
            ++i;
            if (i < t.size() && (t[i] == U' ' || t[i] == U'-')) ++i;
        }
        if (cifre == 13) v.push_back(p.a);
    }
    return v;
}

void carta(Rilevazione& r) { applica_regola_tra(r, re_carta(), inizi_carta(r), "CARTA", 0, true, &luhn_valida); }

bool carattere_locale(char32_t c) { return parola_regex(c) || c == U'.' || c == U'+' || c == U'-'; }

bool confine(VistaTesto t, size_t i) {
    const bool prima = i > 0 && parola_regex(t[i - 1]);
    const bool dopo = i < t.size() && parola_regex(t[i]);
    return prima != dopo;
}

// Every match of the e-mail pattern, left to right, as a plain scan would
// give them, but tried only where one can start. The local part runs up to
// the "@" whatever its start, so every start inside one run of local-part
// characters succeeds or fails together: only the first word boundary of the
// run before each "@" is tried. A plain scan would retry the whole run from
// each of its boundaries, quadratic on a long run such as "a.a.a.a...".
void email(Rilevazione& r) {
    const VistaTesto t = r.testo;
    const std::vector<size_t>& chiocciole = r.indice().occorrenze("@");
    size_t da = 0;
    for (const size_t chiocciola : chiocciole) {
        if (chiocciola < da) continue;
        size_t inizio = chiocciola;
        while (inizio > da && carattere_locale(t[inizio - 1])) --inizio;
        while (inizio < chiocciola && !confine(t, inizio)) ++inizio;
        std::optional<Regex::Corrispondenza> m;
        if (inizio < chiocciola) m = re_email().cerca_qui(t, inizio);
        if (!m) {
            da = chiocciola + 1;
            continue;
        }
        r.aggiungi(m->gruppo(t), "EMAIL");
        da = m->fine();
    }
}

// A mobile number starts at its prefix "+39" or "0039", or at a run that
// begins with "3" and two digits; a number after "Tel" right behind the four
// characters its look-behind wants.
std::vector<size_t> inizi_tel(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    std::vector<size_t> v = occorrenze(ix, {"+39", "0039"});
    for (const auto& p : ix.parole())
        if (t[p.a] == U'3' && p.a + 2 < t.size() && cifra_regex(t[p.a + 1]) && cifra_regex(t[p.a + 2]))
            v.push_back(p.a);
    for (const size_t q : ix.occorrenze("tel"))
        if ((t[q] == U'T' || t[q] == U't') && t[q + 1] == U'e' && t[q + 2] == U'l' && q + 3 < t.size() &&
            (t[q + 3] == U'.' || t[q + 3] == U':' || t[q + 3] == U' '))
            v.push_back(q + 4);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

void tel(Rilevazione& r) { applica_regola_tra(r, re_tel(), inizi_tel(r), "TEL", 0, true); }

// A fixed number: one of the keywords, then blanks, periods and colons, then
// the number, which begins with "+" (its prefix) or "0". The blanks, periods
// and colons the pattern takes are all of that run, as neither "+" nor "0"
// belongs to it; so a keyword counts only where the first character after the
// whole run is one of the two.
std::vector<size_t> inizi_tel_fisso(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    const std::string_view f = ix.piegato();
    const auto numero_dopo = [&](size_t e) {
        while (e < t.size() && (e_spazio(t[e]) || t[e] == U'.' || t[e] == U':')) ++e;
        return e < t.size() && (t[e] == U'0' || t[e] == U'+');
    };
    const auto segue = [&](size_t q, std::string_view s) { return f.substr(q, s.size()) == s; };
    std::vector<size_t> v;
    const auto prova = [&](std::string_view chiave, auto&& fini) {
        for (const size_t q : ix.occorrenze(chiave))
            if (fini(q, q + chiave.size())) v.push_back(q);
    };
    const auto fisse = [&](size_t, size_t e) { return numero_dopo(e); };
    prova("tel", [&](size_t, size_t e) { return numero_dopo(e) || (segue(e, "efono") && numero_dopo(e + 5)); });
    prova("cell", [&](size_t, size_t e) { return numero_dopo(e) || (segue(e, "ulare") && numero_dopo(e + 5)); });
    for (std::string_view k : {"fax", "recapito", "numero", "fisso", "chiamami"}) prova(k, fisse);
    prova("all", [&](size_t, size_t e) { return e < f.size() && (f[e] == 'o' || f[e] == 'a' || f[e] == '\'') && numero_dopo(e + 1); });
    // "al" after a word boundary: the "a" is a word character, so it starts a run.
    for (const auto& w : ix.parole())
        if (f[w.a] == 'a' && w.a + 1 < f.size() && f[w.a + 1] == 'l' && numero_dopo(w.a + 2)) v.push_back(w.a);
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

void tel_fisso(Rilevazione& r) { applica_regola_tra(r, re_tel_fisso(), inizi_tel_fisso(r), "TEL", 2); }

}  // namespace

const std::vector<Stadio>& stadi_identificativi() {
    static const std::vector<Stadio> righe = {
        {2, "codice fiscale classico", &cf_classico},
        {3, "codice fiscale con carattere di controllo", &cf},
        {4, "partita IVA", &piva},
        {5, "IBAN", &iban},
        {6, "BIC / SWIFT", &bic},
        {7, "carta di pagamento", &carta},
        {8, "e-mail", &email},
        {9, "cellulare o numero dopo Tel", &tel},
        {10, "telefono fisso", &tel_fisso},
    };
    return righe;
}

}  // namespace velisca::stadi
