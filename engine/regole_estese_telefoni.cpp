// Telephone numbers of the extended recognition, as people group them.
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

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

}  // namespace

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

// The cues a number is looked for after (the words between are riempitivo_tel's).
const std::vector<Testo>& chiavi_telefoni() {
    static const std::vector<Testo> v = espandi(
        {U"tel", U"telefono", U"telefonico", U"telefonici", U"cell", U"cellulare", U"cel", U"recapito", U"recapiti",
         U"numero", U"mobile", U"whatsapp", U"fax", U"tf", U"telefonare", U"chiamare", U"contattare",
         U"contattabile", U"raggiungibile", U"chiamami"});
    return v;
}

}  // namespace velisca::stadi::estese
