// Inside the updater: the vendor download and the package digest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "comune/comune.h"

namespace velisca::aggiornamenti {

// A download that did not give a whole body; what() is the reason, in Italian.
class ErroreDownload : public Errore {
public:
    explicit ErroreDownload(const std::string& messaggio) : Errore("ErroreDownload", messaggio) {}
};

// GET of `url` into memory: https, or plain http to the loopback host only,
// also for every redirect followed; `timeout` seconds per connection and per
// read; at most `limite` bytes of body. Throws ErroreDownload.
std::string scarica(const std::string& url, int timeout, std::size_t limite);

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view dati);

}  // namespace velisca::aggiornamenti
