#include "neurale/tokenizer.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>

namespace velisca::tokenizer {

namespace {

using json = nlohmann::json;
using Span = std::pair<size_t, size_t>;

// Declared noreturn so that the factories and parsers below can end in a call to it without a
// return value after it.
[[noreturn]] void errore(const std::string& messaggio) { throw ErroreTokenizer(messaggio); }

// A tokenizer.json is a few levels deep; reading it copies parts of it, and a
// copy recurses once per level, so a file nested deeper than this is refused
// before anything is read from it (the depth is counted without recursion).
constexpr size_t PROFONDITA_MASSIMA = 64;

// Walks the tree with an explicit stack of pointers into `radice` and their levels, so the depth
// of the file costs heap and not call stack. The root is level 1 and a scalar counts as a level
// too: [[1]] reaches level 3.
bool troppo_profondo(const json& radice) {
    std::vector<std::pair<const json*, size_t>> da_vedere{{&radice, 1}};
    while (!da_vedere.empty()) {
        const auto [v, livello] = da_vedere.back();
        da_vedere.pop_back();
        if (livello > PROFONDITA_MASSIMA) return true;
        if (v->is_structured())
            for (const auto& figlio : *v) da_vedere.push_back({&figlio, livello + 1});
    }
    return false;
}

// ---------------------------------------------------------------------------
// Character classes as the tokenizers' own definitions use them.

bool e_spazio_bianco(char32_t c) { return e_spazio(c); }

int8_t categoria(char32_t c) { return static_cast<int8_t>(u_charType(static_cast<UChar32>(c))); }

// In ASCII the four ranges take in symbols such as $, +, = and ^ as well, which Unicode does not
// class as punctuation. Above ASCII only ICU's punctuation categories count, so the euro sign is
// not a separator here.
bool e_punteggiatura(char32_t c) {
    if (c < 0x80) return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                         (c >= 0x7B && c <= 0x7E);
    return u_ispunct(static_cast<UChar32>(c));
}

// Wider than the decimal digits that e_parola_regex accepts: letter numbers such as Roman numeral
// characters and other numbers such as fractions and superscripts also count.
bool e_numerico(char32_t c) {
    const int8_t t = categoria(c);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool e_segno_nonspaziante(char32_t c) { return categoria(c) == U_NON_SPACING_MARK; }

// The \w of the tokenizers' regular expressions: alphabetic, marks, decimal
// digits, connector punctuation, join controls.
bool e_parola_regex(char32_t c) {
    // ASCII is answered without asking ICU; the property lookups below are reached only by
    // characters from 0x80 up.
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_JOIN_CONTROL)) return true;
    const int8_t t = categoria(c);
    return t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK ||
           t == U_DECIMAL_DIGIT_NUMBER || t == U_CONNECTOR_PUNCTUATION;
}

// Tab, newline and carriage return are control characters for ICU but are exempted, because
// BertNormalizer drops what this accepts and turns those three into blanks. Format characters, for
// instance the zero width joiner, do count as control and disappear.
bool e_controllo(char32_t c) {
    if (c == '\t' || c == '\n' || c == '\r') return false;
    const int8_t t = categoria(c);
    return t == U_CONTROL_CHAR || t == U_FORMAT_CHAR || t == U_UNASSIGNED || t == U_PRIVATE_USE_CHAR ||
           t == U_SURROGATE;
}

// Ideographs only: kana and Hangul lie outside these ranges, so BertNormalizer does not put blanks
// around them.
bool e_cjk(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Full lower-casing of one character on its own (no context), as the
// tokenizers do it: "İ" gives two characters.
void minuscolo_carattere(char32_t c, Testo& out) {
    if (c < 0x80) {
        out.push_back((c >= 'A' && c <= 'Z') ? c + 32 : c);
        return;
    }
    // Most characters outside ASCII have no lower case, so this property test spares them the
    // conversion to UTF-16 and back.
    if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
        out.push_back(c);
        return;
    }
    UChar in[2];
    int32_t n_in = 0;
    U16_APPEND_UNSAFE(in, n_in, static_cast<UChar32>(c));
    UChar buf[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strToLower(buf, 8, in, n_in, "", &err);
    // u_strToLower returns the length it needed even when the buffer was too small, hence the test
    // on n. The fallback is the simple mapping, which gives exactly one character.
    if (U_FAILURE(err) || n > 8) {
        out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
        return;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 d;
        U16_NEXT_UNSAFE(buf, i, d);
        out.push_back(static_cast<char32_t>(d));
    }
}

std::string utf8_di(char32_t c) { return a_utf8(VistaTesto(&c, 1)); }

// Returns "?" for a missing or non-text type. No factory accepts that name, so it ends in their
// unsupported error; only crea_modello treats it specially, by deducing the kind from the other
// fields.
std::string nome_tipo(const json& j) {
    if (j.is_object() && j.contains("type") && j["type"].is_string()) return j["type"].get<std::string>();
    return "?";
}

// A missing key and an explicit null both give the default, since the format writes null for unset
// options. A value of another type is an error rather than a silent default. bool_json follows the
// same rule.
Testo testo_json(const json& j, const char* chiave, const Testo& predefinito = {}) {
    if (!j.is_object() || !j.contains(chiave) || j[chiave].is_null()) return predefinito;
    if (!j[chiave].is_string()) errore(std::string("tokenizer.json: campo non di testo: ") + chiave);
    return da_utf8(j[chiave].get<std::string>());
}

// Ids, lengths and counts: whole numbers from 0 to `massimo`.
int64_t intero_json(const json& j, const char* chiave, int64_t predefinito,
                    int64_t massimo = std::numeric_limits<int64_t>::max()) {
    if (!j.is_object() || !j.contains(chiave) || j[chiave].is_null()) return predefinito;
    return intero_in<ErroreTokenizer>(j[chiave], 0, massimo,
                                      std::string("tokenizer.json: numero non valido: ") + chiave);
}

bool bool_json(const json& j, const char* chiave, bool predefinito) {
    if (!j.is_object() || !j.contains(chiave) || j[chiave].is_null()) return predefinito;
    if (!j[chiave].is_boolean()) errore(std::string("tokenizer.json: campo non booleano: ") + chiave);
    return j[chiave].get<bool>();
}

// ---------------------------------------------------------------------------
// A text being normalised, with the original span of every character, so
// that tokens found in it map back to positions of the input.

struct Normalizzato {
    Testo s;
    // Runs parallel to `s`: orig[i] is the half-open range of input characters that s[i] came
    // from. Several characters may share one span, and a span may cover several input characters,
    // so code that changes the length of one vector must change the other alike.
    std::vector<Span> orig;
    size_t inizio_orig = 0, fine_orig = 0;  // what the whole piece covers in the input

    void aggiungi(char32_t c, Span o) {
        s.push_back(c);
        orig.push_back(o);
    }
    // Original span of the characters [a, b).
    Span originale(size_t a, size_t b) const {
        // An empty range still gets a position: the start of character `a`, or the end of the
        // piece when `a` is past the last character. The result has zero width.
        if (a >= b) {
            const size_t p = a < orig.size() ? orig[a].first : fine_orig;
            return {p, p};
        }
        // Takes the smallest start and the largest end over the range, so input characters deleted
        // in between are covered too. Characters with spans {0,1} and {2,3}, left after the one at
        // 1 was dropped, give {0,3}.
        size_t x = orig[a].first, y = orig[a].second;
        for (size_t i = a + 1; i < b; ++i) {
            x = std::min(x, orig[i].first);
            y = std::max(y, orig[i].second);
        }
        return {x, y};
    }
    // Copies characters [a, b) as a new piece. Its covered range is recomputed from the spans of
    // those characters, so inizio_orig becomes the input position of its own first character,
    // which Metaspace later compares with 0. Needs a <= b <= s.size().
    Normalizzato parte(size_t a, size_t b) const {
        Normalizzato n;
        n.s = s.substr(a, b - a);
        n.orig.assign(orig.begin() + static_cast<std::ptrdiff_t>(a), orig.begin() + static_cast<std::ptrdiff_t>(b));
        const Span o = originale(a, b);
        n.inizio_orig = o.first;
        n.fine_orig = o.second;
        return n;
    }
    // Inserts `t` in front; the new characters stand for the first one.
    void anteponi(VistaTesto t) {
        // An empty piece has no first character whose span could be borrowed, so it gets no
        // prefix.
        if (s.empty()) return;
        // Copied by value before the insertion, which moves the elements of orig and may
        // reallocate them.
        const Span o{orig[0].first, orig[0].second};
        s.insert(0, t);
        orig.insert(orig.begin(), t.size(), o);
    }
    // Replaces the text and the spans but leaves inizio_orig and fine_orig alone: the piece still
    // stands for the same stretch of input even when a normaliser removed characters at its ends.
    void nuovo(Normalizzato&& n) {
        s = std::move(n.s);
        orig = std::move(n.orig);
    }
};

// Starts with one span per character, shifted by `base`, the position of `t` in the whole input.
// With base 10, the second character gets {11, 12}. The later steps keep these absolute positions,
// so nothing has to be shifted back at the end.
Normalizzato da_testo(VistaTesto t, size_t base) {
    Normalizzato n;
    n.s = Testo(t);
    n.orig.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) n.orig.push_back({base + i, base + i + 1});
    n.inizio_orig = base;
    n.fine_orig = base + t.size();
    return n;
}

// ---------------------------------------------------------------------------
// Normalizers

using Normalizzatore = std::function<void(Normalizzato&)>;

// Kept characters bring their spans along, while dropped ones vanish from both vectors.
void filtra(Normalizzato& n, const std::function<bool(char32_t)>& tieni) {
    Normalizzato m;
    for (size_t i = 0; i < n.s.size(); ++i)
        if (tieni(n.s[i])) m.aggiungi(n.s[i], n.orig[i]);
    n.nuovo(std::move(m));
}

// One character can become two, so the text is rebuilt rather than changed in place. The resulting
// characters all take the span of the one they came from.
void minuscolo(Normalizzato& n) {
    Normalizzato m;
    m.s.reserve(n.s.size());
    Testo buf;
    for (size_t i = 0; i < n.s.size(); ++i) {
        buf.clear();
        minuscolo_carattere(n.s[i], buf);
        for (char32_t c : buf) m.aggiungi(c, n.orig[i]);
    }
    n.nuovo(std::move(m));
}

// Unicode normalisation segment by segment (a segment runs from one
// character with a normalisation boundary before it to the next), so each
// output character keeps the span of the characters it came from.
void unicode(Normalizzato& n, const icu::Normalizer2* forma) {
    if (n.s.empty()) return;
    UErrorCode err = U_ZERO_ERROR;
    const icu::UnicodeString tutto =
        icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(n.s.data()), static_cast<int32_t>(n.s.size()));
    // Text that is already in the form keeps its one-to-one spans and skips the work by segment.
    // When the check itself fails, the loop below runs anyway and reports a failure of its own.
    if (forma->isNormalized(tutto, err) && U_SUCCESS(err)) return;
    Normalizzato m;
    size_t i = 0;
    while (i < n.s.size()) {
        size_t j = i + 1;
        while (j < n.s.size() && !forma->hasBoundaryBefore(static_cast<UChar32>(n.s[j]))) ++j;
        // ICU functions return at once when handed an error code that already holds a failure, so
        // it is cleared for each segment.
        err = U_ZERO_ERROR;
        const icu::UnicodeString seg = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(n.s.data() + i),
                                                                     static_cast<int32_t>(j - i));
        const icu::UnicodeString out = forma->normalize(seg, err);
        if (U_FAILURE(err)) errore("normalizzazione Unicode fallita");
        // Sized in code points and not in UTF-16 units, because a character beyond U+FFFF takes
        // two units there but a single element in Testo.
        Testo t(static_cast<size_t>(out.countChar32()), U'\0');
        UErrorCode e2 = U_ZERO_ERROR;
        out.toUTF32(reinterpret_cast<UChar32*>(t.data()), static_cast<int32_t>(t.size()), e2);
        // With as many characters out as in, they are paired by position. Otherwise no pairing is
        // known, and each output character takes the span of the whole segment: in NFC an e
        // followed by a combining acute at 3 and 4 becomes one character with span {3, 5}.
        if (t.size() == j - i) {
            for (size_t k = 0; k < t.size(); ++k) m.aggiungi(t[k], n.orig[i + k]);
        } else {
            const Span o = n.originale(i, j);
            for (char32_t c : t) m.aggiungi(c, o);
        }
        i = j;
    }
    n.nuovo(std::move(m));
}

