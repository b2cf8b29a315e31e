// Identifiers of the extended recognition: VAT numbers glued to "IT" or set
// apart from it by a blank, and the codes people write in groups: an IBAN
// split into its fields ("IT 60 X 05428 11101 000000123456", its ABI, CAB
// and account after their labels), a fiscal code or a VAT number spaced out,
// each taken only when its check characters are right.
#include <algorithm>
#include <array>
#include <string_view>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

bool cifra(char32_t c) { return c >= U'0' && c <= U'9'; }
bool ascii_alnum(char32_t c) { return cifra(c) || (c < 0x80 && (c | 0x20) >= U'a' && (c | 0x20) <= U'z'); }

// The characters of a code written in groups from p: runs of ASCII letters
// and digits joined by one blank, hyphen or period (and, for an IBAN, one
// line break). Calls `prova(code so far, end)` at each group's end, while the
// code has at most `massimo` characters; the last end it accepts is returned,
// or p.
template <class Prova>
size_t a_gruppi(VistaTesto t, size_t p, size_t massimo, bool a_capo, Prova prova) {
    std::array<char32_t, 40> codice;  // on the stack: tried at many words of a text
    size_t n = 0, i = p, migliore = p;
    while (i < t.size()) {
        const size_t a = i;
        while (i < t.size() && ascii_alnum(t[i]) && n <= massimo) codice[n++] = t[i++];
        if (i == a || n > massimo) break;
        if (i < t.size() && parola_regex(t[i])) break;
        if (prova(VistaTesto(codice.data(), n), i)) migliore = i;
        size_t j = i;
        if (j < t.size() && (t[j] == U' ' || t[j] == U'-' || t[j] == U'.' || t[j] == 0xA0 || (a_capo && t[j] == U'\n'))) ++j;
        if (j < t.size() && t[j] == U' ' && t[j - 1] == U'\n') ++j;
        if (j == i || j >= t.size() || !ascii_alnum(t[j])) break;
        i = j;
    }
    return migliore;
}

}  // namespace

// A fiscal code's shape (upper case): letters where letters go, digits (or
// the letters that replace them in homocodes) where digits go, and at least
// some real digits, so that no spaced-out run of words passes for one.
bool forma_cf(VistaTesto c) {
    if (c.size() != 16) return false;
    const auto lettera_az = [](char32_t x) { return x >= U'A' && x <= U'Z'; };
    const auto cifra_o_omocodia = [](char32_t x) {
        return cifra(x) || std::u32string_view(U"LMNPQRSTUV").find(x) != std::u32string_view::npos;
    };
    size_t cifre = 0;
    for (size_t i = 0; i < 16; ++i) {
        const bool posto_lettera = i < 6 || i == 8 || i == 11 || i == 15;
        if (posto_lettera ? !lettera_az(c[i]) : !cifra_o_omocodia(c[i])) return false;
        cifre += cifra(c[i]);
    }
    return cifre >= 4 && cf_valido(c);
}

namespace {

Testo maiuscolo(VistaTesto v) {
    Testo m(v);
    for (auto& c : m) c = su(c);
    return m;
}

// An IBAN in groups at p (a country code's two capitals): its end, or p.
size_t iban_a_gruppi(VistaTesto t, size_t p) {
    if (p + 4 > t.size() || !(t[p] >= U'A' && t[p] <= U'Z') || !(t[p + 1] >= U'A' && t[p + 1] <= U'Z')) return p;
    size_t gruppi = 0;
    const size_t e = a_gruppi(t, p, 34, true, [&](VistaTesto c, size_t) {
        ++gruppi;
        return c.size() >= 15 && gruppi >= 2 && iban_valido(maiuscolo(c));
    });
    return e;
}

}  // namespace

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

