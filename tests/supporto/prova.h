// Test support: temporary folders and the real service started as a child
// process on a free loopback port, in a temporary program folder and HOME.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velisca::prova {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class CartellaTemporanea {
public:
    CartellaTemporanea();
    ~CartellaTemporanea();
    CartellaTemporanea(const CartellaTemporanea&) = delete;
    CartellaTemporanea& operator=(const CartellaTemporanea&) = delete;
    const fs::path& percorso() const { return percorso_; }

private:
    fs::path percorso_;
};

// A loopback port that was free a moment ago.
int porta_libera();

// Path of the program's executable and of the program data in the sources.
fs::path eseguibile();
fs::path dati_programma();

struct OpzioniServizio {
    std::map<std::string, std::string> ambiente;  // extra environment variables
    std::vector<std::string> argomenti;           // extra arguments after "serve"
    bool copia_dati = true;                       // copy index.html, static/, VERSION...
};

class ServizioDiProva {
public:
    explicit ServizioDiProva(OpzioniServizio opzioni = {});
    ~ServizioDiProva();
    ServizioDiProva(const ServizioDiProva&) = delete;
    ServizioDiProva& operator=(const ServizioDiProva&) = delete;

    int porta() const { return porta_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(porta_); }
    const fs::path& programma() const { return programma_; }
    const fs::path& home() const { return home_; }
    const fs::path& archivio() const { return archivio_; }
    // Standard output of the service so far.
    std::string uscita() const;
    // A client that sends the user's token, as the page does.
    httplib::Client client() const;
    // The user's token, from the service's data folder.
    std::string gettone() const;
    // "X-Velisca-Token: …\r\n", for requests written by hand.
    std::string riga_gettone() const;
    pid_t pid() const { return pid_; }
    bool vivo() const;
    // SIGTERM and wait; returns the exit status (or -signal).
    int ferma();

private:
    CartellaTemporanea radice_;
    fs::path programma_, home_, archivio_, log_;
    fs::path dati_;  // where the service keeps its token: a later --cartella wins
    int porta_ = 0;
    pid_t pid_ = -1;
};

// The token in the data folder `cartella` ("" when there is none).
std::string gettone_di(const fs::path& cartella);

// Map files currently in an archive folder.
std::vector<fs::path> file_mappa(const fs::path& archivio);
// A map file of the archive as its mapping: the JSON object less the preview
// of its masked text that it also keeps ("_anteprima").
std::string mappa_archiviata(const std::string& testo);

}  // namespace velisca::prova