// The returned instance belongs to ICU and is shared, so the closures may keep the bare pointer
// and nobody deletes it. Names other than NFC, NFD and NFKC select NFKD; callers check the name
// first.
const icu::Normalizer2* forma_unicode(const std::string& tipo) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* f = nullptr;
    if (tipo == "NFC") f = icu::Normalizer2::getNFCInstance(err);
    else if (tipo == "NFD") f = icu::Normalizer2::getNFDInstance(err);
    else if (tipo == "NFKC") f = icu::Normalizer2::getNFKCInstance(err);
    else f = icu::Normalizer2::getNFKDInstance(err);
    if (U_FAILURE(err) || !f) errore("normalizzazione Unicode non disponibile: " + tipo);
    return f;
}

// Replaces every occurrence of a literal or a pattern; the replacement stands
// for the characters it replaced.
struct Sostituzione {
    // Either `re` is set and `letterale` is ignored, or `re` is null and the literal is searched.
    // With neither, trova finds nothing and the text stays unchanged.
    Testo letterale;
    std::shared_ptr<const Regex> re;
    Testo con;

    std::vector<Span> trova(VistaTesto s) const {
        std::vector<Span> out;
        if (re) {
            re->per_ogni(s, [&](const Regex::Corrispondenza& m) { out.push_back({m.inizio(), m.fine()}); });
        } else if (!letterale.empty()) {
            size_t p = 0;
            while ((p = s.find(letterale, p)) != VistaTesto::npos) {
                out.push_back({p, p + letterale.size()});
                // Jumps past the whole match, so occurrences do not overlap: "aa" in "aaa" is
                // found once, at 0. The rebuilding loop in operator() relies on this, as it moves
                // forward only.
                p += letterale.size();
            }
        }
        return out;
    }

    // Copies the stretches between matches with their own spans and puts `con` in place of each
    // match. An empty `con` deletes the match. For "a b" with the blank replaced by two
    // characters, both of them get span {1, 2}.
    void operator()(Normalizzato& n) const {
        const auto trovate = trova(n.s);
        if (trovate.empty()) return;
        Normalizzato m;
        size_t i = 0;
        for (const auto& [a, b] : trovate) {
            for (; i < a; ++i) m.aggiungi(n.s[i], n.orig[i]);
            const Span o = n.originale(a, b);
            for (char32_t c : con) m.aggiungi(c, o);
            i = b;
        }
        for (; i < n.s.size(); ++i) m.aggiungi(n.s[i], n.orig[i]);
        n.nuovo(std::move(m));
    }
};

// Exactly one half of the result is meaningful: a literal with a null expression, or an empty
// literal with an expression. A compile failure is rethrown with `dove`, so the message names the
// section of the file at fault.
std::pair<Testo, std::shared_ptr<const Regex>> modello_ricerca(const json& p, const std::string& dove) {
    if (!p.is_object()) errore("tokenizer.json: pattern non valido in " + dove);
    if (p.contains("String") && p["String"].is_string()) return {da_utf8(p["String"].get<std::string>()), nullptr};
    if (p.contains("Regex") && p["Regex"].is_string()) {
        try {
            return {{}, std::make_shared<const Regex>(da_utf8(p["Regex"].get<std::string>()))};
        } catch (const std::exception& e) {
            errore("tokenizer.json: espressione regolare non valida in " + dove + ": " + e.what());
        }
    }
    errore("tokenizer.json: pattern non supportato in " + dove);
}

// Padding and line breaks are skipped, and bits left over at the end are dropped. For "TQ==", T is
// 19 and Q is 16, so acc is 19 * 64 + 16 = 1232 with 12 bits; shifting out the lower 4 leaves 77,
// the letter M.
std::string decodifica_base64(const std::string& in) {
    static const std::string alfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bit = 0;
    for (char ch : in) {
        if (ch == '=' || ch == '\n' || ch == '\r' || ch == ' ') continue;
        const size_t v = alfabeto.find(ch);
        if (v == std::string::npos) errore("Precompiled: base64 non valido");
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bit += 6;
        // At most 7 bits wait between characters, so one more character completes at most one
        // byte. Older bits that shift out of the top of acc have already been written.
        if (bit >= 8) {
            bit -= 8;
            out.push_back(static_cast<char>((acc >> bit) & 0xFF));
        }
    }
    return out;
}

