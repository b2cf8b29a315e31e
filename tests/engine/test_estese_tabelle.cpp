// The extended recognition of tables flattened as text (one line per row,
// cells joined by " | " or by tabs): a column's header is the cue for every
// cell under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

TEST(Estese, CelleSottoUnIntestazione) {
    const std::string tabella =
        "Nome | Cognome | Telefono | Indirizzo | Data di nascita\n"
        "Zefiro | Brambilla | 3471234567 | Via Po 3, Torino | 01/02/1980\n"
        "Oksana | Kovalenko | +39 333 765 4321 | Corso Italia 5 | 3 marzo 1975\n";
    verifica({
        {tabella, "NOME", {"Zefiro", "Brambilla", "Oksana", "Kovalenko"}},
        {tabella, "TEL", {"3471234567", "+39 333 765 4321"}},
        {tabella, "RESIDENZA", {"Via Po 3, Torino", "Corso Italia 5"}},
        {tabella, "DATA_NASCITA", {"01/02/1980", "3 marzo 1975"}},
        {"Nominativo\tCellulare\nLurdo Brambilla\t333 1234567\n", "NOME", {"Lurdo Brambilla"}},
        {"N. | Nominativo dipendente | Telefono (ufficio)\n1 | Lurdo Brambilla | 0574 123456\n", "NOME",
         {"Lurdo Brambilla"}},
        // A row with a cell less (an empty last one) is still read by column.
        {"Cognome* | Nome* | Note\nBrambilla | Lurdo\n", "NOME", {"Brambilla", "Lurdo"}},
        {"| Ragione sociale | Referente |\n| Edil Gamma | Lurdo Brambilla |\n", "DITTA", {"Edil Gamma"}},
        // A form's fields side by side.
        {"Cognome e nome | Lurdo Brambilla\nLuogo di nascita | Pisa\n", "NOME", {"Lurdo Brambilla"}},
        {"Cognome e nome | Lurdo Brambilla\nLuogo di nascita | Pisa\n", "LUOGO_NASCITA", {"Pisa"}},
    });
    verifica_mancati({
        {"Prodotto | Quantità | Prezzo\nTavolo Noce | 2 | 300\n", "NOME", ""},
        {"Prodotto | Quantità | Prezzo\nTavolo Noce | 2 | 300\n", "DITTA", ""},
        // A row of another shape ends the table.
        {"Nome | Telefono\nZefiro | 3471234567\nTotale | righe | 1\n", "NOME", "Totale"},
        {"Nome | Telefono\nZefiro | 3471234567\n\nChiamare | il centralino\n", "NOME", "Chiamare"},
        {"Nome | Telefono\nZefiro | non disponibile\n", "TEL", ""},
        {"Indirizzo e-mail | Nome\nz@esempio.it | Zefiro\n", "RESIDENZA", ""},
        // A two-column header over its rows, not a label and its value.
        {"Ditta | Automezzo\nRossi Trasporti | Fiat Ducato\n", "DITTA", "Automezzo"},
    });
}

}  // namespace
