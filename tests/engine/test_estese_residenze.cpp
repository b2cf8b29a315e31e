// The extended recognition of residences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

TEST(Estese, Residenze) {
    verifica({
        {"residente a Prato in Via Roma 10, codice", "RESIDENZA", {"Via Roma 10"}},
        {"residente a Prato (PO), Via del Serraglio, 45", "RESIDENZA", {"Via del Serraglio, 45"}},
        {"Residenza: Piazzale Michelangelo 3\n", "RESIDENZA", {"Piazzale Michelangelo 3"}},
        {"domiciliato in Borgo San Frediano 12/B", "RESIDENZA", {"Borgo San Frediano 12/B"}},
        {"residente in Contrada Santa Lucia 5", "RESIDENZA", {"Contrada Santa Lucia 5"}},
        {"residente in Località Le Case 7, Vaiano", "RESIDENZA", {"Località Le Case 7"}},
        {"residente in Vicolo Stretto n. 3", "RESIDENZA", {"Vicolo Stretto n. 3"}},
        {"domicilio: Lungomare Caracciolo 88", "RESIDENZA", {"Lungomare Caracciolo 88"}},
        {"Egregio Sig. Mario Rossi\nVia Garibaldi 12\n59100 Prato (PO)\n", "RESIDENZA", {"Via Garibaldi 12", "59100"}},
        {"Gent.ma Anna Verdi\nTraversa Marina 4\n80100 Napoli\n", "RESIDENZA", {"Traversa Marina 4"}},
    });
    verifica_mancati({
        {"la sede in Via Roma 10 è aperta", "RESIDENZA", ""},
        {"vedi la Via Crucis di Pasqua", "RESIDENZA", ""},
        {"residente da molti anni in città", "RESIDENZA", ""},
    });
}

}  // namespace
