// The native window hosting a web view: one backend file per platform
// (finestra_gtk.cpp: WebKitGTK; finestra_nessuna.cpp: none, the browser serves).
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
// created (no display, no web view).
bool mostra_finestra(const Finestra& f);

}  // namespace velisca::launcher