// SentencePiece's compiled character map: a double-array trie over UTF-8
// bytes whose values point into a block of NUL-terminated replacements.
// At each position the longest key that matches is replaced.
class Precompilato {
public:
    // The blob holds a 32-bit little-endian size, then that many bytes of trie units, then the
    // replacement texts. The units are assembled byte by byte, so the result does not depend on
    // the byte order of the machine. An empty blob leaves no units, and operator() then does
    // nothing.
    explicit Precompilato(const std::string& blob) {
        if (blob.empty()) return;
        if (blob.size() < 4) errore("Precompiled: mappa dei caratteri troppo corta");
        const uint32_t dim = static_cast<uint8_t>(blob[0]) | (static_cast<uint8_t>(blob[1]) << 8) |
                             (static_cast<uint8_t>(blob[2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(blob[3])) << 24);
        // The size must be a whole number of 4-byte units and fit in the blob. The unit loop and
        // the substr below index without further checks and rest on this.
        if (dim % 4 != 0 || 4 + static_cast<size_t>(dim) > blob.size())
            errore("Precompiled: mappa dei caratteri non valida");
        unita_.resize(dim / 4);
        for (size_t i = 0; i < unita_.size(); ++i) {
            const size_t p = 4 + 4 * i;
            unita_[i] = static_cast<uint8_t>(blob[p]) | (static_cast<uint8_t>(blob[p + 1]) << 8) |
                        (static_cast<uint8_t>(blob[p + 2]) << 16) |
                        (static_cast<uint32_t>(static_cast<uint8_t>(blob[p + 3])) << 24);
        }
        normalizzati_ = blob.substr(4 + dim);
    }

    // The trie works on UTF-8 bytes while the spans belong to characters, so the text is encoded
    // once and inizio_car translates between the two. Its extra last entry is the total length,
    // which lets a match that ends with the text pass the boundary test.
    void operator()(Normalizzato& n) const {
        if (unita_.empty() || n.s.empty()) return;
        // UTF-8 of the text with the character each byte starts.
        std::string u8;
        std::vector<size_t> inizio_car;  // byte offset where character i starts
        inizio_car.reserve(n.s.size() + 1);
        for (char32_t c : n.s) {
            inizio_car.push_back(u8.size());
            u8 += utf8_di(c);
        }
        inizio_car.push_back(u8.size());
        Normalizzato m;
        bool cambiato = false;
        size_t i = 0;
        while (i < n.s.size()) {
            size_t lunghezza = 0;
            uint32_t valore = 0;
            if (cerca_piu_lungo(u8, inizio_car[i], lunghezza, valore)) {
                // The key ends on a character boundary (keys are whole characters).
                size_t j = i;
                while (j < n.s.size() && inizio_car[j] < inizio_car[i] + lunghezza) ++j;
                // A match that ends inside a character, or whose value points past the
                // replacements, is ignored and the character is copied as it is.
                if (inizio_car[j] == inizio_car[i] + lunghezza && valore < normalizzati_.size()) {
                    const size_t fine = normalizzati_.find('\0', valore);
                    const Testo r = da_utf8(std::string_view(normalizzati_).substr(
                        valore, (fine == std::string::npos ? normalizzati_.size() : fine) - valore));
                    // A replacement may be longer or shorter than its key, so its characters all
                    // share the span of the characters replaced. An empty replacement deletes
                    // them.
                    const Span o = n.originale(i, j);
                    if (j == i + 1 && r.size() == 1) {
                        m.aggiungi(r[0], n.orig[i]);
                    } else {
                        for (char32_t c : r) m.aggiungi(c, o);
                    }
                    cambiato = true;
                    i = j;
                    continue;
                }
            }
            m.aggiungi(n.s[i], n.orig[i]);
            ++i;
        }
        if (cambiato) n.nuovo(std::move(m));
    }

private:
    static bool foglia(uint32_t u) { return (u >> 8) & 1; }
    static uint32_t valore(uint32_t u) { return u & ((1u << 31) - 1); }
    // Keeps bit 31 along with the label byte. A unit that holds a value has that bit set, so it
    // can never compare equal to a text byte and be taken for a step in the trie.
    static uint32_t etichetta(uint32_t u) { return u & ((1u << 31) | 0xFF); }
    // The offset is stored in the bits from 10 up. When bit 9 is set the expression gives a shift
    // of 8, otherwise 0, so large offsets are kept in steps of 256: 0x400 gives 1 and 0x600 gives
    // 256.
    static uint32_t scarto(uint32_t u) { return (u >> 10) << ((u & (1u << 9)) >> 6); }

    // Follows the bytes from `da` and records the length and value at each leaf it passes; later
    // leaves overwrite earlier ones, so the longest key remains. The two outputs are set only when
    // it returns true. Each index is compared with the number of units before use, so a damaged
    // map ends the search.
    bool cerca_piu_lungo(const std::string& u8, size_t da, size_t& lunghezza, uint32_t& val) const {
        size_t pos = 0;
        bool trovato = false;
        uint32_t u = unita_[0];
        pos ^= scarto(u);
        for (size_t k = da; k < u8.size(); ++k) {
            const uint8_t c = static_cast<uint8_t>(u8[k]);
            // Label 0 marks the end of a key in the trie, so a NUL in the text must not be
            // followed as if it were an ordinary byte.
            if (c == 0) break;
            pos ^= c;
            if (pos >= unita_.size()) break;
            u = unita_[pos];
            if (etichetta(u) != c) break;
            pos ^= scarto(u);
            if (pos >= unita_.size()) break;
            if (foglia(u)) {
                trovato = true;
                lunghezza = k + 1 - da;
                val = valore(unita_[pos]);
            }
        }
        return trovato;
    }

    std::vector<uint32_t> unita_;
    std::string normalizzati_;
};

// Builds a closure that owns its settings, so the JSON can go away afterwards. Options are read
// and checked here, once, and errors in the file appear at load time rather than at the first
// text.
Normalizzatore crea_normalizzatore(const json& j) {
    const std::string tipo = nome_tipo(j);
    if (tipo == "Sequence") {
        std::vector<Normalizzatore> parti;
        if (!j.contains("normalizers") || !j["normalizers"].is_array()) errore("tokenizer.json: Sequence senza normalizers");
        for (const auto& p : j["normalizers"]) parti.push_back(crea_normalizzatore(p));
        return [parti](Normalizzato& n) {
            for (const auto& p : parti) p(n);
        };
    }
    if (tipo == "BertNormalizer") {
        const bool pulisci = bool_json(j, "clean_text", true);
        const bool cinesi = bool_json(j, "handle_chinese_chars", true);
        const bool minuscole = bool_json(j, "lowercase", true);
        // When strip_accents is absent or null it follows the lowercase setting: lowercase true
        // and no strip_accents removes accents, while an explicit false keeps them.
        const bool accenti = bool_json(j, "strip_accents", minuscole);
        const icu::Normalizer2* nfd = forma_unicode("NFD");
        return [=](Normalizzato& n) {
            // The four steps run in this order. Controls go before blanks are unified, and accents
            // are stripped while letters still have their case. Lowering comes last, so combining
            // marks that it produces are not removed.
            if (pulisci) {
                Normalizzato m;
                for (size_t i = 0; i < n.s.size(); ++i) {
                    const char32_t c = n.s[i];
                    if (c == 0 || c == 0xFFFD || e_controllo(c)) continue;
                    m.aggiungi(e_spazio_bianco(c) ? U' ' : c, n.orig[i]);
                }
                n.nuovo(std::move(m));
            }
            if (cinesi) {
                Normalizzato m;
                for (size_t i = 0; i < n.s.size(); ++i) {
                    if (e_cjk(n.s[i])) {
                        // The added blanks carry the ideograph's span. They only make the
                        // pre-tokenizer cut here, and since it drops blanks they do not reach a
                        // token.
                        m.aggiungi(U' ', n.orig[i]);
                        m.aggiungi(n.s[i], n.orig[i]);
                        m.aggiungi(U' ', n.orig[i]);
                    } else {
                        m.aggiungi(n.s[i], n.orig[i]);
                    }
                }
                n.nuovo(std::move(m));
            }
            if (accenti) {
                // Decomposing first separates a letter from its accent, so the filter can remove
                // the mark alone: a precomposed é becomes e plus a mark, and e stays with the
                // original span. Without it, precomposed letters would pass the filter whole.
                unicode(n, nfd);
                filtra(n, [](char32_t c) { return !e_segno_nonspaziante(c); });
            }
            if (minuscole) minuscolo(n);
        };
    }
    if (tipo == "NFC" || tipo == "NFD" || tipo == "NFKC" || tipo == "NFKD") {
        const icu::Normalizer2* f = forma_unicode(tipo);
        return [f](Normalizzato& n) { unicode(n, f); };
    }
    if (tipo == "Lowercase") return [](Normalizzato& n) { minuscolo(n); };
    if (tipo == "StripAccents")
        return [](Normalizzato& n) { filtra(n, [](char32_t c) { return !e_segno_nonspaziante(c); }); };
    if (tipo == "Replace") {
        Sostituzione s;
        std::tie(s.letterale, s.re) = modello_ricerca(j.value("pattern", json()), "Replace");
        s.con = testo_json(j, "content");
        return s;
    }
    if (tipo == "Strip") {
        const bool sx = bool_json(j, "strip_left", true), dx = bool_json(j, "strip_right", true);
        return [sx, dx](Normalizzato& n) {
            size_t a = 0, b = n.s.size();
            if (sx)
                while (a < b && e_spazio_bianco(n.s[a])) ++a;
            if (dx)
                while (b > a && e_spazio_bianco(n.s[b - 1])) --b;
            if (a == 0 && b == n.s.size()) return;
            // Only the text and spans of the trimmed part are taken over, through nuovo, so the
            // piece keeps the range it covered before the blanks were cut.
            Normalizzato m = n.parte(a, b);
            n.nuovo(std::move(m));
        };
    }
    if (tipo == "Prepend") {
        const Testo p = testo_json(j, "prepend");
        return [p](Normalizzato& n) { n.anteponi(p); };
    }
    if (tipo == "Precompiled") {
        std::string blob;
        if (j.contains("precompiled_charsmap") && j["precompiled_charsmap"].is_string())
            blob = decodifica_base64(j["precompiled_charsmap"].get<std::string>());
        // Held by shared pointer because std::function copies its closure, and the copies would
        // otherwise each carry the whole map.
        auto p = std::make_shared<const Precompilato>(blob);
        return [p](Normalizzato& n) { (*p)(n); };
    }
    errore("tokenizer.json: normalizzatore non supportato: " + tipo);
}

// ---------------------------------------------------------------------------
// Splitting a piece by matches, with the behaviours of the pre-tokenizers.

enum class Comportamento { Rimosso, Isolato, UnitoAlPrecedente, UnitoAlSeguente, Contiguo };

Comportamento comportamento(const json& j, Comportamento predefinito) {
    if (!j.is_object() || !j.contains("behavior") || j["behavior"].is_null()) return predefinito;
    const std::string b = j["behavior"].is_string() ? j["behavior"].get<std::string>() : "";
    if (b == "Removed") return Comportamento::Rimosso;
    if (b == "Isolated") return Comportamento::Isolato;
    if (b == "MergedWithPrevious") return Comportamento::UnitoAlPrecedente;
    if (b == "MergedWithNext") return Comportamento::UnitoAlSeguente;
    if (b == "Contiguous") return Comportamento::Contiguo;
    errore("tokenizer.json: comportamento di divisione non supportato: " + b);
}

// The whole piece as consecutive parts, each marked as a match or not.
using Parti = std::vector<std::pair<Span, bool>>;

// Turns matches into a gapless cover of [0, n). They must be sorted and must not overlap. For n =
// 5 and a match {1, 2} the result is {0, 1} no, {1, 2} yes, {2, 5} no.
Parti parti_da_corrispondenze(size_t n, const std::vector<Span>& trovate) {
    Parti out;
    size_t p = 0;
    for (const auto& [a, b] : trovate) {
        if (a > p) out.push_back({{p, a}, false});
        out.push_back({{a, b}, true});
        p = b;
    }
    if (p < n) out.push_back({{p, n}, false});
    return out;
}

Parti parti_per_carattere(VistaTesto s, const std::function<bool(char32_t)>& e_separatore) {
    std::vector<Span> trovate;
    for (size_t i = 0; i < s.size(); ++i)
        if (e_separatore(s[i])) trovate.push_back({i, i + 1});
    return parti_da_corrispondenze(s.size(), trovate);
}

// Regroups the parts as the behaviour asks and appends the pieces to `out`. Taking "a--b" with -
// as separator: Isolato gives a, -, -, b; Rimosso a, b; Contiguo a, --, b; UnitoAlPrecedente a-,
// -, b; UnitoAlSeguente a, -, -b.
void dividi(const Normalizzato& n, Parti parti, Comportamento c, std::vector<Normalizzato>& out) {
    // From here on the flag means "drop this part", no longer "this part is a match". Rimosso
    // alone passes the match flags through; the other cases write false so that separators
    // survive.
    Parti unite;
    switch (c) {
        case Comportamento::Isolato:
            for (auto& p : parti) unite.push_back({p.first, false});
            break;
        case Comportamento::Rimosso:
            unite = std::move(parti);
            break;
        case Comportamento::Contiguo: {
            bool prec = false;
            for (const auto& [o, m] : parti) {
                if (m == prec && !unite.empty())
                    unite.back().first.second = o.second;
                else
                    unite.push_back({o, false});
                prec = m;
            }
            break;
        }
        case Comportamento::UnitoAlPrecedente: {
            bool prec = false;
            for (const auto& [o, m] : parti) {
                if (m && !prec && !unite.empty())
                    unite.back().first.second = o.second;
                else
                    unite.push_back({o, false});
                prec = m;
            }
            break;
        }
        // The mirror image of UnitoAlPrecedente: walking backwards, a separator is joined to the
        // part seen just before, which is the one after it in the text. Only the separator nearest
        // the following part is joined, and the final reverse restores text order.
        case Comportamento::UnitoAlSeguente: {
            bool prec = false;
            for (auto it = parti.rbegin(); it != parti.rend(); ++it) {
                const auto& [o, m] = *it;
                if (m && !prec && !unite.empty())
                    unite.back().first.first = o.first;
                else
                    unite.push_back({o, false});
                prec = m;
            }
            std::reverse(unite.begin(), unite.end());
            break;
        }
    }
    for (const auto& [o, m] : unite)
        if (!m && o.second > o.first) out.push_back(n.parte(o.first, o.second));
}

using PreTokenizzatore = std::function<void(std::vector<Normalizzato>&)>;

// Lifts a function on one piece to the whole list, so pre-tokenizers can be chained in a Sequence.
// A piece for which `f` adds nothing disappears, and the order of the rest is kept.
PreTokenizzatore per_ogni_pezzo(std::function<void(const Normalizzato&, std::vector<Normalizzato>&)> f) {
    return [f](std::vector<Normalizzato>& pezzi) {
        std::vector<Normalizzato> out;
        out.reserve(pezzi.size());
        for (const auto& p : pezzi) f(p, out);
        pezzi = std::move(out);
    };
}

// GPT-2's byte to character table.
const std::array<char32_t, 256>& byte_caratteri() {
    static const std::array<char32_t, 256> tabella = [] {
        std::array<char32_t, 256> t{};
        std::vector<bool> diretto(256, false);
        for (int b = '!'; b <= '~'; ++b) diretto[b] = true;
        for (int b = 0xA1; b <= 0xAC; ++b) diretto[b] = true;
        for (int b = 0xAE; b <= 0xFF; ++b) diretto[b] = true;
        int n = 0;
        // Printable bytes stand for themselves and the others take code points from 256 up, in
        // byte order, so no byte maps to a blank or a control character. The blank is byte 32 and
        // the 32 bytes before it are all remapped, so it becomes 256 + 32 = U+0120.
        for (int b = 0; b < 256; ++b) t[b] = diretto[b] ? static_cast<char32_t>(b) : static_cast<char32_t>(256 + n++);
        return t;
    }();
    return tabella;
}

const Regex& re_gpt2() {
    // The order of the alternatives matters. `\s+(?!\S)` stops one blank short of a following
    // word, so that blank can join the word through the optional blank in front: "a  b" with two
    // blanks splits into "a", " " and " b".
    static const Regex re(U"'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+");
    return re;
}

std::vector<Span> corrispondenze_regex(const Regex& re, VistaTesto s) {
    std::vector<Span> out;
    re.per_ogni(s, [&](const Regex::Corrispondenza& m) {
        // Empty matches are skipped because they would add zero-width parts to the cover.
        if (m.fine() > m.inizio()) out.push_back({m.inizio(), m.fine()});
    });
    return out;
}

// A character of several UTF-8 bytes becomes as many characters, all with its span. An é is bytes
// C3 and A9 and gives two, so a token holding only one of them still points at the whole é.
void in_byte(Normalizzato& n) {
    const auto& tab = byte_caratteri();
    Normalizzato m;
    m.s.reserve(n.s.size());
    for (size_t i = 0; i < n.s.size(); ++i)
        for (unsigned char b : utf8_di(n.s[i])) m.aggiungi(tab[b], n.orig[i]);
    n.nuovo(std::move(m));
}

// The pre-tokenizer counterpart of crea_normalizzatore. These closures work on the list of pieces,
// so in a Sequence each step splits further what the step before it left.
PreTokenizzatore crea_pretokenizzatore(const json& j) {
    const std::string tipo = nome_tipo(j);
    if (tipo == "Sequence") {
        std::vector<PreTokenizzatore> parti;
        if (!j.contains("pretokenizers") || !j["pretokenizers"].is_array())
            errore("tokenizer.json: Sequence senza pretokenizers");
        for (const auto& p : j["pretokenizers"]) parti.push_back(crea_pretokenizzatore(p));
        return [parti](std::vector<Normalizzato>& pezzi) {
            for (const auto& p : parti) p(pezzi);
        };
    }
    if (tipo == "BertPreTokenizer") {
        return per_ogni_pezzo([](const Normalizzato& n, std::vector<Normalizzato>& out) {
            std::vector<Normalizzato> parole;
            // Two passes: blanks are removed first, then each punctuation character inside a word
            // is isolated. "it's ok" gives it, ', s and ok.
            dividi(n, parti_per_carattere(n.s, e_spazio_bianco), Comportamento::Rimosso, parole);
            for (const auto& p : parole) dividi(p, parti_per_carattere(p.s, e_punteggiatura), Comportamento::Isolato, out);
        });
    }
    if (tipo == "Whitespace") {
        // \w+|[^\w\s]+ : runs of word characters and runs of other non-blank characters.
        return per_ogni_pezzo([](const Normalizzato& n, std::vector<Normalizzato>& out) {
            size_t i = 0;
            while (i < n.s.size()) {
                if (e_spazio_bianco(n.s[i])) {
                    ++i;
                    continue;
                }
                // The first character decides which kind of run this is, and the run lasts until a
                // blank or a character of the other kind. "a+=b" gives a, += and b.
                const bool parola = e_parola_regex(n.s[i]);
                size_t j = i + 1;
                while (j < n.s.size() && !e_spazio_bianco(n.s[j]) && e_parola_regex(n.s[j]) == parola) ++j;
                out.push_back(n.parte(i, j));
                i = j;
            }
        });
    }
    if (tipo == "WhitespaceSplit") {
        return per_ogni_pezzo([](const Normalizzato& n, std::vector<Normalizzato>& out) {
            dividi(n, parti_per_carattere(n.s, e_spazio_bianco), Comportamento::Rimosso, out);
        });
    }
    if (tipo == "CharDelimiterSplit") {
        const Testo d = testo_json(j, "delimiter");
        if (d.size() != 1) errore("tokenizer.json: CharDelimiterSplit senza delimitatore");
        const char32_t c = d[0];
        return per_ogni_pezzo([c](const Normalizzato& n, std::vector<Normalizzato>& out) {
            dividi(n, parti_per_carattere(n.s, [c](char32_t x) { return x == c; }), Comportamento::Rimosso, out);
        });
    }
    if (tipo == "Punctuation") {
        const Comportamento c = comportamento(j, Comportamento::Isolato);
        return per_ogni_pezzo([c](const Normalizzato& n, std::vector<Normalizzato>& out) {
            dividi(n, parti_per_carattere(n.s, e_punteggiatura), c, out);
        });
    }
    if (tipo == "Digits") {
        const bool singole = bool_json(j, "individual_digits", false);
        return per_ogni_pezzo([singole](const Normalizzato& n, std::vector<Normalizzato>& out) {
            // With individual digits "a12" gives a, 1 and 2; without them the run stays together
            // as 12.
            dividi(n, parti_per_carattere(n.s, e_numerico), singole ? Comportamento::Isolato : Comportamento::Contiguo,
                   out);
        });
    }
    if (tipo == "Split") {
        auto [letterale, re] = modello_ricerca(j.value("pattern", json()), "Split");
        const Comportamento c = comportamento(j, Comportamento::Rimosso);
        const bool inverti = bool_json(j, "invert", false);
        // Captured through new names: clang before 16 cannot capture a structured binding.
        return per_ogni_pezzo([letterale = letterale, re = re, c, inverti](const Normalizzato& n,
                                                                           std::vector<Normalizzato>& out) {
            std::vector<Span> trovate;
            if (re) {
                trovate = corrispondenze_regex(*re, n.s);
            } else if (!letterale.empty()) {
                size_t p = 0;
                while ((p = n.s.find(letterale, p)) != Testo::npos) {
                    trovate.push_back({p, p + letterale.size()});
                    p += letterale.size();
                }
            }
            Parti parti = parti_da_corrispondenze(n.s.size(), trovate);
            // Swapping the flags makes the text between matches the separator. With the default
            // behaviour, Rimosso, the matches themselves then become the pieces.
            if (inverti)
                for (auto& p : parti) p.second = !p.second;
            dividi(n, std::move(parti), c, out);
        });
    }
    if (tipo == "Metaspace") {
        Testo r = testo_json(j, "replacement", U"\u2581");
        if (r.size() != 1) errore("tokenizer.json: Metaspace con sostituto non valido");
        const char32_t sost = r[0];
        std::string schema = "always";
        // prepend_scheme wins over the older add_prefix_space, which is consulted only when there
        // is no textual scheme. With neither, the scheme is "always".
        if (j.contains("prepend_scheme") && j["prepend_scheme"].is_string())
            schema = j["prepend_scheme"].get<std::string>();
        else if (j.contains("add_prefix_space"))
            schema = bool_json(j, "add_prefix_space", true) ? "always" : "never";
        if (schema != "always" && schema != "first" && schema != "never")
            errore("tokenizer.json: Metaspace prepend_scheme non supportato: " + schema);
        const bool dividi_su = bool_json(j, "split", true);
        return per_ogni_pezzo([sost, schema, dividi_su](const Normalizzato& n0, std::vector<Normalizzato>& out) {
            Normalizzato n = n0;
            for (auto& c : n.s)
                if (c == U' ') c = sost;
            // Under "first" the marker is added only to the piece at the start of the whole input.
            // inizio_orig is an absolute position, so the text after an added token does not get
            // one.
            const bool anteponi = schema == "always" || (schema == "first" && n.inizio_orig == 0);
            // A piece that already starts with the marker, for instance because it began with a
            // blank, does not get a second one.
            if (anteponi && !n.s.empty() && n.s[0] != sost) n.anteponi(VistaTesto(&sost, 1));
            if (!dividi_su) {
                out.push_back(std::move(n));
                return;
            }
            // Joining the marker to what follows makes it a word start: "Hello world" with the
            // marker in front becomes two pieces, each beginning with the marker.
            dividi(n, parti_per_carattere(n.s, [sost](char32_t c) { return c == sost; }),
                   Comportamento::UnitoAlSeguente, out);
        });
    }
    if (tipo == "ByteLevel") {
        const bool prefisso = bool_json(j, "add_prefix_space", true);
        const bool usa_re = bool_json(j, "use_regex", true);
        return per_ogni_pezzo([prefisso, usa_re](const Normalizzato& n0, std::vector<Normalizzato>& out) {
            Normalizzato n = n0;
            // The blank goes in while the text is still plain, so the expression attaches it to
            // the first word and the byte table then maps it like other blanks.
            if (prefisso && !n.s.empty() && n.s[0] != U' ') n.anteponi(U" ");
            std::vector<Normalizzato> parti;
            if (usa_re)
                dividi(n, parti_da_corrispondenze(n.s.size(), corrispondenze_regex(re_gpt2(), n.s)),
                       Comportamento::Isolato, parti);
            else
                parti.push_back(std::move(n));
            // The byte mapping comes after the split because the expression looks for letters,
            // digits and blanks, which the mapped characters no longer show.
            for (auto& p : parti) {
                in_byte(p);
                out.push_back(std::move(p));
            }
        });
    }
    errore("tokenizer.json: pre-tokenizzatore non supportato: " + tipo);
}

// ---------------------------------------------------------------------------
// Models. Each turns one pre-token into tokens with spans in its characters.

struct TokenGrezzo {
    int64_t id;
    Testo testo;
    // Half-open range in characters of the pre-token, not of the input; modello_su converts it
    // through the spans of the piece.
    size_t a, b;
};

// tokenizza appends to `out` and is const, so one model can serve many texts. A model may append
// nothing for a piece when it has no unknown token to fall back on.
class Modello {
public:
    virtual ~Modello() = default;
    virtual void tokenizza(VistaTesto pezzo, std::vector<TokenGrezzo>& out) const = 0;
};

using Vocabolario = std::unordered_map<Testo, int64_t>;

Vocabolario leggi_vocabolario(const json& v, const std::string& modello) {
    if (!v.is_object()) errore("tokenizer.json: vocabolario mancante in " + modello);
    Vocabolario out;
    out.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) {
        out.emplace(da_utf8(it.key()), intero_in<ErroreTokenizer>(it.value(), 0, std::numeric_limits<int64_t>::max(),
                                                                   "tokenizer.json: id non valido nel vocabolario di " + modello));
    }
    return out;
}

