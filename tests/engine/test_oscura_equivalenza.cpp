// `oscura` finds all matches in one pass over the original text; this test
// keeps the straightforward algorithm (every value searched and replaced in
// the evolving text) as the reference and requires identical results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include <unicode/uchar.h>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "tests/engine/oscura_riferimento.h"

namespace velisca {
namespace {

using riferimento::riferimento;

// Runs the reference algorithm and Engine::oscura on identical input and requires the same masked
// text, mapping, entities, leaks and document kind. Inputs come from seeded generators, and the
// seed or the text goes into the failure message so that a case can be repeated. Some runs keep
// terms clear of the characters used in placeholders and others let them collide, so both ways
// through oscura are exercised. A failed ASSERT leaves this function but not its caller, so the
// seed loops test HasFatalFailure after each call. The final test checks the character folding on
// which the comparison of values rests.
void confronta(const Risultato& atteso, const Risultato& r, const std::string& contesto) {
    // Compared as UTF-8 so that a difference prints as readable text.
    ASSERT_EQ(a_utf8(r.masked_text), a_utf8(atteso.masked_text)) << contesto;
    ASSERT_EQ(r.mapping, atteso.mapping) << contesto;
    // The sizes must agree before the loop, which uses one index for both vectors. The same holds
    // for the leaks below.
    ASSERT_EQ(r.entities.size(), atteso.entities.size()) << contesto;
    for (size_t i = 0; i < r.entities.size(); ++i) {
        const Entita &a = atteso.entities[i], &b = r.entities[i];
        EXPECT_EQ(b.ph, a.ph) << contesto;
        EXPECT_EQ(b.tag, a.tag) << contesto;
        EXPECT_EQ(b.label, a.label) << contesto;
        EXPECT_EQ(b.group, a.group) << contesto;
        EXPECT_EQ(b.count, a.count) << contesto << " " << a_utf8(a.ph);
        EXPECT_EQ(b.manual, a.manual) << contesto;
    }
    ASSERT_EQ(r.leaks.size(), atteso.leaks.size()) << contesto;
    for (size_t i = 0; i < r.leaks.size(); ++i) {
        EXPECT_EQ(r.leaks[i].ph, atteso.leaks[i].ph) << contesto;
        EXPECT_EQ(r.leaks[i].value, atteso.leaks[i].value) << contesto;
    }
    EXPECT_EQ(r.doc_type, atteso.doc_type);
}

// Random documents built from words that contain each other, change case and
// spacing, stand next to punctuation and placeholders, and cross line ends.
struct Generatore {
    // Each draw advances this one state, so the order of calls decides what is generated. Adding
    // or moving a draw changes everything that follows for the same seed.
    std::mt19937 rng;
    explicit Generatore(unsigned seme) : rng(seme) {}
    // Both ends are included, unlike the a_caso helpers further down, which exclude their
    // argument.
    size_t tra(size_t a, size_t b) { return std::uniform_int_distribution<size_t>(a, b)(rng); }
    template <class T>
    const T& uno(const std::vector<T>& v) { return v[tra(0, v.size() - 1)]; }

    // Chosen to interfere with one another: Rossi begins Rossini, "Anna" begins "Anna Maria",
    // straße and STRASSE look alike but differ in length, and NOME_1 also occurs inside [NOME_1].
    const std::vector<std::string> parole = {
        "Rossi", "ROSSI", "rossi", "Rossini", "Mario", "MARIO", "Anna", "Anna Maria", "De Luca", "D'Angelo",
        "Città", "CITTÀ", "Müller", "straße", "STRASSE", "S.R.L.", "S.r.l.", "ACME S.R.L.", "via Roma",
        "Via Roma 10", "10", "100", "١٢٣", "NOME", "NOME_1", "[NOME_1]", "DITTA", "mario_rossi@pec.it",
        "_x", "x_", "(Rossi)", "-Rossi-", "Rossi.", ".Rossi", "e", "il", "la porta", "PORTA", "Porta",
        "RSSMRA80A01H501U", "IT60X0542811101000000123456", "333 1234567", "ſerena", "Serena", "SERENA",
        "K", "ｋ", "Ωmega", "ωMEGA", "tab\tqui", "a\u00a0b",
    };
    // The empty separator glues two words together, and the underscore, a word character, removes
    // the boundary between them. The hyphen separates words without any white space.
    const std::vector<std::string> separatori = {" ", "  ", "\n", " \n ", "\t", ", ", ". ", "\r\n", "", "_", "-"};

