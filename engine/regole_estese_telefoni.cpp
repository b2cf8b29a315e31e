// Telephone numbers of the extended recognition, as people write them: after
// a phone cue any number of 6 to 15 digits with any country code and any
// grouping; without one, the Italian shapes (a mobile's 3xx, a landline's
// area code set apart) and international numbers in the "+CC" form.
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

bool cifra(char32_t c) { return c >= U'0' && c <= U'9'; }
bool separatore_tel(char32_t c) { return c == U' ' || c == U'.' || c == U'-' || c == U'/' || c == 0xA0; }

// What a number read at a place looks like.
struct Numero {
    size_t fine = 0;
    size_t cifre = 0;          // all digits, a country code's included
    size_t primo_gruppo = 0;   // digits of the first group after a country code
    size_t gruppi = 0;         // groups after a country code
    bool piu = false;          // "+CC" or "(+CC)"
    bool doppio_zero = false;  // "00CC"
    bool parentesi = false;    // an area code in brackets: "(0521) 123456"
    bool tutti_tre_col_punto = true;  // "350.000.000": an amount's shape
    char32_t prima = 0;        // the first digit after a country code
    bool data = false;         // "12/03/1985": a date's shape
};

// A number at p: an optional "+CC" / "(+CC)" / "+39 (0)", then groups of
// digits joined by one blank, period, hyphen or slash (a slash or hyphen may
// have blanks around it), an area code maybe in brackets; at most 15 digits,
// a longer run cut back to its last group that fits. fine == p when none.
Numero leggi_numero(VistaTesto t, size_t p) {
    const size_t n = t.size();
    Numero r;
    r.fine = p;
    size_t i = p;
    size_t cc = 0;
    if (i + 1 < n && t[i] == U'(' && t[i + 1] == U'+') {
        size_t j = i + 2;
        while (j < n && cifra(t[j]) && j - i - 2 < 3) ++j;
        if (j == i + 2 || j >= n || t[j] != U')') return r;
        cc = j - i - 2;
        r.piu = true;
        i = j + 1;
    } else if (i < n && t[i] == U'+') {
        size_t j = i + 1;
        while (j < n && cifra(t[j]) && j - i - 1 < 3) ++j;
        if (j == i + 1) return r;
        cc = j - i - 1;
        r.piu = true;
        // "+39 ..." as most write it; a country code glued to the number ("+393331234567") is read as one group.
        if (j < n && cifra(t[j])) {
            cc = 0;
            i = i + 1;
        } else {
            i = j;
        }
    }
    if (r.piu && cc) {
        if (i < n && separatore_tel(t[i])) ++i;
        if (i + 2 < n && t[i] == U'(' && t[i + 1] == U'0' && t[i + 2] == U')') i += 3;  // "+39 (0)574"
        if (i < n && t[i] == U' ') ++i;
    }
    if (i + 1 < n && t[i] == U'0' && t[i + 1] == U'0' && !r.piu) r.doppio_zero = true;
    size_t cifre = cc, ultima_buona = p, gruppi_buoni = 0;
    std::array<size_t, 4> lunghezze{};  // of the first groups, for the date test
    char32_t sep_prec = 0;
    bool separatori_uguali = true;
    while (i < n && r.gruppi < 12) {
        // A group: digits, or an area code in brackets.
        size_t a = i;
        bool tra_parentesi = false;
        if (t[i] == U'(') {
            size_t j = i + 1;
            while (j < n && cifra(t[j]) && j - i <= 5) ++j;
            if (j == i + 1 || j >= n || t[j] != U')' || r.gruppi > 0) break;
            a = i + 1;
            i = j;
            tra_parentesi = true;
        } else {
            while (i < n && cifra(t[i]) && i - a < 15) ++i;
            if (i == a) break;
        }
        const size_t l = i - a;
        if (cifre + l > 15) break;
        if (r.gruppi == 0) {
            r.primo_gruppo = l;
            r.prima = t[a];
            r.parentesi = tra_parentesi;
        }
        if (r.gruppi < lunghezze.size()) lunghezze[r.gruppi] = l;
        if (r.gruppi > 0 && l != 3) r.tutti_tre_col_punto = false;
        cifre += l;
        ++r.gruppi;
        if (tra_parentesi) ++i;
        if (!(i < n && parola_regex(t[i]))) {
            ultima_buona = i;
            gruppi_buoni = r.gruppi;
            r.cifre = cifre;
        }
        // The joint to the next group.
        size_t j = i;
        if (tra_parentesi) {
            while (j < n && blank(t[j])) ++j;
            if (j < n && t[j] == U'-') ++j;
            while (j < n && blank(t[j])) ++j;
        } else if (j < n && separatore_tel(t[j])) {
            char32_t tipo = t[j];
            ++j;
            if (tipo == U' ')
                while (j < n && blank(t[j]) && j - i < 4) ++j;
            if (tipo == U' ' && j + 1 < n && (t[j] == U'/' || t[j] == U'-') && t[j + 1] == U' ') {
                tipo = t[j];  // "0521 / 123456"
                j += 2;
            } else if ((tipo == U'/' || tipo == U'-') && j < n && t[j] == U' ') {
                ++j;
            }
            if (j < n && cifra(t[j])) {  // a joint only when a group follows
                if (sep_prec && tipo != sep_prec) separatori_uguali = false;
                sep_prec = tipo;
                if (tipo != U'.') r.tutti_tre_col_punto = false;
            }
        }
        if (j == i || j >= n || !cifra(t[j])) break;
        i = j;
    }
    if (ultima_buona == p) return r;
    r.fine = ultima_buona;
    r.gruppi = gruppi_buoni;
    // "12/03/1985", "1.2.80", "03-12-1985": a date, not a number.
    r.data = !cc && r.gruppi == 3 && separatori_uguali && lunghezze[0] <= 2 && lunghezze[1] <= 2 &&
             (lunghezze[2] == 2 || lunghezze[2] == 4) && sep_prec != U' ';
    if (r.gruppi == 1) r.tutti_tre_col_punto = false;
    return r;
}

