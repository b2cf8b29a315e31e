// What several harnesses share: a scratch folder for the process (in memory
// when /dev/shm exists, so that fsync costs nothing) and a loopback server
// that hands out the current input, for the code paths that download.
#pragma once

#include <httplib.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velisca::fuzz {

namespace fs = std::filesystem;

// A folder made once per process and removed at its exit.
inline const fs::path& cartella_di_lavoro() {
    static const fs::path cartella = [] {
        std::error_code ec;
        const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string modello = (base / "velisca-fuzz-XXXXXX").string();
        if (!::mkdtemp(modello.data())) std::abort();
        std::atexit([] {
            std::error_code e;
            fs::permissions(cartella_di_lavoro(), fs::perms::owner_all, fs::perm_options::add, e);
            fs::remove_all(cartella_di_lavoro(), e);
        });
        return fs::path(modello);
    }();
    return cartella;
}

// Empties a folder, whatever permissions its content was left with.
inline void svuota(const fs::path& cartella) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cartella, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    for (const auto& e : fs::directory_iterator(cartella, ec)) fs::remove_all(e.path(), ec);
}

// GET /<anything> answers with the bytes last given to `servi`.
class ServerDiBytes {
public:
    ServerDiBytes() {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> g(m_);
            res.set_content(dati_, "application/octet-stream");
        });
        porta_ = server_.bind_to_any_port("127.0.0.1");
        if (porta_ <= 0) std::abort();
        // The socket already listens: a request made before the thread runs waits for it.
        filo_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ServerDiBytes() {
        server_.stop();
        filo_.join();
    }
    void servi(std::string dati) {
        std::lock_guard<std::mutex> g(m_);
        dati_ = std::move(dati);
    }
    std::string url(const std::string& percorso) const {
        return "http://127.0.0.1:" + std::to_string(porta_) + percorso;
    }

private:
    httplib::Server server_;
    std::mutex m_;
    std::string dati_;
    int porta_ = 0;
    std::thread filo_;
};

}  // namespace velisca::fuzz
