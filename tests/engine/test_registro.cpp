// Detection of REA numbers, plates, health cards, identity documents, birth
// dates after their keyword and court, repertory, social-security and
// e-invoicing references, seen through `rileva`.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/rilevati.h"

namespace velisca {
namespace {

using prova::Valori;

// Compares the whole sequence, so a stage added, dropped or moved in stadi_registro() fails here.
// The long-run test below reads its candidates in this same stage order.
TEST(Registro, StadiInOrdine) {
    std::vector<int> numeri;
    for (const auto& s : stadi::stadi_registro()) numeri.push_back(s.numero);
    EXPECT_EQ(numeri, (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18, 19}));
}

// The keyword and the two province letters must be in capitals, and REA must be a whole word, so
// AREA and REAPO yield nothing. The number needs five digits and stops at seven without asking for
// a word boundary: FI-1234567890 gives FI-1234567. Line breaks may lie in the gap.
TEST(Registro, Rea) {
    // Eighty characters are the widest gap allowed between keyword and code: with these dots the
    // value is found, and the next case adds an 81st and expects nothing.
    const std::string punti80(80, '.');
    prova::verifica_casi({
        {"Numero REA: PO - 123456", "REA", {"PO - 123456"}},
        {"REA PO-123456", "REA", {"PO-123456"}},
        {"REA CCIAA FI-1234567890", "REA", {"FI-1234567"}},
        {"REA\nCCIAA di Prato\nPO-123456", "REA", {"PO-123456"}},
        {"REA" + punti80 + "PO-123456", "REA", {"PO-123456"}},
        {"REA" + punti80 + ".PO-123456", "REA", {}},
        {"rea PO-123456", "REA", {}},
        {"AREA PO-123456", "REA", {}},
        {"REAPO-123456", "REA", {}},
        {"REA po-123456", "REA", {}},
        {"REA PO-1234", "REA", {}},
        {"REA PO-١٢٣٤٥٦", "REA", {"PO-١٢٣٤٥٦"}},
    });
}

// One blank at most may part the groups, and a line break counts as one, so "AB\n123\nCD" is kept
// whole while two blanks break the plate. Letters or digits touching either end rule the match out
// instead of being trimmed off.
TEST(Registro, Targa) {
    prova::verifica_casi({
        {"targa AB 123 CD", "TARGA", {"AB 123 CD"}},
        {"targa AB123CD.", "TARGA", {"AB123CD"}},
        {"AB\n123\nCD", "TARGA", {"AB\n123\nCD"}},
        {"AB١٢٣CD", "TARGA", {"AB١٢٣CD"}},
        {"ab123cd", "TARGA", {}},
        {"XAB123CD", "TARGA", {}},
        {"AB123CDE", "TARGA", {}},
        {"AB  123 CD", "TARGA", {}},
        {"AB1234CD", "TARGA", {}},
    });
}

// The number is 8038 plus sixteen digits, twenty in all. Runs of nineteen or twenty-one digits
// give nothing, unlike REA numbers, which are cut to length.
TEST(Registro, TesseraSanitaria) {
    prova::verifica_casi({
        {"tessera 80380000000000000001", "TESSERA_SAN", {"80380000000000000001"}},
        {"80381234567890123456.", "TESSERA_SAN", {"80381234567890123456"}},
        {"803812345678901234567", "TESSERA_SAN", {}},
        {"8038123456789012345", "TESSERA_SAN", {}},
        {"80391234567890123456", "TESSERA_SAN", {}},
        {"x80381234567890123456", "TESSERA_SAN", {}},
        {"8038١٢٣٤٥٦٧٨٩٠١٢٣٤٥٦", "TESSERA_SAN", {"8038١٢٣٤٥٦٧٨٩٠١٢٣٤٥٦"}},
    });
}

// Keywords match in either case, but the code must be in capitals. XAB1234567 does not fit the
// form of two letters and digits, and is taken by the looser one: eight to ten capitals or digits
// with at least one digit. ABCDEFGHIJ has no digit and fails that too. A line break between
// keyword and code stops the search.
TEST(Registro, DocumentoIdentita) {
    // The gap before the code may hold 25 characters; one more dot, in the following case, and no
    // value is expected.
    const std::string punti25(25, '.');
    prova::verifica_casi({
        {"Carta d’identità n. CA12345AB rilasciata", "DOC_ID", {"CA12345AB"}},
        {"CARTA D'IDENTITA N. CA12345AB", "DOC_ID", {"CA12345AB"}},
        {"C.I. n. AB 1234567", "DOC_ID", {"AB 1234567"}},
        {"CI n AB1234567", "DOC_ID", {"AB1234567"}},
        {"c.i.e. n. CA00000AA", "DOC_ID", {"CA00000AA"}},
        {"passaporto n. YA1234567", "DOC_ID", {"YA1234567"}},
        {"PATENTE N. U1A234567B", "DOC_ID", {"U1A234567B"}},
        {"documento 12345678", "DOC_ID", {"12345678"}},
        {"documento" + punti25 + "AB1234567", "DOC_ID", {"AB1234567"}},
        {"documento" + punti25 + ".AB1234567", "DOC_ID", {}},
        {"passaporto numero ya1234567", "DOC_ID", {}},
        {"documento\nAB1234567", "DOC_ID", {}},
        {"documento ABCDEFGHIJ", "DOC_ID", {}},
        {"documento AB12345678901", "DOC_ID", {}},
        {"documento xAB1234567", "DOC_ID", {}},
        {"documento XAB1234567", "DOC_ID", {"XAB1234567"}},
        {"MAC.I. n. AB1234567", "DOC_ID", {}},
    });
}

// After "data di nascita" a colon or a blank is required, so a date glued to the word is not
// found. The year takes two to four digits with no boundary after it: 19801 is cut to 1980, while
// the single digit of 1/2/3 is too short.
TEST(Registro, DataDiNascita) {
    prova::verifica_casi({
        {"nato il 1.2.80", "DATA_NASCITA", {"1.2.80"}},
        {"Nata il 03/04/1975", "DATA_NASCITA", {"03/04/1975"}},
        {"NATO IL\n01-01-1970", "DATA_NASCITA", {"01-01-1970"}},
        {"Data di nascita:01/02/1980", "DATA_NASCITA", {"01/02/1980"}},
        {"data di nascita 01/02/1980", "DATA_NASCITA", {"01/02/1980"}},
        {"DATA DI NASCITA : 01.02-1980", "DATA_NASCITA", {"01.02-1980"}},
        {"data di nascita01/02/1980", "DATA_NASCITA", {}},
        {"nato il 1/2/3", "DATA_NASCITA", {}},
        {"nato il 01/02/19801", "DATA_NASCITA", {"01/02/1980"}},
        {"natoil 01/02/1980", "DATA_NASCITA", {}},
        {"nato il ١/٢/١٩٨٠", "DATA_NASCITA", {"١/٢/١٩٨٠"}},
    });
}

// Too many digits shorten a value only where no boundary is asked for. A thirteen-digit matricola
// is cut to twelve, but an eight-character SDI code is refused. In repertory numbers a dot must be
// followed by exactly three digits: 24.517 is one value, whereas 1.23 and 12.3456 fall back to the
// digits before the dot, 1 and 12.
TEST(Registro, Riferimenti) {
    prova::verifica_casi({
        {"R.G. n. 1234/2023", "RG", {"1234/2023"}},
        {"N.R.G. 567/2022", "RG", {"567/2022"}},
        {"r.g.n. 12/23", "RG", {"12/23"}},
        {"ruolo generale n.8/2020", "RG", {"8/2020"}},
        {"procedimento 4321/2019", "RG", {"4321/2019"}},
        {"R.G. n. 1234/20235", "RG", {"1234/2023"}},
        {"R.G. 1234567/2023", "RG", {}},
        {"R.G. 1234", "RG", {}},

        {"Rep. n. 12345/6789", "REPERTORIO", {"12345/6789"}},
        {"raccolta 3", "REPERTORIO", {"3"}},
        {"Repertorio n. 24.517 Raccolta n. 9.881", "REPERTORIO", {"24.517", "9.881"}},
        {"Rep. n. 1.234.567/2020", "REPERTORIO", {"1.234.567/2020"}},
        {"Rep. n. 1.23", "REPERTORIO", {"1"}},
        {"Rep. n. 12.3456", "REPERTORIO", {"12"}},
        {"Repertorio n. 59100", "REPERTORIO", {"59100"}},
        {"RACC. N. 1234", "REPERTORIO", {"1234"}},
        {"repertorio 123456789", "REPERTORIO", {"1234567"}},
        {"rep 123", "REPERTORIO", {}},

        {"matricola INPS: 1234567890", "MATRICOLA", {"1234567890"}},
        {"Posizione INAIL n. 12345678", "MATRICOLA", {"12345678"}},
        {"posizione contributiva : n 7654321", "MATRICOLA", {"7654321"}},
        {"matricola aziendale 1234567890123", "MATRICOLA", {"123456789012"}},
        {"posizione assicurativa 123456", "MATRICOLA", {}},
        {"matricola 1234567", "MATRICOLA", {}},

        {"Codice destinatario: ABC1DEF", "SDI", {"ABC1DEF"}},
        {"CODICE UNIVOCO: M5UXCR1", "SDI", {"M5UXCR1"}},
        {"codice SDI 0000000", "SDI", {"0000000"}},
        {"sdi: XYZ123.", "SDI", {"XYZ123"}},
        {"codice univoco abc1234", "SDI", {}},
        {"Codice destinatario ABC1DEFG", "SDI", {}},
        {"Codice destinatario ABC12", "SDI", {}},
    });
}

// Values found by these stages alone (no other family runs), in stage order.
std::vector<Candidato> solo_questi_stadi(const Testo& testo) { return prova::solo_stadi(testo, stadi::stadi_registro()); }

// Long runs between keyword and value are crossed in one pass: the values
// are still found and no match limit is hit.
TEST(Registro, LunghiSpaziDopoLaParolaChiave) {
    // A blank here can belong to more than one neighbouring part of a pattern, so a matcher that
    // tried each way of sharing out 200,000 of them would run into its limits.
    const Testo spazi(200'000, U' ');
    EXPECT_EQ(solo_questi_stadi(U"data di nascita" + spazi + U"01/02/1980"),
              (std::vector<Candidato>{{U"01/02/1980", "DATA_NASCITA"}}));
    // Nothing follows that could be a date, so the search has to fail, which is where retries over
    // the two runs would pile up.
    EXPECT_EQ(solo_questi_stadi(U"data di nascita" + spazi + U":" + spazi + U"x"), std::vector<Candidato>{});
    EXPECT_EQ(solo_questi_stadi(U"matricola INPS" + spazi + U":" + spazi + U"n." + spazi + U"1234567"),
              (std::vector<Candidato>{{U"1234567", "MATRICOLA"}}));
    EXPECT_EQ(solo_questi_stadi(U"Codice destinatario" + spazi + U":" + spazi + U"x"), std::vector<Candidato>{});
    // The province and the hyphen are there but no digits follow, so the blanks on both sides of
    // the hyphen are crossed for nothing.
    EXPECT_EQ(solo_questi_stadi(U"REA PO" + spazi + U"-" + spazi + U"x"), std::vector<Candidato>{});
}

}  // namespace
}  // namespace velisca
