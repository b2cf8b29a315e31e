/*
 * Converts text between UTF-8 and UTF-32, classifies and normalises characters, wraps PCRE2
 * searching, and serves the rest of the program with JSON printing, child processes and local time
 * stamps. Text comes in through da_utf8, is handled one code point per element, and leaves through
 * a_utf8; ICU is used only where the ASCII shortcuts do not apply. The regex searches all end in
 * the five-argument esegui_in, which borrows match contexts, a JIT stack and a result block owned
 * by the calling thread and copies the offsets out before returning, so a callback may start
 * another search. The Unicode word and digit tables are filled on demand by those same searches.
 */
#include "comune/comune.h"

#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

namespace velisca {

// ---------------------------------------------------------------------------
// UTF-8

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 with `scarto` set to the
// length of the maximal ill-formed subpart to replace by one U+FFFD.
size_t sequenza_utf8(std::string_view s, size_t i, char32_t& cp, size_t& scarto) {
    // The casts to unsigned char matter: where char is signed, a byte such as 0xE2 would be
    // negative and fail every range test below.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c0 = b(i);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    size_t n;
    // The second byte has a narrower range after four lead bytes. After E0 and F0 the raised
    // minimum rejects overlong forms, after ED the lowered maximum rejects the surrogates
    // D800-DFFF, and after F4 it rejects values beyond 10FFFF. The leads C0 and C1, which could
    // only start overlong forms, are left out of the two-byte case.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 2;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 3;
        cp = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 4;
        cp = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        // Stray continuation bytes (80-BF), C0, C1 and F5-FF cannot start a sequence: each is
        // replaced on its own.
        scarto = 1;
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        if (i + k >= s.size()) {
            scarto = k;
            return 0;
        }
        const unsigned char ck = b(i + k);
        const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
        if (ck < l || ck > h) {
            // Only the k bytes that were still well formed are dropped; the offending byte is read
            // again as a possible start. E2 82 41 fails at k = 2, so it becomes one U+FFFD
            // followed by "A".
            scarto = k;
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC, the euro sign.
        cp = (cp << 6) | (ck & 0x3F);
    }
    return n;
}

icu::UnicodeString a_icu(VistaTesto s) {
    return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()),
                                         static_cast<int32_t>(s.size()));
}

