// Masked and restored packages: the first byte chooses the work (even:
// mask, odd: restore) and the kind (bit 1: workbook), the rest is the
// package. Any input gives a document or a FormatoNonValido for the user,
// and a document that comes out is one the extraction reads. A masked
// document that reports no residual holds no mapped value in any part.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "documenti/documenti.h"

namespace {

const velisca::Mappatura MAPPA = {{U"[NOME_1]", U"Mario Rossi"},
                                  {U"[CF_1]", U"RSSMRA80A01H501U"},
                                  {U"[TEL_1]", U"333 1234567"},
                                  {U"[EMAIL_1]", U"m@x.it"}};

bool lettera(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The name as the writer itself would leave it, a whole word in a part's
// bytes. Embedded packages are deflated and left out.
bool ha_il_nome(const std::string& zip) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) return false;
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        const std::string_view nome = archive_entry_pathname(e) ? archive_entry_pathname(e) : "";
        if (nome.ends_with(".docx") || nome.ends_with(".xlsx") || nome.ends_with(".xlsm")) continue;
        std::string dati;
        char buf[8192];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;) dati.append(buf, size_t(n));
        for (size_t p = dati.find("Mario Rossi"); p != std::string::npos; p = dati.find("Mario Rossi", p + 1))
            if ((p == 0 || !lettera(dati[p - 1])) && (p + 11 == dati.size() || !lettera(dati[p + 11]))) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    if (n == 0) return 0;
    const std::string_view pacchetto(reinterpret_cast<const char*>(dati) + 1, n - 1);
    const char* nome = dati[0] & 2 ? "Conti.xlsx" : "Contratto.docx";
    const bool maschera = !(dati[0] & 1);
    velisca::documenti::DocumentoScritto d;
    try {
        d = maschera ? velisca::documenti::maschera_documento(pacchetto, nome, MAPPA)
                     : velisca::documenti::ripristina_documento(pacchetto, nome, MAPPA);
    } catch (const velisca::FormatoNonValido&) {
        return 0;
    }
    try {
        (void)velisca::estrai_testo(d.dati, nome);
    } catch (const velisca::FormatoNonValido& e) {
        // Only a text the reader refuses as empty or too long; never a broken package.
        if (std::string_view(e.what()).find("illeggibile") != std::string_view::npos) __builtin_trap();
    }
    // No residual reported, no value left: the read-back sees every part.
    if (maschera && d.residui.empty() && ha_il_nome(d.dati)) __builtin_trap();
    return 0;
}