class WordPiece : public Modello {
public:
    explicit WordPiece(const json& j) : vocab_(leggi_vocabolario(j.value("vocab", json()), "WordPiece")) {
        unk_ = testo_json(j, "unk_token", U"[UNK]");
        prefisso_ = testo_json(j, "continuing_subword_prefix", U"##");
        max_car_ = static_cast<size_t>(intero_json(j, "max_input_chars_per_word", 100));
        const auto it = vocab_.find(unk_);
        if (it == vocab_.end()) errore("tokenizer.json: WordPiece senza " + a_utf8(unk_) + " nel vocabolario");
        unk_id_ = it->second;
    }
    void tokenizza(VistaTesto pezzo, std::vector<TokenGrezzo>& out) const override {
        if (pezzo.size() > max_car_) {
            out.push_back({unk_id_, unk_, 0, pezzo.size()});
            return;
        }
        const size_t inizio_out = out.size();
        size_t inizio = 0;
        Testo chiave;
        while (inizio < pezzo.size()) {
            size_t fine = pezzo.size();
            bool trovato = false;
            while (inizio < fine) {
                chiave.clear();
                if (inizio > 0) chiave = prefisso_;
                chiave.append(pezzo.substr(inizio, fine - inizio));
                const auto it = vocab_.find(chiave);
                if (it != vocab_.end()) {
                    out.push_back({it->second, chiave, inizio, fine});
                    trovato = true;
                    break;
                }
                --fine;
            }
            if (!trovato) {
                out.resize(inizio_out, TokenGrezzo{0, {}, 0, 0});
                out.push_back({unk_id_, unk_, 0, pezzo.size()});
                return;
            }
            inizio = fine;
        }
    }

private:
    Vocabolario vocab_;
    Testo unk_, prefisso_;
    size_t max_car_ = 100;
    int64_t unk_id_ = 0;
};

