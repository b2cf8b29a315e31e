// Detection of fiscal codes, VAT numbers, IBANs, BIC codes, cards, e-mail
// addresses and telephone numbers, seen through `rileva`: for each case the
// values found under one tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/rilevati.h"

namespace velisca {
namespace {

using prova::Valori;

TEST(Identificativi, StadiInOrdine) {
    std::vector<int> numeri;
    for (const auto& s : stadi::stadi_identificativi()) numeri.push_back(s.numero);
    EXPECT_EQ(numeri, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(Identificativi, CodiceFiscale) {
    prova::verifica_casi({
        {"Codice fiscale: RSSMRA80A01H501U.", "CF", {"RSSMRA80A01H501U"}},
        {"(RSSMRA80A01H501U)", "CF", {"RSSMRA80A01H501U"}},
        // Classic shape: taken even with a wrong check letter.
        {"CF RSSMRA80A01H501V", "CF", {"RSSMRA80A01H501V"}},
        {"cf rssmra80a01h501u", "CF", {"rssmra80a01h501u"}},
        {"CF RsSmRa80A01h501U", "CF", {"RsSmRa80A01h501U"}},
        // Omocodia: only with the right check letter...
        {"CF RSSMRA80A01H50MM", "CF", {"RSSMRA80A01H50MM"}},
        {"CF RSSMRA80A01H50MA", "CF", {}},
        {"cf rssmra80a01h50mm", "CF", {"rssmra80a01h50mm"}},
        // ...and never when every digit became a letter: a run of letters only.
        {"CF RSSMRAURALMHRLPU", "CF", {}},
        // A month letter out of use: the generic rule decides by the check.
        {"CF RSSMRA80F01H501G", "CF", {"RSSMRA80F01H501G"}},
        {"CF RSSMRA80F01H501U", "CF", {}},
        // Only letters or only digits never pass as a generic code.
        {"ABCDEFGHIJKLMNOZ", "CF", {}},
        {"4532015112830366", "CF", {}},
        // Glued to word characters of any script.
        {"XRSSMRA80A01H501U", "CF", {}},
        {"RSSMRA80A01H501U1", "CF", {}},
        {"RSSMRA80A01H501U_", "CF", {}},
        {"àRSSMRA80A01H501U", "CF", {}},
        {"RSSMRA80A01H501Uè", "CF", {}},
        {"٣RSSMRA80A01H501U", "CF", {}},
        {"RSSMRA80A01H501U-2", "CF", {"RSSMRA80A01H501U"}},
        // The classic shape counts any decimal digit; the generic one only 0-9.
        {"CF RSSMRA٨٠A01H501U", "CF", {"RSSMRA٨٠A01H501U"}},
        {"CF RSSMRAU٠ALMHRLPU", "CF", {}},
        {"CF ＲＳＳＭＲＡ80A01H501U", "CF", {}},
        {"RSSMRA80A01H501U e BNCGNN75C45F205U", "CF", {"BNCGNN75C45F205U", "RSSMRA80A01H501U"}},
    });
}

TEST(Identificativi, PartitaIva) {
    prova::verifica_casi({
        {"P.IVA 01234567897", "PIVA", {"01234567897"}},
        {"P.IVA 01234567897.", "PIVA", {"01234567897"}},
        {"(00743110157)", "PIVA", {"00743110157"}},
        {"00000000000", "PIVA", {"00000000000"}},
        {"P.IVA 01234567890", "PIVA", {}},
        {"P.IVA IT01234567897", "PIVA", {}},
        {"P.IVA 012345678970", "PIVA", {}},
        {"01234567897a", "PIVA", {}},
        {"01234567897_", "PIVA", {}},
        {"٠١٢٣٤٥٦٧٨٩٧", "PIVA", {"٠١٢٣٤٥٦٧٨٩٧"}},
        {"x٠١٢٣٤٥٦٧٨٩٧", "PIVA", {}},
        {"IT-01234567897", "PIVA", {"01234567897"}},
    });
}

TEST(Identificativi, Iban) {
    prova::verifica_casi({
        {"IBAN: IT60X0542811101000000123456", "IBAN", {"IT60X0542811101000000123456"}},
        {"IBAN IT60X0542811101000000123456.", "IBAN", {"IT60X0542811101000000123456"}},
        // A capital word after one blank joins the match and is trimmed off.
        {"IT60X0542811101000000123456 EUR", "IBAN", {"IT60X0542811101000000123456"}},
        {"IT60X0542811101000000123456\nBANCA", "IBAN", {"IT60X0542811101000000123456"}},
        {"IT60 X054 2811 1010 0000 0123 456", "IBAN", {"IT60 X054 2811 1010 0000 0123 456"}},
        {"IT60 X054 2811 1010 0000 0123 456 EUR", "IBAN", {"IT60 X054 2811 1010 0000 0123 456"}},
        {"IT60  X054  2811  1010  0000  0123  456", "IBAN", {}},
        {"it60x0542811101000000123456", "IBAN", {}},
        {"IT61X0542811101000000123456", "IBAN", {}},
        {"XIT60X0542811101000000123456", "IBAN", {}},
        {"IT60X0542811101000000123456abc", "IBAN", {}},
        {"IT60X0542811101000000123456 DE89370400440532013000", "IBAN",
         {"DE89370400440532013000", "IT60X0542811101000000123456"}},
        // Two short IBANs after one blank fall into one match: the second is
        // found by searching again behind the first.
        {"BE68539007547034 BE71096123456769", "IBAN", {"BE68539007547034", "BE71096123456769"}},
        {"NO9386011117947 NL91ABNA0417164300 EUR", "IBAN", {"NL91ABNA0417164300", "NO9386011117947"}},
        {"IT٦٠X0542811101000000123456", "IBAN", {"IT٦٠X0542811101000000123456"}},
        {"IT60X05428111010000001234٥٦", "IBAN", {}},
    });
}

TEST(Identificativi, Bic) {
    prova::verifica_casi({
        {"BIC/SWIFT: ABCDITMM", "BIC", {"ABCDITMM"}},
        {"BIC ABCDITMMXXX", "BIC", {"ABCDITMMXXX"}},
        {"Swift code: BCITITMM", "BIC", {"BCITITMM"}},
        {"bic: UNCRITM1XXX", "BIC", {"UNCRITM1XXX"}},
        {"BIC-ABCDITMM", "BIC", {"ABCDITMM"}},
        {"BIC CODEITMM", "BIC", {"CODEITMM"}},
        {"bic abcditmm", "BIC", {}},
        {"BIC ABCDITMM1", "BIC", {}},
        {"BIC ABCDITMM12", "BIC", {}},
        {"BIC ABCDIT", "BIC", {}},
        {"codice ABCDITMM", "BIC", {}},
    });
}

TEST(Identificativi, Carta) {
    prova::verifica_casi({
        {"carta 4532 0151 1283 0366 scadenza", "CARTA", {"4532 0151 1283 0366"}},
        {"carta 4532 0151 1283 0366-abc", "CARTA", {"4532 0151 1283 0366-"}},
        {"4532015112830366", "CARTA", {"4532015112830366"}},
        {"4532-0151-1283-0366", "CARTA", {"4532-0151-1283-0366"}},
        {"0000000000000", "CARTA", {"0000000000000"}},
        {"4222222222222 e 6011000000000000001", "CARTA", {"4222222222222", "6011000000000000001"}},
        {"45320151128303660000", "CARTA", {}},
        {"4532015112830367", "CARTA", {}},
        {"4532  0151 1283 0366", "CARTA", {}},
        {"x4532015112830366", "CARTA", {}},
        {"٤٥٣٢٠١٥١١٢٨٣٠٣٦٦", "CARTA", {"٤٥٣٢٠١٥١١٢٨٣٠٣٦٦"}},
    });
}

TEST(Identificativi, Email) {
    prova::verifica_casi({
        {"scrivere a mario.rossi@example.it.", "EMAIL", {"mario.rossi@example.it"}},
        {"<mario+fatture@mail.example.com>", "EMAIL", {"mario+fatture@mail.example.com"}},
        {"a-b_c@do-main.co.uk", "EMAIL", {"a-b_c@do-main.co.uk"}},
        {"josé.müller@exämple.it", "EMAIL", {"josé.müller@exämple.it"}},
        {".mario@example.it...", "EMAIL", {"mario@example.it"}},
        {"user@localhost", "EMAIL", {}},
        {"user@.it", "EMAIL", {}},
        {"@example.it", "EMAIL", {}},
        {"a@b.it, c@d.com", "EMAIL", {"a@b.it", "c@d.com"}},
        // The next search resumes where the previous match ended.
        {"a@b.c-d@e.f", "EMAIL", {"-d@e.f", "a@b.c"}},
        {"-.a.b@c.it", "EMAIL", {"a.b@c.it"}},
        {"a@b@c.it", "EMAIL", {"b@c.it"}},
    });
}

TEST(Identificativi, Telefono) {
    prova::verifica_casi({
        {"+39 333 1234567", "TEL", {"+39 333 1234567"}},
        {"0039 333.123.4567", "TEL", {"0039 333.123.4567"}},
        {"+393331234567", "TEL", {}},
        {"cell 3331234567.", "TEL", {"3331234567"}},
        {"333/123-45 67", "TEL", {"333/123-45 67"}},
        {"33312345678", "TEL", {}},
        {"x3331234567", "TEL", {}},
        // The leading 3 is the ASCII digit; the others may be any digit.
        {"3٣٣١٢٣٤٥٦٧", "TEL", {"3٣٣١٢٣٤٥٦٧"}},
        {"٣٣٣١٢٣٤٥٦٧", "TEL", {}},
        // After "Tel." / "tel:" / "Tel ": any number of 7 to 16 characters.
        {"Tel. 333 1234567", "TEL", {"333 1234567"}},
        {"tel:+39 06 1234567", "TEL", {"+39 06 1234567", "06 1234567"}},
        {"Tel.\n\n333 1234567", "TEL", {"333 1234567"}},
        {"Tel\n\n0574/123456", "TEL", {"0574/123456"}},
        {"Tel 0574-123456789012345", "TEL", {"0574-12345678901", "0574-123456789012345"}},
        {"Tel. 0574 123456 - 0574 654321", "TEL", {"0574 123456", "0574 123456 - 05"}},
        {"TEL. 0574 123456", "TEL", {"0574 123456"}},
        {"Tel.: 0574 123456", "TEL", {"0574 123456"}},
        // Fixed numbers after a keyword, which needs no boundary (except "al").
        {"hotel 0574 12345", "TEL", {"0574 12345"}},
        {"dal 01/02/2020 al 03/04/2021", "TEL", {"03/04/2021"}},
        {"Telefono: +39 0574 123456", "TEL", {"0574 123456"}},
        {"FAX 055.123456", "TEL", {"055.123456"}},
        {"rivolgersi allo 0574 123456", "TEL", {"0574 123456"}},
        {"recapito 0039 06-12345678", "TEL", {"06-12345678"}},
        {"fisso ٠٥٧٤ ١٢٣٤٥٦", "TEL", {}},
        {"fisso 0٥٧٤ ١٢٣٤٥٦", "TEL", {"0٥٧٤ ١٢٣٤٥٦"}},
        {"numero 06", "TEL", {}},
        {"chiamami 3331234567", "TEL", {"3331234567"}},
    });
}

// Values found by these stages alone (no other family runs), in stage order.
std::vector<Candidato> solo_questi_stadi(const Testo& testo) { return prova::solo_stadi(testo, stadi::stadi_identificativi()); }

// Long runs between keyword and value are crossed in one pass: the values
// are still found and no match limit is hit.
TEST(Identificativi, LunghiSpaziDopoLaParolaChiave) {
    const Testo spazi(200'000, U' ');
    EXPECT_EQ(solo_questi_stadi(U"BIC" + spazi + U"ABCDITMM"), (std::vector<Candidato>{{U"ABCDITMM", "BIC"}}));
    EXPECT_EQ(solo_questi_stadi(U"Telefono" + spazi + U":" + spazi + U"0574 123456"),
              (std::vector<Candidato>{{U"0574 123456", "TEL"}}));
    EXPECT_EQ(solo_questi_stadi(U"Tel." + spazi + U"+x"), std::vector<Candidato>{});
    EXPECT_EQ(solo_questi_stadi(U"fax" + spazi + U"." + spazi + U":" + spazi + U"x"), std::vector<Candidato>{});
    // A long run of local-part characters is tried once, not from each of its boundaries.
    Testo puntato;
    for (int i = 0; i < 100'000; ++i) puntato += U"a.";
    EXPECT_EQ(solo_questi_stadi(puntato + U"@"), std::vector<Candidato>{});
    EXPECT_EQ(solo_questi_stadi(puntato + U"@x.it"), (std::vector<Candidato>{{puntato + U"@x.it", "EMAIL"}}));
    EXPECT_EQ(solo_questi_stadi(U"Tel. " + spazi + U"333 1234567"), (std::vector<Candidato>{{U"333 1234567", "TEL"}}));
}

}  // namespace
}  // namespace velisca
