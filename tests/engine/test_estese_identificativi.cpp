// Identifiers of the extended recognition written in groups: an IBAN split
// into its fields, a VAT number or a fiscal code spaced out, each only with
// its check characters right; and the cells of their columns.
#include "tests/engine/estese_casi.h"

namespace {

using namespace velisca::prova::estese;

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
    verifica_mancati({
        {"IBAN IT 60 X 05428 11101 000000123457 (errato)", "IBAN", ""},
        {"P.IVA 012 345 678 90", "PIVA", ""},
        {"Rosa, Viola e Bianca sono i colori", "CF", ""},
        {"si rilascia in carta libera per gli usi", "CF", ""},
        {"ABI e CAB della banca", "IBAN", ""},
    });
}

TEST(EsteseIdentificativi, ColonneDiCodici) {
    verifica({
        {"Nome | IBAN\nAnna | IT60 X054 2811 1010 0000 0123 456\n", "IBAN", {"IT60 X054 2811 1010 0000 0123 456"}},
        {"Nome | Codice fiscale\nAnna | rss mra 80a01 h501 u\n", "CF", {"rss mra 80a01 h501 u"}},
    });
    verifica_mancati({{"Nome | IBAN\nAnna | da comunicare\n", "IBAN", ""}});
}

}  // namespace
