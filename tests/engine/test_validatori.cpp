// Checksum validators: valid and invalid numbers, every shape they refuse,
// letter case, Unicode digits and hostile (over-long) input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"

namespace velisca {
namespace {

// Table-driven checks of four checksum validators that share one signature, text view in and bool
// out. Each Caso row pairs a UTF-8 text with the expected answer and the reason for it; verifica
// decodes the text and calls the validator it was handed as a function pointer. Inputs too long to
// write out are built with ripeti and checked outside the tables.
struct Caso {
    const char* testo;  // UTF-8
    bool atteso;
    const char* perche;
};

// EXPECT_EQ records a failure and goes on, so one run reports each wrong row together with its
// reason and text.
void verifica(bool (*f)(VistaTesto), const std::vector<Caso>& casi) {
    for (const auto& c : casi) EXPECT_EQ(f(da_utf8(c.testo)), c.atteso) << c.perche << ": \"" << c.testo << "\"";
}

// The result is volte times as long as pezzo, and empty when volte is 0.
Testo ripeti(VistaTesto pezzo, size_t volte) {
    Testo t;
    for (size_t i = 0; i < volte; ++i) t.append(pezzo);
    return t;
}

// The last character is computed from the fifteen before it. For RSSMRA80A01H501U their
// position-dependent values add up to 98, and 98 mod 26 is 20, which is U when A counts as 0;
// ending in V must therefore fail. Letters standing in for digits have values of their own, so a
// code with substitutions needs its own check character.
TEST(Validatori, CodiceFiscale) {
    verifica(&cf_valido, {
        {"RSSMRA80A01H501U", true, "codice valido"},
        {"BNCGNN75C45F205U", true, "codice valido (donna)"},
        {"rssmra80a01h501u", true, "minuscolo"},
        {"RsSmRa80a01H501u", true, "maiuscole e minuscole miste"},
        {"RSSMRA80A01H501V", false, "carattere di controllo sbagliato"},
        {"RSSMRA80A01H502U", false, "una cifra cambiata"},
        {"RSSMRAURALMHRLPU", true, "omocodia: tutte le cifre sostituite da lettere"},
        {"RSSMRA80A01H50MM", true, "omocodia parziale"},
        {"ABCDEFGHIJKLMNOZ", true, "solo lettere, controllo giusto: la forma non è affar suo"},
        {"123456789012345A", true, "cifre e controllo giusto"},
        {"RSSMRA80A01H501", false, "15 caratteri"},
        {"RSSMRA80A01H501UX", false, "17 caratteri"},
        {" RSSMRA80A01H501U", false, "spazio prima"},
        {"RSSMRA80A01H501U ", false, "spazio dopo"},
        {"RSSMRA80A01H501U\n", false, "a capo dopo"},
        {"RSSMRA 80A01H501U", false, "spazio dentro"},
        {"RSSMRA-80A01H501U", false, "trattino dentro"},
        {"RSSMRÀ80A01H501U", false, "lettera accentata"},
        {"RSSMRA８０A01H501U", false, "cifre a tutta larghezza: servono 0-9"},
        {"RSSMRA٨٠A01H501U", false, "cifre arabo-indiche: servono 0-9"},
        {"RßMRA80A01H501U", true, "ß diventa SS nel maiuscolo, poi sono 16 caratteri"},
        {"", false, "vuoto"},
    });
    EXPECT_FALSE(cf_valido(ripeti(U"RSSMRA80A01H501U", 625)));  // 10,000 characters
    // The NUL is appended as a separate Testo because a const char* row would end at it. The text
    // has 17 characters and must not be cut back to the valid 16.
    EXPECT_FALSE(cf_valido(Testo(U"RSSMRA80A01H501U") + Testo(1, U'\0')));
}

// Every second digit is doubled, less 9 when the result exceeds 9, and the total must be a
// multiple of 10. For 01234567897 the plain digits in odd places, before the last, give 20, the
// doubled ones 23 and the check digit 7: 50. Swapping the last two digits gives 48, which is
// refused.
TEST(Validatori, PartitaIva) {
    verifica(&piva_valida, {
        {"01234567897", true, "valida"},
        {"12345678903", true, "valida"},
        {"00743110157", true, "valida"},
        {"02114850486", true, "valida"},
        {"00000000000", true, "undici zeri"},
        {"01234567890", false, "cifra di controllo sbagliata"},
        {"01234567879", false, "due cifre scambiate"},
        {" 01234567897", false, "spazio prima"},
        {"01234567897 ", false, "spazio dopo"},
        {"0123456789", false, "dieci cifre"},
        {"012345678970", false, "dodici cifre"},
        {"IT01234567897", false, "con il prefisso del paese"},
        {"0123456789A", false, "una lettera"},
        {"٠١٢٣٤٥٦٧٨٩٧", true, "cifre arabo-indiche: ogni cifra decimale conta"},
        {"０１２３４５６７８９７", true, "cifre a tutta larghezza"},
        {"０１２３４５６７８９０", false, "tutta larghezza, controllo sbagliato"},
        {"", false, "vuoto"},
    });
    // Zeros add up to 0, which satisfies the checksum, as the row of eleven zeros shows; here only
    // the length can refuse them.
    EXPECT_FALSE(piva_valida(ripeti(U"0", 10000)));
}

// The length limits, 15 to 34, apply after whitespace is removed. They don't depend on the
// country: an IT number of 34 characters passes if its checksum holds, although the ordinary
// Italian one above has 27.
TEST(Validatori, Iban) {
    verifica(&iban_valido, {
        {"IT60X0542811101000000123456", true, "IBAN italiano"},
        {"DE89370400440532013000", true, "IBAN tedesco"},
        {"it60x0542811101000000123456", true, "minuscolo"},
        {"IT60 X054 2811 1010 0000 0123 456", true, "gruppi di quattro"},
        {"IT60X054281110\n1000000123456", true, "a capo dentro"},
        {"  IT60X0542811101000000123456\t", true, "spazi ai lati"},
        {"IT60\u00A0X054\u20032811101000000123456", true, "spazi Unicode"},
        {"IT61X0542811101000000123456", false, "controllo sbagliato"},
        {"IT60X0542811101000000123465", false, "due cifre scambiate"},
        {"IT60-X054-2811-1010-0000-0123-456", false, "trattini"},
        {"IT60X0542811101000000123456.", false, "punto alla fine"},
        {".IT60X0542811101000000123456", false, "punto all'inizio"},
        {"NO7593860111794", true, "15 caratteri, il minimo"},
        {"NO759386011179", false, "14 caratteri"},
        {"ZZ59ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", true, "34 lettere: 68 cifre, il resto va calcolato a pezzi"},
        {"ZZ58ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", false, "34 lettere, controllo sbagliato"},
        {"IT27X99999999999999999999999999999", true, "34 caratteri"},
        {"IT27X999999999999999999999999999990", false, "35 caratteri"},
        {"ITX60542811101000000123456", false, "terzo carattere non è una cifra"},
        {"I760X0542811101000000123456", false, "secondo carattere non è una lettera"},
        {"IT٦٠X0542811101000000123456", true, "cifre di controllo arabo-indiche: sono cifre decimali"},
        {"IT60X05428111010000001234٥٦", false, "dopo le prime quattro servono 0-9"},
        {"ÌT60X0542811101000000123456", false, "lettera accentata nel paese"},
        {"", false, "vuoto"},
    });
    // 27 characters repeated 400 times make 10,800, with a valid start that must not be enough.
    EXPECT_FALSE(iban_valido(ripeti(U"IT60X0542811101000000123456", 400)));
    EXPECT_FALSE(iban_valido(ripeti(U"Z", 10000)));
    // Whitespace is removed wherever it stands, however much of it there is.
    EXPECT_TRUE(iban_valido(ripeti(U" ", 5000) + U"IT60X0542811101000000123456" + ripeti(U"\n", 5000)));
}

// Only decimal digits are counted and summed; other characters are skipped, and 13 to 19 digits
// are accepted. From the right, every second digit is doubled, less 9 when above 9. For
// 4532015112830366 the plain digits give 23 and the doubled ones 27, so 50 passes, while a final 7
// makes it 51.
TEST(Validatori, Luhn) {
    verifica(&luhn_valida, {
        {"4532015112830366", true, "16 cifre"},
        {"4532 0151 1283 0366", true, "gruppi separati da spazi"},
        {"4532-0151-1283-0366", true, "gruppi separati da trattini"},
        {"carta n. 4532 0151 1283 0366!", true, "cifre tra altri caratteri"},
        {"4532015112830367", false, "controllo sbagliato"},
        {"5555555555554444", true, "altra carta"},
        {"4222222222222", true, "13 cifre"},
        {"6011000000000000001", true, "19 cifre"},
        {"0000000000000", true, "tredici zeri"},
        {"000000000000", false, "dodici zeri"},
        {"00000000000000000000", false, "venti zeri"},
        {"٤٥٣٢٠١٥١١٢٨٣٠٣٦٦", true, "cifre arabo-indiche"},
        {"４５３２０１５１１２８３０３６６", true, "cifre a tutta larghezza"},
        {"", false, "vuoto"},
        {"abcd", false, "nessuna cifra"},
    });
    // The sum is 0 and would pass; the digit count refuses it.
    EXPECT_FALSE(luhn_valida(ripeti(U"0", 10000)));
    // The limit is on digits, not on characters: 20,016 characters with 16 digits among them are
    // still accepted.
    EXPECT_TRUE(luhn_valida(ripeti(U"x", 10000) + U"4532015112830366" + ripeti(U"-", 10000)));
}

}  // namespace
}  // namespace velisca
