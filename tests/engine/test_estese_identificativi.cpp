// The extended recognition of identifiers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

TEST(Estese, PartitaIvaColPrefisso) {
    verifica({
        {"P.IVA IT01234567897 - e-fattura", "PIVA", {"IT01234567897"}},
        {"VAT IT01234567897", "PIVA", {"IT01234567897"}},
        {"Partita IVA it01234567897", "PIVA", {"it01234567897"}},
    });
    verifica_mancati({
        {"P.IVA IT01234567890 (errata)", "PIVA", ""},
        {"codice IT012345678970", "PIVA", ""},
        {"XIT01234567897", "PIVA", ""},
    });
    // Masking records the number as written, prefix included.
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(U"Partita IVA IT01234567897.", "persona", nullptr, &l);
    EXPECT_EQ(a_utf8(r.masked_text), "Partita IVA [PIVA_1].");
    ASSERT_EQ(r.mapping.size(), 1u);
    EXPECT_EQ(a_utf8(r.mapping[0].second), "IT01234567897");
}

}  // namespace
