// Line repair of the line-OCR path: the eight rules, their order and their
// character classes.
#include <gtest/gtest.h>

#include "ocr/ocr.h"

namespace velisca::ocr {
namespace {

struct Caso {
    std::u32string riga;
    std::u32string atteso;
};

TEST(DeGlue, RegoleNellOrdine) {
    const Caso casi[] = {
        // 1-5 and 7: a blank between two characters.
        {U"DATIAnagrafici", U"DATI Anagrafici"},
        {U"viaRoma", U"via Roma"},
        {U"civico12", U"civico 12"},
        {U"12bis", U"12 bis"},
        {U"Prato(PO)", U"Prato (PO)"},
        {U"Nato:Prato", U"Nato: Prato"},
        {U"Sig.Rossi [1]Bianchi", U"Sig. Rossi [1] Bianchi"},
        {U"12(bis)", U"12(bis)"},  // a digit before "(" is no letter
        // The class ranges: À-Ù and à-ù, × and ÷ inside them, ú and Ú outside.
        {U"\u00C8Stato", U"\u00C8 Stato"},
        {U"perci\u00F2\u00C8", U"perci\u00F2 \u00C8"},
        {U"\u00F9Roma", U"\u00F9 Roma"},
        {U"\u00FARoma", U"\u00FARoma"},
        {U"\u00D7Ab", U"\u00D7 Ab"},
        {U"civico\u0661\u0662", U"civico \u0661\u0662"},  // every decimal digit
        // 6: the labels, then 7 splits the dotted ones.
        {U"CFRSSMRA80A01H501U", U"CF RSSMRA80A01H501U"},
        {U"PIVA01234567890", U"PIVA 01234567890"},
        {U"CF01234567890", U"CF 01234567890"},
        {U"C.F.RSSMRA80A01H501U", U"C. F. RSSMRA80A01H501U"},
        {U"P.IVA01234567890", U"P. IVA 01234567890"},
        {U"CF1234567", U"CF1234567"},          // only 7 characters follow
        {U"XCF12345678", U"XCF12345678"},      // preceded by a word character
        {U"CF RSSMRA80A01H501U", U"CF RSSMRA80A01H501U"},
        // 8: MORTE DI followed by a surname in capitals.
        {U"MORTEDIROSSI", U"MORTE DI ROSSI"},
        {U"MORTE DIROSSI", U"MORTE DI ROSSI"},
        {U"MORTE\u00A0DIBIANCHI", U"MORTE DI BIANCHI"},
        {U"MORTEDIRO", U"MORTEDIRO"},
        {U"MORTE  DIROSSI", U"MORTE  DIROSSI"},  // two blanks: not the rule's form
        {U"", U""},
    };
    for (const Caso& c : casi) EXPECT_EQ(a_utf8(de_glue(c.riga)), a_utf8(c.atteso)) << a_utf8(c.riga);
}

}  // namespace
}  // namespace velisca::ocr
