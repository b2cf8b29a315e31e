// Files: written whole under a temporary name and renamed into place, the
// temporaries of writers that died cleaned away, and read back whole.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "comune/comune.h"

namespace velisca {

namespace {

// The temporary name of a file being written: ".{name}.{16 hex digits}.tmp".
constexpr size_t CIFRE_TEMPORANEO = 16;

std::string ragione_disco(int e) {
    switch (e) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "il disco è pieno";
        case EROFS: return "il disco è di sola lettura";
        case EACCES:
        case EPERM: return "la cartella non è scrivibile";
        case ENOENT:
        case ENOTDIR: return "la cartella non c'è più";
        case ENAMETOOLONG: return "il nome è troppo lungo per il disco";
        case EFBIG: return "il file è troppo grande per il disco";
        default: return "errore del disco";
    }
}

// A descriptor that closes itself.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Writes `dati` to a fresh temporary file beside `percorso`, created with
// `modo`, flushed and held under an exclusive lock: a clean-up that finds it
// unlocked knows its writer is gone. Returns the temporary's path; `fd`
// stays open (and locked) for the caller.
std::filesystem::path scrivi_temporaneo(const std::filesystem::path& percorso, std::string_view dati, unsigned modo,
                                        Fd& fd) {
    namespace fs = std::filesystem;
    const fs::path cartella = percorso.has_parent_path() ? percorso.parent_path() : fs::path(".");
    const std::string nome = percorso.filename().string();
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    fs::path tmp;
    for (int tentativo = 0; tentativo < 16; ++tentativo) {
        char suff[24];
        std::snprintf(suff, sizeof suff, ".%016llx.tmp", static_cast<unsigned long long>(gen()));
        tmp = cartella / ("." + nome + suff);
        fd.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, modo);
        if (fd.fd < 0) {
            if (errno == EEXIST) continue;
            throw ErroreDisco(errno, nome);
        }
        while (::flock(fd.fd, LOCK_EX) != 0)
            if (errno != EINTR) throw ErroreDisco(errno, nome);
        // A clean-up may have taken it in the moment before the lock: then it
        // is gone from the folder, and another name is tried.
        struct stat info {};
        if (::fstat(fd.fd, &info) == 0 && info.st_nlink > 0) break;
        ::close(fd.fd);
        fd.fd = -1;
    }
    if (fd.fd < 0) throw ErroreDisco(EEXIST, nome);
    const char* p = dati.data();
    size_t resto = dati.size();
    while (resto > 0) {
        const ssize_t w = ::write(fd.fd, p, resto);
        if (w < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::unlink(tmp.c_str());
            throw ErroreDisco(e, nome);
        }
        p += w;
        resto -= static_cast<size_t>(w);
    }
    // The umask may have narrowed the mode at creation; set it exactly.
    ::fchmod(fd.fd, modo);
    if (::fsync(fd.fd) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw ErroreDisco(e, nome);
    }
    return tmp;
}

}  // namespace

ErroreDisco::ErroreDisco(int codice, const std::string& nome_file)
    : Errore("ErroreDisco", "impossibile salvare \"" + nome_file + "\": " + ragione_disco(codice)), codice_(codice) {}

void scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view dati, unsigned modo) {
    Fd fd;
    const auto tmp = scrivi_temporaneo(percorso, dati, modo, fd);
    if (::rename(tmp.c_str(), percorso.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw ErroreDisco(e, percorso.filename().string());
    }
}

bool scrivi_file_nuovo(const std::filesystem::path& percorso, std::string_view dati, unsigned modo) {
    Fd fd;
    const auto tmp = scrivi_temporaneo(percorso, dati, modo, fd);
    int rc = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, percorso.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link also
        // fails when the name is taken.
        rc = ::link(tmp.c_str(), percorso.c_str());
        if (rc != 0 && (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP)) {
            // Nor hard links (FAT, some network shares): a look, then a plain
            // rename; two writers of one name in the same instant may still
            // meet there, nowhere else.
            struct stat c {};
            if (::lstat(percorso.c_str(), &c) == 0) {
                errno = EEXIST;
            } else {
                rc = ::rename(tmp.c_str(), percorso.c_str());
                if (rc == 0) return true;
            }
        }
        const int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
    }
    if (rc == 0) return true;
    const int e = errno;
    ::unlink(tmp.c_str());
    if (e == EEXIST) return false;
    throw ErroreDisco(e, percorso.filename().string());
}

std::optional<std::string> destinazione_temporaneo(std::string_view n) {
    if (n.size() < 2 + CIFRE_TEMPORANEO + 5 || n[0] != '.' || !n.ends_with(".tmp")) return std::nullopt;
    const size_t inizio = n.size() - 4 - CIFRE_TEMPORANEO;
    if (n[inizio - 1] != '.') return std::nullopt;
    for (size_t i = inizio; i < inizio + CIFRE_TEMPORANEO; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return std::nullopt;
    return std::string(n.substr(1, inizio - 2));
}

size_t rimuovi_temporanei_abbandonati(const std::filesystem::path& cartella,
                                      const std::function<bool(const std::string&)>& di_chi) {
    namespace fs = std::filesystem;
    size_t tolti = 0;
    std::error_code ec;
    for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec)) {
        const fs::path p = it->path();
        const auto destinazione = destinazione_temporaneo(p.filename().string());
        if (!destinazione || (di_chi && !di_chi(*destinazione))) continue;
        Fd fd;
        fd.fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd.fd < 0) continue;
        // Locked: its writer is at work. Unlocked: its writer died.
        if (::flock(fd.fd, LOCK_EX | LOCK_NB) != 0) continue;
        struct stat aperto {}, nella_cartella {};
        if (::fstat(fd.fd, &aperto) != 0 || !S_ISREG(aperto.st_mode) || ::lstat(p.c_str(), &nella_cartella) != 0 ||
            aperto.st_dev != nella_cartella.st_dev || aperto.st_ino != nella_cartella.st_ino)
            continue;
        if (::unlink(p.c_str()) == 0) ++tolti;
    }
    return tolti;
}

std::string leggi_file(const std::filesystem::path& percorso) {
    std::ifstream in(percorso, std::ios::binary);
    if (!in) throw std::runtime_error("impossibile leggere " + percorso.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error("lettura di " + percorso.string() + " fallita");
    return ss.str();
}

}  // namespace velisca
