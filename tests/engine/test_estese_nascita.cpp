// The extended recognition of birth data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"
#include "tests/engine/estese_casi.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

// Feeds birth phrases from letters, forms, deeds and tables to the extended rules and checks that
// the place and the date are found separately, with their exact limits. A row carries one tag, so
// a text that holds both facts often appears twice, once for the place and once for the date. The
// tables of misses use the same words or dates outside a statement of birth, which keeps the rules
// tied to context and not to the look of a date or a town.
TEST(Estese, DatiDiNascita) {
    verifica({
        {"nato a Pisa il 10 luglio 1999", "LUOGO_NASCITA", {"Pisa"}},
        {"nato a Pisa il 10 luglio 1999", "DATA_NASCITA", {"10 luglio 1999"}},
        {"nata a Reggio nell'Emilia (RE), il 1° marzo 1985", "LUOGO_NASCITA", {"Reggio nell'Emilia (RE)"}},
        {"nata a Reggio nell'Emilia (RE), il 1° marzo 1985", "DATA_NASCITA", {"1° marzo 1985"}},
        {"nato a San Giovanni in Persiceto il 3.4.1960", "LUOGO_NASCITA", {"San Giovanni in Persiceto"}},
        {"nato a San Giovanni in Persiceto il 3.4.1960", "DATA_NASCITA", {"3.4.1960"}},
        {"Luogo di nascita: Lucca\nData di nascita: 5 maggio 1977", "LUOGO_NASCITA", {"Lucca"}},
        {"Luogo di nascita: Lucca\nData di nascita: 5 maggio 1977", "DATA_NASCITA", {"5 maggio 1977"}},
        {"Luogo e data di nascita: Arezzo, 12/12/1950", "DATA_NASCITA", {"12/12/1950"}},
        {"nata il 3 marzo 1985 a Siena", "DATA_NASCITA", {"3 marzo 1985"}},
        {"nato in Germania nel 1970", "LUOGO_NASCITA", {"Germania"}},
    });
    // "Nato a" also opens the set phrase "nato a seguito di", where no town follows. The second
    // row has a full date and a town, but the verb is "firmato", so neither may count as birth
    // data.
    verifica_mancati({
        {"nato a seguito di un accordo", "LUOGO_NASCITA", ""},
        {"firmato il 10 luglio 1999 a Pisa", "DATA_NASCITA", ""},
    });
}

}  // namespace

