// Restoration of placeholders in every form an assistant may return them.
#include <gtest/gtest.h>

#include "engine/engine.h"

namespace velisca {
namespace {

// Checks how Engine::ripristina puts original values back where a text holds placeholder keys.
// mappa builds the key-to-value list from UTF-8 literals, and the local ripristina wraps the
// engine call so that input and result can be compared as UTF-8. One test expects an exception
// instead of a text, and the last takes its mapping from Engine::oscura, so that masking and
// restoring are checked as a pair.
Mappatura mappa(std::initializer_list<std::pair<const char*, const char*>> voci) {
    Mappatura m;
    for (const auto& [k, v] : voci) m.emplace_back(da_utf8(k), da_utf8(v));
    return m;
}

std::string ripristina(const char* testo, const Mappatura& m) {
    return a_utf8(Engine::ripristina(da_utf8(testo), m));
}

TEST(Ripristina, FormeDecorateENude) {
    const Mappatura m = mappa({{"[NOME_1]", "Mario Rossi"}});
    const std::vector<std::pair<const char*, const char*>> casi = {
        {"[NOME_1]", "Mario Rossi"},
        {"**[NOME_1]**", "Mario Rossi"},
        {"*[NOME_1]*", "Mario Rossi"},
        {"`[NOME_1]`", "Mario Rossi"},
        {"\\[NOME_1\\]", "Mario Rossi"},
        {"[ NOME _ 1 ]", "Mario Rossi"},
        {"[\tNOME_\n1]", "Mario Rossi"},
        {"NOME_1", "Mario Rossi"},
        {"(NOME_1)", "(Mario Rossi)"},
        {"Caro NOME_1, grazie.", "Caro Mario Rossi, grazie."},
        // Not covered: lower case, a number glued to a word, a lone bracket.
        {"[nome_1]", "[nome_1]"},
        {"NOME_1X", "NOME_1X"},
        {"XNOME_1", "XNOME_1"},
        {"[NOME_1", "[NOME_1"},
        {"NOME_1]", "NOME_1]"},
        {"[NOME_2]", "[NOME_2]"},
    };
    // The left side is a std::string, so the const char* atteso is compared by content, not by
    // address.
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(ripristina(testo, m), atteso) << testo;
}

TEST(Ripristina, ChiaviPiuLungheVincono) {
    // Bare NOME_1 is a prefix of NOME_12, so matching it first would give "Anna2". The shorter key
    // is listed first on purpose: map order alone must not decide.
    const Mappatura m = mappa({{"[NOME_1]", "Anna"}, {"[NOME_12]", "Bruno"}});
    EXPECT_EQ(ripristina("[NOME_12] e [NOME_1]", m), "Bruno e Anna");
    EXPECT_EQ(ripristina("NOME_12 e NOME_1", m), "Bruno e Anna");
}

TEST(Ripristina, ValoriInseritiAllaLettera) {
    // After C++ escaping the value is C:\conti\$1 \1 $&, full of sequences that a regex
    // replacement would expand.
    const Mappatura m = mappa({{"[IBAN_1]", "C:\\conti\\$1 \\1 $&"}});
    EXPECT_EQ(ripristina("vedi [IBAN_1].", m), "vedi C:\\conti\\$1 \\1 $&.");
}

TEST(Ripristina, EtichettaManualeTroncataConUnderscoreFinale) {
    // A 24-character cut can leave a trailing "_": the key splits at its last "_".
    const Mappatura m = mappa({{"[ABCDEFGHIJKLMNOPQRSTUVW__1]", "valore"}});
    // The label is 23 letters plus "_", and the second "_" separates it from the number 1.
    EXPECT_EQ(ripristina("x [ABCDEFGHIJKLMNOPQRSTUVW__1] y", m), "x valore y");
    EXPECT_EQ(ripristina("x ABCDEFGHIJKLMNOPQRSTUVW__1 y", m), "x valore y");
}

TEST(Ripristina, MappaVuotaLasciaIlTesto) {
    EXPECT_EQ(ripristina("nulla [NOME_1] da fare", {}), "nulla [NOME_1] da fare");
}

TEST(Ripristina, ChiaveSenzaUnderscoreFallisce) {
    // The text holds no placeholder, so the exception comes from the malformed key itself, not
    // from a match.
    EXPECT_THROW(Engine::ripristina(U"testo", mappa({{"[NOME]", "x"}})), std::invalid_argument);
}

TEST(Ripristina, MetacaratteriNellaChiaveSonoLetterali) {
    // Were the dot a wildcard, [AXB_1] would become "uno" too.
    const Mappatura m = mappa({{"[A.B_1]", "uno"}});
    EXPECT_EQ(ripristina("[AXB_1] [A.B_1]", m), "[AXB_1] uno");
}

TEST(Ripristina, AndataERitorno) {
    ListePersonali l;
    l.sempre = {U"Villa Serena", U"Dott. Bianchi"};
    const Testo originale = U"La struttura Villa Serena e il Dott. Bianchi confermano.";
    const Risultato r = Engine{}.oscura(originale, "persona", nullptr, &l);
    // Fatal on mismatch, because mapping[0] is read below.
    ASSERT_EQ(r.mapping.size(), 2u);
    // The assistant returns the placeholders decorated and bare.
    Testo risposta = r.masked_text;
    const Testo primo = r.mapping[0].first;
    const size_t pos = risposta.find(primo);
    // replace would throw on npos, so the test stops here first.
    ASSERT_NE(pos, Testo::npos);
    risposta.replace(pos, primo.size(), U"**" + primo + U"**");
    EXPECT_EQ(Engine::ripristina(risposta, r.mapping), originale);
}

}  // namespace
}  // namespace velisca
