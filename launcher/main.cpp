// The program's one executable. Without arguments it is the desktop
// application; "serve" runs the service alone; "mask", "restore", "redact"
// and "batch" do one job from the command line.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "app/servizio.h"
#include "launcher/launcher.h"
#include "launcher/riga_di_comando.h"

namespace {

// Hands `codice` back so that a caller can print the help and end in one statement: 0 on standard
// output when help was asked for, 2 on standard error when the arguments were not understood.
int uso(std::ostream& out, int codice) {
    out << "Uso: velisca [comando]\n"
           "  (nessun comando)   apre l'applicazione in una finestra\n"
           "  serve [--cartella DIR] [--host HOST] [--porta N] [--file-porta FILE]\n"
           "                     avvia solo il servizio locale (porta 0: una libera,\n"
           "                     scritta in FILE appena il servizio ascolta)\n"
           "  --installa-menu    aggiunge Velisca al menu delle applicazioni dell'utente\n"
           "  --rimuovi-menu     toglie Velisca dal menu delle applicazioni\n"
        << velisca::launcher::uso_comandi();
    return codice;
}

// Settings are layered: the defaults, then the environment, then the arguments. The loop comes
// last, so --host replaces VELISCA_HOST; an empty VELISCA_HOST counts as unset.
int servi(int argc, char** argv) {
    velisca::app::Opzioni o = velisca::launcher::opzioni_predefinite();
    velisca::launcher::usa_librerie_del_programma(o);
    const char* host = std::getenv("VELISCA_HOST");
    if (host && *host) o.host = host;
    o.lavori_pesanti = velisca::launcher::lavori_pesanti();
    velisca::launcher::attese_richieste(o);
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves `i` onto it, so the loop's own increment then steps
        // past the value: in "serve --porta 0 --host X" the loop sees only --porta and --host as
        // options.
        const auto valore = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument("manca il valore di " + a);
            return argv[++i];
        };
        if (a == "--cartella") o = velisca::launcher::in_cartella(std::move(o), valore());
        else if (a == "--host") o.host = valore();
        else if (a == "--porta") o.porta = std::stoi(valore());
        else if (a == "--file-porta") o.file_porta = valore();
        else if (a == "--help" || a == "-h") return uso(std::cout, 0);
        else throw std::invalid_argument("opzione sconosciuta: " + a);
    }
    return velisca::app::servi(o);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return servi(argc, argv);
        if (argc >= 2 && velisca::launcher::e_comando(argv[1])) return velisca::launcher::esegui_comando(argc, argv);
        if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
            return uso(std::cout, 0);
        if (argc == 2 && std::strcmp(argv[1], "--installa-menu") == 0) {
            std::cout << "voce del menu scritta in " << velisca::launcher::installa_menu().string() << std::endl;
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--rimuovi-menu") == 0) {
            if (velisca::launcher::rimuovi_menu()) std::cout << "voce del menu rimossa" << std::endl;
            return 0;
        }
        // Also reached by --installa-menu or --rimuovi-menu with something after them, since both
        // are accepted only when argc is exactly 2.
        if (argc >= 2) return uso(std::cerr, 2);
        // Declared [[noreturn]], so main needs no return after it; only an exception leads from
        // here to the handler below.
        velisca::launcher::avvia_desktop();
    } catch (const std::exception& e) {
        std::cerr << "velisca: " << e.what() << std::endl;
        return 1;
    }
}
