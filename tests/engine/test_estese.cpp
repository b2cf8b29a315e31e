// The extended recognition as a whole: with the switch off detection is the
// standard one. Each family has its own table of cases (test_estese_*.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "engine/regole_estese.h"
#include "engine/stadi.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

// Off, the standard rules alone: the same candidates as with no lists, on a
// realistic document and on the lines of the tables above.
TEST(Estese, SpentoComeLeRegoleStandard) {
    const ListePersonali spento = con_esteso(false);
    const Testo doc = banco::documento_realistico(200 << 10);
    // Whole candidate lists are compared, order included, because the order of the candidates
    // affects which values are masked and how they are numbered.
    EXPECT_EQ(prova::engine_di_prova().rileva(doc, "persona", &spento), prova::engine_di_prova().rileva(doc, "persona"));
    const Testo righe = U"il sig. Mario Rossi, nato a Pisa il 10 luglio 1999, residente a Prato in Via Roma 10.\n"
                        U"Cell. 347 123 4567 - P.IVA IT01234567897 - De Angelis s.r.l.";
    // The three calls on these lines share text and profile, so the switch is the only difference
    // between them.
    const auto standard = prova::engine_di_prova().rileva(righe, "tutto");
    EXPECT_EQ(prova::engine_di_prova().rileva(righe, "tutto", &spento), standard);
    const ListePersonali acceso = con_esteso(true);
    const auto estesi = prova::engine_di_prova().rileva(righe, "tutto", &acceso);
    // Without this check the loop below would also pass if the layer added nothing.
    EXPECT_GT(estesi.size(), standard.size());
    // The first stage still wins: every standard candidate keeps its tag.
    for (const auto& c : standard)
        EXPECT_NE(std::find(estesi.begin(), estesi.end(), c), estesi.end()) << a_utf8(c.valore) << " " << c.tag;
}

// Keywords are declared once: every form of a family, found by its look-up
// key, starts its pattern.
TEST(Estese, OgniChiaveAvviaLaSuaRegola) {
    namespace e = stadi::estese;
    EXPECT_EQ(e::espandi({U"intestatari{o,a}{, del conto}"}),
              (std::vector<Testo>{U"intestatario", U"intestatario del conto", U"intestataria",
                                  U"intestataria del conto"}));
    for (const auto& f : e::chiavi_titoli())
        EXPECT_TRUE(trovato("Atto del " + a_utf8(f) + " Lurdo Brambilla, oggi.", "NOME", "Lurdo Brambilla")) << a_utf8(f);
    for (const auto& f : e::chiavi_etichette())
        EXPECT_TRUE(trovato(a_utf8(f) + ": Lurdo Brambilla\n", "NOME", "Lurdo Brambilla")) << a_utf8(f);
    for (const auto& f : e::chiavi_firme()) {
        if (f.size() <= 2 || f == U"l'") continue;  // the articles before a role
        EXPECT_TRUE(trovato(a_utf8(f) + "\nLurdo Brambilla\n", "NOME", "Lurdo Brambilla")) << a_utf8(f);
    }
    for (const auto& f : e::chiavi_vie())
        EXPECT_TRUE(trovato("residente in " + a_utf8(f) + " Garibaldi 12, Prato", "RESIDENZA", a_utf8(f) + " Garibaldi 12"))
            << a_utf8(f);
    for (const auto& f : e::chiavi_telefoni())
        EXPECT_TRUE(trovato(a_utf8(f) + " 333.12.34.567", "TEL", "333.12.34.567")) << a_utf8(f);
}

}  // namespace