void identificativi_estesi(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    size_t fine_ultima = 0;
    for (const auto& w : r.indice().parole()) {
        const size_t a = w.a;
        if (a < fine_ultima || (a > 0 && parola_regex(t[a - 1]))) continue;
        const size_t l = w.b - w.a;
        // An IBAN in groups: the country code alone or with its check digits ("IT 60 X ...", "IT60 X054...").
        if ((l == 2 || l == 4) && t[a] >= U'A' && t[a] <= U'Z' && w.b < t.size() && !parola_regex(t[w.b])) {
            const size_t e = iban_a_gruppi(t, a);
            if (e != a && e > w.b) {
                r.aggiungi(Testo(t.substr(a, e - a)), "IBAN");
                fine_ultima = e;
                continue;
            }
        }
        // "IT 01234567897", "IT 012 345 678 97": a VAT number after its country code.
        if (l == 2 && (t[a] | 0x20) == U'i' && (t[a + 1] | 0x20) == U't' && w.b < t.size() && t[w.b] == U' ') {
            const size_t e = a_gruppi(t, w.b + 1, 11, false, [](VistaTesto c, size_t) {
                return c.size() == 11 && std::all_of(c.begin(), c.end(), cifra) && piva_valida(c);
            });
            if (e != w.b + 1) {
                r.aggiungi(Testo(t.substr(a, e - a)), "PIVA");
                fine_ultima = e;
                continue;
            }
        }
        // A VAT number in groups ("012 345 678 97") and a fiscal code spaced out ("RSS MRA 80A01 H501 U").
        // Digits begin a VAT number, three capitals (the surname's letters) a fiscal code.
        const bool cifre_sole = l < 11 && std::all_of(t.begin() + a, t.begin() + w.b, cifra);
        const bool tre_maiuscole = l == 3 && std::all_of(t.begin() + a, t.begin() + w.b,
                                                         [](char32_t c) { return c >= U'A' && c <= U'Z'; });
        if ((cifre_sole || tre_maiuscole) && w.b + 1 < t.size() &&
            (t[w.b] == U' ' || t[w.b] == U'.' || t[w.b] == U'-') && ascii_alnum(t[w.b + 1])) {
            bool gruppi_piu_di_uno = false;
            const size_t e = a_gruppi(t, a, 16, false, [&](VistaTesto c, size_t fine) {
                const bool piu = fine > w.b;
                gruppi_piu_di_uno = gruppi_piu_di_uno || piu;
                if (!piu) return false;
                if (c.size() == 11 && std::all_of(c.begin(), c.end(), cifra)) return piva_valida(c);
                return c.size() == 16 && forma_cf(maiuscolo(c));
            });
            if (e != a) {
                const Testo v(t.substr(a, e - a));
                size_t alnum = 0;
                for (const char32_t c : v) alnum += ascii_alnum(c);
                r.aggiungi(v, alnum == 11 ? "PIVA" : "CF");
                fine_ultima = e;
            }
        }
    }
    // The fields of an IBAN after their labels: "ABI 05428 CAB 11101 C/C 000000123456", "CIN X".
    const std::string_view f = r.indice().piegato();
    for (const auto& w : r.indice().parole()) {
        const std::string_view k = f.substr(w.a, w.b - w.a);
        size_t cifre_attese = 0;
        bool lettera_sola = false;
        if (k == "abi" || k == "cab") cifre_attese = 5;
        else if (k == "cin") lettera_sola = true;
        else if (!(k == "c" && w.b + 2 < t.size() && t[w.b] == U'/' && (t[w.b + 1] | 0x20) == U'c')) continue;
        size_t i = w.b;
        if (k == "c") i += 2;
        while (i < t.size() && (blank(t[i]) || t[i] == U':' || t[i] == U'.' || t[i] == U'=') && i - w.b < 6) ++i;
        if (k == "c" && i + 2 < t.size() && (t[i] | 0x20) == U'n' && t[i + 1] == U'.') i = std::min(t.size(), i + 2);
        while (i < t.size() && blank(t[i])) ++i;
        size_t e = i;
        while (e < t.size() && ascii_alnum(t[e]) && e - i < 12) ++e;
        if (e == i || (e < t.size() && parola_regex(t[e]))) continue;
        const VistaTesto v = t.substr(i, e - i);
        const bool ok = lettera_sola ? (v.size() == 1 && t[i] >= U'A' && t[i] <= U'Z')
                        : cifre_attese ? (v.size() == cifre_attese && std::all_of(v.begin(), v.end(), cifra))
                                       : (v.size() >= 6 && std::count_if(v.begin(), v.end(), cifra) >= 6);
        if (ok) r.aggiungi(Testo(v), "IBAN");
    }
}

}  // namespace velisca::stadi::estese
