/*
 * Lets a test drive a graphical program from outside: a private X server, the program's process,
 * its windows, the clipboard, screenshots and a throwaway program folder with its own environment.
 * Each child starts in lancia, which builds environment and descriptors; ServerX and Processo keep
 * the child and stop it in their destructors, while esegui runs a tool to its end and returns its
 * code. The display string that ServerX works out is what the window, clipboard and screenshot
 * helpers expect. Window helpers talk to Xlib over a connection opened per call, the others run
 * command-line tools.
 */
#include "tests/launcher/schermo.h"

#include "tests/supporto/prova.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velisca::prova {

namespace {

using Orologio = std::chrono::steady_clock;

// Starts from this process's environment and lays the changes over it: a value sets or replaces
// the variable, nullopt removes it. The map leaves one entry per name.
std::vector<std::string> con_ambiente(const Ambiente& modifiche) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        // Only the first '=' separates, so "A=b=c" gives the name "A" and the value "b=c".
        const size_t u = s.find('=');
        if (u != std::string::npos) env[s.substr(0, u)] = s.substr(u + 1);
    }
    for (const auto& [k, v] : modifiche) {
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

// The pointers lead into the strings of v, which must outlive the result and stay unchanged. The
// closing null is how exec finds the end of the array.
std::vector<char*> puntatori(std::vector<std::string>& v) {
    std::vector<char*> out;
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Gives the exit code, or the signal number negated (-9 after SIGKILL), or nullopt if the child
// still runs at the limit. A result with a value also means the child has been reaped, so its pid
// must not be waited for again. With a limit of 0 it looks once and returns.
std::optional<int> attendi_pid(pid_t pid, std::chrono::milliseconds limite) {
    const auto fine = Orologio::now() + limite;
    for (;;) {
        int st = 0;
        const pid_t w = ::waitpid(pid, &st, WNOHANG);
        if (w == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        if (w < 0) return -1;
        if (Orologio::now() >= fine) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

std::string leggi_tutto(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs argv with optional pipes; fd 3 of the child may be given too.
pid_t lancia(const std::vector<std::string>& argv, const Ambiente& ambiente, int in, int out, int err, int fd3,
             bool sessione) {
    // All the allocation happens before the fork: if another thread held the heap's lock at that
    // moment, the child would wait for it forever. The program is looked up in the PATH of this
    // process, not in the one the changes may set.
    std::vector<std::string> env = con_ambiente(ambiente);
    std::vector<std::string> args = argv;
    std::vector<char*> envp = puntatori(env), av = puntatori(args);
    const int nulla = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A new session makes the child's pid its group and session id too, which Processo's
        // destructor and processi_della_sessione can then use to reach its descendants.
        if (sessione) ::setsid();
        ::dup2(in >= 0 ? in : nulla, 0);
        ::dup2(out >= 0 ? out : nulla, 1);
        ::dup2(err >= 0 ? err : nulla, 2);
        // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so the
        // child would lose fd 3 at exec; here the flag is cleared by hand. In the other case the
        // copy made by dup2 comes without the flag.
        if (fd3 == 3)
            ::fcntl(3, F_SETFD, 0);
        else if (fd3 >= 0)
            ::dup2(fd3, 3);
        // Blocked and ignored signals survive exec: without this reset a child started while
        // SIGTERM is blocked here would not react to it.
        sigset_t vuoto;
        sigemptyset(&vuoto);
        ::sigprocmask(SIG_SETMASK, &vuoto, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvpe(av[0], av.data(), envp.data());
        ::_exit(127);
    }
    ::close(nulla);
    // Checked after closing /dev/null, so that a failed fork leaves no descriptor open.
    if (pid < 0) throw std::runtime_error("fork fallita");
    return pid;
}

// Windows come and go while the tree is walked (GTK makes short-lived ones):
// a request on a window that just vanished must fail that call, not end the
// test process as Xlib's default error handler does.
int ignora_errore_x(Display*, XErrorEvent*) { return 0; }

// Null when the display cannot be reached; otherwise the caller closes the connection. The error
// handler is one for the whole process, so setting it again at each call changes nothing.
Display* apri(const std::string& display) {
    XSetErrorHandler(&ignora_errore_x);
    return XOpenDisplay(display.c_str());
}

std::string titolo_di(Display* d, Window w) {
    // The UTF-8 title comes first, the older WM_NAME only when that one is missing or empty. The
    // length of 1024 counts units of four bytes, so at most 4096 bytes of title are read.
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom tipo;
    int formato;
    unsigned long n, resto;
    unsigned char* dati = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &tipo, &formato, &n, &resto, &dati) == Success &&
        dati) {
        out.assign(reinterpret_cast<char*>(dati), n);
        XFree(dati);
        if (!out.empty()) return out;
    }
    char* nome = nullptr;
    if (XFetchName(d, w, &nome) && nome) {
        out = nome;
        XFree(nome);
    }
    return out;
}

// Depth-first search of viewable windows with that title.
std::optional<Window> cerca(Display* d, Window w, const std::string& titolo) {
    XWindowAttributes a;
    // The root is only a starting point and is never a result. A window that is not viewable is
    // dropped with its whole subtree, which loses nothing, since no descendant of it can be
    // viewable.
    if (w != DefaultRootWindow(d)) {
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
        if (titolo_di(d, w) == titolo) return w;
    }
    Window radice, genitore, *figli = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &radice, &genitore, &figli, &n)) return std::nullopt;
    std::optional<Window> trovata;
    for (unsigned int i = 0; i < n && !trovata; ++i) trovata = cerca(d, figli[i], titolo);
    if (figli) XFree(figli);
    return trovata;
}

}  // namespace

// Searches the same PATH that lancia uses, so a true here means the program can be started by its
// bare name.
bool disponibile(const std::string& programma) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / programma).c_str(), X_OK) == 0) return true;
    return false;
}

