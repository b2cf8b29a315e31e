// The native window hosting a web view. On Linux the WebKitGTK backend
// (finestra_gtk.cpp) is a module of its own in the program folder, loaded by
// finestra_modulo.cpp only when a window is to be opened: the service and the
// command line never load GTK or WebKit. Without the module the launcher
// falls back to the system browser.
#pragma once

#include <filesystem>
#include <string>

namespace velisca::launcher {

struct Finestra {
    std::string titolo;
    std::string url;  // the page shown; links elsewhere open in the system browser
    int larghezza = 0, altezza = 0;
    int larghezza_minima = 0, altezza_minima = 0;
    std::filesystem::path icona;  // may be empty or missing
};

// Creates the window and runs the window system's event loop on the calling
// (main) thread until the window is closed or the process gets SIGTERM or
// SIGINT; true then. False, having shown nothing, when no window can be
// created (no display, no web view, no module).
bool mostra_finestra(const Finestra& f);

// The module: its file beside the executable, and its one entry point,
// looked up by name. The module opens other addresses through `browser`
// (the launcher's own opener), since it links nothing of the program.
inline constexpr const char* MODULO_FINESTRA = "velisca-finestra.so";
inline constexpr const char* FUNZIONE_FINESTRA = "velisca_mostra_finestra";
using ApriNelBrowser = bool (*)(const std::string& indirizzo);
using FunzioneFinestra = bool (*)(const Finestra& f, ApriNelBrowser browser);

}  // namespace velisca::launcher
