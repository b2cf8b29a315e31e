// The window through its module: found beside the executable, opened only
// here, when the desktop application is about to show its window.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

#include "launcher/finestra.h"
#include "launcher/launcher.h"

namespace velisca::launcher {

namespace {

fs::path cartella_del_programma() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return fs::path(buf).parent_path();
}

bool apri(const std::string& indirizzo) { return apri_nel_browser(indirizzo); }

}  // namespace

bool mostra_finestra(const Finestra& f) {
    // Without a display there is no window to show: the module, and the
    // toolkit it brings, are not even loaded.
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return false;
    const fs::path modulo = cartella_del_programma() / MODULO_FINESTRA;
    // Kept open for the life of the process: the toolkit cannot be unloaded.
    void* h = ::dlopen(modulo.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return false;
    const auto mostra = reinterpret_cast<FunzioneFinestra>(::dlsym(h, FUNZIONE_FINESTRA));
    return mostra && mostra(f, apri);
}

}  // namespace velisca::launcher
