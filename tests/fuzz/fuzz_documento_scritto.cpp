// Masked and restored packages: the first byte chooses the work (even:
// mask, odd: restore) and the kind (bit 1: workbook), the rest is the
// package. Any input gives a document or a FormatoNonValido for the user,
// and a document that comes out is one the extraction reads.
#include <cstdint>
#include <string_view>

#include "documenti/documenti.h"

namespace {

const velisca::Mappatura MAPPA = {{U"[NOME_1]", U"Mario Rossi"},
                                  {U"[CF_1]", U"RSSMRA80A01H501U"},
                                  {U"[TEL_1]", U"333 1234567"},
                                  {U"[EMAIL_1]", U"m@x.it"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    if (n == 0) return 0;
    const std::string_view pacchetto(reinterpret_cast<const char*>(dati) + 1, n - 1);
    const char* nome = dati[0] & 2 ? "Conti.xlsx" : "Contratto.docx";
    velisca::documenti::DocumentoScritto d;
    try {
        d = dati[0] & 1 ? velisca::documenti::ripristina_documento(pacchetto, nome, MAPPA)
                        : velisca::documenti::maschera_documento(pacchetto, nome, MAPPA);
    } catch (const velisca::FormatoNonValido&) {
        return 0;
    }
    try {
        (void)velisca::estrai_testo(d.dati, nome);
    } catch (const velisca::FormatoNonValido& e) {
        // Only a text the reader refuses as empty or too long; never a broken package.
        if (std::string_view(e.what()).find("illeggibile") != std::string_view::npos) __builtin_trap();
    }
    return 0;
}
