// Port choice and the wait for the service: in-process, and through the
// desktop program itself, which without a display opens the browser (here a
// stand-in that records the address it was given).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/launcher.h"
#include "tests/launcher/schermo.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

// A socket holding a port, as another program (or a first copy) would.
class Occupante {
public:
    // `indirizzo` is in network byte order, as htonl gives it, while `porta` is in host order. A
    // failure is not thrown but kept for ok(), so the same class can hold a port or just find out
    // whether it is free.
    explicit Occupante(int porta, in_addr_t indirizzo = htonl(INADDR_LOOPBACK)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = indirizzo;
        a.sin_port = htons(static_cast<uint16_t>(porta));
        // A failed bind must stop here: on Linux, listening on an unbound socket makes the system
        // pick some other port, and the result would look like success.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    }
    // Closing the socket gives the port back, so the port is held exactly as long as the object
    // lives.
    ~Occupante() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// Takes the port on the loopback address and releases it on return. The answer holds for that
// moment only, as another process may take the port right after.
bool libera(int porta) {
    Occupante o(porta);
    return o.ok();
}

// Sets an environment variable for one scope, or removes it when the value is null, and puts the
// earlier state back at the end, absence included. The environment belongs to the whole process,
// so other threads see the change too.
class Variabile {
public:
    Variabile(const char* nome, const char* valore) : nome_(nome) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive the change.
        if (const char* v = std::getenv(nome)) prima_ = v;
        if (valore)
            ::setenv(nome, valore, 1);
        else
            ::unsetenv(nome);
    }
    ~Variabile() {
        if (prima_)
            ::setenv(nome_, prima_->c_str(), 1);
        else
            ::unsetenv(nome_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string constant does.
    const char* nome_;
    std::optional<std::string> prima_;
};

TEST(Porta, PreferitaLiberaEUsata) {
    const int p = prova::porta_libera();
    EXPECT_EQ(launcher::porta(p), p);
    EXPECT_TRUE(libera(p)) << "the probe must not keep the port";
}

TEST(Porta, PreferitaOccupataDaUnAltroSocket) {
    const struct {
        const char* chi;
        in_addr_t indirizzo;
    } casi[] = {{"127.0.0.1", htonl(INADDR_LOOPBACK)}, {"0.0.0.0", htonl(INADDR_ANY)}};
    for (const auto& c : casi) {
        const int p = prova::porta_libera();
        Occupante occupante(p, c.indirizzo);
        ASSERT_TRUE(occupante.ok()) << c.chi;
        const int scelta = launcher::porta(p);
        EXPECT_NE(scelta, p) << c.chi;
        EXPECT_GT(scelta, 0) << c.chi;
        EXPECT_TRUE(libera(scelta)) << c.chi << ": the system's port is free for the service";
    }
}

// The variable counts only if its whole text is a number from 1 to 65535: 65535 is used, while
// 65536 and 0 fall back to 3025. "12x" is not read as 12, and the leading blank of " 4567" is
// refused.
TEST(Porta, PreferitaDallaVariabile) {
    const struct {
        const char* valore;
        int attesa;
    } casi[] = {
        {nullptr, 3025}, {"", 3025},     {"4567", 4567},  {"1", 1},         {"65535", 65535}, {"0", 3025},
        {"65536", 3025}, {"-5", 3025},   {"12x", 3025},   {" 4567", 3025},  {"abc", 3025},
        {"99999999999999999999", 3025},
    };
    for (const auto& c : casi) {
        // Restores the variable at the end of each turn, so no row depends on the one before it.
        Variabile v(launcher::VARIABILE_PORTA, c.valore);
        EXPECT_EQ(launcher::porta_preferita(), c.attesa) << (c.valore ? c.valore : "(unset)");
    }
}

TEST(Porta, Url) {
    EXPECT_EQ(launcher::url(3025), "http://127.0.0.1:3025");
    EXPECT_EQ(launcher::url_con_gettone(3025, "ab12"), "http://127.0.0.1:3025/#gettone=ab12");
}

// With nothing listening, the pauses make up nearly all of the time. Four attempts must last at
// least four pauses, so the last attempt is followed by one too.
TEST(AttendiServer, NessunoRispondeFinisceDopoITentativi) {
    const int p = prova::porta_libera();
    const auto inizio = Orologio::now();
    EXPECT_FALSE(launcher::attendi_server(p, 4));
    const auto durata = Orologio::now() - inizio;
    EXPECT_GE(durata, 4 * launcher::PAUSA_TENTATIVO);
    EXPECT_LT(durata, 4s);
}

TEST(AttendiServer, RiprovaSuErroreEsiFermaAlPrimoSuccesso) {
    httplib::Server s;
    // Atomic because the server's own threads raise it while the test's thread reads it.
    std::atomic<int> richieste{0};
    s.Get("/api/health", [&](const httplib::Request&, httplib::Response& res) {
        // Busy with its start-up for the first two requests.
        res.status = ++richieste <= 2 ? 503 : 200;
        res.set_content("{}", "application/json");
    });
    // Binding first makes the port number known here; listening blocks, so it goes to a thread of
    // its own.
    const int p = s.bind_to_any_port("127.0.0.1");
    std::thread t([&] { s.listen_after_bind(); });
    while (!s.is_running()) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(launcher::attendi_server(p, 10));
    // Two refusals and one success: fewer requests would mean that a 503 was accepted, more that
    // it went on asking after the 200.
    EXPECT_EQ(richieste.load(), 3);
    // Makes the listening call return; without it the join below would never end.
    s.stop();
    t.join();
}

// ---------------------------------------------------------------------------
// The desktop program without a display

struct Avvio {
    std::unique_ptr<prova::Processo> processo;
    std::string indirizzo;  // where the browser was sent, less the token
    prova::Aperto aperto;   // what it was given and where that led
    fs::path programma;
};

class SenzaFinestra : public ::testing::Test {
protected:
    // Starts the program in a packaged layout with no display; waits for the
    // browser stand-in to be called.
    Avvio avvia(std::optional<std::string> porta_variabile, prova::Ambiente extra = {}) {
        // Each copy of the program in a folder of its own.
        const fs::path r = t_.percorso() / ("copia" + std::to_string(++copie_));
        const fs::path exe = prova::programma_di_prova(r / "programma", "<!doctype html><title>x</title>");
        const fs::path ricevuto = r / "indirizzo.txt";
        prova::Ambiente env = prova::ambiente_isolato(r);
        env["BROWSER"] = prova::browser_finto(r, ricevuto).string();
        env[launcher::VARIABILE_PORTA] = porta_variabile;
        for (auto& [k, v] : extra) env[k] = v;
        Avvio a;
        a.processo = std::make_unique<prova::Processo>(std::vector<std::string>{exe.string()}, env, r / "log.txt");
        const auto fine = Orologio::now() + 30s;
        while (!fs::exists(ricevuto) && Orologio::now() < fine && a.processo->vivo())
            std::this_thread::sleep_for(50ms);
        a.aperto = prova::segui_apertura(prova::contenuto(ricevuto));
        a.indirizzo = a.aperto.indirizzo;
        a.programma = r / "programma";
        return a;
    }

    // Gives -1 for an address of another form, and 0 when no digits follow the prefix, so a result
    // above 0 means a real port was read.
    static int porta_di(const std::string& indirizzo) {
        const std::string prefisso = "http://127.0.0.1:";
        if (indirizzo.rfind(prefisso, 0) != 0) return -1;
        return std::atoi(indirizzo.c_str() + prefisso.size());
    }

    // The service answers at that address, from the packaged layout.
    static void controlla_servizio(const std::string& indirizzo) {
        httplib::Client c(indirizzo);
        c.set_connection_timeout(5, 0);
        auto r = c.Get("/api/health");
        // A fatal failure leaves this function only; the test that called it goes on.
        ASSERT_TRUE(r) << indirizzo;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(nlohmann::json::parse(r->body)["frozen"], true);
    }

    prova::CartellaTemporanea t_;
    // GoogleTest makes a new fixture for each test, so the numbering starts again every time.
    int copie_ = 0;
};

// A display number nobody serves.
std::string display_morto() {
    // A running X server n has the socket /tmp/.X11-unix/Xn and the lock /tmp/.Xn-lock; either one
    // rules the number out.
    for (int n = 90; n < 200; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
    return ":199";
}

TEST_F(SenzaFinestra, ApreIlBrowserERestaVivo) {
    // No display at all, and a display that does not answer.
    for (const std::optional<std::string>& display : {std::optional<std::string>(), std::optional<std::string>(display_morto())}) {
        SCOPED_TRACE(display ? *display : "(nessun display)");
        const int p = prova::porta_libera();
        Avvio a = avvia(std::to_string(p), {{"DISPLAY", display}});
        ASSERT_EQ(a.indirizzo, "http://127.0.0.1:" + std::to_string(p)) << a.processo->uscita();
        // The browser's command line, which every account sees, holds no
        // token: it names a private page beside the token file, which leads
        // to the address with the user's token.
        ASSERT_FALSE(a.aperto.file.empty());
        EXPECT_EQ(a.aperto.file.parent_path(), a.programma);
        EXPECT_EQ(fs::status(a.aperto.file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(a.aperto.gettone.size(), 64u);
        EXPECT_EQ(a.aperto.gettone + "\n", prova::contenuto(a.programma / "gettone"));
        // The browser was opened once the service answered.
        controlla_servizio(a.indirizzo);
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(a.processo->vivo()) << "the process must keep serving the browser";
        controlla_servizio(a.indirizzo);
        a.processo->segnale(SIGTERM);
        EXPECT_TRUE(a.processo->attendi(10s));
    }
}

TEST_F(SenzaFinestra, PortaPreferitaOccupataNeUsaUnAltra) {
    const int p = prova::porta_libera();
    // Stays in scope until the end of the test, so the port is still taken when the program makes
    // its choice.
    Occupante primo(p);
    ASSERT_TRUE(primo.ok());
    Avvio a = avvia(std::to_string(p));
    const int scelta = porta_di(a.indirizzo);
    ASSERT_GT(scelta, 0) << a.indirizzo << a.processo->uscita();
    EXPECT_NE(scelta, p);
    controlla_servizio(a.indirizzo);
}

TEST_F(SenzaFinestra, DueCopieDelProgrammaFunzionanoEntrambe) {
    const int p = prova::porta_libera();
    Avvio primo = avvia(std::to_string(p));
    ASSERT_EQ(porta_di(primo.indirizzo), p) << primo.processo->uscita();
    // Started only after the first copy has opened its browser, so the first surely holds the port
    // and the two do not race for it.
    Avvio secondo = avvia(std::to_string(p));
    ASSERT_GT(porta_di(secondo.indirizzo), 0) << secondo.processo->uscita();
    EXPECT_NE(porta_di(secondo.indirizzo), p);
    // Asked again after the second start, to show that the newcomer did not disturb the first
    // copy.
    controlla_servizio(primo.indirizzo);
    controlla_servizio(secondo.indirizzo);
}

TEST_F(SenzaFinestra, SenzaVariabileUsa3025) {
    // This port is fixed by the program and cannot be chosen by the test, so a machine already
    // using it skips the test.
    if (!libera(3025)) GTEST_SKIP() << "la porta 3025 è già occupata su questa macchina";
    Avvio a = avvia(std::nullopt);
    EXPECT_EQ(a.indirizzo, "http://127.0.0.1:3025") << a.processo->uscita();
    controlla_servizio(a.indirizzo);
}

}  // namespace
}  // namespace velisca
