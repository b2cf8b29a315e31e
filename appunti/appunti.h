// The clipboard guardian: while switched on, a background poller replaces
// text on the system clipboard that carries placeholders by the same text
// with the real values restored from the newest map files of the archive.
//
// One guardian per process, held in memory only: every start begins switched
// off with a count of 0.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace velisca::appunti {

namespace fs = std::filesystem;

// The restore function the poller applies: (text, mapping) -> text.
using Ripristino = std::function<Testo(VistaTesto, const Mappatura&)>;

inline constexpr std::chrono::milliseconds PAUSA{700};  // between two poll cycles
inline constexpr size_t MAPPE_RECENTI = 5;              // map files merged per cycle

// Switches the guardian on or off. Switching on while off starts the one
// poller with `archivio` and `ripristina`; while already on it changes
// nothing. Switching off clears the flag at once; the poller ends after its
// current cycle and pause. Calls are serialised, so at most one poller runs.
void imposta(bool acceso, const fs::path& archivio, Ripristino ripristina);

// {"attivo": the on flag, "ripristinati": texts restored since the start},
// with "conflitti" (texts left alone because the maps in play disagree on
// their placeholders) once there was one, and "pratica" while one is active.
nlohmann::json stato();

// The one mapping the guardian restores from instead of the newest map
// files, with its name (a case the page works in); nullopt goes back to the
// map files. Takes effect from the next cycle, also for a running poller.
using Fonte = std::function<Mappatura()>;
void imposta_pratica(std::optional<std::string> nome, Fonte fonte = {});

// How many pollers are running now (0 or 1); a switched-off poller counts
// until it has ended.
int poller_in_corsa();

// Quick test for text that may hold placeholders: an upper-case A-Z letter
// followed by 1 to 14 of A-Z or "_", an "_" and 1 to 3 digits, brackets optional.
bool contiene_segnaposto(VistaTesto testo);

// The newest MAPPE_RECENTI map files of `archivio` merged from the oldest to
// the newest, so the newest file wins a placeholder they share. Files that
// cannot be read or are not a mapping are skipped; empty without map files.
Mappatura mappa_recente(const fs::path& archivio);
// The same files one by one, from the oldest to the newest. A cycle restores
// from their merge only when no placeholder of the text has two values among
// them; otherwise only from the one that knows every placeholder of the text,
// and with none such it leaves the text alone and counts a conflict.
std::vector<Mappatura> mappe_recenti(const fs::path& archivio);

// The system clipboard as UTF-8 text: "pbpaste"/"pbcopy" on macOS,
// "wl-paste"/"wl-copy" under Wayland, "xclip" under X11. Reading gives an
// empty text when the clipboard holds no text or cannot be read; writing
// tells whether it worked. Neither throws.
std::string leggi();
bool scrivi(const std::string& testo);

}  // namespace velisca::appunti
