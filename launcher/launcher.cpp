#include "launcher/launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "neurale/onnx.h"
#include "launcher/finestra.h"
#include "velisca/impostazioni.h"

extern char** environ;

namespace velisca::launcher {

namespace {

constexpr const char* TITOLO = "VELISCA";
constexpr int LARGHEZZA = 1180, ALTEZZA = 820;
constexpr int LARGHEZZA_MINIMA = 920, ALTEZZA_MINIMA = 640;

}  // namespace

fs::path cartella_eseguibile() {
#if defined(__APPLE__)
    char buf[4096];
    uint32_t n = sizeof buf;
    if (_NSGetExecutablePath(buf, &n) != 0) return {};
    std::error_code ec;
    const fs::path p = fs::canonical(buf, ec);
    return ec ? fs::path() : p.parent_path();
#else
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return fs::path(buf).parent_path();
#endif
}

namespace {

// Binds an IPv4 TCP socket to 127.0.0.1:`p` (no address reuse) and returns
// the port bound, or 0 when the bind fails. The socket is closed either way.
int prova_bind(int p) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(p));
    int risultato = 0;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        socklen_t l = sizeof a;
        if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0) risultato = ntohs(a.sin_port);
    }
    ::close(s);
    return risultato;
}

// Body of the service thread: the start-up sequence, then serving.
void avvia_server(app::Opzioni o) {
    try {
        app::Servizio servizio(std::move(o));
        if (!servizio.ascolta()) std::cerr << "velisca: il servizio non riesce ad ascoltare" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "velisca: il servizio non è partito: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "velisca: il servizio non è partito" << std::endl;
    }
}

// Starts `argv` (no shell) with its standard streams on /dev/null and leaves
// it running; a thread collects its exit so that it leaves no zombie.
bool avvia_staccato(std::vector<std::string> argv) {
    // The browser may outlive us: it inherits none of the service's sockets.
    const pid_t pid = avvia_comando(argv);
    if (pid < 0) return false;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// The base of the user's data ($XDG_DATA_HOME, default ~/.local/share); a
// relative XDG_DATA_HOME is ignored, as the XDG rules ask.
fs::path cartella_dati_utente() {
    const char* x = std::getenv("XDG_DATA_HOME");
    if (x && *x == '/') return x;
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "share";
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir)
        return fs::path(pw->pw_dir) / ".local" / "share";
    throw std::runtime_error("HOME non è impostata e l'utente non ha una cartella personale");
}

fs::path percorso_voce() { return cartella_dati_utente() / "applications" / "velisca.desktop"; }
fs::path percorso_icona() {
    return cartella_dati_utente() / "icons" / "hicolor" / "scalable" / "apps" / "velisca.svg";
}

// The application's icon, drawn with the page.
fs::path icona_programma(const fs::path& programma) {
    const fs::path p = programma / "static" / "velisca.svg";
    std::error_code ec;
    return fs::is_regular_file(p, ec) ? p : fs::path();
}

// A value of a desktop entry: its escapes for backslash and line ends.
std::string valore_desktop(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out.push_back(c);
    }
    return out;
}

