// Built without a web view: the launcher always falls back to the browser.
#include "launcher/finestra.h"

namespace velisca::launcher {

bool mostra_finestra(const Finestra&) { return false; }

}  // namespace velisca::launcher
