// The extended recognition of firms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

TEST(Estese, Ditte) {
    verifica({
        {"fornitura di De Angelis s.r.l. del 2024", "DITTA", {"De Angelis s.r.l."}},
        {"ordine a Fontana-Basile SpA di Milano", "DITTA", {"Fontana-Basile SpA"}},
        {"contratto con Rossi & C. S.a.s. in data", "DITTA", {"Rossi & C. S.a.s."}},
        {"la D'ANGELO-NEGRI S.R.L., con sede", "DITTA", {"D'ANGELO-NEGRI S.R.L."}},
        {"Edilizia Verdi Srl\nVia Roma 1", "DITTA", {"Edilizia Verdi Srl"}},
        {"la Cooperativa Sociale Il Sole Soc. coop. ha", "DITTA", {"Cooperativa Sociale Il Sole Soc. coop."}},
        {"emessa da Bianchi Impianti S.n.c. di Bianchi Luca", "DITTA", {"Bianchi Impianti S.n.c."}},
        {"Spett.le Ditta Rossi Mario\n", "DITTA", {"Ditta Rossi Mario"}},
        {"presso lo Studio Legale Bianchi di Prato", "DITTA", {"Studio Legale Bianchi"}},
        {"Fratelli Neri S.c.a.r.l. Consorzio", "DITTA", {"Fratelli Neri S.c.a.r.l."}},
    });
    verifica_mancati({
        {"percorrere la S.S. 67 fino a Pontassieve", "DITTA", ""},
        {"lo Studio Legale Associato di Prato", "DITTA", ""},
        {"una giornata alla spa con le amiche", "DITTA", ""},
        {"il conto presso Banca Monte dei Paschi di Siena", "DITTA", ""},
        {"davanti al Tribunale di Prato", "DITTA", ""},
    });
}

}  // namespace
