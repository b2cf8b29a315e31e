// Identifiers of the extended recognition: VAT numbers glued to "IT".
#include <algorithm>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

// ---------------------------------------------------------------------------
// VAT numbers glued to the country code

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

}  // namespace velisca::stadi::estese