// Whether a number read without a cue has a phone's shape.
bool forma_senza_indizio(const Numero& x) {
    if (x.data || x.tutti_tre_col_punto) return false;
    if (x.doppio_zero) return x.gruppi >= 2 && x.cifre >= 11;
    if (x.piu) return x.cifre >= 8 && x.cifre <= 15;
    const size_t nazionali = x.cifre;
    if (x.prima == U'3')
        return (nazionali == 9 || nazionali == 10) && (x.gruppi == 1 ? nazionali == 10 : x.primo_gruppo == 3);
    if (x.prima == U'0')
        return x.gruppi >= 2 && x.primo_gruppo >= 2 && x.primo_gruppo <= 4 && nazionali >= 8 && nazionali <= 11;
    return false;
}

// Cue words of a phone number (folded), and the words that may stand between
// a cue and its number.
bool indizio_tel(std::string_view w) {
    static const std::unordered_set<std::string_view> s = {
        "tel", "telef", "telefono", "telefoni", "telefonico", "telefonici", "telefonare", "telefax", "cell",
        "cel", "cellulare", "cellulari", "mobile", "mob", "recapito", "recapiti", "numero", "whatsapp", "wa",
        "fax", "tf", "phone", "ph", "utenza", "contattabile", "contattare", "contattarmi", "contattateci",
        "raggiungibile", "reperibile", "chiamami", "chiamarmi", "chiamare", "chiamateci", "chiamaci", "sms",
        "centralino", "fisso", "cellul", "tel/fax", "numeri"};
    return s.count(w) > 0;
}