// Looks the whole piece up. A piece that is not found gives the unknown token, or no token when
// the file names none that is in the vocabulary; unk_id_ then stays at -1.
class WordLevel : public Modello {
public:
    explicit WordLevel(const json& j) : vocab_(leggi_vocabolario(j.value("vocab", json()), "WordLevel")) {
        unk_ = testo_json(j, "unk_token");
        if (const auto it = vocab_.find(unk_); !unk_.empty() && it != vocab_.end()) unk_id_ = it->second;
    }
    void tokenizza(VistaTesto pezzo, std::vector<TokenGrezzo>& out) const override {
        const Testo t(pezzo);
        if (const auto it = vocab_.find(t); it != vocab_.end())
            out.push_back({it->second, t, 0, pezzo.size()});
        else if (unk_id_ >= 0)
            out.push_back({unk_id_, unk_, 0, pezzo.size()});
    }

private:
    Vocabolario vocab_;
    Testo unk_;
    int64_t unk_id_ = -1;
};

// A trie over code points with the children of each node in one sorted run,
// compact enough for vocabularies of a quarter of a million pieces.
class Trie {
public:
    void costruisci(std::vector<std::pair<Testo, int64_t>> chiavi) {
        // Sorting brings keys with a common prefix together, which the recursive builder needs,
        // and puts a key before its own extensions. Pairs also sort by id, so of duplicate texts
        // the unique below keeps the lowest id.
        std::sort(chiavi.begin(), chiavi.end());
        chiavi.erase(std::unique(chiavi.begin(), chiavi.end(),
                                 [](const auto& x, const auto& y) { return x.first == y.first; }),
                     chiavi.end());
        nodi_.assign(1, Nodo{});
        costruisci(chiavi, 0, chiavi.size(), 0, 0);
    }
    // Calls f(length, id) for every key that starts at `da` in `s`, shortest first.
    template <typename F>
    void prefissi(VistaTesto s, size_t da, F&& f) const {
        uint32_t nodo = 0;
        for (size_t i = da; i < s.size(); ++i) {
            const Nodo& n = nodi_[nodo];
            const auto inizio = etichette_.begin() + n.primo;
            const auto fine = inizio + n.quanti;
            // A node's children form a sorted run in etichette_, so a binary search finds the next
            // step. The same index in figli_ holds the child's node number.
            const auto it = std::lower_bound(inizio, fine, s[i]);
            if (it == fine || *it != s[i]) return;
            nodo = figli_[static_cast<size_t>(it - etichette_.begin())];
            if (nodi_[nodo].valore >= 0) f(i + 1 - da, nodi_[nodo].valore);
        }
    }
    // prefissi reports each key along the path; only one as long as `s` is an exact match.
    std::optional<int64_t> esatto(VistaTesto s) const {
        std::optional<int64_t> r;
        prefissi(s, 0, [&](size_t l, int64_t id) {
            if (l == s.size()) r = id;
        });
        return r;
    }

private:
    struct Nodo {
        // The children are the `quanti` entries from `primo` on, in both etichette_ and figli_.
        uint32_t primo = 0, quanti = 0;
        // Negative for a node that is only a step towards longer keys.
        int64_t valore = -1;
    };
    // Builds the node for keys [lo, hi), which agree in their first `prof` characters. The
    // recursion goes as deep as the longest key.
    void costruisci(const std::vector<std::pair<Testo, int64_t>>& k, size_t lo, size_t hi, size_t prof, uint32_t nodo) {
        // A key that ends here sorts before its extensions and duplicates are gone, so it can only
        // be the first one. Skipping it also guarantees that the keys left have a character at
        // `prof`.
        if (lo < hi && k[lo].first.size() == prof) {
            nodi_[nodo].valore = k[lo].second;
            ++lo;
        }
        // Groups of keys by their character at depth `prof`.
        std::vector<std::pair<size_t, size_t>> gruppi;
        for (size_t i = lo; i < hi;) {
            size_t j = i + 1;
            while (j < hi && k[j].first[prof] == k[i].first[prof]) ++j;
            gruppi.push_back({i, j});
            i = j;
        }
        nodi_[nodo].primo = static_cast<uint32_t>(etichette_.size());
        nodi_[nodo].quanti = static_cast<uint32_t>(gruppi.size());
        // The labels of the children are all written before descending, because the recursive
        // calls append their own runs to the same vectors. Keys a, ab and b give the root the run
        // a, b at 0, and node a gets its run, b, at 2.
        const size_t base = etichette_.size();
        for (const auto& [i, j] : gruppi) {
            etichette_.push_back(k[i].first[prof]);
            figli_.push_back(static_cast<uint32_t>(nodi_.size()));
            nodi_.push_back(Nodo{});
        }
        for (size_t g = 0; g < gruppi.size(); ++g)
            costruisci(k, gruppi[g].first, gruppi[g].second, prof + 1, figli_[base + g]);
    }
    std::vector<Nodo> nodi_;
    std::vector<char32_t> etichette_;
    std::vector<uint32_t> figli_;
};

// The vocabulary name of a raw byte: 0x and two upper-case hexadecimal digits between angle
// brackets. Byte 10 has the digits 0A.
Testo nome_byte(unsigned char b) {
    static const char* cifre = "0123456789ABCDEF";
    return Testo{U'<', U'0', U'x', static_cast<char32_t>(cifre[b >> 4]), static_cast<char32_t>(cifre[b & 15]), U'>'};
}

class Unigram : public Modello {
public:
    explicit Unigram(const json& j) {
        if (!j.contains("vocab") || !j["vocab"].is_array()) errore("tokenizer.json: Unigram senza vocabolario");
        std::vector<std::pair<Testo, int64_t>> chiavi;
        double minimo = std::numeric_limits<double>::max();
        for (const auto& v : j["vocab"]) {
            if (!v.is_array() || v.size() != 2 || !v[0].is_string() || !v[1].is_number())
                errore("tokenizer.json: voce non valida nel vocabolario Unigram");
            pezzi_.push_back(da_utf8(v[0].get<std::string>()));
            punteggi_.push_back(v[1].get<double>());
            minimo = std::min(minimo, punteggi_.back());
            if (!pezzi_.back().empty()) chiavi.push_back({pezzi_.back(), static_cast<int64_t>(pezzi_.size() - 1)});
        }
        if (pezzi_.empty()) errore("tokenizer.json: vocabolario Unigram vuoto");
        trie_.costruisci(std::move(chiavi));
        punteggio_unk_ = minimo - 10.0;
        if (j.contains("unk_id") && !j["unk_id"].is_null())
            unk_ = intero_in<ErroreTokenizer>(j["unk_id"], 0, static_cast<int64_t>(pezzi_.size()) - 1,
                                              "tokenizer.json: unk_id fuori dal vocabolario");
        byte_fallback_ = bool_json(j, "byte_fallback", false);
    }

    // Dynamic programming over positions: migliore[i] is the best score of a split of the first i
    // characters, da[i] and id[i] its last piece. With a at -1, b at -1.5 and ab at -3, position 2
    // first gets -3 from ab and then -2.5 from a and b, which wins.
    void tokenizza(VistaTesto s, std::vector<TokenGrezzo>& out) const override {
        const size_t n = s.size();
        constexpr double meno_inf = -std::numeric_limits<double>::infinity();
        std::vector<double> migliore(n + 1, meno_inf);
        std::vector<size_t> da(n + 1, 0);
        std::vector<int64_t> id(n + 1, -1);
        migliore[0] = 0;
        for (size_t i = 0; i < n; ++i) {
            if (migliore[i] == meno_inf) continue;
            bool singolo = false;
            trie_.prefissi(s, i, [&](size_t l, int64_t t) {
                const double p = migliore[i] + punteggi_[static_cast<size_t>(t)];
                // Strictly greater, so on a tie the candidate found first stays. Starts are
                // visited from the left, which favours the longer last piece.
                if (p > migliore[i + l]) {
                    migliore[i + l] = p;
                    da[i + l] = i;
                    id[i + l] = t;
                }
                if (l == 1) singolo = true;
            });
            // Without a known piece of length 1, the unknown step takes its place, so the next
            // position can be reached from this one and the end always has a path.
            if (!singolo) {
                const double p = migliore[i] + punteggio_unk_;
                if (p > migliore[i + 1]) {
                    migliore[i + 1] = p;
                    da[i + 1] = i;
                    id[i + 1] = SCONOSCIUTO;
                }
            }
        }
        std::vector<TokenGrezzo> percorso;
        // Follows the back pointers from the end, hence the reverse. An empty piece makes no step
        // and gives no tokens.
        for (size_t j = n; j > 0; j = da[j]) percorso.push_back({id[j], {}, da[j], j});
        std::reverse(percorso.begin(), percorso.end());
        // Consecutive unknown characters become one unknown token.
        for (size_t k = 0; k < percorso.size(); ++k) {
            TokenGrezzo t = percorso[k];
            if (t.id == SCONOSCIUTO) {
                while (k + 1 < percorso.size() && percorso[k + 1].id == SCONOSCIUTO) t.b = percorso[++k].b;
                emetti_sconosciuto(s, t.a, t.b, out);
                continue;
            }
            t.testo = pezzi_[static_cast<size_t>(t.id)];
            out.push_back(std::move(t));
        }
    }

private:
    // Differs from -1, the value of a position not yet filled, and from real ids, which are
    // indexes and never negative.
    static constexpr int64_t SCONOSCIUTO = -2;