// One argument of Exec: quoted, with the characters that are special inside
// quotes escaped, and "%" doubled so it is no field code.
std::string argomento_exec(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

bool programma_dell_utente(const fs::path& programma) {
    std::error_code ec;
    if (fs::exists(programma / MARCATORE_PACCHETTO, ec)) return false;
    struct stat s {};
    if (::stat(programma.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return false;
    // The owner's write bit, not only access(): root may write anywhere, but a
    // folder installed for everyone (0555, or another user's) is not its own.
    return s.st_uid == ::geteuid() && (s.st_mode & S_IWUSR) &&
           ::faccessat(AT_FDCWD, programma.c_str(), W_OK, AT_EACCESS) == 0;
}

fs::path cartella_dati_personale() { return cartella_dati_utente() / "velisca"; }

app::Opzioni opzioni_predefinite() {
    app::Opzioni o;
    const auto exe = cartella_eseguibile();
    std::error_code ec;
    // The packaged application keeps its page and VERSION beside the executable.
    if (!exe.empty() && fs::is_regular_file(exe / "index.html", ec) && fs::is_regular_file(exe / "VERSION", ec)) {
        o.programma = exe;
        o.frozen = true;
    } else {
        o.programma = fs::path(impostazioni::CARTELLA_SORGENTI) / "programma";
        o.frozen = false;
    }
    o.utente = app::cartella_utente();
    // The hub model's settings, each replacing the build's when set.
    const auto variabile = [](const char* nome) {
        const char* v = std::getenv(nome);
        return std::string(v ? v : "");
    };
    o.modello_hub = {variabile("VELISCA_MODELLO_HUB_URL"), variabile("VELISCA_MODELLO_REPO"),
                     variabile("VELISCA_MODELLO_REVISIONE"), variabile("VELISCA_MODELLO_SHA256")};
    o.programma_dell_utente = programma_dell_utente(o.programma);
    if (o.programma_dell_utente) {
        // A portable install keeps everything in its folder, as it always has.
        o.dati = o.programma;
        o.scaricamento = o.utente;
    } else {
        o.dati = cartella_dati_personale();
        o.scaricamento = o.dati;
    }
    return o;
}

app::Opzioni in_cartella(app::Opzioni o, const fs::path& cartella) {
    o.programma = cartella;
    o.dati = cartella;
    o.scaricamento = o.utente;
    o.programma_dell_utente = programma_dell_utente(cartella);
    return o;
}

void usa_librerie_del_programma(const app::Opzioni& o) {
    if (!o.frozen) return;
    const char* v = std::getenv(onnx::VARIABILE_LIBRERIA);
    if (v && *v) return;
    const fs::path ort = o.programma / "libonnxruntime.so";
    std::error_code ec;
    if (fs::is_regular_file(ort, ec)) ::setenv(onnx::VARIABILE_LIBRERIA, ort.c_str(), 1);
}

int porta_preferita() {
    const char* v = std::getenv(VARIABILE_PORTA);
    if (!v || !*v) return PORTA_PREFERITA;
    long n = 0;
    for (const char* c = v; *c; ++c) {
        if (*c < '0' || *c > '9') return PORTA_PREFERITA;
        n = n * 10 + (*c - '0');
        if (n > 65535) return PORTA_PREFERITA;
    }
    return n >= 1 ? static_cast<int>(n) : PORTA_PREFERITA;
}

size_t lavori_pesanti() {
    const char* v = std::getenv(VARIABILE_LAVORI);
    if (!v || !*v || std::strlen(v) > 2) return 0;
    size_t n = 0;
    for (const char* c = v; *c; ++c) {
        if (*c < '0' || *c > '9') return 0;
        n = n * 10 + size_t(*c - '0');
    }
    return n <= 64 ? n : 0;
}

void attese_richieste(app::Opzioni& o) {
    const auto secondi = [](const char* nome, std::chrono::seconds predefiniti) {
        const char* v = std::getenv(nome);
        if (!v || !*v || std::strlen(v) > 4) return predefiniti;
        long n = 0;
        for (const char* c = v; *c; ++c) {
            if (*c < '0' || *c > '9') return predefiniti;
            n = n * 10 + (*c - '0');
        }
        return n >= 1 && n <= 3600 ? std::chrono::seconds(n) : predefiniti;
    };
    o.attesa_intestazioni = secondi(VARIABILE_ATTESA_INTESTAZIONI, o.attesa_intestazioni);
    o.attesa_corpo = secondi(VARIABILE_ATTESA_CORPO, o.attesa_corpo);
}

int porta(int preferita) {
    if (preferita >= 1 && preferita <= 65535)
        if (const int p = prova_bind(preferita)) return p;
    return prova_bind(0);
}

std::string url(int p) { return "http://127.0.0.1:" + std::to_string(p); }

std::string url_con_gettone(int p, const std::string& gettone) { return url(p) + "/#gettone=" + gettone; }

fs::path pagina_di_apertura(const app::Opzioni& o, const std::string& indirizzo) {
    // Beside the token, as private as it: the browser is started with this
    // file's name, since a command line is visible to every account.
    const fs::path p = app::file_gettone(o).parent_path() / "apri.html";
    std::string html;
    for (char c : indirizzo) html += c == '&' ? std::string("&amp;") : c == '"' ? std::string("&quot;") : std::string(1, c);
    scrivi_file_atomico(p,
                        "<!doctype html><meta charset=\"utf-8\"><title>Velisca</title>"
                        "<meta http-equiv=\"refresh\" content=\"0;url=" + html + "\">"
                        "<p><a href=\"" + html + "\">Apri Velisca</a></p>\n",
                        0600);
    return p;
}

bool attendi_server(int p, int tentativi) {
    httplib::Client c("127.0.0.1", p);
    c.set_connection_timeout(TIMEOUT_TENTATIVO);
    c.set_read_timeout(TIMEOUT_TENTATIVO);
    c.set_write_timeout(TIMEOUT_TENTATIVO);
    for (int i = 0; i < tentativi; ++i) {
        if (auto r = c.Get("/api/health"); r && r->status >= 200 && r->status < 300) return true;
        std::this_thread::sleep_for(PAUSA_TENTATIVO);
    }
    return false;
}

bool apri_nel_browser(const std::string& indirizzo) {
#if defined(__APPLE__)
    return avvia_staccato({"open", indirizzo});
#else
    return avvia_staccato({"xdg-open", indirizzo});
#endif
}

void avvia_desktop() {
    app::Opzioni o = opzioni_predefinite();
    usa_librerie_del_programma(o);
    // The packaged application works inside its own folder.
    if (o.frozen) {
        std::error_code ec;
        fs::current_path(o.programma, ec);
    }
    // Before any thread starts: GTK wants the user's character set and
    // messages, while numbers stay in the C locale for everything else.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    std::signal(SIGPIPE, SIG_IGN);

    const fs::path icona = icona_programma(o.programma);
    const int p = porta(porta_preferita());
    // The service reads the same file: made here, before it starts.
    const std::string indirizzo = url_con_gettone(p, app::prepara_gettone(app::file_gettone(o)));
    const app::Opzioni per_il_browser = o;
    o.host = "127.0.0.1";
    o.porta = p;
    o.lavori_pesanti = lavori_pesanti();
    attese_richieste(o);
    std::thread(avvia_server, std::move(o)).detach();

    attendi_server(p);  // the window opens either way

    Finestra f;
    f.titolo = TITOLO;
    f.url = indirizzo;
    f.larghezza = LARGHEZZA;
    f.altezza = ALTEZZA;
    f.larghezza_minima = LARGHEZZA_MINIMA;
    f.altezza_minima = ALTEZZA_MINIMA;
    f.icona = icona;
    if (mostra_finestra(f)) {
        // The window is closed: the process ends now, with every background
        // thread (service, model download, update check, clipboard poller).
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    std::string da_aprire = url(p);
    try {
        da_aprire = "file://" + pagina_di_apertura(per_il_browser, indirizzo).string();
    } catch (const std::exception& e) {
        std::cerr << "velisca: " << e.what() << std::endl;
    }
    if (!apri_nel_browser(da_aprire))
        std::cerr << "velisca: apri " << da_aprire << " nel browser" << std::endl;
    for (;;) std::this_thread::sleep_for(SONNO_BROWSER);
}

std::string voce_desktop(const fs::path& eseguibile, const fs::path& icona) {
    std::string v =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=Velisca\n"
        "GenericName=Scudo per la privacy dei documenti\n"
        "Comment=Oscura i dati personali dei documenti prima di darli a un assistente, e li rimette nelle risposte\n"
        "Exec=" + valore_desktop(argomento_exec(eseguibile.string())) + "\n";
    if (!icona.empty()) v += "Icon=" + valore_desktop(icona.string()) + "\n";
    v += "Terminal=false\n"
         "Categories=Office;Utility;\n"
         "Keywords=privacy;anonimizzazione;oscuramento;documenti;\n"
         "StartupNotify=true\n"
         "StartupWMClass=velisca\n";
    return v;
}

fs::path installa_menu() {
    const fs::path exe = cartella_eseguibile() / "velisca";
    if (exe.string().find('\n') != std::string::npos)
        throw std::runtime_error("il percorso del programma contiene un a capo");
    const fs::path voce = percorso_voce();
    fs::create_directories(voce.parent_path());
    fs::path icona;
    const fs::path sorgente = icona_programma(opzioni_predefinite().programma);
    if (!sorgente.empty()) {
        icona = percorso_icona();
        fs::create_directories(icona.parent_path());
        scrivi_file_atomico(icona, leggi_file(sorgente), 0644);
    }
    scrivi_file_atomico(voce, voce_desktop(exe, icona), 0644);
    return voce;
}

bool rimuovi_menu() {
    std::error_code ec;
    const bool voce = fs::remove(percorso_voce(), ec);
    fs::remove(percorso_icona(), ec);
    return voce;
}

}  // namespace velisca::launcher
