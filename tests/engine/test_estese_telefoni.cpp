// The extended recognition of telephone numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

TEST(Estese, Telefoni) {
    verifica({
        {"Cell. 347 123 4567", "TEL", {"347 123 4567"}},
        {"telefono 0574 123456", "TEL", {"0574 123456"}},
        {"recapito telefonico: 055/1234567", "TEL", {"055/1234567"}},
        {"Recapito: 333.12.34.567", "TEL", {"333.12.34.567"}},
        {"il suo numero è 3391234567", "TEL", {"3391234567"}},
        {"chiamare il +39 347 123 4567 dopo le 18", "TEL", {"+39 347 123 4567"}},
        {"WhatsApp +39 36 53413234", "TEL", {"+39 36 53413234"}},
        {"ufficio 0039 055 123 4567", "TEL", {"0039 055 123 4567"}},
        {"(+39) 02 1234 5678 centralino", "TEL", {"(+39) 02 1234 5678"}},
    });
    verifica_mancati({
        {"fattura numero 12345 del mese", "TEL", ""},
        {"numero 3456 di protocollo", "TEL", ""},
        {"Tel. interno 2345", "TEL", ""},
        {"Cell. non disponibile", "TEL", ""},
    });
}

// A number after "Tel." longer than the standard rule takes was cut and then
// lost; with the layer on, all of it is masked.
TEST(Estese, NumeroTroppoLungoNonSparisce) {
    const Testo testo = U"Tel. 0574 123456 - 0574 654321 ore ufficio";
    const Risultato spento = prova::engine_di_prova().oscura(testo);
    EXPECT_NE(a_utf8(spento.masked_text).find("654321"), std::string::npos);
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(testo, "persona", nullptr, &l);
    EXPECT_EQ(a_utf8(r.masked_text).find("654321"), std::string::npos) << a_utf8(r.masked_text);
    EXPECT_EQ(a_utf8(r.masked_text).find("123456"), std::string::npos) << a_utf8(r.masked_text);
}

}  // namespace
