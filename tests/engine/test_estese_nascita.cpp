// Birth data of the extended recognition: places with their links and
// endings, dates in every form, labels with colons and table columns.
#include "tests/engine/estese_casi.h"

namespace {

using namespace velisca::prova::estese;

TEST(EsteseNascita, LuoghiEDate) {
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
    verifica({
        {"Cognome | Nome | Luogo di nascita | Data di nascita\nRossi | Anna | Sesto San Giovanni | 3/4/1980\n",
         "LUOGO_NASCITA", {"Sesto San Giovanni"}},
        {"Cognome | Nome | Luogo di nascita | Data di nascita\nRossi | Anna | Sesto San Giovanni | 3/4/1980\n",
         "DATA_NASCITA", {"3/4/1980"}},
        {"Luogo e data di nascita | Pisa, 10 luglio 1999\n", "DATA_NASCITA", {"10 luglio 1999"}},
    });
    verifica_mancati({
        {"Luogo di nascita | Data di nascita\nnon indicato | n.d.\n", "LUOGO_NASCITA", ""},
        {"Data | Importo\n3/4/2020 | 100\n", "DATA_NASCITA", ""},
    });
}

}  // namespace
