// Unpacking of the neural model archive (tar, plain or compressed) into a
// user folder. Whatever the archive holds: nothing is written outside the
// user folder, no link there leads out of it, no device, pipe or socket is
// made, and every file and folder has the cleaned permission bits. Refusals
// are errors, which the preparation thread turns into its failure line.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>

#include "comune/comune.h"
#include "tests/fuzz/sostegno.h"

namespace velisca::app {
// app/modello.cpp
void estrai_archivio_modello(const std::filesystem::path& tar, const std::filesystem::path& utente);
}  // namespace velisca::app

namespace {

namespace fs = std::filesystem;

bool dentro(const fs::path& p, const fs::path& radice) {
    auto [a, b] = std::mismatch(radice.begin(), radice.end(), p.begin(), p.end());
    return a == radice.end();
}

struct Ambiente {
    fs::path radice = velisca::fuzz::cartella_di_lavoro();
    fs::path utente = radice / "utente";
    fs::path fuori = radice / "fuori";
    fs::path segreto = fuori / "segreto";
    fs::path tar = radice / "model-onnx.tar.part";
    struct stat info_segreto {};

    Ambiente() {
        fs::create_directories(utente);
        fs::create_directories(fuori);
        std::ofstream(segreto) << "non toccare";
        if (::stat(segreto.c_str(), &info_segreto) != 0) std::abort();
    }

    void controlla() const {
        // Beside the user folder only what was there.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(radice))
            if (e.path() != utente && e.path() != fuori && e.path() != tar) __builtin_trap();
        for (const auto& e : fs::directory_iterator(fuori))
            if (e.path() != segreto) __builtin_trap();
        std::ifstream in(segreto);
        if (std::string((std::istreambuf_iterator<char>(in)), {}) != "non toccare") __builtin_trap();

        const fs::path reale_utente = fs::canonical(utente);
        for (auto it = fs::recursive_directory_iterator(utente); it != fs::recursive_directory_iterator(); ++it) {
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) __builtin_trap();
            if (S_ISLNK(st.st_mode)) {
                // Where the link leads now, with every later entry in place.
                const fs::path dove = fs::weakly_canonical(it->path(), ec);
                if (!ec && !dentro(dove, reale_utente)) __builtin_trap();
                continue;
            }
            if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) __builtin_trap();
            if (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH)) __builtin_trap();
            const mode_t proprietario = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
            if ((st.st_mode & proprietario) != proprietario) __builtin_trap();
            if (st.st_dev == info_segreto.st_dev && st.st_ino == info_segreto.st_ino) __builtin_trap();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    static Ambiente a;
    velisca::fuzz::svuota(a.utente);
    {
        std::ofstream out(a.tar, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(dati), static_cast<std::streamsize>(n));
    }
    try {
        velisca::app::estrai_archivio_modello(a.tar, a.utente);
    } catch (const std::exception&) {
        // Unreadable archive or refused entry: the download has failed.
    }
    a.controlla();
    return 0;
}