bool riempitivo_tel(std::string_view w) {
    static const std::unordered_set<std::string_view> s = {
        "telefonico", "telefonici", "telefono", "di", "del", "e", "al", "allo", "ai", "n", "nr", "num", "no",
        "personale", "fisso", "cellulare", "mobile", "ufficio", "casa", "abitazione", "diretto", "aziendale",
        "il", "suo", "mio", "numero", "cell", "tel", "fax", "whatsapp", "sms", "o", "oppure", "sono", "seguente",
        "anche", "su", "sul", "via", "e/o", "lavoro", "privato", "urgenze", "reperibilita", "int", "intl",
        "italia", "it", "uff", "ab", "res", "mob", "a", "ore", "pasti", "segreteria", "studio", "dello",
        "della", "famiglia", "madre", "padre", "e-mail", "mail", "email", "pec", "contatti", "fisso/cellulare", "cellulare/whatsapp", "wa", "wapp"};
    return s.count(w) > 0;
}

}  // namespace

void telefoni(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const std::string_view f = r.indice().piegato();
    size_t fine_ultima = 0;
    const auto prendi = [&](size_t a, const Numero& x) {
        r.aggiungi(Testo(t.substr(a, x.fine - a)), "TEL");
        fine_ultima = std::max(fine_ultima, x.fine);
    };
    // After a cue: the cue, blanks, punctuation and a few words, then any number.
    for (const auto& w : r.indice().parole()) {
        const size_t p = w.a;
        const std::string_view parola = f.substr(w.a, w.b - w.a);
        // Most words are turned away by their first letter and length before any hashing.
        static constexpr std::string_view INIZIALI = "tcmrnwfpuse";
        const bool forse = parola.size() <= 12 && INIZIALI.find(parola[0]) != std::string_view::npos;
        bool cue = forse && indizio_tel(parola);
        // "T. 02 ...", "M: 333 ...", "F. 055 ...": one capital, only at a line's or a cell's start.
        if (!cue && w.b - w.a == 1 && (t[p] == U'T' || t[p] == U'M' || t[p] == U'F' || t[p] == U'C') &&
            w.b < t.size() && (t[w.b] == U'.' || t[w.b] == U':')) {
            size_t k = p;
            while (k > 0 && blank(t[k - 1])) --k;
            cue = k == 0 || t[k - 1] == U'\n' || t[k - 1] == U'|' || t[k - 1] == U'-' || t[k - 1] == U',' ||
                  t[k - 1] == 0xB7 || t[k - 1] == 0x2022;
        }
        if (!cue) continue;
        const bool numero = parola == "numero" || parola == "numeri";
        size_t i = w.b;
        for (int passi = 0; passi < 14 && i < t.size(); ++passi) {
            const char32_t c = t[i];
            if (c == U'+' || cifra(c) || c == U'(') {
                if (c == U'(' && !(i + 1 < t.size() && (cifra(t[i + 1]) || t[i + 1] == U'+'))) {
                    ++i;
                    continue;
                }
                const Numero x = leggi_numero(t, i);
                const size_t minimo = numero ? 9 : 6;
                if (x.fine != i && x.cifre >= minimo && !x.data) prendi(i, x);
                break;
            }
            if (e_spazio(c) || c == U'.' || c == U':' || c == U'-' || c == U'/' || c == U',' || c == 0xE8 ||
                c == U')' || c == U'=' || c == U'>' || apostrofo(c)) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < t.size() && (parola_regex(t[j]) || t[j] == U'/') && j - i < 20) ++j;
            if (j == i) break;
            const std::string_view v = f.substr(i, j - i);
            if (!riempitivo_tel(v) && !indizio_tel(v)) break;
            i = j;
        }
    }
    // A number right after the label of another code is that code, not a phone.
    const auto dopo_codice = [&](size_t a) {
        static const std::unordered_set<std::string_view> etichette = {
            "iva", "piva", "vat", "cf", "fiscale", "fisc", "iban", "abi", "cab", "rea", "conto", "cc", "cin",
            "matricola", "protocollo", "prot", "pratica", "fattura", "rg", "sdi", "pos", "codice", "cod"};
        size_t i = a;
        while (i > 0 && a - i < 8 && !parola_regex(t[i - 1])) --i;
        size_t j = i;
        while (j > 0 && parola_regex(t[j - 1]) && i - j < 12) --j;
        return j < i && etichette.count(f.substr(j, i - j)) > 0;
    };
    // Without a cue: "+CC" numbers and the Italian shapes.
    const auto senza_indizio = [&](size_t a) {
        if (a < fine_ultima) return;
        if (a > 0 && (parola_regex(t[a - 1]) || t[a - 1] == U'.' || t[a - 1] == U',' || t[a - 1] == U'/' ||
                      t[a - 1] == U'-' || t[a - 1] == U'+'))
            return;
        Numero x = leggi_numero(t, a);
        if (x.fine == a && t[a] == U'(' && a + 1 < t.size()) x = leggi_numero(t, ++a);  // "(333 1234567)"
        if (x.fine == a || !forma_senza_indizio(x) || dopo_codice(a)) return;
        // Eleven digits whose check digit is right are a VAT number written in groups.
        Testo cifre;
        for (const char32_t c : t.substr(a, x.fine - a))
            if (cifra(c)) cifre.push_back(c);
        if (cifre.size() == 11 && piva_valida(cifre)) return;
        prendi(a, x);
    };
    // Right after a person's name ("Sara Galli (34 71 23 45 67)", "Paolo Neri 574 123456"): the name
    // is the cue, so any number of a phone's length is taken, however grouped.
    const auto dopo_nome = [&](size_t a) {
        if (a < fine_ultima) return false;
        size_t i = a;
        if (i > 0 && t[i - 1] == U'(') --i;
        size_t k = i;
        while (k > 0 && blank(t[k - 1]) && t[k - 1] != U'\n') --k;
        if (k == i && i == a) return false;
        bool noto = false;
        for (int n = 0; n < 2; ++n) {
            size_t j = k;
            while (j > 0 && (lettera(t[j - 1]) || apostrofo(t[j - 1])) && k - j < PAROLA_MASSIMA) --j;
            if (j == k || !maiuscola(t[j]) || (j > 0 && parola_regex(t[j - 1]))) return false;
            const Maiuscole m = maiuscole_di(t.substr(j, k - j));
            if (in(non_nomi(), t.substr(j, k - j))) return false;
            noto = noto || nome_proprio(m) || cognome_noto(m);
            k = j;
            if (n == 0) {
                if (k == 0 || !blank(t[k - 1])) return false;
                while (k > 0 && blank(t[k - 1]) && t[k - 1] != U'\n') --k;
            }
        }
        if (!noto) return false;
        const size_t da = t[a] == U'(' ? a + 1 : a;
        const Numero x = leggi_numero(t, da);
        if (x.fine == da || x.cifre < 9 || x.cifre > 15 || x.data || x.tutti_tre_col_punto || dopo_codice(da))
            return false;
        // Nothing glued after it: "574 123456/B" is no phone.
        if (x.fine < t.size() && (parola_regex(t[x.fine]) || t[x.fine] == U'/')) return false;
        Testo cifre;
        for (const char32_t c : t.substr(da, x.fine - da))
            if (cifra(c)) cifre.push_back(c);
        if (cifre.size() == 11 && piva_valida(cifre)) return false;
        prendi(da, x);
        return true;
    };
    for (const auto& w : r.indice().parole()) {
        const size_t a = w.a;
        if (!cifra(t[a])) continue;
        if (a > 0 && t[a - 1] == U'(' ? dopo_nome(a - 1) : dopo_nome(a)) continue;
        if (a > 0 && t[a - 1] == U'+') {
            if (a - 1 > 0 && t[a - 2] == U'(') senza_indizio(a - 2);
            else senza_indizio(a - 1);
        } else if (a > 0 && t[a - 1] == U'(') {
            senza_indizio(a - 1);
        } else {
            senza_indizio(a);
        }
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

// The cues a number is looked for after (the words between are riempitivo_tel's).
const std::vector<Testo>& chiavi_telefoni() {
    static const std::vector<Testo> v = espandi(
        {U"tel", U"telefono", U"telefonico", U"telefonici", U"cell", U"cellulare", U"cel", U"recapito", U"recapiti",
         U"numero", U"mobile", U"whatsapp", U"fax", U"tf", U"telefonare", U"chiamare", U"contattare",
         U"contattabile", U"raggiungibile", U"chiamami"});
    return v;
}

}  // namespace velisca::stadi::estese
