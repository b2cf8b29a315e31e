// The service's own request handling without sockets: a request held in
// memory goes through the real router, guards and body parsers, and the raw
// answer comes back as text. For the fuzz harness and the benchmarks.
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "app/connessioni.h"
#include "app/servizio.h"

namespace velisca::prova {

class FlussoInMemoria : public httplib::Stream {
public:
    explicit FlussoInMemoria(const std::string& dati) : dati_(dati) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* p, size_t n) override {
        const size_t k = std::min(n, dati_.size() - pos_);
        std::copy_n(dati_.data() + pos_, k, p);
        pos_ += k;
        return static_cast<ssize_t>(k);
    }
    ssize_t write(const char* p, size_t n) override {
        uscita.append(p, n);
        return static_cast<ssize_t>(n);
    }
    // As a client of the service on its usual port would be seen.
    void get_remote_ip_and_port(std::string& ip, int& porta) const override {
        ip = "127.0.0.1";
        porta = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& porta) const override {
        ip = "127.0.0.1";
        porta = 3025;
    }
    socket_t socket() const override { return 0; }

    std::string uscita;

private:
    const std::string& dati_;
    size_t pos_ = 0;
};

// The user's token of the service in memory.
inline constexpr const char* GETTONE_IN_MEMORIA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The service's own server: listening, it reads its connections with the
// same deadlines.
class ServerInMemoria : public app::ServerConScadenze {
public:
    // The whole answer, status line and headers included. The request is
    // sent as the page sends it, with the token after its first line.
    std::string esegui(const std::string& richiesta) {
        return esegui_senza_gettone(con_gettone(richiesta));
    }
    // The request exactly as written.
    std::string esegui_senza_gettone(const std::string& richiesta) {
        FlussoInMemoria f(richiesta);
        bool chiusa = false;
        process_request(f, true, chiusa, [](httplib::Request&) {});
        app::richiesta_corrente::inizia();  // a heavy job's turn goes with its answer
        return std::move(f.uscita);
    }

private:
    static std::string con_gettone(const std::string& r) {
        const size_t fine = r.find("\r\n");
        if (fine == std::string::npos) return r;
        return r.substr(0, fine + 2) + "X-Velisca-Token: " + GETTONE_IN_MEMORIA + "\r\n" + r.substr(fine + 2);
    }
};

// The whole service on a program folder of its own (made under the temporary
// folder, removed with it), as if it listened on 127.0.0.1:3025.
struct ServizioInMemoria {
    std::filesystem::path cartella;
    Engine engine;
    app::Stato stato;
    ServerInMemoria server;

    explicit ServizioInMemoria(const char* prefisso)
        : cartella(crea(prefisso)), stato{opzioni(cartella), cartella / "archivio", engine} {
        std::filesystem::create_directories(stato.archivio);
        stato.gettone = GETTONE_IN_MEMORIA;
        app::configura_server(server, stato);
    }
    ~ServizioInMemoria() {
        std::error_code ec;
        std::filesystem::remove_all(cartella, ec);
    }
    ServizioInMemoria(const ServizioInMemoria&) = delete;
    ServizioInMemoria& operator=(const ServizioInMemoria&) = delete;

    void svuota_archivio() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(stato.archivio, ec))
            std::filesystem::remove(e.path(), ec);
    }

private:
    static std::filesystem::path crea(const char* prefisso) {
        std::string modello = (std::filesystem::temp_directory_path() / (std::string(prefisso) + "-XXXXXX")).string();
        if (!::mkdtemp(modello.data())) std::abort();
        return modello;
    }
    static app::Opzioni opzioni(const std::filesystem::path& c) {
        app::Opzioni o;
        o.programma = c;
        o.utente = c / "utente";
        o.porta = 3025;
        return o;
    }
};

}  // namespace velisca::prova
