// "velisca pratiche" and "velisca mappe": list and delete what holds real
// values, the pratiche and the map archive, through the service's functions.
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "app/interno.h"
#include "launcher/riga_di_comando.h"

namespace velisca::launcher {

namespace fs = std::filesystem;

namespace {

// Errors and questions go to standard error, while lists and deletion results go to standard
// output, so output that is piped or saved holds only the results.
void errore(const char* comando, const std::string& testo) {
    std::cerr << "velisca " << comando << ": " << testo << std::endl;
}

// "elimina NOME..." or nothing (the list).
std::vector<std::string> da_eliminare(const std::vector<std::string>& argomenti) {
    // An empty result means "show the list" to both callers. That holds because "elimina" without
    // a name throws below instead of returning an empty vector.
    if (argomenti.empty()) return {};
    if (argomenti.front() != "elimina")
        throw std::invalid_argument("comando sconosciuto: " + argomenti.front() + " (solo elimina)");
    if (argomenti.size() < 2) throw std::invalid_argument("indica che cosa eliminare");
    return {argomenti.begin() + 1, argomenti.end()};
}

std::string elenco(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& n : v) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The user's answer to whether the maps go too: yes when empty or "s"/"si";
// no answer at all (standard input closed) keeps them, nothing is guessed.
bool conferma_mappe(const std::string& pratica, size_t n) {
    std::cerr << "La pratica «" << pratica << "» ha " << n
              << (n == 1 ? " mappa salvata" : " mappe salvate")
              << " con i suoi stessi valori reali. Eliminare anche " << (n == 1 ? "quella" : "quelle") << "? [S/n] "
              << std::flush;
    std::string risposta;
    // End of input and an empty line are different answers: the first lands here and keeps the
    // maps, the second goes on and counts as yes. Text typed without a final newline is still read
    // as an answer.
    if (!std::getline(std::cin, risposta)) {
        std::cerr << std::endl;
        return false;
    }
    std::string basso;
    // Drops all whitespace, inner spaces included, and lowers the rest byte by byte, so " S I "
    // becomes "si". Whatever does not match one of the accepted forms, such as "no" or "ok", keeps
    // the maps.
    for (char c : risposta)
        if (!std::isspace(static_cast<unsigned char>(c))) basso += char(std::tolower(static_cast<unsigned char>(c)));
    return basso.empty() || basso == "s" || basso == "si" || basso == "sì";
}

}  // namespace

// The exit statuses in the text are the values of USCITA_OK, USCITA_ERRORE and USCITA_USO, so the
// two must change together.
const char* aiuto_pratiche() {
    return "Uso: velisca pratiche [elimina NOME... [--si | --tieni-mappe]] [--cartella DIR]\n"
           "\n"
           "Senza argomenti elenca le pratiche, dalla modificata più di recente: nome,\n"
           "voci della mappa, documenti mascherati e ultima modifica. \"elimina\" toglie\n"
           "le pratiche indicate con la loro mappa (i valori reali): non si recuperano.\n"
           "Con la pratica vanno anche le mappe salvate che contengono solo i suoi valori\n"
           "(quelle dei documenti mascherati in essa): prima chiede conferma, e senza\n"
           "risposta le tiene.\n"
           "\n"
           "  --si            elimina anche quelle mappe senza chiedere\n"
           "  --tieni-mappe   elimina solo la pratica, le mappe restano nell'archivio\n"
           "  --cartella DIR  cartella del programma e dei dati\n"
           "\n"
           "Uscita: 0 fatto, 1 qualche pratica non trovata, 2 argomenti errati.\n";
}

const char* aiuto_mappe() {
    return "Uso: velisca mappe [elimina NOME...] [--cartella DIR]\n"
           "\n"
           "Senza argomenti elenca le mappe dell'archivio, dalla più recente, con il\n"
           "numero di voci. \"elimina\" toglie le mappe indicate (i valori reali): non si\n"
           "recuperano.\n"
           "\n"
           "  --cartella DIR  cartella del programma e dei dati\n"
           "\n"
           "Uscita: 0 fatto, 1 qualche mappa non trovata, 2 argomenti errati.\n";
}

// Works in two phases: first every argument is checked, with exceptions for wrong ones, then the
// names are deleted one by one. From there on a missing pratica only sets the exit status and the
// loop continues.
int comando_pratiche(const std::vector<std::string>& argomenti, const app::Opzioni& o, bool si, bool tieni_mappe) {
    const std::vector<std::string> nomi = da_eliminare(argomenti);
    if ((si || tieni_mappe) && nomi.empty()) throw std::invalid_argument("--si e --tieni-mappe valgono solo con elimina");
    if (si && tieni_mappe) throw std::invalid_argument("--si e --tieni-mappe insieme: scegline uno");
    if (nomi.empty()) {
        for (const auto& [p, voci] : app::elenco_pratiche(o.dati))
            std::cout << p.nome << "\t" << voci << " voci\t" << p.documenti.size() << " documenti\t" << p.modificata
                      << std::endl;
        return USCITA_OK;
    }
    // All names are validated before the first deletion, so that one bad name among several leaves
    // everything untouched, as USCITA_USO promises. The service's RichiestaNonValida is turned
    // into the std::invalid_argument that the header declares for wrong arguments.
    std::vector<std::string> controllati;
    for (const auto& n : nomi) {
        try {
            controllati.push_back(app::nome_pratica(n));
        } catch (const app::RichiestaNonValida& e) {
            throw std::invalid_argument(e.what());
        }
    }
    // Built after the checks and shared by all the names; the list above needs only the data
    // folder and returns before this point.
    Engine engine;
    app::Stato st(o, o.dati / "archivio", engine);
    int esito = USCITA_OK;
    for (const auto& n : controllati) {
        // The maps are found while the pratica still says which values are its own.
        std::vector<fs::path> mappe;
        if (const auto p = app::leggi_pratica(o.dati, n)) mappe = app::mappe_della_pratica(st.archivio, *p);
        // The order of the tests decides whether the user is asked: only when maps were found and
        // neither option was given. With `si` the question is skipped, with `tieni_mappe` the
        // answer is already no.
        const bool con_mappe = !tieni_mappe && !mappe.empty() && (si || conferma_mappe(n, mappe.size()));
        // Counted before the deletion, for the closing message. With 3 maps and the answer "n",
        // con_mappe is false, restano is 3 and the call below gets an empty vector, so only the
        // pratica goes; with "s" restano is 0 and the 3 paths are passed.
        const size_t restano = con_mappe ? 0 : mappe.size();
        const auto eliminate = app::elimina_pratica_e_mappe(st, n, con_mappe ? mappe : std::vector<fs::path>());
        // A result without a value means that the pratica was not found; an empty list means that
        // it was deleted and no map went with it.
        if (!eliminate) {
            errore("pratiche", "pratica non trovata: " + n);
            esito = USCITA_ERRORE;
            continue;
        }
        std::cout << "eliminata: " << n << std::endl;
        if (!eliminate->empty())
            std::cout << (eliminate->size() == 1 ? "  eliminata con essa la mappa: " : "  eliminate con essa le mappe: ")
                      << elenco(*eliminate) << std::endl;
        if (restano)
            std::cout << "  " << (restano == 1 ? "resta nell'archivio la mappa" : "restano nell'archivio le mappe")
                      << " con i suoi valori (velisca mappe elimina NOME per toglierle)" << std::endl;
    }
    return esito;
}

// Works directly on the files of the archive folder, without the Engine and the Stato that
// deleting a pratica needs.
int comando_mappe(const std::vector<std::string>& argomenti, const app::Opzioni& o) {
    const std::vector<std::string> nomi = da_eliminare(argomenti);
    const fs::path archivio = o.dati / "archivio";
    if (nomi.empty()) {
        std::vector<std::string> tutte;
        std::error_code ec;
        // With the error code overload, an archive folder that does not exist or cannot be opened
        // gives an empty loop, so the command prints nothing and still returns USCITA_OK.
        for (const auto& e : fs::directory_iterator(archivio, ec)) {
            const std::string n = e.path().filename().string();
            if (app::nome_di_mappa(n)) tutte.push_back(n);
        }
        // The order comes from the file names alone, in descending order; no file time is read.
        std::sort(tutte.begin(), tutte.end(), std::greater<>());
        for (const auto& n : tutte) {
            // Stays 0 when the map cannot be read or parsed: the file is still listed, and the
            // others after it too.
            size_t voci = 0;
            try {
                voci = mappatura_da_testo(leggi_file(archivio / n)).size();
            } catch (const std::exception&) {
            }
            std::cout << n << "\t" << voci << " voci" << std::endl;
        }
        return USCITA_OK;
    }
    int esito = USCITA_OK;
    for (const auto& n : nomi) {
        // Only map files of the archive, named without folders.
        const auto p = n.find('/') == std::string::npos ? app::mappa_in_archivio(archivio, n) : std::nullopt;
        std::error_code ec;
        // A name with a slash, one not resolved in the archive, a file already gone and a failed
        // removal all end in the same message, and the loop goes on. A name given twice is
        // therefore deleted the first time and reported as not found the second, which makes the
        // exit status 1.
        if (p && fs::remove(*p, ec)) {
            std::cout << "eliminata: " << n << std::endl;
        } else {
            errore("mappe", "mappa non trovata: " + n);
            esito = USCITA_ERRORE;
        }
    }
    return esito;
}

}  // namespace velisca::launcher
