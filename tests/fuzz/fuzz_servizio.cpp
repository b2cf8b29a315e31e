// Requests as the service receives them, through the real routes, guards and
// body parsers (JSON and multipart), without sockets. The first byte picks
// the endpoint and content type; the rest is the body (or the whole request).
#include <httplib.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/servizio.h"

namespace {

namespace fs = std::filesystem;

// The request comes from memory; the answer is thrown away.
class FlussoInMemoria : public httplib::Stream {
public:
    explicit FlussoInMemoria(std::string dati) : dati_(std::move(dati)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* p, size_t n) override {
        const size_t k = std::min(n, dati_.size() - pos_);
        std::copy_n(dati_.data() + pos_, k, p);
        pos_ += k;
        return static_cast<ssize_t>(k);
    }
    ssize_t write(const char*, size_t n) override { return static_cast<ssize_t>(n); }
    void get_remote_ip_and_port(std::string& ip, int& porta) const override {
        ip = "127.0.0.1";
        porta = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& porta) const override {
        ip = "127.0.0.1";
        porta = 3025;
    }
    socket_t socket() const override { return 0; }

private:
    std::string dati_;
    size_t pos_ = 0;
};

class ServerDiProva : public httplib::Server {
public:
    void esegui(const std::string& richiesta) {
        FlussoInMemoria f(richiesta);
        bool chiusa = false;
        process_request(f, true, chiusa, [](httplib::Request&) {});
    }
};

struct Ambiente {
    fs::path cartella;
    velisca::Engine engine;
    velisca::app::Stato stato;
    ServerDiProva server;
    size_t giri = 0;

    static velisca::app::Opzioni opzioni(const fs::path& c) {
        velisca::app::Opzioni o;
        o.programma = c;
        o.utente = c / "utente";
        o.porta = 3025;
        return o;
    }
    explicit Ambiente(fs::path c) : cartella(c), stato{opzioni(c), c / "archivio", engine} {
        fs::create_directories(stato.archivio);
        velisca::app::configura_server(server, stato);
    }
    void pulisci() {
        if (++giri % 500 == 0) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(stato.archivio, ec)) fs::remove(e.path(), ec);
        }
    }
};

Ambiente& ambiente() {
    static Ambiente* a = [] {
        std::string modello = (fs::temp_directory_path() / "velisca-fuzz-XXXXXX").string();
        if (!::mkdtemp(modello.data())) std::abort();
        static const fs::path cartella = modello;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(cartella, ec);
        });
        return new Ambiente(modello);
    }();
    return *a;
}

std::string richiesta(const char* metodo, const std::string& percorso, const std::string& tipo,
                      const std::string& corpo) {
    return std::string(metodo) + " " + percorso + " HTTP/1.1\r\nHost: 127.0.0.1:3025\r\nContent-Type: " + tipo +
           "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n\r\n" + corpo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    if (n == 0) return 0;
    Ambiente& a = ambiente();
    const std::string corpo(reinterpret_cast<const char*>(dati) + 1, n - 1);
    const std::string multipart = "multipart/form-data; boundary=XyZ";
    std::string r;
    switch (dati[0] % 8) {
        case 0: r = richiesta("POST", "/api/mask", "application/json", corpo); break;
        case 1: r = richiesta("POST", "/api/mask", multipart, corpo); break;
        case 2: r = richiesta("POST", "/api/restore", "application/json", corpo); break;
        case 3: r = richiesta("POST", "/api/config", "application/json", corpo); break;
        case 4: r = richiesta("GET", "/api/maps/" + corpo.substr(0, corpo.find_first_of(" \r\n")), "text/plain", ""); break;
        case 5: r = richiesta("POST", "/api/redact", multipart, corpo); break;
        case 6: r = richiesta("POST", "/api/mask_batch", multipart, corpo); break;
        default: r = corpo; break;  // a whole raw request
    }
    a.server.esegui(r);
    a.pulisci();
    return 0;
}
