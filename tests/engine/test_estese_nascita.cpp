// The extended recognition of birth data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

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
    verifica_mancati({
        {"nato a seguito di un accordo", "LUOGO_NASCITA", ""},
        {"firmato il 10 luglio 1999 a Pisa", "DATA_NASCITA", ""},
    });
}

}  // namespace
