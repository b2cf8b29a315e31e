// Test support for the desktop parts: an X server of the test's own (Xvfb),
// child processes with an environment of their own, the X clipboard through
// xclip, and the program's windows seen through Xlib.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velisca::prova {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a program is on PATH.
bool disponibile(const std::string& programma);

// Environment changes for a child: a value sets, nullopt removes.
using Ambiente = std::map<std::string, std::optional<std::string>>;

// An Xvfb server on a display number it picks itself (-displayfd).
class ServerX {
public:
    explicit ServerX(const std::string& schermo = "1600x1200x24");
    ~ServerX();
    ServerX(const ServerX&) = delete;
    ServerX& operator=(const ServerX&) = delete;
    const std::string& display() const { return display_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A child process in a session of its own, its output into a file.
class Processo {
public:
    Processo(std::vector<std::string> argv, const Ambiente& ambiente, fs::path log);
    ~Processo();  // kills what is left of its session
    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;
    pid_t pid() const { return pid_; }
    bool vivo();
    // Waits for the end; the exit status (or -signal), nullopt at the time-out.
    std::optional<int> attendi(std::chrono::milliseconds limite);
    void segnale(int s);
    std::string uscita() const;  // its standard output and error so far

private:
    pid_t pid_ = -1;
    std::optional<int> stato_;
    fs::path log_;
};

// Runs a command to its end: `entrata` on its standard input, its standard
// output into `uscita` when given (otherwise to /dev/null, as xclip's daemon
// needs), standard error discarded. The exit status, or -1.
int esegui(const std::vector<std::string>& argv, const Ambiente& ambiente, const std::string* entrata = nullptr,
           std::string* uscita = nullptr, std::chrono::milliseconds limite = 10s);

// Processes (other than zombies) still alive in session `sid`.
std::vector<pid_t> processi_della_sessione(pid_t sid);

// The X clipboard of `display` through xclip.
void copia(const std::string& display, const std::string& testo);
std::string incolla(const std::string& display);

// A top-level window found by its exact title.
struct InfoFinestra {
    unsigned long id = 0;
    int x = 0, y = 0, larghezza = 0, altezza = 0;
    int larghezza_minima = 0, altezza_minima = 0;  // 0 when the window sets none
};
std::optional<InfoFinestra> trova_finestra(const std::string& display, const std::string& titolo,
                                           std::chrono::milliseconds attesa);
// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
bool chiudi_finestra(const std::string& display, unsigned long id);

// Screenshot of the whole screen (ImageMagick's import) into `png`.
bool schermata(const std::string& display, const fs::path& png);
// Number of distinct colours of an image, and the colour of one pixel as "R,G,B".
int colori_distinti(const fs::path& png);
std::string colore(const fs::path& png, int x, int y);

// A program folder laid out as the packaged application: the program's
// executable copied into `cartella` beside the page data of the sources, with
// `index_html` as its page. Returns the executable's path.
fs::path programma_di_prova(const fs::path& cartella, const std::string& index_html);

// A browser stand-in for xdg-open (use it as BROWSER): writes the address it
// is given to `destinazione`.
fs::path browser_finto(const fs::path& cartella, const fs::path& destinazione);

// What the browser was asked to open, followed through the program's opening
// page (a local page that redirects, as a path or a "file://" address): the address it leads to, split
// into the address and the token of its "#gettone=" fragment. `file` is
// the opening page itself (empty when the browser was given an address).
struct Aperto {
    std::string indirizzo, gettone;
    fs::path file;
};
Aperto segui_apertura(const std::string& ricevuto);

// Reads a file whole; empty when it does not exist.
std::string contenuto(const fs::path& p);

// An environment with no display, no desktop and the XDG folders under
// `radice`, so that a test's browser stub is the one xdg-open uses.
Ambiente ambiente_isolato(const fs::path& radice);

}  // namespace velisca::prova
