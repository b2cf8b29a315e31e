// The extended recognition of identifiers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"
#include "tests/engine/estese_casi.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

// Checks tax numbers, bank coordinates and personal tax codes written with prefixes, spaces, line
// breaks or in table columns. Detection tables test the spans and pair well-formed codes with ones
// that fail their check digit or lack context; a masking call then shows that the replaced value
// is recorded exactly as written.
TEST(Estese, PartitaIvaColPrefisso) {
    verifica({
        {"P.IVA IT01234567897 - e-fattura", "PIVA", {"IT01234567897"}},
        {"VAT IT01234567897", "PIVA", {"IT01234567897"}},
        {"Partita IVA it01234567897", "PIVA", {"it01234567897"}},
    });
    // The check digit decides the first row. For 0123456789 the plain digits add up to 20 and the
    // doubled ones, less 9 when above 9, to 23; 43 needs 7 to reach 50, so a final 0 fails. The
    // other two have a digit too many and a letter glued to the prefix.
    verifica_mancati({
        {"P.IVA IT01234567890 (errata)", "PIVA", ""},
        {"codice IT012345678970", "PIVA", ""},
        {"XIT01234567897", "PIVA", ""},
    });
    // Masking records the number as written, prefix included.
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(U"Partita IVA IT01234567897.", "persona", nullptr, &l);
    EXPECT_EQ(a_utf8(r.masked_text), "Partita IVA [PIVA_1].");
    // Stops the test here if nothing was recorded, since the next line indexes the first entry.
    ASSERT_EQ(r.mapping.size(), 1u);
    EXPECT_EQ(a_utf8(r.mapping[0].second), "IT01234567897");
}

}  // namespace

// The tables of the four families: each case with its profile where it matters.
namespace casi_estesi {

using velisca::prova::estese::mascherato;
using velisca::prova::estese::nulla_leggibile;
using velisca::prova::estese::sotto;
using velisca::prova::estese::verifica;
using velisca::prova::estese::verifica_mancati;

TEST(EsteseIdentificativi, CodiciAGruppi) {
    verifica({
        {"IBAN: IT 60 X 05428 11101 000000123456.", "IBAN", {"IT 60 X 05428 11101 000000123456"}},
        {"sul conto IT60 X054 2811 1010 0000 0123 456 intestato", "IBAN", {"IT60 X054 2811 1010 0000 0123 456"}},
        {"coordinate IT 60 X 05428\n11101 000000123456\n", "IBAN", {"IT 60 X 05428\n11101 000000123456"}},
        {"CIN X ABI 05428 CAB 11101 C/C 000000123456", "IBAN", {"X", "05428", "11101", "000000123456"}},
        {"P.IVA IT 012 345 678 97 -", "PIVA", {"IT 012 345 678 97"}},
        {"P.IVA 0123 4567 897", "PIVA", {"0123 4567 897"}},
        {"C.F. RSS MRA 80A01 H501 U", "CF", {"RSS MRA 80A01 H501 U"}},
    });
    // Grouping does not relax the checks. Raising the IBAN's last digit from 6 to 7 moves its
    // remainder modulo 97 from 1 to 28. Three ordinary words or bare "ABI e CAB" labels carry no
    // code.
    verifica_mancati({
        {"IBAN IT 60 X 05428 11101 000000123457 (errato)", "IBAN", ""},
        {"P.IVA 012 345 678 90", "PIVA", ""},
        {"Rosa, Viola e Bianca sono i colori", "CF", ""},
        {"si rilascia in carta libera per gli usi", "CF", ""},
        {"ABI e CAB della banca", "IBAN", ""},
    });
}

TEST(EsteseIdentificativi, ColonneDiCodici) {
    // The header names the kind of code, and the value keeps its spaces and small letters.
    verifica({
        {"Nome | IBAN\nAnna | IT60 X054 2811 1010 0000 0123 456\n", "IBAN", {"IT60 X054 2811 1010 0000 0123 456"}},
        {"Nome | Codice fiscale\nAnna | rss mra 80a01 h501 u\n", "CF", {"rss mra 80a01 h501 u"}},
    });
    verifica_mancati({{"Nome | IBAN\nAnna | da comunicare\n", "IBAN", ""}});
}

}  // namespace casi_estesi
