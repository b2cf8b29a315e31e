// Patterns from outside looked at before use: their compile errors, and the
// work of a scan measured in PCRE2's steps rather than in time, so that the
// measure means the same on a loaded machine.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include "comune/comune.h"

namespace velisca {

namespace {

uint32_t flag_di(uint32_t opzioni) {
    uint32_t flag = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK;
    if (opzioni & Regex::IGNORA_MAIUSCOLE) flag |= PCRE2_CASELESS;
    if (opzioni & Regex::MULTILINEA) flag |= PCRE2_MULTILINE;
    if (opzioni & Regex::PUNTO_TUTTO) flag |= PCRE2_DOTALL;
    return flag;
}

// Compiled as Regex compiles, with `altri` flags added; null with `err` set.
pcre2_code_32* compila(VistaTesto pattern, uint32_t opzioni, uint32_t altri, ErroreSintassi* err) {
    pcre2_compile_context_32* cc = pcre2_compile_context_create_32(nullptr);
    pcre2_set_newline_32(cc, PCRE2_NEWLINE_LF);
    pcre2_set_bsr_32(cc, PCRE2_BSR_UNICODE);
    int codice = 0;
    PCRE2_SIZE pos = 0;
    auto* code = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(pattern.data()), pattern.size(),
                                  flag_di(opzioni) | altri, &codice, &pos, cc);
    pcre2_compile_context_free_32(cc);
    if (!code && err) {
        PCRE2_UCHAR32 buf[256];
        const int n = pcre2_get_error_message_32(codice, buf, 256);
        err->codice = codice;
        err->posizione = pos;
        err->messaggio = n < 0 ? "errore " + std::to_string(codice)
                               : a_utf8(VistaTesto(reinterpret_cast<const char32_t*>(buf), static_cast<size_t>(n)));
    }
    return code;
}

struct Conto {
    uint64_t passi = 0;
    uint64_t massimo = 0;
};

int conta_passo(pcre2_callout_block_32*, void* dati) {
    auto* c = static_cast<Conto*>(dati);
    // A negative answer abandons the match with that code.
    return ++c->passi > c->massimo ? PCRE2_ERROR_CALLOUT : 0;
}

}  // namespace

std::optional<ErroreSintassi> errore_sintassi(VistaTesto pattern, uint32_t opzioni) {
    ErroreSintassi e;
    pcre2_code_32* code = compila(pattern, opzioni, 0, &e);
    if (!code) return e;
    pcre2_code_free_32(code);
    return std::nullopt;
}

LavoroScansione lavoro_scansione(VistaTesto pattern, uint32_t opzioni, VistaTesto testo, uint64_t massimo) {
    LavoroScansione l;
    // An automatic callout before every item: the interpreter calls back once
    // per item it tries, which is the work backtracking multiplies.
    pcre2_code_32* code = compila(pattern, opzioni, PCRE2_AUTO_CALLOUT, nullptr);
    if (!code) {
        l.oltre = true;
        return l;
    }
    Conto conto{0, massimo};
    pcre2_match_context_32* mc = pcre2_match_context_create_32(nullptr);
    pcre2_set_match_limit_32(mc, dettaglio::LIMITE_CORRISPONDENZE);
    pcre2_set_depth_limit_32(mc, dettaglio::LIMITE_PROFONDITA);
    pcre2_set_callout_32(mc, &conta_passo, &conto);
    pcre2_match_data_32* md = pcre2_match_data_create_from_pattern_32(code, nullptr);
    const auto* s = reinterpret_cast<PCRE2_SPTR32>(testo.data());
    // The loop of Regex::per_ogni.
    size_t pos = 0;
    bool dopo_vuota = false;
    while (pos <= testo.size()) {
        const int rc = pcre2_match_32(code, s, testo.size(), pos,
                                      PCRE2_NO_UTF_CHECK | (dopo_vuota ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0),
                                      md, mc);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (!dopo_vuota) break;
            dopo_vuota = false;
            ++pos;
            continue;
        }
        if (rc < 0) {
            l.oltre = true;
            break;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md);
        ++l.corrispondenze;
        if (ov[1] > ov[0]) l.coperti += ov[1] - ov[0];
        dopo_vuota = ov[1] <= ov[0];
        l.vuota = l.vuota || dopo_vuota;
        pos = std::max<size_t>(ov[1], pos);
    }
    l.passi = conto.passi;
    pcre2_match_data_free_32(md);
    pcre2_match_context_free_32(mc);
    pcre2_code_free_32(code);
    return l;
}

}  // namespace velisca
