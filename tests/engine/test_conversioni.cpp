// UTF-8 to text and back take runs of ASCII by blocks; the results must be
// those of the plain conversion kept here, byte by byte, on valid and
// malformed input (each maximal ill-formed subpart one U+FFFD) and on code
// points that are no characters.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/comune.h"

namespace velisca {
namespace {

// The plain conversions, one code point at a time.
Testo da_utf8_riferimento(std::string_view s) {
    Testo out;
    size_t i = 0;
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c0 = b(i);
        if (c0 < 0x80) {
            out.push_back(c0);
            ++i;
            continue;
        }
        size_t n = 0;
        char32_t cp = 0;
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
        }
        size_t k = 1;
        for (; n && k < n; ++k) {
            if (i + k >= s.size()) break;
            const unsigned char ck = b(i + k);
            if (ck < (k == 1 ? lo : 0x80) || ck > (k == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (ck & 0x3F);
        }
        if (n && k == n) {
            out.push_back(cp);
            i += n;
        } else {
            out.push_back(0xFFFD);
            i += n ? k : 1;
        }
    }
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
