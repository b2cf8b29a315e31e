/*
 * Runs the real service executable as a child process for a test and takes it down again. The
 * constructor builds a private folder tree, forks, then polls the port file and the health
 * endpoint, so it either returns with an answering service or throws with the log's text.
 * Afterwards pid_ carries the state: positive until the child has been waited for, -1 from then
 * on. Clients and handwritten requests combine the port found at startup with the token read from
 * disk at each call.
 */
#include "tests/supporto/prova.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velisca::prova {

CartellaTemporanea::CartellaTemporanea() {
    std::string modello = (fs::temp_directory_path() / "velisca-prova-XXXXXX").string();
    // mkdtemp writes the final name over the X's in this buffer, so the path is taken only after
    // it succeeds.
    if (!::mkdtemp(modello.data())) throw std::runtime_error("mkdtemp fallita");
    percorso_ = modello;
}

CartellaTemporanea::~CartellaTemporanea() {
    std::error_code ec;
    // Without the owner's rights on the top folder, remove_all could not list or empty it. Errors
    // go into ec because a destructor must not throw.
    fs::permissions(percorso_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(percorso_, ec);
}

int porta_libera() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads the choice back.
    a.sin_port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        throw std::runtime_error("bind fallita");
    }
    socklen_t l = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    ::close(s);
    return ntohs(a.sin_port);
}

fs::path eseguibile() { return VELISCA_ESEGUIBILE; }
fs::path dati_programma() { return VELISCA_DATI_PROGRAMMA; }

ServizioDiProva::ServizioDiProva(OpzioniServizio opzioni) {
    programma_ = radice_.percorso() / "programma";
    home_ = radice_.percorso() / "home";
    archivio_ = programma_ / "archivio";
    log_ = radice_.percorso() / "servizio.log";
    fs::create_directories(home_);
    if (opzioni.copia_dati && fs::exists(dati_programma())) {
        fs::copy(dati_programma(), programma_, fs::copy_options::recursive);
        std::error_code ec;
        // The copied data folder may hold state from earlier runs. It is removed so that the
        // service starts with no settings, archive or token; ec absorbs entries that do not exist.
        fs::remove(programma_ / "config.json", ec);
        fs::remove_all(programma_ / "archivio", ec);
        fs::remove_all(programma_ / ".staging", ec);
        fs::remove_all(programma_ / "pratiche", ec);
        fs::remove(programma_ / "impostazioni.json", ec);
        fs::remove(programma_ / "gettone", ec);
        fs::remove(programma_ / "apri.html", ec);
    } else {
        fs::create_directories(programma_);
    }
    // The service picks a free port itself and writes it to a file once it
    // listens: a port chosen here could meanwhile be taken by another test's
    // service, which would then answer in our place.
    const fs::path file_porta = radice_.percorso() / "porta";
    std::vector<std::string> arg = {eseguibile().string(), "serve", "--cartella", programma_.string(),
                                    "--porta", "0", "--file-porta", file_porta.string()};
    arg.insert(arg.end(), opzioni.argomenti.begin(), opzioni.argomenti.end());
    dati_ = programma_;
    // The last match stays: "--cartella A --cartella B" leaves B. Comparing i + 1 with the size
    // guarantees a following value and also holds for an empty list.
    for (size_t i = 0; i + 1 < opzioni.argomenti.size(); ++i)
        if (opzioni.argomenti[i] == "--cartella") dati_ = opzioni.argomenti[i + 1];
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("HOME", home_.c_str(), 1);
        ::unsetenv("VELISCA_HOST");
        // Nothing leaves the machine: the vendor's addresses point at a
        // loopback port where nothing listens, unless the test serves them.
        ::setenv("VELISCA_MANIFEST_URL", "http://127.0.0.1:9/version.json", 1);
        ::setenv("VELISCA_MODEL_ONNX_URL", "http://127.0.0.1:9/model-onnx.tar", 1);
        // Set after the defaults and with overwriting on, so a test can replace any of them, HOME
        // included.
        for (const auto& [k, v] : opzioni.ambiente) ::setenv(k.c_str(), v.c_str(), 1);
        std::FILE* f = std::fopen(log_.c_str(), "a");
        if (f) {
            ::dup2(::fileno(f), 1);
            ::dup2(::fileno(f), 2);
        }
        std::vector<char*> av;
        // These pointers reach into the strings of arg, which must stay unchanged until execv.
        for (auto& a : arg) av.push_back(a.data());
        av.push_back(nullptr);
        ::execv(av[0], av.data());
        ::_exit(127);
    }
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limite) {
        int st = 0;
        // The child has already exited and is now reaped, so its pid must not be signalled below.
        if (::waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::ifstream in(file_porta);
        // The file may still be absent or empty, which just means another round. A port alone is
        // not enough: only a 200 from the health request ends the wait.
        if (in >> porta_ && porta_ > 0) {
            httplib::Client c("127.0.0.1", porta_);
            c.set_connection_timeout(1, 0);
            if (auto r = c.Get("/api/health"); r && r->status == 200) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The destructor does not run when a constructor throws, so a child still running is killed
    // and reaped here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The message is built before unwinding removes radice_, and the log with it.
    throw std::runtime_error("il servizio non parte: " + uscita());
}

ServizioDiProva::~ServizioDiProva() {
    if (pid_ > 0) ferma();
}

bool ServizioDiProva::vivo() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }

int ServizioDiProva::ferma() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int st = 0;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Zero means still running. After ten seconds SIGKILL replaces the polite request, and the
    // wait becomes blocking.
    while (::waitpid(pid_, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limite) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    // A normal exit with 0 gives 0, while a child killed by SIGKILL gives -9.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

std::string ServizioDiProva::uscita() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

httplib::Client ServizioDiProva::client() const {
    httplib::Client c("127.0.0.1", porta_);
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(300, 0);
    c.set_default_headers({{"X-Velisca-Token", gettone()}});
    return c;
}

std::string mappa_archiviata(const std::string& testo) {
    nlohmann::ordered_json j = nlohmann::ordered_json::parse(testo);
    // Erasing by key throws on anything but an object, so other JSON values pass through and are
    // only reindented.
    if (j.is_object()) j.erase("_anteprima");
    return j.dump(2);
}

std::string gettone_di(const fs::path& cartella) {
    std::ifstream in(cartella / "gettone");
    std::string g;
    std::getline(in, g);
    return g;
}

std::string ServizioDiProva::gettone() const { return gettone_di(dati_); }

std::string ServizioDiProva::riga_gettone() const { return "X-Velisca-Token: " + gettone() + "\r\n"; }

std::vector<fs::path> file_mappa(const fs::path& archivio) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(archivio, ec)) {
        const std::string n = e.path().filename().string();
        // The suffix has 9 characters and something must precede it: "a.map.json" counts,
        // ".map.json" does not.
        if (n.size() > 9 && n.substr(n.size() - 9) == ".map.json") out.push_back(e.path());
    }
    return out;
}

}  // namespace velisca::prova
