// The extended recognition of telephone numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"
#include "tests/engine/estese_casi.h"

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

// The tables of the four families: each case with its profile where it matters.
namespace casi_estesi {

using velisca::prova::estese::mascherato;
using velisca::prova::estese::nulla_leggibile;
using velisca::prova::estese::sotto;
using velisca::prova::estese::verifica;
using velisca::prova::estese::verifica_mancati;

TEST(EsteseTelefoni, DopoUnIndizio) {
    verifica({
        {"Tel. +44 20 7946 0958", "TEL", {"+44 20 7946 0958"}},
        {"Cellulare: +40 721 234 567", "TEL", {"+40 721 234 567"}},
        {"WhatsApp +212 6 12 34 56 78", "TEL", {"+212 6 12 34 56 78"}},
        {"mobile 0049 171 2345670", "TEL", {"0049 171 2345670"}},
        {"Fax (0521) 123456", "TEL", {"(0521) 123456"}},
        {"Tel.: 0521 / 123456", "TEL", {"0521 / 123456"}},
        {"reperibile al 333-12-34-567 dopo le 18", "TEL", {"333-12-34-567"}},
        {"contattabile al numero 347.123.45.67", "TEL", {"347.123.45.67"}},
        {"Tel. +1 (212) 555-0199", "TEL", {"+1 (212) 555-0199"}},
        // Italian numbers written oddly: a wrong digit after +39, the leading 0 missing.
        {"Cell. +39 0347 1234567", "TEL", {"+39 0347 1234567"}},
        {"telefono 55 2345678", "TEL", {"55 2345678"}},
        {"Recapito: 39 333 1234567", "TEL", {"39 333 1234567"}},
        {"T. 02 8765 4321\n", "TEL", {"02 8765 4321"}},
        {"Rossi S.r.l. | M: 335 765 4321", "TEL", {"335 765 4321"}},
        {"Telefono / e-mail: 331 2233445 / a@b.it", "TEL", {"331 2233445"}},
    });
}

TEST(EsteseTelefoni, SenzaIndizio) {
    verifica({
        {"Mario Rossi - 333 123 4567 - Milano", "TEL", {"333 123 4567"}},
        {"Ufficio di Parma (0521) 234567, orari 9-13", "TEL", {"(0521) 234567"}},
        {"Rossi Impianti, 055 234 5678.", "TEL", {"055 234 5678"}},
        {"scrivi a Ana (+40 721 234 567) domani", "TEL", {"+40 721 234 567"}},
        {"Marta (347 1234567) ha chiamato", "TEL", {"347 1234567"}},
        // Right after a person's name the name is the cue: any grouping, a missing 0.
        {"Contatti. Sara Galli (34 71 23 45 67) - sede", "TEL", {"34 71 23 45 67"}},
        {"Contatti. Paolo Neri 574 123456 - sede", "TEL", {"574 123456"}},
        {"referente Giulia Ferri 33 31 23 45 67", "TEL", {"33 31 23 45 67"}},
    });
    verifica_mancati({
        {"nata il 12/03/1985 a Pisa", "TEL", ""},
        {"un importo di 350.000.000 di lire", "TEL", ""},
        {"la pratica 05/2024 è chiusa", "TEL", ""},
        {"P.IVA 012 345 678 97", "TEL", ""},
        {"IBAN: IT 60 X 05428 11101 000000123456", "TEL", ""},
        {"codice 0123456789 della pratica", "TEL", ""},
        {"fattura numero 12345 del mese", "TEL", ""},
        {"Tel. interno 2345", "TEL", ""},
        {"ABI 05428 CAB 11101", "TEL", ""},
        // After a name, not a phone: a year, a short code, an office's word, a date, a VAT number, a code glued on.
        {"Mario Rossi 1970 ha firmato", "TEL", ""},
        {"Paolo Neri 12345 pezzi", "TEL", ""},
        {"Ufficio Tributi 574 123456 - sede", "TEL", ""},
        {"Giulia Ferri 12/03/1985 Pisa", "TEL", ""},
        {"Luca Bruni 012 345 678 97", "TEL", ""},
        {"Paolo Neri 574 123456/B", "TEL", ""},
    });
}

TEST(EsteseTelefoni, ColonnaDiTelefoni) {
    // A spreadsheet's phone stored as a number comes out as plain digits.
    verifica({
        {"Nome | Cellulare | Città\nAnna | 3331234567 | Pisa\nLuca | 393401234567 | Lucca\n", "TEL",
         {"3331234567", "393401234567"}},
        {"Telefono | 0574 123456\nFax | 0574 654321\n", "TEL", {"0574 123456", "0574 654321"}},
    });
    verifica_mancati({
        {"Nome | Cellulare | Anni\nAnna | non ha | 42\n", "TEL", ""},
        {"Codice | Quantità\n123456789 | 3\n", "TEL", ""},
    });
}

}  // namespace casi_estesi
