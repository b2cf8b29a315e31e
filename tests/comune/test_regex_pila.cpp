// A repeat that keeps a pending choice per word needs a matching stack in
// proportion to the text: on a long line of words the usual stack runs out,
// and the match must still be made, the same as on a short text.
#include <gtest/gtest.h>

#include <string>

#include "comune/comune.h"

namespace velisca {
namespace {

Testo parole(size_t n, VistaTesto parola) {
    Testo t;
    while (t.size() < n) t.append(parola);
    return t;
}

TEST(RegexPila, RipetizioneLungaSenzaLimite) {
    // Not possessive: the last word may have to be given back.
    const Regex re(U"((?:[A-Z]{2,} )+)([A-Z][a-z]+)", Regex::MULTILINEA);
    for (const size_t n : {size_t(1) << 10, size_t(4) << 20}) {
        const Testo t = U"1. " + parole(n, U"ROSSI ") + U"Mario resto";
        std::optional<Regex::Corrispondenza> m;
        ASSERT_NO_THROW(m = re.cerca(t)) << n;
        ASSERT_TRUE(m) << n;
        EXPECT_EQ(m->inizio(), 3u);
        EXPECT_EQ(m->gruppi[1].second - m->gruppi[1].first, t.size() - 3 - 11) << n;
        EXPECT_EQ(m->gruppo(t, 2), U"Mario");
        // Tried at one place, as the rules do from their index.
        Regex::Corrispondenza q;
        ASSERT_NO_THROW(EXPECT_TRUE(re.prova_qui(t, 3, q))) << n;
        EXPECT_EQ(q.fine(), m->fine());
    }
}

TEST(RegexPila, SenzaCorrispondenzaSuTestoLungo) {
    const Regex re(U"(?:[A-Z]{2,} )+[a-z]");
    const Testo t = parole(4 << 20, U"AB ") + U"9";
    Regex::Corrispondenza m;
    ASSERT_NO_THROW(EXPECT_FALSE(re.prova_qui(t, 0, m)));
}

}  // namespace
}  // namespace velisca
