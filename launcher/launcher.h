// The desktop launcher: folders, port, the service on its own thread and the
// native window (or the system browser), and the application's menu entry.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "app/servizio.h"

namespace velisca::launcher {

namespace fs = std::filesystem;

inline constexpr const char* VARIABILE_PORTA = "VELISCA_LIC_PORT_APP";
inline constexpr const char* VARIABILE_LAVORI = "VELISCA_LAVORI";
inline constexpr const char* VARIABILE_ATTESA_INTESTAZIONI = "VELISCA_ATTESA_INTESTAZIONI";
inline constexpr const char* VARIABILE_ATTESA_CORPO = "VELISCA_ATTESA_CORPO";
inline constexpr int PORTA_PREFERITA = app::PORTA_PREDEFINITA;  // 3025
inline constexpr int TENTATIVI = 160;
inline constexpr std::chrono::seconds TIMEOUT_TENTATIVO{1};
inline constexpr std::chrono::milliseconds PAUSA_TENTATIVO{250};
inline constexpr std::chrono::seconds SONNO_BROWSER{3600};

// Program folder, data folder, user folder and frozen flag for this
// executable: frozen, with the executable's own folder as program folder,
// when that folder holds "index.html" and "VERSION" (the packaged
// application); otherwise the program folder of the sources. The data folder
// is the program folder when that is the user's (programma_dell_utente),
// otherwise cartella_dati_personale(), where the model is downloaded too.
app::Opzioni opzioni_predefinite();

// `o` working in `cartella` alone (--cartella): it is both the program folder
// and the data folder, as a portable install there would be.
app::Opzioni in_cartella(app::Opzioni o, const fs::path& cartella);

// The file by which the system package marks its program folder: the package
// manager owns that folder, also when root runs the program.
inline constexpr const char* MARCATORE_PACCHETTO = "PACCHETTO";

// Whether the program folder is the user's own, to write into and update: it
// is owned by the effective user, writable by its owner (and so by this
// process: not on a read-only disk) and not marked by the system package.
// A folder root does not own is not root's either, although root could write
// there.
bool programma_dell_utente(const fs::path& programma);

// The user's own data folder: $XDG_DATA_HOME/velisca when XDG_DATA_HOME is an
// absolute path, otherwise ~/.local/share/velisca (the home folder from HOME,
// else from the user database). Throws std::runtime_error when there is no
// home folder.
fs::path cartella_dati_personale();

// The packaged application uses the libraries it carries: the neural
// recogniser opens the ONNX Runtime of the program folder, unless the
// environment already names one. Call before any thread starts.
void usa_librerie_del_programma(const app::Opzioni& o);

// The preferred port from VELISCA_LIC_PORT_APP; 3025 when it is unset or not
// a decimal whole number from 1 to 65535.
int porta_preferita();

// Heavy jobs at once from VELISCA_LAVORI (1 to 64, twice as many waiting);
// 0 (sized to the machine) when it is unset or not such a number.
size_t lavori_pesanti();

// The request deadlines from VELISCA_ATTESA_INTESTAZIONI and
// VELISCA_ATTESA_CORPO (whole seconds, 1 to 3600), into `o`; a variable
// unset or not such a number leaves the default.
void attese_richieste(app::Opzioni& o);

// The port to use: `preferita` when it can be bound on 127.0.0.1 now,
// otherwise one the system picks. Only probed, never held.
int porta(int preferita);

// "http://127.0.0.1:" + port.
std::string url(int porta);
// The page's address with the user's token in its fragment, which the page
// keeps for the session and removes from the address bar (a fragment never
// reaches a server's log or a Referer).
std::string url_con_gettone(int porta, const std::string& gettone);
// A 0600 page beside the token file that sends the browser to `indirizzo`:
// the browser is given its name, not the token. Returns its path.
fs::path pagina_di_apertura(const app::Opzioni& o, const std::string& indirizzo);

// Polls GET /api/health on 127.0.0.1:`porta` up to `tentativi` times, each
// with a 1 s time-out and a 0.25 s pause after a failure; true as soon as one
// answers with a success status, false once all have failed.
bool attendi_server(int porta, int tentativi = TENTATIVI);

// The folder of the running executable; empty when it cannot be known.
fs::path cartella_eseguibile();

// Opens `indirizzo` in the system's default browser without waiting for it;
// false when the opener could not be started.
bool apri_nel_browser(const std::string& indirizzo);

// The desktop application: picks the port, starts the service on a daemon
// thread, waits for it and shows the window. Closing the window ends the
// process with every background thread; without a window the browser is
// opened and the process keeps serving until it is killed. Does not return.
[[noreturn]] void avvia_desktop();

// The application's menu entry for the user (freedesktop.org desktop entry).
// Text of the entry that starts `eseguibile`, with `icona` as its icon.
std::string voce_desktop(const fs::path& eseguibile, const fs::path& icona);
// Writes the entry under the user's applications folder
// ($XDG_DATA_HOME, default ~/.local/share) with the icon beside it in the
// icon theme folder; returns the entry's path. Throws std::runtime_error.
fs::path installa_menu();
// Removes what installa_menu wrote; false when there was nothing.
bool rimuovi_menu();

}  // namespace velisca::launcher