// The tables of the four families: each case with its profile where it matters.
namespace casi_estesi {

using velisca::prova::estese::mascherato;
using velisca::prova::estese::nulla_leggibile;
using velisca::prova::estese::sotto;
using velisca::prova::estese::verifica;
using velisca::prova::estese::verifica_mancati;

TEST(EsteseNascita, LuoghiEDate) {
    // A place can contain the very words that surround it: the inner "a" of "Bagno a Ripoli" must
    // not end it, while the "il" before the date must. A province or country belongs to the value
    // whether written "(NA)", "(prov. di Pisa)", ", PI" or "(Romania)". The day here uses the
    // ordinal sign in "1º", and the earlier table uses the degree sign in "1°"; they are different
    // characters, and both must be accepted.
    verifica({
        {"nato a Castellammare di Stabia (NA) il 3 marzo 1980", "LUOGO_NASCITA", {"Castellammare di Stabia (NA)"}},
        {"nata a Bagno a Ripoli il 1º aprile 1975", "LUOGO_NASCITA", {"Bagno a Ripoli"}},
        {"nata a Bagno a Ripoli il 1º aprile 1975", "DATA_NASCITA", {"1º aprile 1975"}},
        {"nato a Cava de' Tirreni il 12 sett. 1962", "LUOGO_NASCITA", {"Cava de' Tirreni"}},
        {"nato a Cava de' Tirreni il 12 sett. 1962", "DATA_NASCITA", {"12 sett. 1962"}},
        {"nata a Ponte nelle Alpi il 5/6/'71", "LUOGO_NASCITA", {"Ponte nelle Alpi"}},
        {"nato a Montecatini Terme il 03 - 04 - 1990", "DATA_NASCITA", {"03 - 04 - 1990"}},
        {"nato a Bucarest (Romania) il 2.3.1988", "LUOGO_NASCITA", {"Bucarest (Romania)"}},
        {"nato a Pisa (prov. di Pisa) il 2.3.1988", "LUOGO_NASCITA", {"Pisa (prov. di Pisa)"}},
        {"nato a Pisa, PI il 2.3.1988", "LUOGO_NASCITA", {"Pisa, PI"}},
        {"nato il 4 luglio 1969 a Scilla", "LUOGO_NASCITA", {"Scilla"}},
        {"nato il 4 luglio 1969 a Scilla", "DATA_NASCITA", {"4 luglio 1969"}},
        // Dates in words as deeds write them.
        {"nato a Lucca il giorno tre del mese di marzo dell'anno millenovecentosettantacinque", "DATA_NASCITA",
         {"tre del mese di marzo dell'anno millenovecentosettantacinque"}},
        {"nata a Pescia il ventuno aprile millenovecentottanta", "DATA_NASCITA", {"ventuno aprile millenovecentottanta"}},
        // Labels with colons and asterisks.
        {"Nato a: Arezzo il: 7/8/1955", "LUOGO_NASCITA", {"Arezzo"}},
        {"Nato a: Arezzo il: 7/8/1955", "DATA_NASCITA", {"7/8/1955"}},
        {"Data di nascita*: 12/12/1950", "DATA_NASCITA", {"12/12/1950"}},
        {"Luogo di nascita * Trapani\n", "LUOGO_NASCITA", {"Trapani"}},
        {"Data di nascita (gg/mm/aaaa): 01/02/2003", "DATA_NASCITA", {"01/02/2003"}},
        // A place the rules above cut short still leaves its date found.
        {"nato a Bari, quartiere Japigia, il 9 maggio 1979", "DATA_NASCITA", {"9 maggio 1979"}},
        {"Giulia Ferri (14/02/1992) ha firmato", "DATA_NASCITA", {"14/02/1992"}},
    });
    // A date in brackets counts after a person, as in "Giulia Ferri (14/02/1992)", but not after
    // "Fattura". Likewise a day and month in words are not a birth date without "nato" and a year.
    // The last row reuses a sentence from the table above to fix where the value starts: at "tre",
    // leaving "giorno" readable.
    verifica_mancati({
        {"nato a seguito di un accordo", "LUOGO_NASCITA", ""},
        {"firmato il 10 luglio 1999 a Pisa", "DATA_NASCITA", ""},
        {"il giorno tre del mese di marzo si riunisce", "DATA_NASCITA", ""},
        {"Fattura (12/03/2024) pagata", "DATA_NASCITA", ""},
        {"nato a Lucca il giorno tre del mese di marzo dell'anno millenovecentosettantacinque", "DATA_NASCITA",
         "giorno tre del mese di marzo dell'anno millenovecentosettantacinque"},
    });
}

TEST(EsteseNascita, ColonneDiTabella) {
    // No "nato a" stands near the cells, so the column's header is the cue. The place is in the
    // third column and the date in the fourth, which tests that cells are matched to the right
    // header.
    verifica({
        {"Cognome | Nome | Luogo di nascita | Data di nascita\nRossi | Anna | Sesto San Giovanni | 3/4/1980\n",
         "LUOGO_NASCITA", {"Sesto San Giovanni"}},
        {"Cognome | Nome | Luogo di nascita | Data di nascita\nRossi | Anna | Sesto San Giovanni | 3/4/1980\n",
         "DATA_NASCITA", {"3/4/1980"}},
    });
    // A proper header does not make a filler such as "non indicato" a place, and a column headed
    // just "Data" does not hold birth dates.
    verifica_mancati({
        {"Luogo di nascita | Data di nascita\nnon indicato | n.d.\n", "LUOGO_NASCITA", ""},
        {"Data | Importo\n3/4/2020 | 100\n", "DATA_NASCITA", ""},
    });
}

}  // namespace casi_estesi
