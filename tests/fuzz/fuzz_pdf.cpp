// PDF reading of an uploaded file, through PDFium's parser, page text and
// rendering: any file gives a text or a FormatoNonValido for the user.
// OCR is switched off ("vision" cannot run here), so a page with little
// text is rendered and encoded but not read: the fuzzer's time goes to the
// PDF path, not to Tesseract.
#include <stdlib.h>

#include <cstdint>
#include <string_view>

#include "engine/documenti.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("PII_OCR", "vision", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    static const int inizializzato = LLVMFuzzerInitialize(nullptr, nullptr);
    (void)inizializzato;
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    try {
        const velisca::Testo t = velisca::estrai_testo(s, "visura.PDF");
        if (t.size() > velisca::documenti::LIMITE_TESTO) __builtin_trap();
        (void)velisca::a_utf8(t);
    } catch (const velisca::FormatoNonValido&) {
    }
    return 0;
}
