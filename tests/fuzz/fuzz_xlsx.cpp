// Workbook reading of an uploaded file (XLSX and XLSM take the same path):
// any package gives a text or a FormatoNonValido for the user, never
// another failure.
#include <cstdint>
#include <string_view>

#include "documenti/documenti.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    try {
        const velisca::Testo t = velisca::estrai_testo(s, "conti.xlsm");
        if (t.size() > velisca::documenti::LIMITE_TESTO) __builtin_trap();
        (void)velisca::a_utf8(t);
    } catch (const velisca::FormatoNonValido&) {
    }
    return 0;
}