    // With byte fallback, a run of unknown characters becomes its UTF-8 bytes, provided each one
    // has a piece. One missing byte discards the attempt for the entire run, which then gives a
    // single unknown token. The bytes of a character share its range [i, i + 1).
    void emetti_sconosciuto(VistaTesto s, size_t a, size_t b, std::vector<TokenGrezzo>& out) const {
        if (byte_fallback_) {
            std::vector<TokenGrezzo> byte;
            bool tutti = true;
            for (size_t i = a; i < b && tutti; ++i)
                for (unsigned char c : utf8_di(s[i])) {
                    const Testo nome = nome_byte(c);
                    const auto t = trie_.esatto(nome);
                    if (!t) {
                        tutti = false;
                        break;
                    }
                    byte.push_back({*t, nome, i, i + 1});
                }
            if (tutti) {
                for (auto& t : byte) out.push_back(std::move(t));
                return;
            }
        }
        // Without an unk_id in the file the run leaves no token.
        if (unk_ >= 0) out.push_back({unk_, pezzi_[static_cast<size_t>(unk_)], a, b});
    }

    std::vector<Testo> pezzi_;
    std::vector<double> punteggi_;
    Trie trie_;
    double punteggio_unk_ = -10.0;
    int64_t unk_ = -1;
    bool byte_fallback_ = false;
};

// Starts from single characters and joins neighbouring pairs in the order of the merge list, until
// no listed pair remains. fusioni_ maps a pair of ids to its rank, lower being earlier, and to the
// id of the joined token.
class Bpe : public Modello {
public:
    explicit Bpe(const json& j) : vocab_(leggi_vocabolario(j.value("vocab", json()), "BPE")) {
        unk_ = testo_json(j, "unk_token");
        if (!unk_.empty()) {
            const auto it = vocab_.find(unk_);
            if (it != vocab_.end()) unk_id_ = it->second;
        }
        prefisso_ = testo_json(j, "continuing_subword_prefix");
        suffisso_ = testo_json(j, "end_of_word_suffix");
        fondi_unk_ = bool_json(j, "fuse_unk", false);
        byte_fallback_ = bool_json(j, "byte_fallback", false);
        ignora_fusioni_ = bool_json(j, "ignore_merges", false);
        vocab_r_.reserve(vocab_.size());
        // Reverse table, needed because a merge yields only an id while the output also carries
        // the text.
        for (const auto& [t, i] : vocab_) vocab_r_.emplace(i, t);
        const json fusioni = j.value("merges", json::array());
        if (!fusioni.is_array()) errore("tokenizer.json: BPE con merges non valido");
        uint32_t rango = 0;
        for (const auto& m : fusioni) {
            Testo a, b;
            if (m.is_string()) {
                const Testo riga = da_utf8(m.get<std::string>());
                const size_t sp = riga.find(U' ');
                // The text form is two tokens separated by exactly one blank. Tokens that contain
                // blanks themselves need the array form below.
                if (sp == Testo::npos || riga.find(U' ', sp + 1) != Testo::npos)
                    errore("tokenizer.json: BPE, fusione non valida: " + m.get<std::string>());
                a = riga.substr(0, sp);
                b = riga.substr(sp + 1);
            } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
                a = da_utf8(m[0].get<std::string>());
                b = da_utf8(m[1].get<std::string>());
            } else {
                errore("tokenizer.json: BPE, fusione non valida");
            }
            const auto ia = vocab_.find(a), ib = vocab_.find(b);
            if (ia == vocab_.end() || ib == vocab_.end())
                errore("tokenizer.json: BPE, fusione con un token fuori vocabolario: " + a_utf8(a) + " " + a_utf8(b));
            Testo nuovo = a;
            // The continuation prefix of the right half is not repeated inside the joined token:
            // with prefix ##, the pair a and ##b gives ab.
            nuovo += (!prefisso_.empty() && inizia_con(b, prefisso_)) ? b.substr(prefisso_.size()) : b;
            const auto in = vocab_.find(nuovo);
            if (in == vocab_.end()) errore("tokenizer.json: BPE, fusione senza risultato nel vocabolario: " + a_utf8(nuovo));
            // emplace keeps the first entry, so a pair listed twice has its earlier, stronger
            // rank.
            fusioni_.emplace(chiave(ia->second, ib->second), std::make_pair(rango++, in->second));
        }
    }

    void tokenizza(VistaTesto s, std::vector<TokenGrezzo>& out) const override {
        if (s.empty()) return;
        if (ignora_fusioni_) {
            if (const auto it = vocab_.find(Testo(s)); it != vocab_.end()) {
                out.push_back({it->second, Testo(s), 0, s.size()});
                return;
            }
        }
        // A doubly linked list kept in a vector: prec and succ are indexes, with -1 at the ends.
        // Joining marks the right symbol dead instead of erasing it, so the positions waiting in
        // the queue stay valid.
        struct Simbolo {
            int64_t id;
            size_t a, b;
            long prec, succ;
            bool vivo;
        };
        std::vector<Simbolo> sim;
        sim.reserve(s.size());
        Testo t;
        for (size_t i = 0; i < s.size(); ++i) {
            t.clear();
            // The key of a character depends on its place: the prefix for those after the first,
            // the suffix for the last. The range in the piece remains one character.
            if (i > 0) t = prefisso_;
            t.push_back(s[i]);
            if (i + 1 == s.size()) t += suffisso_;
            const auto it = vocab_.find(t);
            if (it != vocab_.end()) {
                sim.push_back({it->second, i, i + 1, 0, 0, true});
                continue;
            }
            if (byte_fallback_) {
                std::vector<int64_t> ids;
                for (unsigned char c : utf8_di(s[i])) {
                    const auto ib = vocab_.find(nome_byte(c));
                    if (ib == vocab_.end()) break;
                    ids.push_back(ib->second);
                }
                // Used only when each byte had an entry; the loop stops at the first missing one,
                // so a shorter list means the fallback failed and the unknown token is next.
                if (ids.size() == utf8_di(s[i]).size()) {
                    for (int64_t id : ids) sim.push_back({id, i, i + 1, 0, 0, true});
                    continue;
                }
            }
            // No unknown token: the character is dropped, and its neighbours become adjacent for
            // the merges.
            if (unk_id_ < 0) continue;
            // Fuses only with an unknown token that ends exactly where this character starts, so
            // the range never runs over something else.
            if (fondi_unk_ && !sim.empty() && sim.back().id == unk_id_ && sim.back().b == i)
                sim.back().b = i + 1;
            else
                sim.push_back({unk_id_, i, i + 1, 0, 0, true});
        }
        for (size_t k = 0; k < sim.size(); ++k) {
            sim[k].prec = static_cast<long>(k) - 1;
            sim[k].succ = k + 1 < sim.size() ? static_cast<long>(k + 1) : -1;
        }
        // Lowest rank first, leftmost on ties; stale entries are skipped.
        struct Fusione {
            uint32_t rango;
            size_t pos;
            int64_t nuovo;
            // std::greater turns the priority queue into one whose top has the lowest rank and,
            // among equal ranks, the lowest position.
            bool operator>(const Fusione& o) const { return rango != o.rango ? rango > o.rango : pos > o.pos; }
        };
        std::priority_queue<Fusione, std::vector<Fusione>, std::greater<Fusione>> coda;
        // Queues the pair that starts at `k`, if it is a listed merge. The id it would produce is
        // stored so that the entry can be checked against the current neighbours when it is taken
        // out.
        const auto proponi = [&](long k) {
            if (k < 0 || sim[static_cast<size_t>(k)].succ < 0) return;
            const auto& x = sim[static_cast<size_t>(k)];
            const auto it = fusioni_.find(chiave(x.id, sim[static_cast<size_t>(x.succ)].id));
            if (it != fusioni_.end()) coda.push({it->second.first, static_cast<size_t>(k), it->second.second});
        };
        for (size_t k = 0; k + 1 < sim.size(); ++k) proponi(static_cast<long>(k));
        while (!coda.empty()) {
            const Fusione f = coda.top();
            coda.pop();
            Simbolo& x = sim[f.pos];
            if (!x.vivo || x.succ < 0) continue;
            Simbolo& y = sim[static_cast<size_t>(x.succ)];
            const auto it = fusioni_.find(chiave(x.id, y.id));
            // Either symbol may have changed since the entry was queued. In "abc" with b c ranked
            // before a b, joining bc leaves the old entry for a and b; the pair is now a and bc,
            // so that entry no longer fits and is skipped.
            if (it == fusioni_.end() || it->second.second != f.nuovo) continue;
            x.id = f.nuovo;
            x.b = y.b;
            y.vivo = false;
            x.succ = y.succ;
            if (x.succ >= 0) sim[static_cast<size_t>(x.succ)].prec = static_cast<long>(f.pos);
            // Both neighbours now face a new symbol, so the pair ending here and the pair starting
            // here are offered again. Dead symbols have been unlinked, so the indexes lead to live
            // ones.
            proponi(x.prec);
            proponi(static_cast<long>(f.pos));
        }
        for (const auto& x : sim) {
            if (!x.vivo) continue;
            const auto it = vocab_r_.find(x.id);
            out.push_back({x.id, it != vocab_r_.end() ? it->second : Testo(), x.a, x.b});
        }
    }

private:
    // Packs the low 32 bits of both ids into one number, the left id in the upper half, so the
    // order of the pair matters: (1, 2) and (2, 1) have different keys.
    static uint64_t chiave(int64_t a, int64_t b) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
    }
    Vocabolario vocab_;
    std::unordered_map<int64_t, Testo> vocab_r_;
    std::unordered_map<uint64_t, std::pair<uint32_t, int64_t>> fusioni_;
    Testo unk_, prefisso_, suffisso_;
    int64_t unk_id_ = -1;
    bool fondi_unk_ = false, byte_fallback_ = false, ignora_fusioni_ = false;
};

// An explicit type wins. Otherwise the fields decide, with merges tested first; what fits no other
// kind is read as WordLevel.
std::unique_ptr<Modello> crea_modello(const json& j) {
    if (!j.is_object()) errore("tokenizer.json: modello mancante");
    std::string tipo = nome_tipo(j);
    if (tipo == "?") {
        // Older files leave the kind implicit.
        if (j.contains("merges")) tipo = "BPE";
        else if (j.contains("vocab") && j["vocab"].is_array()) tipo = "Unigram";
        else if (j.contains("max_input_chars_per_word")) tipo = "WordPiece";
        else tipo = "WordLevel";
    }
    if (tipo == "WordPiece") return std::make_unique<WordPiece>(j);
    if (tipo == "Unigram") return std::make_unique<Unigram>(j);
    if (tipo == "BPE") return std::make_unique<Bpe>(j);
    if (tipo == "WordLevel") return std::make_unique<WordLevel>(j);
    errore("tokenizer.json: modello del tokenizer non supportato: " + tipo);
}

// ---------------------------------------------------------------------------
// Post-processors

struct Sequenza {
    // Parallel vectors with one entry per token. aggiungi and tronca treat all five alike, and new
    // code that edits one must keep the others at the same length.
    std::vector<int64_t> ids, type_ids;
    std::vector<Span> offsets;
    std::vector<uint8_t> speciali;
    std::vector<Testo> token;