ServerX::ServerX(const std::string& schermo) {
    if (!disponibile("Xvfb")) throw std::runtime_error("Xvfb non c'è");
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe fallita");
    // With -displayfd the server picks a free display number itself and writes it to fd 3 once it
    // is ready, so parallel runs do not collide. -noreset keeps its state when the last client
    // leaves, as the helpers here connect and disconnect continually.
    pid_ = lancia({"Xvfb", "-displayfd", "3", "-screen", "0", schermo, "-nolisten", "tcp", "-noreset"}, {}, -1, -1,
                  -1, p[1], true);
    ::close(p[1]);
    std::string numero;
    const auto fine = Orologio::now() + 20s;
    // The number may arrive in pieces, so reading goes on until the newline. Short polls let the
    // deadline be checked again. If Xvfb dies, the read gives 0 and the loop ends early, because
    // this process has closed its own copy of the write end.
    while (Orologio::now() < fine && numero.find('\n') == std::string::npos) {
        pollfd f{p[0], POLLIN, 0};
        if (::poll(&f, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t r = ::read(p[0], buf, sizeof buf);
        if (r <= 0) break;
        numero.append(buf, static_cast<size_t>(r));
    }
    ::close(p[0]);
    // The destructor does not run when a constructor throws, so the child must be killed and
    // reaped here.
    if (numero.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb non parte");
    }
    // "99\n" becomes ":99".
    display_ = ":" + numero.substr(0, numero.find('\n'));
}

ServerX::~ServerX() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM lets the server remove its lock file and socket; SIGKILL follows after five seconds.
    // The test is on whether there is a result, so an exit code of 0 counts as ended.
    if (!attendi_pid(pid_, 5s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

Processo::Processo(std::vector<std::string> argv, const Ambiente& ambiente, fs::path log) : log_(std::move(log)) {
    // Output and errors share one descriptor and keep their order. Append mode keeps what an
    // earlier process wrote to the same log.
    const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = lancia(argv, ambiente, -1, fd, fd, -1, true);
    ::close(fd);
}

Processo::~Processo() {
    // The negative pid addresses the whole group, even when the leader has already ended, so
    // children it left behind go too. Only a leader not yet reaped is waited for.
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        if (!stato_) ::waitpid(pid_, nullptr, 0);
    }
}

bool Processo::vivo() {
    // A child can be reaped once only: the stored status answers from then on, here and in
    // attendi.
    if (stato_) return false;
    stato_ = attendi_pid(pid_, 0ms);
    return !stato_;
}

std::optional<int> Processo::attendi(std::chrono::milliseconds limite) {
    if (!stato_) stato_ = attendi_pid(pid_, limite);
    return stato_;
}

void Processo::segnale(int s) {
    // After reaping, the system may give the pid to another process, so nothing is sent any more.
    if (!stato_) ::kill(pid_, s);
}

std::string Processo::uscita() const { return leggi_tutto(log_); }

int esegui(const std::vector<std::string>& argv, const Ambiente& ambiente, const std::string* entrata,
           std::string* uscita, std::chrono::milliseconds limite) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (entrata && ::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (uscita && ::pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = lancia(argv, ambiente, in[0], out[1], -1, -1, false);
    // The child's ends must be closed here: while this process held a copy of out[1], the read
    // below would never see the end of the output.
    if (in[0] >= 0) ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
    if (entrata) {
        sigset_t pipe, prima;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &prima);
        size_t fatti = 0;
        while (fatti < entrata->size()) {
            const ssize_t w = ::write(in[1], entrata->data() + fatti, entrata->size() - fatti);
            if (w <= 0) break;
            fatti += static_cast<size_t>(w);
        }
        ::close(in[1]);
        pthread_sigmask(SIG_SETMASK, &prima, nullptr);
    }
    if (uscita) {
        char buf[4096];
        for (;;) {
            // The end comes when every holder of the pipe has closed it, background descendants
            // included; this is why copia asks for no output from xclip.
            const ssize_t r = ::read(out[0], buf, sizeof buf);
            if (r <= 0) break;
            uscita->append(buf, static_cast<size_t>(r));
        }
        ::close(out[0]);
    }
    const auto st = attendi_pid(pid, limite);
    if (!st) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return *st;
}

std::vector<pid_t> processi_della_sessione(pid_t sid) {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        // Names in /proc that are not numbers give 0 and are skipped. A process that ends during
        // the walk gives an empty stat, which has no ')' and is skipped as well.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        const std::string stat = leggi_tutto(fs::path("/proc") / e->d_name / "stat");
        // pid (comm) state ppid pgrp session ...
        const size_t chiusa = stat.rfind(')');
        if (chiusa == std::string::npos) continue;
        // The command name may itself hold spaces and parentheses, so the fields are counted from
        // the last ')': in "42 (a) b) S 1 40 40" what remains is "S 1 40 40", state S and session
        // 40.
        std::istringstream campi(stat.substr(chiusa + 2));
        char stato = 0;
        long ppid = 0, pgrp = 0, sessione = 0;
        campi >> stato >> ppid >> pgrp >> sessione;
        if (sessione == sid && stato != 'Z') out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

std::string incolla(const std::string& display) {
    std::string out;
    // The exit code is not looked at: a failed xclip that wrote nothing reads as an empty text.
    esegui({"xclip", "-selection", "clipboard", "-o"}, {{"DISPLAY", display}}, nullptr, &out);
    return out;
}

void copia(const std::string& display, const std::string& testo) {
    const std::string prima = incolla(display);
    // xclip forks a daemon that keeps the selection: its output goes nowhere.
    if (esegui({"xclip", "-selection", "clipboard", "-i"}, {{"DISPLAY", display}}, &testo) != 0)
        throw std::runtime_error("xclip -i fallito");
    // The daemon takes the selection a moment after xclip returns (longer on
    // a busy machine): the copy has arrived when the clipboard no longer holds
    // what it held before (a guardian may already have rewritten it).
    const auto fine = Orologio::now() + 10s;
    // When the text equals what was there before, the loop ends at once, since no change could be
    // seen.
    for (std::string ora = incolla(display); ora != testo && ora == prima; ora = incolla(display)) {
        if (Orologio::now() >= fine) throw std::runtime_error("la copia negli appunti non è arrivata");
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<InfoFinestra> trova_finestra(const std::string& display, const std::string& titolo,
                                           std::chrono::milliseconds attesa) {
    Display* d = apri(display);
    if (!d) return std::nullopt;
    const auto fine = Orologio::now() + attesa;
    std::optional<InfoFinestra> out;
    while (!out) {
        XWindowAttributes a;
        // The window may vanish between the search and this request; the round then counts as not
        // found and the search is repeated. Even with a wait of 0 there is one search.
        if (auto w = cerca(d, DefaultRootWindow(d), titolo); w && XGetWindowAttributes(d, *w, &a)) {
            InfoFinestra f;
            f.id = *w;
            f.larghezza = a.width;
            f.altezza = a.height;
            Window figlio;
            // The position in the attributes is relative to the parent, which may be a window
            // manager's frame; translating the corner (0,0) gives it relative to the screen.
            XTranslateCoordinates(d, *w, DefaultRootWindow(d), 0, 0, &f.x, &f.y, &figlio);
            XSizeHints suggerimenti{};
            long forniti = 0;
            // Without PMinSize the program has declared no minimum, and the fields keep their
            // initial values.
            if (XGetWMNormalHints(d, *w, &suggerimenti, &forniti) && (suggerimenti.flags & PMinSize)) {
                f.larghezza_minima = suggerimenti.min_width;
                f.altezza_minima = suggerimenti.min_height;
            }
            out = f;
            break;
        }
        if (Orologio::now() >= fine) break;
        std::this_thread::sleep_for(100ms);
    }
    XCloseDisplay(d);
    return out;
}

bool chiudi_finestra(const std::string& display, unsigned long id) {
    Display* d = apri(display);
    if (!d) return false;
    // The same message a window manager sends for the close button, delivered straight to the
    // window, so none has to be running. The program decides what to do with it: true means that
    // the request was sent, not that the window is gone.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool ok = XSendEvent(d, id, False, NoEventMask, &e) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return ok;
}

bool schermata(const std::string& display, const fs::path& png) {
    return esegui({"import", "-window", "root", png.string()}, {{"DISPLAY", display}}) == 0 && fs::exists(png);
}

int colori_distinti(const fs::path& png) {
    std::string out;
    // %k is ImageMagick's count of distinct colours; -1 means that the image could not be read.
    if (esegui({"convert", png.string(), "-format", "%k", "info:"}, {}, nullptr, &out) != 0) return -1;
    return std::atoi(out.c_str());
}

std::string colore(const fs::path& png, int x, int y) {
    // Channels run from 0 to 1 in fx expressions and are scaled to 255: for x=10, y=20 the pixel
    // is p{10,20}, and pure red reads "255,0,0".
    const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
    const std::string fx = "%[fx:round(255*" + p + ".r)],%[fx:round(255*" + p + ".g)],%[fx:round(255*" + p + ".b)]";
    std::string out;
    esegui({"convert", png.string(), "-format", fx, "info:"}, {}, nullptr, &out);
    return out;
}

fs::path programma_di_prova(const fs::path& cartella, const std::string& index_html) {
    fs::create_directories(cartella);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dati_programma())) {
        const std::string nome = e.path().filename().string();
        // Settings, archive and staged updates of the source folder stay out, so that a test
        // starts without earlier state; the page is replaced below by the one given.
        if (nome == "config.json" || nome == "archivio" || nome == ".staging" || nome == "index.html") continue;
        fs::copy(e.path(), cartella / nome, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    if (!fs::exists(cartella / "VERSION")) std::ofstream(cartella / "VERSION") << "1.0.0\n";
    std::ofstream(cartella / "index.html", std::ios::binary) << index_html;
    const fs::path exe = cartella / "velisca";
    fs::copy_file(eseguibile(), exe, fs::copy_options::overwrite_existing);
    // The window's module, as the package puts it beside the executable.
    const fs::path modulo = eseguibile().parent_path() / "velisca-finestra.so";
    if (fs::exists(modulo)) fs::copy_file(modulo, cartella / modulo.filename(), fs::copy_options::overwrite_existing);
    return exe;
}

fs::path browser_finto(const fs::path& cartella, const fs::path& destinazione) {
    fs::create_directories(cartella);
    const fs::path p = cartella / "browser-finto";
    // The argument is written to a side file and then renamed, so whoever waits for the
    // destination never finds it half written. The path stands between single quotes in the script
    // and must not contain one.
    std::ofstream(p) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << destinazione.string() << ".tmp' && mv '"
                     << destinazione.string() << ".tmp' '" << destinazione.string() << "'\n";
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

std::string contenuto(const fs::path& p) { return leggi_tutto(p); }

Aperto segui_apertura(const std::string& ricevuto) {
    Aperto a;
    std::string indirizzo = ricevuto;
    // xdg-open hands a local file to the browser as a path.
    if (ricevuto.rfind("file://", 0) == 0 || ricevuto.rfind("/", 0) == 0) {
        a.file = ricevuto.rfind("file://", 0) == 0 ? ricevuto.substr(7) : ricevuto;
        const std::string html = leggi_tutto(a.file);
        // The local file is a page that redirects: the address runs from after "url=" (4
        // characters) to the next double quote. Without "url=" only the file is filled in.
        const size_t inizio = html.find("url=");
        if (inizio == std::string::npos) return a;
        indirizzo = html.substr(inizio + 4, html.find('"', inizio) - inizio - 4);
    }
    // An address ending in "/#gettone=abc" gives the part before the slash and the token "abc",
    // the marker being 9 characters long. Without the marker the address is kept whole, final
    // slash included, and the token stays as initialised.
    const size_t f = indirizzo.find("#gettone=");
    a.indirizzo = indirizzo.substr(0, f);
    if (f != std::string::npos && a.indirizzo.ends_with('/')) a.indirizzo.pop_back();  // the page is the root
    if (f != std::string::npos) a.gettone = indirizzo.substr(f + 9);
    return a;
}

Ambiente ambiente_isolato(const fs::path& radice) {
    for (const char* d : {"home", "config", "data", "dati-sistema", "config-sistema", "cache"})
        fs::create_directories(radice / d);
    // The nullopt entries take the real desktop, session bus and browser away from the child,
    // which would otherwise inherit them; a test that needs a display sets DISPLAY again in the
    // returned map.
    return {
        {"HOME", (radice / "home").string()},
        {"XDG_CONFIG_HOME", (radice / "config").string()},
        {"XDG_DATA_HOME", (radice / "data").string()},
        {"XDG_DATA_DIRS", (radice / "dati-sistema").string()},
        {"XDG_CONFIG_DIRS", (radice / "config-sistema").string()},
        {"XDG_CACHE_HOME", (radice / "cache").string()},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"XDG_CURRENT_DESKTOP", std::nullopt},
        {"XDG_SESSION_DESKTOP", std::nullopt},
        {"DESKTOP_SESSION", std::nullopt},
        {"KDE_FULL_SESSION", std::nullopt},
        {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"BROWSER", std::nullopt},
        {"VELISCA_LIC_PORT_APP", std::nullopt},
        {"VELISCA_HOST", std::nullopt},
    };
}

}  // namespace velisca::prova
