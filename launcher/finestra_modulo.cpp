// The window through its module: found beside the executable, opened only
// here, when the desktop application is about to show its window.
#include <dlfcn.h>

#include <cstdlib>

#include "launcher/finestra.h"
#include "launcher/launcher.h"

namespace velisca::launcher {

bool mostra_finestra(const Finestra& f) {
    // Without a display there is no window to show: the module, and the
    // toolkit it brings, are not even loaded.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return false;
    const fs::path modulo = cartella_eseguibile() / MODULO_FINESTRA;
    // Kept open for the life of the process: the toolkit cannot be unloaded.
    void* h = ::dlopen(modulo.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    const auto mostra = reinterpret_cast<FunzioneFinestra>(::dlsym(h, FUNZIONE_FINESTRA));
    return mostra && mostra(f, apri_nel_browser);
}

}  // namespace velisca::launcher