// ICU stores UTF-16, so a character beyond U+FFFF takes two units: the index moves by U16_LENGTH,
// and the units reserved are an upper bound of the characters produced.
Testo da_icu(const icu::UnicodeString& u) {
    Testo out;
    out.reserve(static_cast<size_t>(u.length()));
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

bool tutto_ascii(VistaTesto s) {
    for (char32_t c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

// Both conversions take runs of ASCII eight bytes at a time and write in
// place: request bodies and answers carry megabytes of text.
Testo da_utf8(std::string_view s) {
    // The loop writes through a raw pointer without bounds checks. This holds because each step
    // writes at most as many characters as the bytes it consumes, and a rejected sequence consumes
    // at least one, so o never gets ahead of i.
    Testo out(s.size(), U'\0');  // never more characters than bytes
    char32_t* o = out.data();
    const char* d = s.data();
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // A block is copied only if none of its eight bytes has the top bit set. Otherwise the
        // code below takes one character and the outer loop tries a block again from the new
        // position; the last bytes, fewer than eight, also go one at a time. memcpy allows the
        // read at an unaligned address.
        for (uint64_t w; i + 8 <= n; i += 8, o += 8) {
            std::memcpy(&w, d + i, 8);
            if (w & 0x8080808080808080ULL) break;
            for (size_t k = 0; k < 8; ++k) o[k] = static_cast<unsigned char>(d[i + k]);
        }
        if (i >= n) break;
        if (static_cast<unsigned char>(d[i]) < 0x80) {
            *o++ = static_cast<unsigned char>(d[i++]);
            continue;
        }
        char32_t cp = 0;
        size_t scarto = 0;
        const size_t l = sequenza_utf8(s, i, cp, scarto);
        if (l) {
            *o++ = cp;
            i += l;
        } else {
            *o++ = 0xFFFD;
            i += scarto;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

// Works in two passes: the first adds up the exact size, the second writes in place. The lengths
// given by lunghezza must agree with the bytes written below, or the writes would leave the buffer
// or stop short of its end.
std::string a_utf8(VistaTesto s) {
    // Surrogates and code points beyond the last are written as U+FFFD.
    const auto lunghezza = [](char32_t c) -> size_t {
        if (c < 0x80) return 1;
        if (c < 0x800) return 2;
        // Values beyond 10FFFF count three bytes because that is the length of the U+FFFD written
        // for them; surrogates already fall in the three-byte range.
        if (c < 0x10000 || c > 0x10FFFF) return 3;
        return 4;
    };
    size_t n = 0;
    for (char32_t c : s) n += lunghezza(c);
    std::string out(n, '\0');
    char* o = out.data();
    for (char32_t c : s) {
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Accepts exactly what da_utf8 decodes without a replacement. Empty input is valid, and a U+FFFD
// properly encoded in the input is valid too.
bool utf8_valido(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        size_t scarto = 0;
        const size_t n = sequenza_utf8(s, i, cp, scarto);
        if (!n) return false;
        i += n;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Unicode

bool e_lettera(char32_t c) {
    // Setting bit 0x20 folds capitals onto small letters, so one range serves both. The neighbours
    // stay out: "@" becomes 0x60, just below "a", and "[" becomes 0x7B, just above "z".
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

bool e_cifra(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    // Only decimal digits count, in any script: an Arabic-Indic digit passes, while a superscript
    // two or a Roman numeral character does not.
    return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// A fixed list, independent of the locale. It includes the no-break spaces A0 and 202F, but not
// the zero-width space 200B, which is therefore ordinary content for strip, dividi_spazi and
// comprimi_spazi.
bool e_spazio(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool e_alfanumerico(char32_t c) { return e_lettera(c) || e_cifra(c); }

bool e_carattere_parola(char32_t c) { return c == U'_' || e_alfanumerico(c); }

// Outside ASCII the result can differ in length from the input ("ß" becomes "SS"), so offsets into
// one must not be used on the other.
Testo maiuscolo(VistaTesto s) {
    if (tutto_ascii(s)) {
        Testo out(s);
        for (auto& c : out)
            if (c >= 'a' && c <= 'z') c -= 32;
        return out;
    }
    icu::UnicodeString u = a_icu(s);
    // The root locale keeps the result the same on every machine: under a Turkish locale "i" would
    // become a dotted capital.
    u.toUpper(icu::Locale::getRoot());
    return da_icu(u);
}

// As maiuscolo, the length may change: U+0130 becomes "i" followed by a combining dot.
Testo minuscolo(VistaTesto s) {
    if (tutto_ascii(s)) {
        Testo out(s);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c += 32;
        return out;
    }
    icu::UnicodeString u = a_icu(s);
    u.toLower(icu::Locale::getRoot());
    return da_icu(u);
}

namespace {
// `prendi` is one of ICU's static getters. The normalizer it returns is a shared instance that
// belongs to ICU and must not be deleted. Both failures throw instead of handing back text that
// was not normalised.
Testo normalizza(VistaTesto s, const icu::Normalizer2* (*prendi)(UErrorCode&)) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = prendi(err);
    if (U_FAILURE(err)) throw std::runtime_error("normalizzatore Unicode non disponibile");
    icu::UnicodeString out = n->normalize(a_icu(s), err);
    if (U_FAILURE(err)) throw std::runtime_error("normalizzazione Unicode fallita");
    return da_icu(out);
}
}  // namespace

// Compatibility decomposition: "é" becomes "e" plus U+0301, and the ligature "ﬁ" becomes the two
// letters "fi". nfc below composes instead and leaves the ligature as it is. Either can change the
// length, so offsets do not carry over.
Testo nfkd(VistaTesto s) { return normalizza(s, &icu::Normalizer2::getNFKDInstance); }
Testo nfc(VistaTesto s) { return normalizza(s, &icu::Normalizer2::getNFCInstance); }

// Text made only of blanks gives an empty result: a reaches b, and the second loop then has
// nothing to do.
Testo strip(VistaTesto s) {
    size_t a = 0, b = s.size();
    while (a < b && e_spazio(s[a])) ++a;
    while (b > a && e_spazio(s[b - 1])) --b;
    return Testo(s.substr(a, b - a));
}

// True for empty text as well.
bool solo_spazi(VistaTesto s) { return std::all_of(s.begin(), s.end(), e_spazio); }

// Never yields empty pieces: " a  b " gives "a" and "b", and blank or empty text gives no piece.
std::vector<Testo> dividi_spazi(VistaTesto s) {
    std::vector<Testo> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && e_spazio(s[i])) ++i;
        const size_t a = i;
        while (i < s.size() && !e_spazio(s[i])) ++i;
        if (i > a) out.emplace_back(s.substr(a, i - a));
    }
    return out;
}

// Each run of blanks, line breaks included, becomes one plain space. The ends are not trimmed: two
// spaces, "a", a newline and "b" give " a b".
Testo comprimi_spazi(VistaTesto s) {
    Testo out;
    out.reserve(s.size());
    bool in_spazio = false;
    for (char32_t c : s) {
        if (e_spazio(c)) {
            if (!in_spazio) out.push_back(U' ');
            in_spazio = true;
        } else {
            out.push_back(c);
            in_spazio = false;
        }
    }
    return out;
}

bool inizia_con(VistaTesto s, VistaTesto p) { return s.substr(0, p.size()) == p; }

bool finisce_con(VistaTesto s, VistaTesto p) {
    // The size test must come first: with a `p` longer than `s` the subtraction would wrap around
    // and substr would throw.
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

Testo componi(std::initializer_list<std::u32string_view> pezzi) {
    Testo out;
    for (auto p : pezzi) out.append(p);
    return out;
}

// ---------------------------------------------------------------------------
// Regex

namespace {

using dettaglio::LIMITE_CORRISPONDENZE;
using dettaglio::LIMITE_PROFONDITA;

// An attempt at one place found by an index gets this much work; one that
// needs more hands the scan back to PCRE2's own search, which can share work
// between start positions (a failed repeat is not tried again from inside).
constexpr uint32_t LIMITE_TENTATIVO = 1000;

// PCRE2 working memory, one set per thread, because contexts, JIT stacks and match data cannot
// serve two matches at the same time. It is reused from one search to the next, so a search
// normally allocates nothing here.
struct RisorseThread {
    pcre2_match_context_32* contesto = nullptr;
    pcre2_match_context_32* breve = nullptr;  // the same with LIMITE_TENTATIVO
    pcre2_jit_stack_32* pila = nullptr;
    pcre2_match_data_32* dati = nullptr;
    uint32_t capienza = 0;

    RisorseThread() {
        contesto = pcre2_match_context_create_32(nullptr);
        pcre2_set_match_limit_32(contesto, LIMITE_CORRISPONDENZE);
        pcre2_set_depth_limit_32(contesto, LIMITE_PROFONDITA);
        pila = pcre2_jit_stack_create_32(64 * 1024, 8u * 1024 * 1024, nullptr);
        if (pila) pcre2_jit_stack_assign_32(contesto, nullptr, pila);
        // Copied after the stack is assigned, so both contexts run on the same JIT stack and keep
        // the same depth limit; only the match limit of the copy is then lowered.
        breve = pcre2_match_context_copy_32(contesto);
        pcre2_set_match_limit_32(breve, LIMITE_TENTATIVO);
    }
    ~RisorseThread() {
        if (dati) pcre2_match_data_free_32(dati);
        if (pila) pcre2_jit_stack_free_32(pila);
        pcre2_match_context_free_32(breve);
        pcre2_match_context_free_32(contesto);
    }
    // The block only grows, and its contents last until the next search on this thread. Room for n
    // pairs means the whole match plus n - 1 groups.
    pcre2_match_data_32* dati_per(uint32_t coppie) {
        if (!dati || capienza < coppie) {
            if (dati) pcre2_match_data_free_32(dati);
            dati = pcre2_match_data_create_32(coppie, nullptr);
            capienza = coppie;
        }
        return dati;
    }
};

RisorseThread& risorse() {
    thread_local RisorseThread r;
    return r;
}

// A JIT match keeps a frame per pending choice of a repeat, so a repeat over
// every word of a long line of words needs a stack in proportion to the
// text. The usual stack serves ordinary texts; an attempt that runs out of
// it is made again with a larger one (its pages are taken only as they are
// used), up to a size in proportion to the text, so that no text is refused
// for its shape. The larger stack changes nothing of what matches.
constexpr size_t PILA_BASE = 8u * 1024 * 1024;

template <class Esegui>
int con_pila_grande(size_t lunghezza, Esegui&& esegui) {
    // The sizes tried are 64 MiB, then 256 MiB, and beyond that only while they stay within 96
    // bytes per character: a 1 GiB stack is tried from about 11.2 million characters.
    const size_t massima = std::max<size_t>(256u * 1024 * 1024, lunghezza * 96);
    // Starting from the stack error makes the loop run at least once, and is what the caller gets
    // back if no stack can be allocated.
    int rc = PCRE2_ERROR_JIT_STACKLIMIT;
    for (size_t dimensione = PILA_BASE * 8; rc == PCRE2_ERROR_JIT_STACKLIMIT && dimensione <= massima;
         dimensione *= 4) {
        pcre2_jit_stack_32* pila = pcre2_jit_stack_create_32(64 * 1024, dimensione, nullptr);
        if (!pila) break;
        // The copy comes from the full context, so the larger stack does not loosen the match and
        // depth limits. It must be a copy: assigning the stack to the thread's own context would
        // leave it pointing at freed memory.
        pcre2_match_context_32* c = pcre2_match_context_copy_32(risorse().contesto);
        pcre2_jit_stack_assign_32(c, nullptr, pila);
        rc = esegui(c);
        pcre2_match_context_free_32(c);
        pcre2_jit_stack_free_32(pila);
    }
    return rc;
}

std::string messaggio_pcre(int codice) {
    PCRE2_UCHAR32 buf[256];
    const int n = pcre2_get_error_message_32(codice, buf, 256);
    if (n < 0) return "errore " + std::to_string(codice);
    return a_utf8(VistaTesto(reinterpret_cast<const char32_t*>(buf), static_cast<size_t>(n)));
}

}  // namespace

Regex::Regex(VistaTesto pattern, uint32_t opzioni) {
    // PCRE2_UCP makes \w, \d, \b and the like follow Unicode properties. PCRE2_NO_UTF_CHECK skips
    // validation of the pattern, so callers must pass valid code points only.
    uint32_t flag = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK;
    if (opzioni & IGNORA_MAIUSCOLE) flag |= PCRE2_CASELESS;
    if (opzioni & MULTILINEA) flag |= PCRE2_MULTILINE;
    if (opzioni & PUNTO_TUTTO) flag |= PCRE2_DOTALL;
    pcre2_compile_context_32* cc = pcre2_compile_context_create_32(nullptr);
    // Newline and \R conventions are set here instead of being left to how the PCRE2 library was
    // built. ancorato() repeats them and must stay in step, or its attempts could match
    // differently.
    pcre2_set_newline_32(cc, PCRE2_NEWLINE_LF);
    pcre2_set_bsr_32(cc, PCRE2_BSR_UNICODE);
    int err = 0;
    PCRE2_SIZE pos = 0;
    auto* code = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(pattern.data()), pattern.size(), flag,
                                  &err, &pos, cc);
    pcre2_compile_context_free_32(cc);
    // A bad pattern is a programming error, hence logic_error; failures while searching throw
    // ErroreRegex instead.
    if (!code)
        throw std::logic_error("pattern non valido a " + std::to_string(pos) + ": " + messaggio_pcre(err) +
                               " in " + a_utf8(pattern));
    // A failed JIT compilation is no error: jit_ stays false and pcre2_match_32 interprets the
    // pattern.
    jit_ = !(opzioni & SENZA_JIT) && pcre2_jit_compile_32(code, PCRE2_JIT_COMPLETE) == 0;
    uint32_t n = 0;
    pcre2_pattern_info_32(code, PCRE2_INFO_CAPTURECOUNT, &n);
    gruppi_ = n;
    codice_ = code;
    // Pattern and flags are kept only with JIT, because ancorato() compiles from them and
    // esegui_in calls it only when jit_ is set.
    if (jit_) {
        sorgente_ = Testo(pattern);
        flag_ = flag;
    }
    // Type 1 means PCRE2 knows a literal that has to occur in a match. per_ogni_tra uses it to
    // stop early; when it is not recorded here, that function simply tries all the starts it is
    // given.
    uint32_t tipo = 0, unita = 0;
    if (pcre2_pattern_info_32(code, PCRE2_INFO_LASTCODETYPE, &tipo) == 0 && tipo == 1 &&
        pcre2_pattern_info_32(code, PCRE2_INFO_LASTCODEUNIT, &unita) == 0) {
        // Where case may be ignored (the whole pattern or a part), a letter
        // stands for its other forms too: an ASCII letter is followed in both
        // cases, one with forms beyond ASCII ("k", "s", any non-ASCII) not at all.
        const char32_t l = unita | 0x20;
        if (unita < 0x80 && l != 'k' && l != 's') {
            richiesto_ = unita;
            richiesto_maiuscole_ = l >= 'a' && l <= 'z';
        }
    }
}

Regex::~Regex() {
    pcre2_code_free_32(static_cast<pcre2_code_32*>(codice_));
    if (ancorato_) pcre2_code_free_32(static_cast<pcre2_code_32*>(ancorato_));
}

// Builds, at first use, a second copy of the pattern that is anchored at compile time. PCRE2's JIT
// does not support PCRE2_ANCHORED as a match option, so passing it to the ordinary code would fall
// back to the interpreter. Null means the copy could not be made, and the caller then takes that
// slower way.
const void* Regex::ancorato() const {
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished pointer. Later calls thus skip call_once, and the store must stay after the
    // assignment.
    if (ancorato_fatto_.load(std::memory_order_acquire)) return ancorato_;
    std::call_once(ancorato_pronto_, [this] {
        pcre2_compile_context_32* cc = pcre2_compile_context_create_32(nullptr);
        pcre2_set_newline_32(cc, PCRE2_NEWLINE_LF);
        pcre2_set_bsr_32(cc, PCRE2_BSR_UNICODE);
        int err = 0;
        PCRE2_SIZE pos = 0;
        // Without PCRE2_NO_START_OPTIMIZE an attempt at one place could first scan far ahead for a
        // required character, and many attempts over a long text would repeat that scan.
        auto* code = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(sorgente_.data()), sorgente_.size(),
                                      flag_ | PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE, &err, &pos, cc);
        pcre2_compile_context_free_32(cc);
        if (code && pcre2_jit_compile_32(code, PCRE2_JIT_COMPLETE) != 0) {
            pcre2_code_free_32(code);
            code = nullptr;
        }
        ancorato_ = code;
        ancorato_fatto_.store(true, std::memory_order_release);
    });
    return ancorato_;
}

bool Regex::esegui_in(VistaTesto testo, size_t da, uint32_t flag, Corrispondenza& m) const {
    return esegui_in(testo, da, flag, m, false) > 0;
}

// One search from `da`, anchored there if `flag` says so. Returns 1 with `m` filled, 0 for no
// match, and -1 only with `breve`, when the small work limit ran out and the question is still
// open. Without `breve` a limit throws ErroreRegex. Text before `da` stays visible to lookbehinds
// and \b, which is why callers pass an offset and not a shortened text.
int Regex::esegui_in(VistaTesto testo, size_t da, uint32_t flag, Corrispondenza& m, bool breve) const {
    if (da > testo.size()) return 0;
    auto& r = risorse();
    auto* md = r.dati_per(static_cast<uint32_t>(gruppi_ + 1));
    const auto* s = reinterpret_cast<PCRE2_SPTR32>(testo.data());
    // Invalid code points (surrogates, > 0x10FFFF) never reach here: texts come
    // from da_utf8 or ICU, which only produce valid scalar values.
    int rc;
    const void* anc = jit_ && (flag & PCRE2_ANCHORED) ? ancorato() : nullptr;
    pcre2_match_context_32* contesto = breve ? r.breve : r.contesto;
    const auto esegui_con = [&](pcre2_match_context_32* c) {
        // The direct JIT entry does not accept PCRE2_ANCHORED, hence the masking; the anchoring is
        // already compiled into `anc`.
        if (anc)
            return pcre2_jit_match_32(static_cast<const pcre2_code_32*>(anc), s, testo.size(), da,
                                      flag & ~PCRE2_ANCHORED, md, c);
        return pcre2_match_32(static_cast<pcre2_code_32*>(codice_), s, testo.size(), da, flag | PCRE2_NO_UTF_CHECK,
                              md, c);
    };
    rc = esegui_con(contesto);
    // A short attempt is not repeated with larger stacks: it reports -1 below and the caller
    // chooses another way.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && !breve) rc = con_pila_grande(testo.size(), esegui_con);
    if (rc == PCRE2_ERROR_NOMATCH) return 0;
    const bool limite = rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
    if (breve && limite) return -1;
    if (rc < 0) {
        if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
            rc == PCRE2_ERROR_HEAPLIMIT)
            throw ErroreRegex("testo troppo complesso da analizzare (" + messaggio_pcre(rc) + ")");
        throw ErroreRegex("errore nella ricerca: " + messaggio_pcre(rc));
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md);
    // All groups are reset first, because `m` may still hold an earlier match and PCRE2 reports
    // only up to the highest group that took part. With three groups of which only the first
    // matched, rc is 2 and groups 2 and 3 keep npos.
    m.gruppi.assign(gruppi_ + 1, {Corrispondenza::npos, Corrispondenza::npos});
    const size_t usati = rc == 0 ? gruppi_ + 1 : static_cast<size_t>(rc);
    for (size_t g = 0; g < usati && g <= gruppi_; ++g) {
        if (ov[2 * g] == PCRE2_UNSET) continue;
        m.gruppi[g] = {ov[2 * g], ov[2 * g + 1]};
    }
    return 1;
}

std::optional<Regex::Corrispondenza> Regex::esegui(VistaTesto testo, size_t da, uint32_t flag) const {
    Corrispondenza m;
    if (!esegui_in(testo, da, flag, m)) return std::nullopt;
    return m;
}

// True only if a match begins exactly at `da`; it refills the caller's `m`, which saves an
// allocation over many attempts. cerca_qui is the same test returning an optional.
bool Regex::prova_qui(VistaTesto testo, size_t da, Corrispondenza& m) const {
    return esegui_in(testo, da, PCRE2_ANCHORED, m);
}

std::optional<Regex::Corrispondenza> Regex::cerca(VistaTesto testo, size_t da) const {
    return esegui(testo, da, 0);
}

std::optional<Regex::Corrispondenza> Regex::cerca_qui(VistaTesto testo, size_t da) const {
    return esegui(testo, da, PCRE2_ANCHORED);
}

Testo Regex::Corrispondenza::gruppo(VistaTesto testo, size_t g) const {
    // A group that took no part gives the same empty text as one that matched nothing; ask ha(g)
    // to tell them apart.
    if (!ha(g)) return Testo();
    return Testo(testo.substr(gruppi[g].first, gruppi[g].second - gruppi[g].first));
}

// Visits the matches left to right without overlap, empty ones included. After an empty match only
// a non-empty one at the same place is tried, otherwise the loop would never advance. For "a*" on
// "baac" the visits are 0-0, 1-3, 3-3 and 4-4: the bound is <= because an empty match may sit at
// the very end.
void Regex::per_ogni(VistaTesto testo, const std::function<void(const Corrispondenza&)>& f) const {
    size_t pos = 0;
    bool dopo_vuota = false;
    while (pos <= testo.size()) {
        std::optional<Corrispondenza> m =
            esegui(testo, pos, dopo_vuota ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0);
        if (!m) {
            if (!dopo_vuota) break;
            // No non-empty match where the empty one was: move on by one.
            dopo_vuota = false;
            ++pos;
            continue;
        }
        f(*m);
        dopo_vuota = m->fine() == m->inizio();
        pos = m->fine();
    }
}

// An unanchored search from `pos` is the anchored attempt at pos, pos + 1, ...
// taking the first that succeeds; when no match can start outside `inizi`,
// trying only those gives the same matches. An attempt that needs more than a
// little work is not finished: the search from `pos` is left to PCRE2, exactly
// as per_ogni makes it, and the attempts at `inizi` resume after its match.
void Regex::per_ogni_tra(VistaTesto testo, const std::vector<size_t>& inizi,
                         const std::function<void(const Corrispondenza&)>& f) const {
    // The attempts skip PCRE2's own test for a character every match holds
    // (see ancorato_): no match starts after its last place in the text.
    size_t ultimo = testo.size();
    // Scans back for the last occurrence of the required character. If it is absent, `ultimo`
    // stays npos and no start is tried at all.
    if (richiesto_ != NESSUN_RICHIESTO) {
        const auto uguale = [&](char32_t c) {
            return c == richiesto_ || (richiesto_maiuscole_ && (c | 0x20) == (richiesto_ | 0x20) && c < 0x80);
        };
        ultimo = Corrispondenza::npos;
        for (size_t i = testo.size(); i > 0; --i)
            if (uguale(testo[i - 1])) {
                ultimo = i - 1;
                break;
            }
    }
    Corrispondenza m;
    size_t pos = 0, k = 0;
    bool dopo_vuota = false;
    while (pos <= testo.size()) {
        if (dopo_vuota) {
            // As per_ogni: a non-empty match where the empty one was, or move on by one.
            dopo_vuota = false;
            if (esegui_in(testo, pos, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED, m)) {
                f(m);
                pos = m.fine();
            } else {
                ++pos;
            }
            continue;
        }
        while (k < inizi.size() && inizi[k] < pos) ++k;
        int esito = 0;
        // `inizi` must be in ascending order, since k only moves forward and the first start past
        // `ultimo` ends the whole list. The loop leaves at the first attempt that matched or ran
        // out of work.
        for (; k < inizi.size() && inizi[k] <= testo.size() && esito == 0; ++k) {
            if (ultimo == Corrispondenza::npos || inizi[k] > ultimo) {
                k = inizi.size();
                break;
            }
            esito = esegui_in(testo, inizi[k], PCRE2_ANCHORED, m, true);
        }
        // The full search restarts from `pos`, not from the failed place. The starts before that
        // place have already been ruled out, so it finds the same next match, this time under the
        // normal limits.
        if (esito < 0) esito = esegui_in(testo, pos, 0, m) ? 1 : 0;
        if (esito == 0) break;
        f(m);
        dopo_vuota = m.fine() == m.inizio();
        pos = m.fine();
    }
}

std::vector<Regex::Corrispondenza> Regex::tutte(VistaTesto testo) const {
    std::vector<Corrispondenza> out;
    per_ogni(testo, [&](const Corrispondenza& m) { out.push_back(m); });
    return out;
}

// Empty matches count too: "a*" on "baac" gives 4.
size_t Regex::conta(VistaTesto testo) const {
    size_t n = 0;
    per_ogni(testo, [&](const Corrispondenza&) { ++n; });
    return n;
}

// `con` is inserted literally, so "$1" or a backslash in it has no special meaning. `n`, when
// given, is set even if nothing matched.
Testo Regex::sostituisci(VistaTesto testo, VistaTesto con, size_t* n) const {
    Testo out;
    size_t ultimo = 0, conteggio = 0;
    per_ogni(testo, [&](const Corrispondenza& m) {
        // Reserving inside the callback means a text without matches allocates no output buffer
        // before being copied back whole.
        if (out.empty()) out.reserve(testo.size());
        out.append(testo.substr(ultimo, m.inizio() - ultimo));
        out.append(con);
        ultimo = m.fine();
        ++conteggio;
    });
    if (n) *n = conteggio;
    if (conteggio == 0) return Testo(testo);
    out.append(testo.substr(ultimo));
    return out;
}

// ---------------------------------------------------------------------------
// Word characters and digits as PCRE2 sees them, by pages of 4096 code points
// filled at first use from the patterns themselves.

namespace {

// A page must be a multiple of 64 code points. Each one then owns whole 64-bit words of the
// tables, and two threads filling different pages never write the same word.
constexpr size_t PAGINA = 4096;
constexpr size_t PAGINE = 0x110000 / PAGINA;

// One bit per code point for each of the two classes. U+00E9, for example, is 233: word 3, bit 41.
// Asking the patterns themselves keeps the tables in agreement with the Unicode data of the PCRE2
// in use.
struct ClassiRegex {
    std::once_flag pronta[PAGINE];
    uint64_t parola[0x110000 / 64] = {};
    uint64_t cifra[0x110000 / 64] = {};

    void riempi(size_t pagina) {
        static const Regex re_parola(U"[\\p{L}\\p{Nd}_]+"), re_cifra(U"\\p{Nd}+");
        const char32_t base = static_cast<char32_t>(pagina * PAGINA);
        Testo t(PAGINA, U' ');
        for (size_t i = 0; i < PAGINA; ++i) {
            const char32_t c = base + static_cast<char32_t>(i);
            if (c < 0xD800 || c > 0xDFFF) t[i] = c;  // surrogates stay blanks: neither, and never in a text
        }
        const auto segna = [&](uint64_t* bit) {
            return [bit, base](const Regex::Corrispondenza& m) {
                // Position i of the sample text holds the code point base + i, so a match range
                // turns directly into a range of code points.
                for (size_t c = base + m.inizio(); c < base + m.fine(); ++c) bit[c / 64] |= uint64_t{1} << (c % 64);
            };
        };
        re_parola.per_ogni(t, segna(parola));
        re_cifra.per_ogni(t, segna(cifra));
    }
    bool prova(const uint64_t* bit, char32_t c) {
        if (c >= 0x110000) return false;
        // call_once lets other threads wait for the page being filled and makes the plain reads of
        // the bits valid afterwards. If filling throws, the page is left unfilled and the next
        // request tries again.
        std::call_once(pronta[c / PAGINA], [&] { riempi(c / PAGINA); });
        return (bit[c / 64] >> (c % 64)) & 1;
    }
};

ClassiRegex& classi_regex() {
    static ClassiRegex c;  // constant-initialised: nothing runs before the first page is asked for
    return c;
}

}  // namespace

bool dettaglio::parola_regex_unicode(char32_t c) { return classi_regex().prova(classi_regex().parola, c); }
bool dettaglio::cifra_regex_unicode(char32_t c) { return classi_regex().prova(classi_regex().cifra, c); }

// Makes a pattern that matches `s` literally: "a+b" becomes "a\+b". Only ASCII punctuation, blanks
// and control characters get a backslash; before a letter or digit it would create an escape such
// as \d or \1. Characters beyond ASCII have no special meaning and pass unchanged.
Testo escape_regex(VistaTesto s) {
    Testo out;
    out.reserve(s.size() * 2);
    for (char32_t c : s) {
        if (c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) {
            if (c == 0) {
                out.append(U"\\x{0}");
                continue;
            }
            if (c == '\n') {
                out.append(U"\\n");
                continue;
            }
            out.push_back(U'\\');
        }
        out.push_back(c);
    }
    return out;
}

// ---------------------------------------------------------------------------
// JSON

std::string json_risposta(const nlohmann::json& j) {
    return j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string json_file(const nlohmann::ordered_json& j) {
    // Indented by two spaces, with accented letters left readable and the keys in insertion order,
    // which ordered_json preserves.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {
// Gives the value only if it is a JSON integer within the two bounds, both included. Strings,
// booleans and floating-point numbers, even 3.0, give nullopt.
template <class Json>
std::optional<int64_t> intero_json(const Json& v, int64_t minimo, int64_t massimo) {
    int64_t n = 0;
    // The unsigned case has to come first: is_number_integer is true for unsigned values as well,
    // and one above the int64 maximum would turn negative when read as signed.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.template get<uint64_t>();
        if (u > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        n = int64_t(u);
    } else if (v.is_number_integer()) {
        n = v.template get<int64_t>();
    } else {
        return std::nullopt;
    }
    if (n < minimo || n > massimo) return std::nullopt;
    return n;
}
}  // namespace

std::optional<int64_t> intero_in(const nlohmann::json& v, int64_t minimo, int64_t massimo) {
    return intero_json(v, minimo, massimo);
}
std::optional<int64_t> intero_in(const nlohmann::ordered_json& v, int64_t minimo, int64_t massimo) {
    return intero_json(v, minimo, massimo);
}

// Starts argv[0], looked up in PATH, without waiting for it. Returns the process id, which the
// caller has to wait for, or -1 if argv is empty or the start failed. A negative `entrata` or
// `uscita` means /dev/null, standard error always goes there, and a null `ambiente` passes on this
// process's environment. The caller's own descriptors stay open here.
int avvia_comando(const std::vector<std::string>& argv, int entrata, int uscita, char* const* ambiente) {
    if (argv.empty()) return -1;
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    if (entrata >= 0)
        posix_spawn_file_actions_adddup2(&azioni, entrata, 0);
    else
        posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    if (uscita >= 0)
        posix_spawn_file_actions_adddup2(&azioni, uscita, 1);
    else
        posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child would otherwise inherit the blocked signals of the calling thread and any ignored
    // SIGPIPE, both of which survive exec.
    short flag = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flag |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // File actions run in the order they were added, so this has to follow the duplications above:
    // `entrata` and `uscita` may themselves be numbered 3 or more.
    posix_spawn_file_actions_addclosefrom_np(&azioni, 3);
#endif
    posix_spawnattr_setflags(&attr, flag);
    sigset_t vuoto, predefiniti;
    sigemptyset(&vuoto);
    posix_spawnattr_setsigmask(&attr, &vuoto);
    sigemptyset(&predefiniti);
    sigaddset(&predefiniti, SIGPIPE);  // the service ignores it; the command must not
    posix_spawnattr_setsigdefault(&attr, &predefiniti);
    // posix_spawnp wants non-const pointers, hence the copy. `av` points into the strings of
    // `args`, which must not change or go away before the call.
    std::vector<std::string> args = argv;
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, av[0], &azioni, &attr, av.data(), ambiente ? ambiente : environ);
    posix_spawn_file_actions_destroy(&azioni);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

std::string ora_locale(std::time_t t, const char* formato) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // strftime returns 0 when the result does not fit in the 64 bytes, and the buffer is then
    // unspecified; the caller gets an empty string.
    if (std::strftime(buf, sizeof buf, formato, &tm) == 0) return std::string();
    return buf;
}

// The fields go from year to second at fixed width, so stamps sort as text in order of local time.
// Two calls within the same second give the same stamp.
std::string stampa_ora_locale() { return ora_locale(std::time(nullptr), "%Y%m%d-%H%M%S"); }

}  // namespace velisca
