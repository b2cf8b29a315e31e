// The user's secret: a random token kept in a 0600 file of the data folder,
// which every /api/ request must carry. Loopback and the Host/Origin guards
// keep browsers out; the token keeps out the other accounts of the machine,
// which can reach the port but not the file.
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/interno.h"

namespace velisca::app {

namespace {

constexpr size_t BYTE_GETTONE = 32;  // 256 bits

bool gettone_ben_fatto(const std::string& g) {
    return g.size() == 2 * BYTE_GETTONE &&
           std::all_of(g.begin(), g.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string nuovo_gettone() {
    unsigned char b[BYTE_GETTONE];
    if (RAND_bytes(b, sizeof b) != 1) throw Errore("Casualita", "impossibile generare il gettone di accesso");
    static const char* const CIFRE = "0123456789abcdef";
    std::string g;
    for (unsigned char c : b) {
        g.push_back(CIFRE[c >> 4]);
        g.push_back(CIFRE[c & 15]);
    }
    return g;
}

}  // namespace

fs::path file_gettone(const Opzioni& o) { return completa(o).dati / "gettone"; }

std::string prepara_gettone(const fs::path& file) {
    struct stat s {};
    // Kept only when no one else could have read it: ours, 0600, well formed.
    if (::lstat(file.c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_uid == ::geteuid() &&
        (s.st_mode & 0077) == 0) {
        try {
            std::string g = leggi_file(file);
            while (!g.empty() && (g.back() == '\n' || g.back() == '\r')) g.pop_back();
            if (gettone_ben_fatto(g)) return g;
        } catch (const std::exception&) {
            // unreadable: replaced below
        }
    }
    const std::string g = nuovo_gettone();
    try {
        scrivi_file_atomico(file, g + "\n", 0600);
    } catch (const std::exception&) {
        throw Errore("Gettone", "impossibile scrivere il gettone di accesso nella cartella dei dati");
    }
    return g;
}

bool ha_gettone(const Stato& st, const httplib::Request& req) {
    // An empty token (a state never given one) lets no one in.
    if (st.gettone.empty()) return false;
    const auto it = req.headers.find(INTESTAZIONE_GETTONE);
    if (it == req.headers.end() || it->second.size() != st.gettone.size()) return false;
    return CRYPTO_memcmp(it->second.data(), st.gettone.data(), st.gettone.size()) == 0;
}

bool richiede_gettone(const httplib::Request& req) {
    // Health answers without it (the launcher polls it before the page has
    // the token) and so tells nothing about the user's files.
    return req.path.rfind("/api/", 0) == 0 && req.path != "/api/health";
}

}  // namespace velisca::app
