#include "app/interno.h"

namespace velisca::app {

void avvia_modello(Stato&) {}

bool neural_atteso(const Stato& st) { return st.engine.neural_ready(); }

}  // namespace velisca::app
