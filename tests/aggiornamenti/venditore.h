// Test support for the updater: a fresh Ed25519 signing key, signed
// manifests, ZIP packages built in memory, and the vendor's server as a small
// HTTP server on 127.0.0.1.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "aggiornamenti/aggiornamenti.h"

namespace velisca::prova {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string base64(std::string_view dati) {
    // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes
    // a closing NUL, hence the extra 1. For a 32-byte key: (32 + 2) / 3 = 11 groups, 44
    // characters, 45 bytes of room.
    std::string out(4 * ((dati.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(dati.data()), static_cast<int>(dati.size()));
    // The returned length leaves out the NUL, so this trims it off: 45 bytes become 44. Empty
    // input gives an empty string.
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string sha256(std::string_view dati) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(dati.data(), dati.size(), md, &n, EVP_sha256(), nullptr);
    std::ostringstream s;
    // Each half byte is written separately so that leading zeros are kept: 0x0A gives "0a", where
    // printing the whole byte would give "a". The 32 bytes of SHA-256 thus become 64 lower-case
    // digits.
    for (unsigned i = 0; i < n; ++i) s << std::hex << (md[i] >> 4) << (md[i] & 0xF);
    return s.str();
}

// A fresh Ed25519 key pair, as the vendor's signing key.
class ChiaveProva {
public:
    ChiaveProva() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k_) != 1)
            throw std::runtime_error("keygen Ed25519 fallita");
        EVP_PKEY_CTX_free(ctx);
    }
    ~ChiaveProva() { EVP_PKEY_free(k_); }
    // The object owns k_ and frees it in the destructor, so a copy would free the same key twice.
    ChiaveProva(const ChiaveProva&) = delete;
    ChiaveProva& operator=(const ChiaveProva&) = delete;

    // The public key as the updater takes it: Base64 of its 32 raw bytes.
    std::string pubblica_b64() const {
        unsigned char raw[32];
        // Goes in as the size of the buffer and comes back as the number of bytes written.
        size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(k_, raw, &n);
        return base64(std::string_view(reinterpret_cast<const char*>(raw), n));
    }
    // The raw 64-byte signature of `messaggio`.
    std::string firma(std::string_view messaggio) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        size_t n = sizeof sig;
        // No digest is named because Ed25519 does its own hashing. For the same reason the message
        // is signed in a single EVP_DigestSign call and not fed in pieces.
        if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, k_) != 1 ||
            EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(messaggio.data()), messaggio.size()) != 1)
            throw std::runtime_error("firma fallita");
        EVP_MD_CTX_free(ctx);
        // The signature is binary and may contain zero bytes, so the length has to be passed
        // explicitly.
        return std::string(reinterpret_cast<const char*>(sig), n);
    }
    // A manifest for `payload`, signed over its canonical form.
    json manifest(const json& payload) const {
        // The signature covers the bytes that the updater's own forma_canonica() yields, not the
        // text that dump() sends, so spacing or key order in the served JSON does not affect it.
        return {{"payload", payload}, {"firma", base64(firma(aggiornamenti::forma_canonica(payload)))}};
    }

private:
    // Must start as null: EVP_PKEY_keygen allocates a new key only when it is handed a null
    // pointer.
    EVP_PKEY* k_ = nullptr;
};

inline json payload(const std::string& versione, const std::string& zip_url = "", const std::string& digest = "") {
    json p = {{"prodotto", "velisca"}, {"versione", versione}, {"note", "Novità: più veloce"}};
    // An empty argument leaves the field out of the payload altogether, instead of adding it with
    // an empty value.
    if (!zip_url.empty()) p["zip_url"] = zip_url;
    if (!digest.empty()) p["sha256"] = digest;
    return p;
}

// One entry of a test package.
struct Voce {
    enum Tipo { File, Cartella, Collegamento };
    std::string nome;
    std::string dati;  // a link's target for Collegamento
    // zip() reads this for File entries alone; folders get 0755 and links 0777 whatever is set
    // here.
    unsigned modo = 0644;
    Tipo tipo = File;
    // A fixed time and not the clock, because a test builds the same package twice and compares
    // digests, which needs both archives to be equal byte for byte.
    time_t mtime = 1500000000;
};

// A ZIP archive in memory, written with libarchive.
inline std::string zip(const std::vector<Voce>& voci) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // libarchive hands over its output in blocks through the callback. The lambda captures
    // nothing, so that it can serve as a C function pointer, and reaches `out` through the user
    // pointer. It returns n to report the whole block as taken.
    archive_write_open(
        a, &out, nullptr,
        [](archive*, void* u, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(u)->append(static_cast<const char*>(buf), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const Voce& v : voci) {
        archive_entry* e = archive_entry_new();
        // The name goes in as the test gives it, so a package can hold entries such as
        // "../fuori.txt".
        archive_entry_set_pathname(e, v.nome.c_str());
        archive_entry_set_mtime(e, v.mtime, 0);
        if (v.tipo == Voce::Cartella) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else if (v.tipo == Voce::Collegamento) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink(e, v.dati.c_str());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, v.modo);
            // The size has to be known before the header is written, as it is part of the entry's
            // description.
            archive_entry_set_size(e, static_cast<la_int64_t>(v.dati.size()));
        }
        archive_write_header(a, e);
        if (v.tipo == Voce::File) archive_write_data(a, v.dati.data(), v.dati.size());
        archive_entry_free(e);
    }
    // Closing writes the ZIP's central directory through the callback, so `out` is a complete
    // archive only after this call.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The vendor's server on 127.0.0.1: paths answered with set bodies or
