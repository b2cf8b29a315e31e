/*
 * Serves one accepted socket from its first request to its closing. A loop waits for each request
 * of a kept-alive connection, sets a fresh deadline and hands the HTTP library a buffered stream
 * that enforces it on reads. A thread-local record points at that stream while a request runs, so
 * that handler code, which never sees the stream, can move the deadline, ask for the connection to
 * close or keep a turn held. The loop clears the record after each request, before it waits again.
 */
#include "app/connessioni.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace velisca::app {

namespace {

using Orologio = std::chrono::steady_clock;

// A connection's socket read through a buffer (the request parser reads a
// byte at a time) with a deadline on top of the per-read timeout.
class FlussoConScadenza : public httplib::Stream {
public:
    FlussoConScadenza(int sock, std::chrono::microseconds lettura, std::chrono::microseconds scrittura)
        : sock_(sock), lettura_(lettura), scrittura_(scrittura) {}

    // Clears the flag too, so scaduta() speaks only of the deadline set last.
    void scadenza(Orologio::time_point t) {
        scadenza_ = t;
        scaduta_ = false;
    }
    // Whether a read met the deadline (the request was cut short).
    bool scaduta() const { return scaduta_; }
    // Bytes already taken off the socket; poll no longer reports them, so whoever waits for input
    // must ask here first.
    bool ha_dati() const { return inizio_ < fine_; }

    // Waits for the shorter of the two limits: with 3 s left and a 5 s read timeout, 3 s. A wait
    // that ends with time still left on the deadline returns false without marking it as met.
    bool is_readable() const override {
        const auto resto = std::chrono::duration_cast<std::chrono::microseconds>(scadenza_ - Orologio::now());
        const bool pronto = resto.count() > 0 && attendi(POLLIN, std::min(resto, lettura_));
        if (!pronto && Orologio::now() >= scadenza_) scaduta_ = true;
        return pronto;
    }
    bool is_writable() const override { return attendi(POLLOUT, scrittura_); }

    ssize_t read(char* p, size_t n) override {
        if (ha_dati()) {
            const size_t k = std::min(n, fine_ - inizio_);
            std::memcpy(p, buf_.data() + inizio_, k);
            inizio_ += k;
            return static_cast<ssize_t>(k);
        }
        if (!is_readable()) return -1;
        // The buffer is empty here, so a large read can go straight to the caller's memory without
        // bytes getting out of order.
        if (n >= buf_.size()) return ricevi(p, n);
        const ssize_t r = ricevi(buf_.data(), buf_.size());
        if (r <= 0) return r;
        const size_t k = std::min(n, size_t(r));
        std::memcpy(p, buf_.data(), k);
        // Asked for 1 byte and given 300, it leaves 1 and 300 here: the next 299 single-byte reads
        // need no system call.
        inizio_ = k;
        fine_ = size_t(r);
        return static_cast<ssize_t>(k);
    }

    ssize_t write(const char* p, size_t n) override {
        if (!is_writable()) return -1;
        for (;;) {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which by default ends the process. Fewer than n bytes may go out; the count
            // tells the caller.
            const ssize_t r = ::send(sock_, p, n, MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& porta) const override {
        indirizzo(::getpeername, ip, porta);
    }
    void get_local_ip_and_port(std::string& ip, int& porta) const override {
        indirizzo(::getsockname, ip, porta);
    }
    socket_t socket() const override { return sock_; }

private:
    bool attendi(short evento, std::chrono::microseconds tempo) const {
        pollfd f{sock_, evento, 0};
        // Rounded up, 1500 µs to 2 ms, and at least 1: a 0 would make poll return without waiting.
        const int ms = int(std::max<long long>(1, (tempo.count() + 999) / 1000));
        for (;;) {
            const int r = ::poll(&f, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            return r > 0;
        }
    }

    ssize_t ricevi(char* p, size_t n) {
        for (;;) {
            const ssize_t r = ::recv(sock_, p, n, 0);
            if (r < 0 && errno == EINTR) continue;
            return r;
        }
    }

    // `f` is getpeername or getsockname, which share a signature. On failure the address stays
    // empty and the port 0.
    template <class F>
    void indirizzo(F f, std::string& ip, int& porta) const {
        sockaddr_storage a{};
        socklen_t l = sizeof a;
        ip.clear();
        porta = 0;
        if (f(sock_, reinterpret_cast<sockaddr*>(&a), &l) != 0) return;
        char testo[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, testo, sizeof testo);
            porta = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, testo, sizeof testo);
            porta = ntohs(v6->sin6_port);
        }
        ip = testo;
    }

    const int sock_;
    const std::chrono::microseconds lettura_, scrittura_;
    Orologio::time_point scadenza_ = Orologio::now() + SCADENZA_INTESTAZIONI;
    // Mutable because is_readable(), const in the base class, records the expiry.
    mutable bool scaduta_ = false;
    std::array<char, 4096> buf_{};
    // The unread bytes are those from inizio_ up to, not including, fine_; equal values mean an
    // empty buffer.
    size_t inizio_ = 0, fine_ = 0;
};

// `flusso` is not owned: it points at a local of process_and_close_socket and is null between
// requests.
struct Corrente {
    FlussoConScadenza* flusso = nullptr;
    bool chiudi = false;
    std::shared_ptr<void> turno;
};
thread_local Corrente corrente;

}  // namespace

namespace richiesta_corrente {
// Counts from now and replaces the old deadline instead of adding to it.
void proroga(std::chrono::seconds tempo) {
    if (corrente.flusso) corrente.flusso->scadenza(Orologio::now() + tempo);
}
void chiudi_dopo() { corrente.chiudi = true; }
void tieni(std::shared_ptr<void> turno) { corrente.turno = std::move(turno); }
// Leaves `flusso` alone, so proroga still works afterwards.
void inizia() {
    corrente.turno.reset();
    corrente.chiudi = false;
}
}  // namespace richiesta_corrente

bool ServerConScadenze::process_and_close_socket(socket_t sock) {
    using std::chrono::microseconds, std::chrono::seconds;
    FlussoConScadenza flusso(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                             seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
    bool ok = false;
    // The next request of a kept-alive connection must start within the
    // keep-alive time; waited for in slices, to notice the service stopping.
    const auto arriva = [&] {
        const auto limite = Orologio::now() + seconds(keep_alive_timeout_sec_);
        while (svr_sock_ != INVALID_SOCKET && is_running()) {
            if (flusso.ha_dati()) return true;
            pollfd f{sock, POLLIN, 0};
            // Slices of 50 ms bound how late a stop is noticed. A peer that closes also wakes the
            // poll; the read that follows then finds the end.
            const int r = ::poll(&f, 1, 50);
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return false;
            if (Orologio::now() >= limite) return false;
        }
        return false;
    };
    for (size_t resto = keep_alive_max_count_; resto > 0 && arriva(); --resto) {
        // Set only once input is there, so idle time between requests does not count against it.
        flusso.scadenza(Orologio::now() + intestazioni_);
        corrente = Corrente{&flusso, false, nullptr};
        bool chiusa = false;
        // On the last request allowed, `resto == 1` tells the library to close the connection
        // after answering.
        ok = process_request(flusso, resto == 1, chiusa, [](httplib::Request&) {});
        const bool chiudi = corrente.chiudi;
        // Done before waiting again, or an idle connection would keep the turn; `chiudi` is copied
        // first because this clears it.
        corrente = Corrente{};  // gives back a heavy job's turn
        // A request cut at its deadline got its 400; what follows on the
        // connection is the rest of it, never a request.
        if (!ok || chiusa || chiudi || flusso.scaduta()) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace velisca::app
