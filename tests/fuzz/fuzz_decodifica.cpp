// Plain-text decoding of an uploaded file: valid UTF-8 comes back unchanged,
// anything else is Windows-1252, lenient UTF-8 or refused as binary, and
// the only failure a user can meet is a FormatoNonValido.
#include <cstdint>
#include <string>
#include <string_view>

#include "documenti/documenti.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    velisca::Testo t;
    try {
        t = velisca::documenti::decodifica(s);
    } catch (const velisca::FormatoNonValido&) {
        // Binary: refused, and valid UTF-8 never is.
        if (velisca::utf8_valido(s)) __builtin_trap();
        return 0;
    }
    if (velisca::utf8_valido(s) && velisca::a_utf8(t) != s) __builtin_trap();
    // One code point per byte at most, whatever the decoding.
    if (t.size() > n) __builtin_trap();
    // Through the reader choice too, under a name that is not a known format.
    try {
        const velisca::Testo u = velisca::estrai_testo(s, "nota.TXT");
        if (u != t) __builtin_trap();
    } catch (const velisca::FormatoNonValido&) {
        if (n != 0) __builtin_trap();  // only the empty file, since decoding succeeded
    }
    return 0;
}
