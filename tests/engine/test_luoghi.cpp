// Birth place and date, residences, and the generic rules that run by profile.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/rilevati.h"

namespace velisca {
namespace {

using prova::Trovati;

// One row of a test table. `cosa` labels the row in failure output, and an empty `attesi` means
// that nothing may be reported under the tags being checked.
struct Caso {
    const char* cosa;
    std::string testo;
    Trovati attesi;
};

// Runs a table of cases under one profile. `tag` says which tags are compared, so a case that
// expects nothing speaks only for those tags.
void verifica(const std::vector<Caso>& casi, const std::set<std::string>& tag, const std::string& profilo) {
    for (const Caso& c : casi) {
        // The trace lasts for one turn of the loop, so a failure names its own row. EXPECT_EQ does
        // not stop the test, so the later rows still run.
        SCOPED_TRACE(c.cosa);
        EXPECT_EQ(prova::rilevati(c.testo, tag, profilo), c.attesi) << "testo: " << c.testo;
    }
}

// These constants serve both as expected tags and as the filter passed to `verifica`. A misspelled
// one would make the rows that expect nothing pass without testing anything.
const char* const L = "LUOGO_NASCITA";
const char* const D = "DATA_NASCITA";
const char* const R = "RESIDENZA";

// Place and date stand or fall together: when the date has dots or a two-digit year, or a hyphen
// or comma breaks the place, neither is reported. After "nato ad" the value keeps the preposition,
// giving "ad Ancona", while after "nato a" it is the bare place.
TEST(Nascita, LuogoEData) {
    // Expected values are written longest first, and those of equal length in text order: "Prato
    // (PO)" precedes "1/2/1990", but "12/03/1975" precedes "ROMA (RM)".
    verifica(
        {
            {"con provincia", "nata a Prato (PO) il 1/2/1990", {{"Prato (PO)", L}, {"1/2/1990", D}}},
            {"nato ad", "nato ad Ancona il 1/1/1970", {{"ad Ancona", L}, {"1/1/1970", D}}},
            {"maiuscole", "NATO A ROMA (RM) IL 12/03/1975", {{"12/03/1975", D}, {"ROMA (RM)", L}}},
            {"nome composto e accento", "nato a San Donà di Piave il 3/4/1950",
             {{"San Donà di Piave", L}, {"3/4/1950", D}}},
            {"a capo", "nata a\nRoma\nil 10/10/2000", {{"10/10/2000", D}, {"Roma", L}}},
            {"due nascite", "nato a Pisa il 1/1/1950 e nata a Lucca il 2/2/1952",
             {{"1/1/1950", D}, {"2/2/1952", D}, {"Lucca", L}, {"Pisa", L}}},
            {"data con i punti: niente", "nato a Roma il 1.2.1980", {}},
            {"anno di due cifre: niente", "nato a Roma il 1/2/80", {}},
            {"trattino nel luogo: niente", "nato a Reggio-Emilia il 1/2/1980", {}},
            {"virgola nel luogo: niente", "nato a Roma, il 1/2/1980", {}},
        },
        {L, D}, "persona");
}

// The street must follow the keyword directly, with at most a preposition between, and the value
// ends at the house number, so the town is left out. A comma or semicolon before the number voids
// the whole match instead of shortening it.
TEST(Residenza, InLinea) {
    verifica(
        {
            {"via con nome e numero", "residente in Via XX Settembre 5, Prato", {{"Via XX Settembre 5", R}}},
            {"numero con lettera", "residente in Viale Roma 10b, Prato", {{"Viale Roma 10b", R}}},
            {"domiciliata presso", "domiciliata presso Piazza Duomo 1 a Pisa", {{"Piazza Duomo 1", R}}},
            {"senza preposizione", "RESIDENTE CORSO ITALIA 22", {{"CORSO ITALIA 22", R}}},
            {"virgola prima del numero: niente", "residente in Via Roma, 10", {}},
            {"punto e virgola: niente", "residente in Via Roma; 10", {}},
            {"altra via dopo il luogo: niente", "residente a Prato in Via Roma 10", {}},
        },
        {R}, "persona");
}

// The street line must start without indentation within three lines of the keyword. It yields the
// whole line, the part before the word CAP, that part without its number, and each group of
// exactly five digits. "FRAZ. COLLE 1 CAP 59100 - 50123 123456" thus gives five values, the last
// three being "FRAZ. COLLE", "59100" and "50123". Parts that come out equal are listed once, as
// with "PIAZZA DUOMO".
TEST(Residenza, BloccoConLeSueParti) {
    verifica(
        {
            {"via, numero, cap e città",
             "Residenza:\nVIA ROMA 10 CAP 59100 PRATO (PO)\n",
             {{"VIA ROMA 10 CAP 59100 PRATO (PO)", R}, {"VIA ROMA 10", R}, {"VIA ROMA", R}, {"59100", R}}},
            {"località col punto",
             "Residenza:\nLOC. LE CASE 5 CAP 59100\n",
             {{"LOC. LE CASE 5 CAP 59100", R}, {"LOC. LE CASE 5", R}, {"LOC. LE CASE", R}, {"59100", R}}},
            {"terza riga dopo la parola chiave",
             "residente\nuno\ndue\nVia Roma 10\n",
             {{"Via Roma 10", R}, {"Via Roma", R}}},
            {"quarta riga: niente", "Residenza\nuno\ndue\ntre\nVIA ROMA 10\n", {}},
            {"riga rientrata: niente", "Residenza:\n  VIA ROMA 10\n", {}},
            {"parola più lunga che inizia come la via",
             "Residenza:\nVIALETTO DEI PINI 4\n",
             {{"VIALETTO DEI PINI 4", R}, {"VIALETTO DEI PINI", R}}},
            {"senza numero", "Residenza\nPIAZZA DUOMO\n", {{"PIAZZA DUOMO", R}}},
            {"CAP dentro una parola non taglia",
             "Residenza\nVIA CAPPUCCINI 3\n",
             {{"VIA CAPPUCCINI 3", R}, {"VIA CAPPUCCINI", R}}},
            {"due cap, sei cifre no",
             "Residenza\nFRAZ. COLLE 1 CAP 59100 - 50123 123456\n",
             {{"FRAZ. COLLE 1 CAP 59100 - 50123 123456", R},
              {"FRAZ. COLLE 1", R},
              {"FRAZ. COLLE", R},
              {"59100", R},
              {"50123", R}}},
            {"righe con CR", "Residenza\r\nVIA ROMA 10\r\n", {{"VIA ROMA 10", R}, {"VIA ROMA", R}}},
            {"inizia con CAP", "Residenza\nVIA CAP 5\n", {{"VIA CAP 5", R}, {"VIA", R}}},
        },
        {R}, "persona");
}

// Checking all four generic tags together also catches a value reported under the wrong one.
const std::set<std::string> GENERICHE = {"CATASTO", "INDIRIZZO", "DATA", "CAP"};

// A number is required after the keyword, with "n." allowed between, so "Foglio di calcolo" gives
// nothing.
TEST(Generiche, DatiCatastali) {
    verifica(
        {
            {"foglio", "Foglio 12", {{"Foglio 12", "CATASTO"}}},
            {"abbreviazioni", "Fogl. 3 Part. 45", {{"Part. 45", "CATASTO"}, {"Fogl. 3", "CATASTO"}}},
            {"particella con n.", "particella n. 345", {{"particella n. 345", "CATASTO"}}},
            {"subalterno", "Sub. 3, subalterno 4, SUB 5",
             {{"subalterno 4", "CATASTO"}, {"Sub. 3", "CATASTO"}, {"SUB 5", "CATASTO"}}},
            {"mappale", "mappale 77", {{"mappale 77", "CATASTO"}}},
            {"senza numero: niente", "Foglio di calcolo", {}},
        },
        GENERICHE, "tutto");
}

// The street type may be lower case, but the name needs a capital, so "via roma 10" is ignored.
TEST(Generiche, Indirizzi) {
    const char* const I = "INDIRIZZO";
    // The value stops at the first number, so "km 3" is left out, yet a postcode joined by a dash
    // is kept. A colon after the number drops the number and leaves "Via Roma", whereas a full
    // stop right after the name stays in the value.
    verifica(
        {
            {"abbreviazione e strada", "C.so Italia 5; Strada Statale 1 km 3",
             {{"Strada Statale 1", I}, {"C.so Italia 5", I}}},
            {"numero con barra", "largo Augusto 3 - 20122 Milano", {{"largo Augusto 3 - 20122", I}}},
            {"nome minuscolo: niente", "abito in via roma 10.", {}},
            {"parola di legame con apostrofo", "Via Massimo d'Azeglio 3, Bologna", {{"Via Massimo d'Azeglio 3", I}}},
            {"maiuscola accentata dentro la parola: niente", "in Via NICOLÒ 3 a Roma", {}},
            {"minuscola accentata", "Via Nicolò Tommaseo 3.", {{"Via Nicolò Tommaseo 3", I}}},
            {"punto a fine frase", "abito in Via Roma.", {{"Via Roma.", I}}},
            {"numero seguito da due punti", "Via Roma 10: citofono", {{"Via Roma", I}}},
            {"legame e interno", "Via della Repubblica 12/A, Prato", {{"Via della Repubblica 12/A", I}}},
            {"piazza abbreviata con n.", "(P.zza Garibaldi n. 4)", {{"P.zza Garibaldi n. 4", I}}},
            {"viale abbreviato", "V.le Europa 3", {{"V.le Europa 3", I}}},
            {"continua a capo", "Via Roma\nFirenze 5", {{"Via Roma\nFirenze 5", I}}},
            {"vicolo", "Vicolo Stretto 2b", {{"Vicolo Stretto 2b", I}}},
            {"numeri romani", "Corso Vittorio Emanuele II 10,", {{"Corso Vittorio Emanuele II 10", I}}},
            {"parola attaccata davanti: niente", "Travia Roma 3", {}},
        },
        {"INDIRIZZO"}, "medico");
}

// Years need exactly four digits, so "1-2-20" and "12/3/201999" give nothing, while the two
// separators of a date may differ. A CAP is exactly five digits, neither more nor fewer.
TEST(Generiche, DateECap) {
    verifica(
        {
            {"date", "il 1° gennaio 2020 e 01/02/2020 e 1-2-20",
             {{"1° gennaio 2020", "DATA"}, {"01/02/2020", "DATA"}}},
            {"mese in maiuscole, separatori misti", "3 MARZO 2019 e 15.03-2021",
             {{"3 MARZO 2019", "DATA"}, {"15.03-2021", "DATA"}}},
            {"anno seguito da altre cifre: niente", "12/3/201999", {}},
            {"cap", "59100 Prato, non 123456 e non 5910", {{"59100", "CAP"}}},
        },
        GENERICHE, "medico");
}

// Which generic rules run depends on the profile alone.
TEST(Generiche, SecondoIlProfilo) {
    // One text holds a value for each generic tag, so the differences below come from the profile
    // alone.
    const std::string testo = "Foglio 12, Via Roma 10, il 01/02/2020, 59100 Prato";
    const Trovati tutte = {{"Via Roma 10", "INDIRIZZO"}, {"01/02/2020", "DATA"}, {"Foglio 12", "CATASTO"},
                           {"59100", "CAP"}};
    // The same list as for "tutto" without the CATASTO entry.
    const Trovati medico = {{"Via Roma 10", "INDIRIZZO"}, {"01/02/2020", "DATA"}, {"59100", "CAP"}};
    EXPECT_EQ(prova::rilevati(testo, GENERICHE, "tutto"), tutte);
    EXPECT_EQ(prova::rilevati(testo, GENERICHE, "medico"), medico);
    // None of these profiles reports a generic value, not even for the plain date or address in
    // the text.
    for (const char* p : {"persona", "legale", "commercialista", "notaio", "lavoro", "sconosciuto"}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(prova::rilevati(testo, GENERICHE, p).empty());
    }
}

}  // namespace
}  // namespace velisca
