// UTF-8 to text and back take runs of ASCII by blocks; the results must be
// ICU's decoding and the plain encoding kept here, byte by byte, on valid and
// malformed input (each maximal ill-formed subpart one U+FFFD) and on code
// points that are no characters.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <unicode/unistr.h>

#include "comune/comune.h"

namespace velisca {
namespace {

// Decoding as ICU does it, which replaces each maximal ill-formed subpart
// with one U+FFFD; encoding one code point at a time.
Testo da_utf8_riferimento(std::string_view s) {
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    Testo out(static_cast<size_t>(u.countChar32()), U'\0');
    UErrorCode e = U_ZERO_ERROR;
    u.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), e);
    if (U_FAILURE(e)) ADD_FAILURE() << u_errorName(e);
    return out;
}

std::string a_utf8_riferimento(VistaTesto s) {
    std::string out;
    for (char32_t c : s) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

TEST(Conversioni, DaUtf8ComeQuellaSemplice) {
    // Pieces that cross the eight-byte blocks: ASCII runs of every length,
    // valid sequences of each length, and malformed ones (lone continuation
    // bytes, overlong forms, surrogates, beyond U+10FFFF, cut sequences).
    const std::vector<std::string> pezzi = {
        "a", "abcdefg", "abcdefgh", "abcdefghijklmnopq", "\x7f", std::string(1, '\0'), "à", "€", "😀", "\xc3", "\x80",
        "\xe2\x82", "\xf0\x9f\x98", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xfe",
        "\xf8\x88\x80\x80\x80"};
    std::mt19937 rng(3);
    for (int prova = 0; prova < 3000; ++prova) {
        std::string s;
        for (size_t i = 0, n = std::uniform_int_distribution<size_t>(0, 40)(rng); i < n; ++i)
            s += pezzi[std::uniform_int_distribution<size_t>(0, pezzi.size() - 1)(rng)];
        ASSERT_EQ(da_utf8(s), da_utf8_riferimento(s)) << "prova " << prova;
        // Every byte string, not only pieces.
        std::string caso(std::uniform_int_distribution<size_t>(0, 30)(rng), '\0');
        for (auto& c : caso) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        ASSERT_EQ(da_utf8(caso), da_utf8_riferimento(caso)) << "prova " << prova;
    }
}

TEST(Conversioni, AUtf8ComeQuellaSemplice) {
    const std::vector<char32_t> punti = {U'a', 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFFFD,
                                         0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0xFFFFFFFF, 0};
    std::mt19937 rng(4);
    for (int prova = 0; prova < 3000; ++prova) {
        Testo t;
        for (size_t i = 0, n = std::uniform_int_distribution<size_t>(0, 40)(rng); i < n; ++i)
            t.push_back(std::uniform_int_distribution<int>(0, 3)(rng)
                            ? punti[std::uniform_int_distribution<size_t>(0, punti.size() - 1)(rng)]
                            : static_cast<char32_t>(std::uniform_int_distribution<uint32_t>(0, 0x10FFFF)(rng)));
        ASSERT_EQ(a_utf8(t), a_utf8_riferimento(t)) << "prova " << prova;
        ASSERT_EQ(da_utf8(a_utf8(t)), da_utf8_riferimento(a_utf8_riferimento(t)));
    }
}

}  // namespace
}  // namespace velisca