    std::string documento() {
        std::string s;
        const size_t n = tra(5, 120);
        for (size_t i = 0; i < n; ++i) s += uno(parole) + uno(separatori);
        return s;
    }
    bool solo_sicuri = false;  // terms never touch placeholder text: the one-pass path
    // A term of the document, maybe with different spacing or case.
    std::string termine() {
        std::string t = uno(parole);
        // Draws again while the word holds a bracket or an underscore. An address with @ is let
        // through despite its underscore, because a placeholder has no @ and so cannot contain it.
        // solo_sicuri must be set before the first call.
        while (solo_sicuri && t.find_first_of("[]_") != std::string::npos && t.find('@') == std::string::npos)
            t = uno(parole);
        // One time in four the spaces become line ends, so the term is spaced differently from the
        // document. Changing single bytes is correct here, since a space byte is never part of a
        // longer UTF-8 sequence.
        if (tra(0, 3) == 0)
            for (auto& c : t)
                if (c == ' ') c = '\n';
        return t;
    }
};

class OscuraEquivalenza : public ::testing::TestWithParam<bool> {};

TEST_P(OscuraEquivalenza, DocumentiGenerati) {
    const Engine engine;
    for (unsigned seme = 1; seme <= 400; ++seme) {
        Generatore g(seme);
        // The flag affects termine and not documento, so for a given seed both parameter values
        // work on the same document and differ in the terms.
        g.solo_sicuri = GetParam();
        const Testo testo = da_utf8(g.documento());
        ListePersonali liste;
        // The count is drawn once, before the first term; drawing it in the loop condition would
        // change the distribution and the sequence.
        for (size_t i = 0, n = g.tra(0, 8); i < n; ++i) liste.sempre.push_back(da_utf8(g.termine()));
        for (size_t i = 0, n = g.tra(0, 2); i < n; ++i) liste.mai.push_back(da_utf8(g.termine()));
        nlohmann::json manuali = nlohmann::json::array();
        for (size_t i = 0, n = g.tra(0, 3); i < n; ++i)
            manuali.push_back({{"value", g.termine()}, {"name", g.uno(std::vector<std::string>{"Nome", "Perito", "Codice X", "personale"})}});
        // On every fifth seed the always list is switched off through its tag, while manual labels
        // with other tags still apply. The manual name "personale" shares that tag and its
        // counter.
        const std::vector<std::string> esclusi = seme % 5 == 0 ? std::vector<std::string>{"PERSONALE"} : std::vector<std::string>{};
        const std::string profilo = seme % 3 == 0 ? "tutto" : "persona";
        const std::string contesto = "seme " + std::to_string(seme) + ": «" + a_utf8(testo) + "»";
        confronta(riferimento(engine, testo, profilo, &esclusi, &liste, &manuali),
                  engine.oscura(testo, profilo, &esclusi, &liste, &manuali), contesto);
        if (HasFatalFailure()) return;
    }
}

// With false, terms may look like placeholders; with true, they may not, which selects the
// one-pass path.
INSTANTIATE_TEST_SUITE_P(Percorsi, OscuraEquivalenza, ::testing::Values(false, true));

TEST(OscuraEquivalenzaMirata, Casi) {
    struct Caso {
        const char* testo;
        std::vector<const char*> sempre;
    };
    // Small cases where values overlap, touch or contain one another. In "Anna Anna Anna" the
    // longer value takes the first two words and becomes [PERSONALE_1], leaving the third for
    // "Anna" as [PERSONALE_2]. The third case has a value that already stands inside brackets in
    // the text.
    const std::vector<Caso> casi = {
        {"Anna Anna Anna", {"Anna Anna", "Anna"}},
        {"Anna  Maria e anna\nmaria, ANNA MARIA.", {"Anna Maria", "Maria"}},
        {"NOME_1 e [NOME_1] e Rossi", {"Rossi", "NOME_1"}},
        {"Rossi e NOME", {"Rossi", "NOME"}},
        {"ACME S.R.L.X e ACME S.R.L.", {"ACME S.R.L.", "X"}},
        {"x_Rossi e _Rossi", {"_Rossi", "Rossi"}},
        {"mario_rossi@pec.it e mario", {"mario_rossi@pec.it", "mario"}},
        {"(Rossi) -Rossi- Rossi.", {"(Rossi)", "-Rossi-", "Rossi."}},
        {"", {"Rossi"}},
        {"ſerena SERENA serena", {"Serena"}},
    };
    const Engine engine;
    for (const auto& c : casi) {
        ListePersonali l;
        for (const char* s : c.sempre) l.sempre.push_back(da_utf8(s));
        const Testo t = da_utf8(c.testo);
        confronta(riferimento(engine, t, "tutto", nullptr, &l, nullptr), engine.oscura(t, "tutto", nullptr, &l),
                  c.testo);
    }
}

// Realistic documents (the benchmarks' mix) with personal lists and manual
// entries made from their own values, respelled in another case or spacing.
TEST(OscuraEquivalenzaDocumenti, DocumentiRealistici) {
    const Engine engine;
    for (unsigned seme = 1; seme <= 10; ++seme) {
        // The size argument grows with the seed, from 23,000 to 50,000, so the ten documents
        // differ in length as well as content.
        const Testo testo = banco::documento_realistico(20'000 + 3'000 * seme, seme);
        std::mt19937 rng(seme);
        const auto a_caso = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
        // Values are collected under "tutto", so the lists can also contain values whose tag the
        // profile chosen below leaves out.
        const auto trovati = engine.rileva(testo, "tutto");
        // uno needs at least one value: with an empty vector a_caso would compute 0 - 1 and wrap
        // around.
        ASSERT_FALSE(trovati.empty());
        // Takes the value by copy because the third case edits it in place. Lower case, upper
        // case, spaces turned into line ends and no change are equally likely.
        const auto rispelli = [&](Testo v) {
            switch (a_caso(4)) {
                case 0: return minuscolo(v);
                case 1: return maiuscolo(v);
                case 2:
                    for (auto& c : v)
                        if (c == U' ') c = U'\n';
                    return v;
                default: return v;
            }
        };
        const auto uno = [&] { return rispelli(trovati[a_caso(trovati.size())].valore); };
        ListePersonali liste;
        for (int i = 0; i < 4; ++i) liste.sempre.push_back(uno());
        // Drawn from the same values as the always list, so the two lists can name the same one in
        // different spellings.
        liste.mai.push_back(uno());
        nlohmann::json manuali = nlohmann::json::array();
        manuali.push_back({{"value", a_utf8(uno())}, {"name", "Perito di parte"}});
        manuali.push_back({{"value", a_utf8(uno())}, {"name", "Nome"}});
        // Seeds 3, 6 and 9 use "tutto", 1, 4, 7 and 10 use "persona", and the rest "medico". Seeds
        // 4 and 8 also exclude CF just below.
        const char* profilo = seme % 3 == 0 ? "tutto" : seme % 3 == 1 ? "persona" : "medico";
        const std::vector<std::string> esclusi = seme % 4 == 0 ? std::vector<std::string>{"CF"} : std::vector<std::string>{};
        const Risultato r = engine.oscura(testo, profilo, &esclusi, &liste, &manuali);
        // Keeps the comparison meaningful: two nearly empty results would agree without proving
        // much.
        EXPECT_GT(r.mapping.size(), 50u);
        confronta(riferimento(engine, testo, profilo, &esclusi, &liste, &manuali), r,
                  "documento realistico, seme " + std::to_string(seme));
        if (HasFatalFailure()) return;
    }
}

// Names, codes and words in every spacing and case; characters whose case
// folding or word class is unusual (ſ and the Kelvin sign fold to ASCII, the
// combining ypogegrammeni folds to a letter, U+1123F is a letter ICU knows and
// PCRE2 does not yet, titlecase digraphs, final sigma, dotted and dotless i);
// terms that contain one another, that stand inside placeholders, that begin
// with punctuation.
// A list of terms, for a failure's message.
std::string elenco(const std::vector<Testo>& termini) {
    nlohmann::json j = nlohmann::json::array();
    for (const Testo& t : termini) j.push_back(a_utf8(t));
    return j.dump();
}

TEST(OscuraEquivalenzaDocumenti, MescolanzeOstili) {
    const std::vector<std::string> pezzi = {
        "ROSSI Mario", "Rossi  Mario", "rossi\nmario", "ROSSI", "Rossi", "Mario", "DE LUCA", "D'ANGELO Anna",
        "RSSMRA80A01H501U", "rssmra80a01h501u", "IT60 X054 2811 1010 0000 0123 456", "4111 1111 1111 1111",
        "333 1234567", "+39 333 1234567", "mario.rossi@pec.it", "01/02/1980", "1/2/1980", "Via Roma 10",
        "VIA ROMA 10 CAP 59100", "59100", "(Rossi)", "Rossi.", "ROSSI COSTRUZIONI S.R.L.", "S.R.L.", "[NOME_1]",
        "NOME_1", "[PERSONALE_2]", "_1]", "ſerena", "SERENA", "\u212Aelvin", "kelvin", "straße", "STRASSE",
        "ẞ", "ß", "İstanbul", "istanbul", "ı", "ΣΊΣΥΦΟΣ", "σίσυφος", "ς", "ι", "\u0345", "ᾳ", "𑈿", "𑈿x", "x𑈿",
        "😀", "١٢٣", "ǅ", "ǆ", "Ǆ", "ﬀ", "ff", "Å", "å", "Ω", "ω", "µ", "μ", "Città", "CITTÀ", "e", "il",
    };
    const std::vector<std::string> separatori = {" ", " ", "  ", "\t", "\n", "\r\n", "\u00a0", "\u2028", "\u3000",
                                                 ", ", ". ", "", "-", "'", "(", ")"};
    const Engine engine;
    for (unsigned seme = 1; seme <= 600; ++seme) {
        std::mt19937 rng(seme);
        const auto a_caso = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
        const auto pezzo = [&] { return pezzi[a_caso(pezzi.size())]; };
        const auto rispelli = [&](std::string t) {
            Testo v = da_utf8(t);
            switch (a_caso(5)) {
                case 0: v = minuscolo(v); break;
                case 1: v = maiuscolo(v); break;
                case 2:
                    for (auto& c : v)
                        if (c == U' ') c = U'\t';
                    break;
                default: break;
            }
            return a_utf8(v);
        };
        std::string doc;
        // Every draw in a statement of its own: the order in which a compiler
        // evaluates operands must not change the cases.
        for (size_t i = 0, n = 3 + a_caso(60); i < n; ++i) {
            const std::string& separatore = separatori[a_caso(separatori.size())];
            doc += rispelli(pezzo()) + separatore;
        }
        // Terms: pieces, pieces joined, pieces cut; on two seeds in three none
        // that can touch a placeholder, so that the one-pass path runs.
        const bool sicuri = seme % 3 != 0;
        const auto termine = [&] {
            std::string t;
            do {
                t = rispelli(pezzo());
                if (a_caso(4) == 0) {
                    const std::string altro = rispelli(pezzo());
                    t += separatori[a_caso(separatori.size())] + altro;
                }
                if (a_caso(6) == 0) {
                    const Testo u = da_utf8(t);
                    const size_t lunghezza = 1 + a_caso(u.size());
                    t = a_utf8(u.substr(a_caso(u.size()), lunghezza));
                }
            } while (sicuri && t.find_first_of("[]_") != std::string::npos);
            return t;
        };
        ListePersonali liste;
        for (size_t i = 0, n = a_caso(8); i < n; ++i) liste.sempre.push_back(da_utf8(termine()));
        if (a_caso(3) == 0) liste.mai.push_back(da_utf8(termine()));
        nlohmann::json manuali = nlohmann::json::array();
        for (size_t i = 0, n = a_caso(3); i < n; ++i)
            manuali.push_back({{"value", termine()}, {"name", a_caso(2) ? "Nome" : "Perito"}});
        const Testo testo = da_utf8(doc);
        confronta(riferimento(engine, testo, "tutto", nullptr, &liste, &manuali),
                  engine.oscura(testo, "tutto", nullptr, &liste, &manuali),
                  "seme " + std::to_string(seme) + ": «" + doc + "» sempre " + elenco(liste.sempre) + " mai " +
                      elenco(liste.mai) + " manuali " + manuali.dump());
        if (HasFatalFailure()) return;
    }
}

// Many values that share their first word, in a text where that word stands
// in many places, followed by other words across every kind of whitespace:
// the one-pass path reads on from each place by the hashes of the values'
// beginnings.
TEST(OscuraEquivalenzaDocumenti, MoltiValoriStessaParola) {
    // Many names begin alike, as Mario, Maria and Mariangela do, so a value can be told from its
    // neighbours only some way past the first word. "Mario Luigi" also appears with two spaces,
    // which must count as the same value.
    const std::vector<std::string> nomi = {"Mario", "Maria", "Mariangela", "Marco", "Anna", "Anna Maria", "Luca",
                                           "Lucia", "Paolo", "Paola", "Giulia", "Giuseppe", "Sara", "Elena", "Marta",
                                           "MARIO", "mario", "Mario Luigi", "Mario  Luigi", "Luigi", "Rosa", "Rossi"};
    const std::vector<std::string> spazi = {" ", "  ", "\t", "\n", " \n\t", "\u00a0", "\u2028", "\r\n"};
    // After "x " or "_" the name runs on into another word character, so a longer value fails its
    // boundary there and the bare first word may still match.
    const std::vector<std::string> dopo = {" ", ", ", ". ", "; ", "\n", "x ", "-", "'", "_", "(", ")"};
    const Engine engine;
    for (unsigned seme = 1; seme <= 20; ++seme) {
        std::mt19937 rng(seme);
        const auto a_caso = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
        std::string doc;
        for (int i = 0; i < 400; ++i)
            doc += std::string(a_caso(3) ? "ROSSI" : a_caso(2) ? "Rossi" : "rossi") + spazi[a_caso(spazi.size())] +
                   nomi[a_caso(nomi.size())] + dopo[a_caso(dopo.size())];
        ListePersonali liste;
        // One term in five gets a second name, so that some values are the beginning of others.
        // With forty draws from so few names, repeats that differ in case or spacing are likely as
        // well.
        for (int i = 0; i < 40; ++i)
            liste.sempre.push_back(da_utf8((a_caso(2) ? "Rossi" : "ROSSI") + spazi[a_caso(spazi.size())] +
                                           nomi[a_caso(nomi.size())] +
                                           (a_caso(5) ? "" : spazi[a_caso(spazi.size())] + nomi[a_caso(nomi.size())])));
        // The shared first word is itself a value, shorter than the others, so it must be masked
        // just where no longer value has claimed it.
        liste.sempre.push_back(U"Rossi");
        const Testo testo = da_utf8(doc);
        confronta(riferimento(engine, testo, "tutto", nullptr, &liste, nullptr),
                  engine.oscura(testo, "tutto", nullptr, &liste), "seme " + std::to_string(seme));
        if (HasFatalFailure()) return;
    }
}

// The one-pass path compares folded characters as PCRE2 matches them ignoring
// case: on every character with a case mapping, and what they map to, the
// literal pattern matches exactly the characters of the same simple folding.
TEST(OscuraEquivalenzaDocumenti, PiegaturaComePcre2) {
    std::vector<char32_t> casi;
    for (char32_t c = 0; c < 0x110000; ++c) {
        // Surrogates are not characters and cannot stand in valid UTF-32 text, so they are
        // skipped.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const Testo uno(1, c);
        if (minuscolo(uno) != uno || maiuscolo(uno) != uno) casi.push_back(c);
    }
    // Simple folding maps one character to one character. Full folding, which turns ß into two
    // letters, would not fit a comparison made position by position.
    const auto piega = [](char32_t c) { return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)); };
    std::vector<char32_t> tutti = casi;
    for (char32_t c : casi) tutti.push_back(piega(c));
    // Sorting and removing duplicates puts each character in the text once, in ascending order.
    // The matches and the expected characters are then both gathered in that order and can be
    // compared directly.
    std::sort(tutti.begin(), tutti.end());
    tutti.erase(std::unique(tutti.begin(), tutti.end()), tutti.end());
    const Testo testo(tutti.begin(), tutti.end());
    size_t diversi = 0;
    for (char32_t c : tutti) {
        const Regex re(U"(?i)" + escape_regex(Testo(1, c)), Regex::SENZA_JIT);
        Testo trovati, attesi;
        // For k the text offers K, k and the Kelvin sign U+212A; all three fold to k, so the
        // pattern must find exactly these, in that order.
        re.per_ogni(testo, [&](const Regex::Corrispondenza& m) { trovati.push_back(testo[m.inizio()]); });
        for (char32_t d : tutti)
            if (piega(d) == piega(c)) attesi.push_back(d);
        // The counter advances on a mismatch alone, and the limit caps the report at ten
        // characters; the first mismatch is enough to fail the test.
        if (trovati != attesi && ++diversi <= 10) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace velisca
