// Checksum validators of fiscal codes, VAT numbers, IBANs and card numbers.
// Pure functions: any input of the wrong shape is false, nothing throws.
#include <array>

#include "engine/engine.h"

namespace velisca {

namespace {

// Values of "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" at odd and even positions
// of a fiscal code (positions counted from 1), the published tables.
constexpr std::array<int, 36> CF_ODD = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 1,  0,
                                        5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18, 20,
                                        11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};
constexpr std::array<int, 36> CF_EVEN = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  0,  1,
                                         2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};

bool ascii_cifra(char32_t c) { return c >= U'0' && c <= U'9'; }
bool ascii_maiuscola(char32_t c) { return c >= U'A' && c <= U'Z'; }

// Index of an ASCII capital or digit in "0-9A-Z" (the caller checked the shape).
int indice36(char32_t c) { return ascii_cifra(c) ? static_cast<int>(c - U'0') : static_cast<int>(c - U'A') + 10; }

// Value of a Unicode decimal digit. Unicode encodes decimal digits only in
// contiguous runs 0..9, so the distance from the start of the run of digits
// holding `c`, modulo 10, is its value (some blocks chain several runs).
int valore_cifra(char32_t c) {
    if (ascii_cifra(c)) return static_cast<int>(c - U'0');
    char32_t inizio = c;
    while (inizio > 0 && e_cifra(inizio - 1)) --inizio;
    return static_cast<int>((c - inizio) % 10);
}

bool verifica_cf(VistaTesto codice) {
    // Full upper-casing never shortens a text, so longer input cannot become 16.
    if (codice.size() > 16) return false;
    const Testo s = maiuscolo(codice);
    if (s.size() != 16) return false;
    for (char32_t c : s)
        if (!ascii_cifra(c) && !ascii_maiuscola(c)) return false;
    int somma = 0;
    for (size_t i = 0; i < 15; ++i) {
        const int k = indice36(s[i]);
        somma += (i % 2 == 0) ? CF_ODD[static_cast<size_t>(k)] : CF_EVEN[static_cast<size_t>(k)];
    }
    return s[15] == static_cast<char32_t>(U'A' + somma % 26);
}

bool verifica_piva(VistaTesto numero) {
    if (numero.size() != 11) return false;
    for (char32_t c : numero)
        if (!e_cifra(c)) return false;
    int somma = 0;
    for (size_t i = 0; i < 10; ++i) {
        int d = valore_cifra(numero[i]);
        if (i % 2 == 1) d = d > 4 ? d * 2 - 9 : d * 2;
        somma += d;
    }
    return (10 - somma % 10) % 10 == valore_cifra(numero[10]);
}

bool verifica_iban(VistaTesto iban) {
    // Stage 5 calls this for up to 50 prefixes of every failing match, so the
    // usual all-ASCII text is upper-cased in place, without allocating.
    std::array<char32_t, 34> buf{};
    size_t n = 0;
    bool ascii = true;
    for (char32_t c : iban) {
        if (e_spazio(c)) continue;
        // Upper-casing never shortens, so more than 34 characters can only stay too long.
        if (n == buf.size()) return false;
        ascii = ascii && c < 0x80;
        buf[n++] = (c >= U'a' && c <= U'z') ? c - 32 : c;
    }
    Testo esteso;
    VistaTesto s(buf.data(), n);
    if (!ascii) {
        esteso = maiuscolo(s);
        s = esteso;
    }
    if (s.size() < 15 || s.size() > 34) return false;
    if (!ascii_maiuscola(s[0]) || !ascii_maiuscola(s[1]) || !e_cifra(s[2]) || !e_cifra(s[3])) return false;
    for (size_t i = 4; i < s.size(); ++i)
        if (!ascii_cifra(s[i]) && !ascii_maiuscola(s[i])) return false;
    // ISO 7064 MOD 97-10 on the rearranged text, one digit or letter at a time:
    // the remainder stays below 97, so no intermediate value overflows.
    unsigned resto = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        const char32_t c = s[(k + 4) % s.size()];
        if (ascii_maiuscola(c))
            resto = (resto * 100 + static_cast<unsigned>(c - U'A' + 10)) % 97;
        else
            resto = (resto * 10 + static_cast<unsigned>(valore_cifra(c))) % 97;
    }
    return resto == 1;
}

bool verifica_luhn(VistaTesto numero) {
    std::array<int, 19> cifre{};
    size_t n = 0;
    for (char32_t c : numero) {
        if (!e_cifra(c)) continue;
        if (n == cifre.size()) return false;
        cifre[n++] = valore_cifra(c);
    }
    if (n < 13) return false;
    int somma = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = cifre[n - 1 - i];  // position i + 1 counting from the right
        if (i % 2 == 1) d = d > 4 ? d * 2 - 9 : d * 2;
        somma += d;
    }
    return somma % 10 == 0;
}

}  // namespace

// The only thing that can fail inside is an allocation; that too is a "no".
bool cf_valido(VistaTesto codice) {
    try {
        return verifica_cf(codice);
    } catch (...) {
        return false;
    }
}

bool piva_valida(VistaTesto numero) {
    try {
        return verifica_piva(numero);
    } catch (...) {
        return false;
    }
}

bool iban_valido(VistaTesto iban) {
    try {
        return verifica_iban(iban);
    } catch (...) {
        return false;
    }
}

bool luhn_valida(VistaTesto numero) {
    try {
        return verifica_luhn(numero);
    } catch (...) {
        return false;
    }
}

}  // namespace velisca
