// The system clipboard through the platform's own commands, run directly
// (no shell) with a time-out, their standard error discarded.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appunti/appunti.h"

extern char** environ;

namespace velisca::appunti {

namespace {

using Orologio = std::chrono::steady_clock;

// A clipboard command that hangs (an owner that never answers) must not stall
// the poller for ever.
constexpr std::chrono::seconds TEMPO_COMANDO{5};

struct Comandi {
    std::vector<std::string> leggi;
    std::vector<std::string> scrivi;
};

[[maybe_unused]] bool impostata(const char* nome) {
    const char* v = std::getenv(nome);
    return v && *v;
}

std::optional<Comandi> comandi() {
#if defined(__APPLE__)
    return Comandi{{"pbpaste"}, {"pbcopy"}};
#else
    if (impostata("WAYLAND_DISPLAY"))
        return Comandi{{"wl-paste", "--no-newline", "--type", "text"}, {"wl-copy", "--type", "text/plain;charset=utf-8"}};
    if (impostata("DISPLAY"))
        return Comandi{{"xclip", "-selection", "clipboard", "-o"}, {"xclip", "-selection", "clipboard", "-i"}};
    return std::nullopt;
#endif
}

// The environment of the commands. pbcopy and pbpaste use the locale's
// encoding, which for a program started from the Finder is not UTF-8.
std::vector<std::string> ambiente() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
#if defined(__APPLE__)
        if (std::string_view(*e).rfind("LC_ALL=", 0) == 0 || std::string_view(*e).rfind("LC_CTYPE=", 0) == 0) continue;
#endif
        out.emplace_back(*e);
    }
#if defined(__APPLE__)
    out.emplace_back("LC_CTYPE=UTF-8");
#endif
    return out;
}

class Descrittore {
public:
    Descrittore() = default;
    ~Descrittore() { chiudi(); }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int get() const { return fd_; }
    void prendi(int fd) {
        chiudi();
        fd_ = fd;
    }
    void chiudi() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

bool tubo(Descrittore& lettura, Descrittore& scrittura) {
    int fd[2];
#if defined(__APPLE__)
    if (::pipe(fd) != 0) return false;
    ::fcntl(fd[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fd[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
#endif
    lettura.prendi(fd[0]);
    scrittura.prendi(fd[1]);
    return true;
}

// Writing to a command that has already exited must give EPIPE, not SIGPIPE.
class SenzaSigpipe {
public:
    SenzaSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pendenti;
        sigpending(&pendenti);
        gia_pendente_ = sigismember(&pendenti, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &prima_);
    }
    ~SenzaSigpipe() {
#if !defined(__APPLE__)
        if (epipe && !gia_pendente_) {
            const timespec zero{0, 0};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
#endif
        pthread_sigmask(SIG_SETMASK, &prima_, nullptr);
    }
    bool epipe = false;

private:
    sigset_t pipe_{}, prima_{};
    bool gia_pendente_ = false;
};

// Runs `argv` with `entrata` on its standard input (none: /dev/null) and, when
// `uscita` is given, collects its standard output. True when the command ran
// and exited with status 0 within the time-out; a late command is killed.
bool esegui(const std::vector<std::string>& argv, const std::string* entrata, std::string* uscita) {
    Descrittore in_l, in_s, out_l, out_s;
    if (entrata && !tubo(in_l, in_s)) return false;
    if (uscita && !tubo(out_l, out_s)) return false;

    // xclip and wl-copy leave a daemon behind that keeps the selection: it
    // must not inherit a pipe of ours (avvia_comando passes on none).
    std::vector<std::string> env = ambiente();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = avvia_comando(argv, entrata ? in_l.get() : -1, uscita ? out_s.get() : -1, envp.data());
    in_l.chiudi();
    out_s.chiudi();
    if (pid < 0) return false;

    const auto limite = Orologio::now() + TEMPO_COMANDO;
    bool in_tempo = true;
    {
        SenzaSigpipe guardia;
#if defined(F_SETNOSIGPIPE)
        if (entrata) ::fcntl(in_s.get(), F_SETNOSIGPIPE, 1);
#endif
        if (entrata) ::fcntl(in_s.get(), F_SETFL, ::fcntl(in_s.get(), F_GETFL) | O_NONBLOCK);
        if (uscita) ::fcntl(out_l.get(), F_SETFL, ::fcntl(out_l.get(), F_GETFL) | O_NONBLOCK);
        size_t scritti = 0;
        if (entrata && entrata->empty()) in_s.chiudi();
        while (in_s.get() >= 0 || out_l.get() >= 0) {
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Orologio::now());
            if (resta.count() <= 0) {
                in_tempo = false;
                break;
            }
            pollfd fds[2];
            nfds_t n = 0;
            if (in_s.get() >= 0) fds[n++] = {in_s.get(), POLLOUT, 0};
            if (out_l.get() >= 0) fds[n++] = {out_l.get(), POLLIN, 0};
            const int p = ::poll(fds, n, static_cast<int>(resta.count()));
            if (p < 0 && errno != EINTR) break;
            if (p <= 0) continue;
            for (nfds_t i = 0; i < n; ++i) {
                if (fds[i].revents == 0) continue;
                if (fds[i].fd == in_s.get()) {
                    const ssize_t w = ::write(in_s.get(), entrata->data() + scritti, entrata->size() - scritti);
                    if (w > 0) scritti += static_cast<size_t>(w);
                    if (w < 0 && errno == EPIPE) guardia.epipe = true;
                    if ((w < 0 && errno != EAGAIN && errno != EINTR) || scritti == entrata->size()) in_s.chiudi();
                } else {
                    char buf[65536];
                    const ssize_t r = ::read(out_l.get(), buf, sizeof buf);
                    if (r > 0)
                        uscita->append(buf, static_cast<size_t>(r));
                    else if (r == 0 || (errno != EAGAIN && errno != EINTR))
                        out_l.chiudi();
                }
            }
        }
        if (entrata && scritti != entrata->size()) in_tempo = false;
    }
    in_s.chiudi();
    out_l.chiudi();

    int stato = 0;
    if (!in_tempo) ::kill(pid, SIGKILL);
    for (;;) {
        const pid_t w = ::waitpid(pid, &stato, WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return false;
        if (in_tempo && Orologio::now() >= limite) {
            ::kill(pid, SIGKILL);
            in_tempo = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return in_tempo && WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
}

}  // namespace

std::string leggi() {
    try {
        const auto c = comandi();
        if (!c) return {};
        std::string out;
        if (!esegui(c->leggi, nullptr, &out)) return {};
#if defined(__APPLE__)
        // Line ends become line feeds.
        std::string lf;
        lf.reserve(out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == '\r') {
                lf.push_back('\n');
                if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
            } else {
                lf.push_back(out[i]);
            }
        }
        out.swap(lf);
#endif
        return out;
    } catch (...) {
        return {};
    }
}

bool scrivi(const std::string& testo) {
    try {
        const auto c = comandi();
        return c && esegui(c->scrivi, &testo, nullptr);
    } catch (...) {
        return false;
    }
}

}  // namespace velisca::appunti
