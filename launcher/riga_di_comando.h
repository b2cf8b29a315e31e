// The command line: "mask", "restore", "redact" and "batch" run inside this
// process on the same engine, program folder, personal lists and map archive
// as the service, through the functions its endpoints use.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/servizio.h"

namespace velisca::launcher {

// Exit statuses of the commands.
inline constexpr int USCITA_OK = 0;
inline constexpr int USCITA_ERRORE = 1;   // a file or document could not be used (the others were done)
inline constexpr int USCITA_USO = 2;      // wrong arguments: nothing was done
inline constexpr int USCITA_RESIDUI = 3;  // a redacted PDF still shows some mapped value

// True for the names of the commands above.
bool e_comando(std::string_view nome);

// Runs the command argv[1] with the arguments that follow it; returns the
// exit status. Messages for the user go to standard error.
int esegui_comando(int argc, char** argv);

// "velisca riconoscitori [prova ESPRESSIONE TESTO]" once its options are
// read (riga_riconoscitori.cpp). Throws std::invalid_argument for wrong
// arguments, RiconoscitoreNonValido for a pattern that would be refused.
int comando_riconoscitori(const std::vector<std::string>& argomenti, const std::filesystem::path& dati,
                          const std::vector<std::string>& contesto, const std::string& controllo);
const char* aiuto_riconoscitori();  // its --help

// "velisca pratiche [elimina NOME...]" and "velisca mappe [elimina NOME...]"
// once their options are read (riga_pratiche.cpp): the lists, or the
// deletions; a pratica goes with the saved maps holding only its values when
// `si` or the user says so, never with `tieni_mappe`. Throw
// std::invalid_argument for wrong arguments.
int comando_pratiche(const std::vector<std::string>& argomenti, const app::Opzioni& o, bool si, bool tieni_mappe);
int comando_mappe(const std::vector<std::string>& argomenti, const app::Opzioni& o);
const char* aiuto_pratiche();
const char* aiuto_mappe();

// The commands' lines of the program's usage text.
const char* uso_comandi();

}  // namespace velisca::launcher