    void aggiungi(int64_t id, Testo t, Span o, int64_t tipo, bool speciale) {
        ids.push_back(id);
        token.push_back(std::move(t));
        offsets.push_back(o);
        type_ids.push_back(tipo);
        speciali.push_back(speciale ? 1 : 0);
    }
    // Cutting from the left keeps the last n tokens. Out of 1 2 3 4 5 with n = 3, that leaves 3 4
    // 5, and the right-hand cut leaves 1 2 3.
    void tronca(size_t n, bool da_sinistra) {
        if (ids.size() <= n) return;
        const auto taglia = [&](auto& v) {
            if (da_sinistra)
                v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - n));
            else
                v.resize(n);
        };
        taglia(ids);
        taglia(type_ids);
        taglia(offsets);
        taglia(speciali);
        taglia(token);
    }
};

// ByteLevel's offset trimming: leading and trailing blanks of a token do not
// belong to its span (the prefix blank the pre-tokenizer added is kept).
void rifila_offsets(Sequenza& s, bool prefisso) {
    // The character that the byte table uses for a blank. Token texts from ByteLevel contain this
    // one and not a real blank.
    const char32_t spazio = byte_caratteri()[' '];
    for (size_t i = 0; i < s.ids.size(); ++i) {
        const Testo& t = s.token[i];
        auto& [a, b] = s.offsets[i];
        size_t iniziali = 0, finali = 0;
        while (iniziali < t.size() && (t[iniziali] == spazio || e_spazio_bianco(t[iniziali]))) ++iniziali;
        while (finali < t.size() && (t[t.size() - 1 - finali] == spazio || e_spazio_bianco(t[t.size() - 1 - finali])))
            ++finali;
        if (iniziali > 0) {
            const bool primo = i == 0 || a == 0;
            // A single leading blank at the very start is taken for the one the pre-tokenizer
            // added, whose span is that of the first letter; moving the start would cut off that
            // letter. A later token with a blank in front and span [5, 11) does move, to [6, 11).
            if (primo && prefisso && iniziali == 1) iniziali = 0;
            a = std::min(a + iniziali, b);
        }
        // The end never passes the start: a token of two blanks at [3, 5) first gets start 5, then
        // end max(3, 5) = 5, and is left empty.
        if (finali > 0 && b >= finali) b = std::max(b - finali, a);
    }
}

struct PostProcessore {
    std::function<void(Sequenza&)> applica;
    // How many tokens `applica` adds. codifica reserves this much room before truncating, so the
    // two must agree or the result misses the maximum length.
    size_t aggiunti = 0;
};

struct Speciale {
    std::vector<int64_t> ids;
    std::vector<Testo> token;
};

std::pair<Testo, int64_t> coppia(const json& j, const char* chiave) {
    const std::string manca = std::string("tokenizer.json: post-processore senza ") + chiave;
    if (!j.contains(chiave) || !j[chiave].is_array() || j[chiave].size() != 2 || !j[chiave][0].is_string())
        errore(manca);
    return {da_utf8(j[chiave][0].get<std::string>()),
            intero_in<ErroreTokenizer>(j[chiave][1], 0, std::numeric_limits<int64_t>::max(), manca)};
}

// Wraps the sequence in two special tokens with the empty span {0, 0} and sets the type id of all
// of it to 0.
PostProcessore attorno(std::pair<Testo, int64_t> cls, std::pair<Testo, int64_t> sep,
                       std::function<void(Sequenza&)> prima = nullptr) {
    PostProcessore p;
    p.aggiunti = 2;
    p.applica = [cls, sep, prima](Sequenza& s) {
        // Runs before the wrapping, because rifila_offsets treats the token at index 0 as the
        // first of the text.
        if (prima) prima(s);
        Sequenza r;
        r.aggiungi(cls.second, cls.first, {0, 0}, 0, true);
        for (size_t i = 0; i < s.ids.size(); ++i)
            r.aggiungi(s.ids[i], s.token[i], s.offsets[i], 0, s.speciali[i] != 0);
        r.aggiungi(sep.second, sep.first, {0, 0}, 0, true);
        s = std::move(r);
    };
    return p;
}

PostProcessore crea_postprocessore(const json& j) {
    const std::string tipo = nome_tipo(j);
    if (tipo == "Sequence") {
        if (!j.contains("processors") || !j["processors"].is_array()) errore("tokenizer.json: Sequence senza processors");
        std::vector<PostProcessore> parti;
        for (const auto& p : j["processors"]) parti.push_back(crea_postprocessore(p));
        PostProcessore out;
        for (const auto& p : parti) out.aggiunti += p.aggiunti;
        out.applica = [parti](Sequenza& s) {
            for (const auto& p : parti) p.applica(s);
        };
        return out;
    }
    if (tipo == "BertProcessing") return attorno(coppia(j, "cls"), coppia(j, "sep"));
    if (tipo == "RobertaProcessing") {
        const bool rifila = bool_json(j, "trim_offsets", true);
        const bool prefisso = bool_json(j, "add_prefix_space", true);
        return attorno(coppia(j, "cls"), coppia(j, "sep"), [rifila, prefisso](Sequenza& s) {
            if (rifila) rifila_offsets(s, prefisso);
        });
    }
    if (tipo == "ByteLevel") {
        const bool rifila = bool_json(j, "trim_offsets", true);
        const bool prefisso = bool_json(j, "add_prefix_space", true);
        PostProcessore p;
        p.applica = [rifila, prefisso](Sequenza& s) {
            if (rifila) rifila_offsets(s, prefisso);
        };
        return p;
    }
    if (tipo == "TemplateProcessing") {
        std::unordered_map<std::string, Speciale> speciali;
        if (j.contains("special_tokens") && j["special_tokens"].is_object()) {
            for (auto it = j["special_tokens"].begin(); it != j["special_tokens"].end(); ++it) {
                Speciale sp;
                const json& v = it.value();
                if (v.contains("ids") && v["ids"].is_array())
                    for (const auto& i : v["ids"])
                        sp.ids.push_back(intero_in<ErroreTokenizer>(i, 0, std::numeric_limits<int64_t>::max(),
                                                                    "tokenizer.json: id non valido in " + it.key()));
                if (v.contains("tokens") && v["tokens"].is_array())
                    for (const auto& t : v["tokens"]) sp.token.push_back(da_utf8(t.get<std::string>()));
                sp.token.resize(sp.ids.size(), da_utf8(it.key()));
                speciali[it.key()] = std::move(sp);
            }
        }
        struct Voce {
            bool sequenza;
            std::string id;
            int64_t tipo;
        };
        std::vector<Voce> modello;
        if (!j.contains("single") || !j["single"].is_array()) errore("tokenizer.json: TemplateProcessing senza single");
        for (const auto& v : j["single"]) {
            if (v.is_object() && v.contains("Sequence")) {
                modello.push_back({true, v["Sequence"].value("id", "A"), intero_json(v["Sequence"], "type_id", 0)});
            } else if (v.is_object() && v.contains("SpecialToken")) {
                modello.push_back({false, v["SpecialToken"].value("id", ""), intero_json(v["SpecialToken"], "type_id", 0)});
            } else if (v.is_string()) {
                // The short form: "$A", "$B:1", "[CLS]", "[SEP]:0".
                std::string s = v.get<std::string>();
                int64_t t = 0;
                if (const auto c = s.rfind(':'); c != std::string::npos && c + 1 < s.size() &&
                                                 std::all_of(s.begin() + static_cast<std::ptrdiff_t>(c + 1), s.end(), ::isdigit)) {
                    t = std::stoll(s.substr(c + 1));
                    s = s.substr(0, c);
                }
                if (!s.empty() && s[0] == '$') modello.push_back({true, s.size() > 1 ? s.substr(1) : "A", t});
                else modello.push_back({false, s, t});
            } else {
                errore("tokenizer.json: TemplateProcessing, voce non valida");
            }
        }
        PostProcessore p;
        for (const auto& v : modello) {
            if (v.sequenza) continue;
            const auto it = speciali.find(v.id);
            if (it == speciali.end()) errore("tokenizer.json: TemplateProcessing, token speciale mancante: " + v.id);
            p.aggiunti += it->second.ids.size();
        }
        p.applica = [modello, speciali](Sequenza& s) {
            Sequenza r;
            for (const auto& v : modello) {
                if (v.sequenza) {
                    if (v.id != "A" && v.id != "0") continue;  // a single sequence has no B
                    for (size_t i = 0; i < s.ids.size(); ++i)
                        r.aggiungi(s.ids[i], s.token[i], s.offsets[i], v.tipo, s.speciali[i] != 0);
                } else {
                    const Speciale& sp = speciali.at(v.id);
                    for (size_t k = 0; k < sp.ids.size(); ++k) r.aggiungi(sp.ids[k], sp.token[k], {0, 0}, v.tipo, true);
                }
            }
            s = std::move(r);
        };
        return p;
    }
    errore("tokenizer.json: post-processore non supportato: " + tipo);
}

// ---------------------------------------------------------------------------
// Added tokens: cut out of the text before normalisation (or, for the
// "normalized" ones, out of the normalised text) and never split.

struct TokenAggiunto {
    int64_t id;
    Testo contenuto;  // as matched: normalised for the "normalized" ones
    bool parola_singola, strip_sx, strip_dx, normalizzato, speciale;
};

// Points into the token list of Aggiunti, so it is valid only while that object lives and its list
// is unchanged.
struct Trovato {
    size_t a, b;  // the match, widened by lstrip/rstrip
    const TokenAggiunto* t;
};

// Filled with aggiungi, then indexed once by prepara, and from then on only searched. Without
// prepara the index is empty and cerca finds nothing.
class Aggiunti {
public:
    void aggiungi(TokenAggiunto t) {
        // An empty token has no first character to index and would match without advancing.
        // Normalisation can empty a token too, and it is then left out here.
        if (t.contenuto.empty()) return;
        token_.push_back(std::move(t));
    }
    void prepara() {
        for (size_t i = 0; i < token_.size(); ++i) per_iniziale_[token_[i].contenuto[0]].push_back(i);
        // Longest first, so that the first hit in cerca is the longest. The sort is stable, so
        // tokens of equal length keep the order of the file.
        for (auto& [c, v] : per_iniziale_)
            std::stable_sort(v.begin(), v.end(), [this](size_t x, size_t y) {
                return token_[x].contenuto.size() > token_[y].contenuto.size();
            });
    }
    bool vuoto() const { return token_.empty(); }

