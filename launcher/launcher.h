// The desktop launcher: folders, port, the service on its own thread and the
// native window (or the system browser).
#pragma once

#include "app/servizio.h"

namespace velisca::launcher {

// Program folder, user folder and frozen flag for this executable.
app::Opzioni opzioni_predefinite();

// Picks the port, starts the service, waits for it and shows the window;
// returns the process exit status.
int avvia_desktop();

}  // namespace velisca::launcher
