// Requests as the service receives them, through the real routes, guards and
// body parsers (JSON and multipart), without sockets. The first byte picks
// the endpoint and content type; the rest is the body (or the whole request).
#include <httplib.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/servizio.h"
#include "tests/supporto/in_memoria.h"

namespace {

// One service for the whole run, never destroyed (the fuzzer ends the process
// from anywhere); its folder is removed at exit.
struct Ambiente {
    velisca::prova::ServizioInMemoria servizio{"velisca-fuzz"};
    size_t giri = 0;

    void pulisci() {
        if (++giri % 500 == 0) servizio.svuota_archivio();
    }
};

Ambiente& ambiente() {
    static Ambiente* a = [] {
        auto* nuovo = new Ambiente;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ambiente().servizio.cartella, ec);
        });
        return nuovo;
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
    // Selector 8 is the settings; the others keep the meaning the corpus was written with.
    if (dati[0] == 8) {
        a.servizio.server.esegui(richiesta("POST", "/api/impostazioni", "application/json", corpo));
        a.pulisci();
        return 0;
    }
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
    a.servizio.server.esegui(r);
    a.pulisci();
    return 0;
}