// redirects; one path can be held until released, to keep a download running.
class Venditore {
public:
    Venditore() {
        // Binding before the thread starts makes the port known at once, and letting the system
        // choose it keeps tests that run side by side from colliding.
        porta_ = server_.bind_to_any_port("127.0.0.1");
        if (porta_ <= 0) throw std::runtime_error("bind del venditore fallita");
        // One handler takes every GET path and looks the answer up when the request comes in, so
        // tests can change answers while the server is running.
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { rispondi(req, res); });
        filo_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Venditore() {
        // A held request must be released first, or its handler would go on waiting and the server
        // could not finish stopping. The thread is then joined before the members it uses are
        // destroyed.
        sblocca();
        server_.stop();
        filo_.join();
    }
    Venditore(const Venditore&) = delete;
    Venditore& operator=(const Venditore&) = delete;

    std::string url(const std::string& percorso) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + percorso;
    }
    void metti(const std::string& percorso, std::string corpo, int stato = 200) {
        // Handlers run on the server's threads, so the answers, counters and hold state are
        // accessed under m_. Setting an answer again replaces the old one but leaves the request
        // count as it is.
        std::lock_guard<std::mutex> g(m_);
        risposte_[percorso] = {stato, std::move(corpo), ""};
    }
    void reindirizza(const std::string& percorso, const std::string& verso) {
        std::lock_guard<std::mutex> g(m_);
        // The target is sent as it stands in the Location header, so it may be relative or name
        // another host.
        risposte_[percorso] = {302, "", verso};
    }
    // Requests for `percorso` wait until sblocca().
    void trattieni(const std::string& percorso) {
        std::lock_guard<std::mutex> g(m_);
        // One path is held at a time; a further call moves the hold to the new path.
        trattenuto_ = percorso;
        aperto_ = false;
    }
    void sblocca() {
        {
            // The inner block gives up the lock before notify_all(), so woken threads do not run
            // straight into it.
            std::lock_guard<std::mutex> g(m_);
            aperto_ = true;
        }
        cv_.notify_all();
    }
    // Waits until `n` requests for `percorso` have arrived; false after 10 s.
    bool attendi_richieste(const std::string& percorso, int n) {
        std::unique_lock<std::mutex> l(m_);
        // The condition is tested before waiting, so requests that arrived earlier count too. A
        // path not yet asked for starts at 0.
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return conteggio_[percorso] >= n; });
    }
    int richieste(const std::string& percorso) {
        std::lock_guard<std::mutex> g(m_);
        return conteggio_[percorso];
    }

private:
    struct Risposta {
        int stato;
        std::string corpo, verso;
    };
    void rispondi(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock<std::mutex> l(m_);
        // Counted before any waiting, so a held request is already visible to attendi_richieste();
        // requests that end in 404 count as well.
        ++conteggio_[req.path];
        cv_.notify_all();
        // Waiting releases m_, so other requests are still answered and the test can go on calling
        // metti() or sblocca(). The answer is looked up afterwards, so one changed during the hold
        // is the one served.
        if (req.path == trattenuto_) cv_.wait(l, [&] { return aperto_; });
        const auto it = risposte_.find(req.path);
        if (it == risposte_.end()) {
            res.status = 404;
            return;
        }
        res.status = it->second.stato;
        if (!it->second.verso.empty()) res.set_header("Location", it->second.verso);
        res.set_content(it->second.corpo, "application/octet-stream");
    }

    httplib::Server server_;
    std::thread filo_;
    int porta_ = 0;
    std::mutex m_;
    // Serves two conditions, the arrival of a request and the release of the held path, which is
    // why both sides use notify_all().
    std::condition_variable cv_;
    std::map<std::string, Risposta> risposte_;
    std::map<std::string, int> conteggio_;
    std::string trattenuto_;
    bool aperto_ = true;
};

inline void scrivi(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of the statement, so the content is written out
    // before the caller goes on. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << s;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file exists.
inline std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline unsigned modo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type and keeps the permission bits: a regular file with st_mode
    // 0100755 gives 0755. If stat() fails, the zeroed struct gives 0.
    return st.st_mode & 07777;
}

inline time_t mtime(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Whole seconds are enough, as zip() sets the entries' times with zero nanoseconds.
    return st.st_mtim.tv_sec;
}

}  // namespace velisca::prova