    // Leftmost-longest matches of the tokens of one kind in `s`.
    std::vector<Trovato> cerca(VistaTesto s, bool normalizzati) const {
        std::vector<Trovato> out;
        if (token_.empty()) return out;
        // `libero` is the end of the last match. Widening to the left stops there, so two results
        // never overlap even when both take in the blanks between them.
        size_t i = 0, libero = 0;
        while (i < s.size()) {
            const auto it = per_iniziale_.find(s[i]);
            const TokenAggiunto* scelto = nullptr;
            if (it != per_iniziale_.end()) {
                for (size_t k : it->second) {
                    const TokenAggiunto& t = token_[k];
                    if (t.normalizzato != normalizzati) continue;
                    if (s.compare(i, t.contenuto.size(), t.contenuto) != 0) continue;
                    const size_t fine = i + t.contenuto.size();
                    // A single-word token must not touch word characters on either side. A shorter
                    // token with the same first character may still match at this position.
                    if (t.parola_singola && ((i > 0 && e_carattere_parola(s[i - 1])) ||
                                             (fine < s.size() && e_carattere_parola(s[fine]))))
                        continue;
                    scelto = &t;
                    break;
                }
            }
            if (!scelto) {
                ++i;
                continue;
            }
            size_t a = i, b = i + scelto->contenuto.size();
            // In "a [M] b" a token [M] at [2, 5) that strips both sides becomes [1, 6), so the
            // blanks around it do not reach the model.
            if (scelto->strip_sx)
                while (a > libero && e_spazio_bianco(s[a - 1])) --a;
            if (scelto->strip_dx)
                while (b < s.size() && e_spazio_bianco(s[b])) ++b;
            out.push_back({a, b, scelto});
            i = libero = b;
        }
        return out;
    }

private:
    std::vector<TokenAggiunto> token_;
    std::unordered_map<char32_t, std::vector<size_t>> per_iniziale_;
};

}  // namespace

// ---------------------------------------------------------------------------

struct Tokenizer::Impl {
    // An empty function here and below means that the file has no such step, and callers test it
    // before the call. The model alone is always present.
    Normalizzatore normalizzatore;
    PreTokenizzatore pretokenizzatore;
    std::unique_ptr<Modello> modello;
    std::optional<PostProcessore> post;
    Aggiunti aggiunti;
    std::optional<size_t> max_lunghezza;
    bool tronca_a_sinistra = false;
    struct Riempimento {
        std::optional<size_t> fisso;
        size_t multiplo = 0;
        bool a_sinistra = false;
        int64_t id = 0, tipo = 0;
        Testo token;
    };
    std::optional<Riempimento> riempimento;

    // Pre-splits one stretch and runs the model on each piece. The ranges the model returns are
    // relative to the piece, so they go through its spans to become input positions.
    void modello_su(const Normalizzato& n, Sequenza& s) const {
        std::vector<Normalizzato> pezzi;
        pezzi.push_back(n);
        if (pretokenizzatore) pretokenizzatore(pezzi);
        std::vector<TokenGrezzo> grezzi;
        for (const auto& p : pezzi) {
            grezzi.clear();
            modello->tokenizza(p.s, grezzi);
            for (auto& t : grezzi) s.aggiungi(t.id, std::move(t.testo), p.originale(t.a, t.b), 0, false);
        }
    }

    // Handles a stretch of raw text between added tokens, with `base` its position in the input.
    // Tokens of the normalised kind are looked for only after normalising, and the text around
    // them goes to the model.
    void segmento(VistaTesto testo, size_t base, Sequenza& s) const {
        Normalizzato n = da_testo(testo, base);
        if (normalizzatore) normalizzatore(n);
        size_t p = 0;
        for (const auto& m : aggiunti.cerca(n.s, true)) {
            if (m.a > p) modello_su(n.parte(p, m.a), s);
            s.aggiungi(m.t->id, m.t->contenuto, n.originale(m.a, m.b), 0, m.t->speciale);
            p = m.b;
        }
        // Without a match the piece is passed whole, and so keeps the range it covered even where
        // normalisation removed characters at its start.
        if (p < n.s.size()) modello_su(p == 0 ? n : n.parte(p, n.s.size()), s);
    }
};

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::~Tokenizer() = default;

// Failures to read and failures to parse both leave as ErroreTokenizer, so a caller handles one
// type.
std::unique_ptr<Tokenizer> Tokenizer::da_file(const std::filesystem::path& percorso) {
    std::string dati;
    try {
        dati = leggi_file(percorso);
    } catch (const std::exception& e) {
        errore("tokenizer.json non leggibile: " + std::string(e.what()));
    }
    json j;
    try {
        j = json::parse(dati);
    } catch (const json::exception& e) {
        errore("tokenizer.json non è JSON valido: " + std::string(e.what()));
    }
    return da_json(j);
}

std::unique_ptr<Tokenizer> Tokenizer::da_json(const json& j) {
    if (!j.is_object()) errore("tokenizer.json: non è un oggetto JSON");
    if (troppo_profondo(j)) errore("tokenizer.json: più di " + std::to_string(PROFONDITA_MASSIMA) + " livelli annidati");
    auto impl = std::make_unique<Impl>();
    try {
        if (j.contains("normalizer") && !j["normalizer"].is_null()) impl->normalizzatore = crea_normalizzatore(j["normalizer"]);
        if (j.contains("pre_tokenizer") && !j["pre_tokenizer"].is_null())
            impl->pretokenizzatore = crea_pretokenizzatore(j["pre_tokenizer"]);
        impl->modello = crea_modello(j.value("model", json()));
        if (j.contains("post_processor") && !j["post_processor"].is_null())
            impl->post = crea_postprocessore(j["post_processor"]);
        if (j.contains("added_tokens") && j["added_tokens"].is_array()) {
            for (const auto& a : j["added_tokens"]) {
                if (!a.is_object() || !a.contains("id") || !a.contains("content")) errore("tokenizer.json: token aggiunto non valido");
                TokenAggiunto t{intero_in<ErroreTokenizer>(a["id"], 0, std::numeric_limits<int64_t>::max(),
                                                           "tokenizer.json: token aggiunto non valido"),
                                da_utf8(a["content"].get<std::string>()),
                                bool_json(a, "single_word", false),
                                bool_json(a, "lstrip", false),
                                bool_json(a, "rstrip", false),
                                bool_json(a, "normalized", !bool_json(a, "special", false)),
                                bool_json(a, "special", false)};
                if (t.normalizzato && impl->normalizzatore) {
                    // Matched in the normalised text, so in its normalised form.
                    Normalizzato n = da_testo(t.contenuto, 0);
                    impl->normalizzatore(n);
                    t.contenuto = n.s;
                }
                impl->aggiunti.aggiungi(std::move(t));
            }
            impl->aggiunti.prepara();
        }
        if (j.contains("truncation") && j["truncation"].is_object()) {
            const json& t = j["truncation"];
            if (t.contains("max_length") && !t["max_length"].is_null())
                impl->max_lunghezza = static_cast<size_t>(intero_json(t, "max_length", 0));
            impl->tronca_a_sinistra = t.value("direction", std::string("Right")) == "Left";
        }
        if (j.contains("padding") && j["padding"].is_object()) {
            const json& p = j["padding"];
            Impl::Riempimento r;
            if (p.contains("strategy") && p["strategy"].is_object() && p["strategy"].contains("Fixed"))
                r.fisso = static_cast<size_t>(intero_json(p["strategy"], "Fixed", 0));
            if (const int64_t m = intero_json(p, "pad_to_multiple_of", 0); m > 0) r.multiplo = static_cast<size_t>(m);
            r.a_sinistra = p.value("direction", std::string("Right")) == "Left";
            r.id = intero_json(p, "pad_id", 0);
            r.tipo = intero_json(p, "pad_type_id", 0);
            r.token = testo_json(p, "pad_token", U"[PAD]");
            impl->riempimento = std::move(r);
        }
    } catch (const json::exception& e) {
        errore("tokenizer.json non valido: " + std::string(e.what()));
    }
    return std::unique_ptr<Tokenizer>(new Tokenizer(std::move(impl)));
}

std::optional<size_t> Tokenizer::lunghezza_massima() const { return impl_->max_lunghezza; }

size_t Tokenizer::speciali_aggiunti() const { return impl_->post ? impl_->post->aggiunti : 0; }

// The order of the steps is fixed by lengths and positions: added tokens are cut from the raw
// text, truncation leaves room for the specials, the post-processor adds them, and padding comes
// last so that it fills the final length.
Codifica Tokenizer::codifica(VistaTesto testo, bool tronca) const {
    const Impl& m = *impl_;
    Sequenza s;
    size_t p = 0;
    for (const auto& t : m.aggiunti.cerca(testo, false)) {
        if (t.a > p) m.segmento(testo.substr(p, t.a - p), p, s);
        s.aggiungi(t.t->id, t.t->contenuto, {t.a, t.b}, 0, t.t->speciale);
        p = t.b;
    }
    if (p < testo.size()) m.segmento(testo.substr(p), p, s);

    // With a maximum of 8 and 2 special tokens the text keeps 6. When the specials alone reach the
    // maximum, no text remains but they are still added.
    if (tronca && m.max_lunghezza) {
        const size_t spazio = *m.max_lunghezza > speciali_aggiunti() ? *m.max_lunghezza - speciali_aggiunti() : 0;
        s.tronca(spazio, m.tronca_a_sinistra);
    }
    if (m.post) m.post->applica(s);

    Codifica c;
    c.ids = std::move(s.ids);
    c.type_ids = std::move(s.type_ids);
    c.offsets = std::move(s.offsets);
    c.speciali = std::move(s.speciali);
    c.token = std::move(s.token);
    // Real tokens, specials included, have mask 1; the padding added below gets 0.
    c.attention_mask.assign(c.ids.size(), 1);
    if (m.riempimento) {
        const auto& r = *m.riempimento;
        // The fixed length is a minimum and does not cut. With a fixed length of 10, multiples of
        // 8 and 7 tokens, the target is 10, rounded up to 16, so 9 padding tokens are added.
        size_t obiettivo = r.fisso ? std::max(*r.fisso, c.ids.size()) : c.ids.size();
        if (r.multiplo > 0 && obiettivo % r.multiplo != 0) obiettivo += r.multiplo - obiettivo % r.multiplo;
        const size_t n = obiettivo - c.ids.size();
        if (n > 0) {
            // Inserts n copies at the chosen side. The vectors hold different integer types, so
            // the value is converted to the element type of each. Padding is marked special and
            // has the empty span {0, 0}.
            const auto metti = [&](auto& v, auto val) {
                using T = typename std::decay_t<decltype(v)>::value_type;
                v.insert(r.a_sinistra ? v.begin() : v.end(), n, T(val));
            };
            metti(c.ids, r.id);
            metti(c.type_ids, r.tipo);
            metti(c.attention_mask, int64_t{0});
            metti(c.speciali, uint8_t{1});
            c.offsets.insert(r.a_sinistra ? c.offsets.begin() : c.offsets.end(), n, std::pair<size_t, size_t>{0, 0});
            c.token.insert(r.a_sinistra ? c.token.begin() : c.token.end(), n, r.token);
        }
    }
    return c;
}

}  // namespace velisca::tokenizer
