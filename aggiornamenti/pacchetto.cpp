// The update package: verified download, staging in ".staging", and the copy
// into the program folder at the next start.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "aggiornamenti/aggiornamenti.h"
#include "aggiornamenti/interno.h"

namespace velisca::aggiornamenti {

namespace {

constexpr const char* MSG_PRONTO = "pronto: si applica al prossimo avvio";
constexpr const char* MSG_HASH = "hash non combacia — pacchetto rifiutato";
constexpr const char* MSG_TRAVERSAL = "pacchetto malformato (path traversal)";
constexpr const char* MSG_IN_CORSO = "aggiornamento già in corso";

// At most one download-and-staging works on a staging folder at a time.
std::mutex mutex_staging;

class ErroreZip : public Errore {
public:
    explicit ErroreZip(const std::string& messaggio) : Errore("ErroreZip", messaggio) {}
};

std::string errore_sistema(const std::string& cosa) { return cosa + ": " + std::strerror(errno); }

// A ZIP archive read from memory, entry by entry.
class LettoreZip {
public:
    explicit LettoreZip(std::string_view dati) : a_(archive_read_new()) {
        if (!a_) throw ErroreZip("memoria esaurita");
        archive_read_support_format_zip(a_);
        if (archive_read_open_memory(a_, dati.data(), dati.size()) != ARCHIVE_OK) {
            const std::string e = errore();
            archive_read_free(a_);
            throw ErroreZip(e);
        }
    }
    ~LettoreZip() { archive_read_free(a_); }
    LettoreZip(const LettoreZip&) = delete;
    LettoreZip& operator=(const LettoreZip&) = delete;

    // The next entry, or nullptr at the end.
    archive_entry* prossima() {
        archive_entry* e = nullptr;
        const int r = archive_read_next_header(a_, &e);
        if (r == ARCHIVE_EOF) return nullptr;
        if (r < ARCHIVE_WARN) throw ErroreZip(errore());
        return e;
    }
    // Reads part of the current entry's data; 0 at its end.
    size_t leggi(char* buf, size_t n) {
        const la_ssize_t r = archive_read_data(a_, buf, n);
        if (r < 0) throw ErroreZip(errore());
        return static_cast<size_t>(r);
    }

private:
    std::string errore() const {
        const char* s = archive_error_string(a_);
        return s ? s : "archivio non leggibile";
    }
    archive* a_;
};

std::string nome_voce(archive_entry* e) {
    const char* n = archive_entry_pathname_utf8(e);
    if (!n) n = archive_entry_pathname(e);
    if (!n) throw ErroreZip("nome di una voce illeggibile");
    return n;
}

bool e_collegamento(archive_entry* e) {
    return archive_entry_filetype(e) == AE_IFLNK || archive_entry_hardlink(e) != nullptr;
}

// Whether `percorso` is `base` or lies below it, by whole components.
bool dentro(const fs::path& base, const fs::path& percorso) {
    auto b = base.begin();
    auto p = percorso.begin();
    for (; b != base.end(); ++b, ++p)
        if (p == percorso.end() || *p != *b) return false;
    return true;
}

// Where an entry lands: made absolute, ".." resolved, existing links followed.
fs::path destinazione(const fs::path& staging_reale, const std::string& nome) {
    fs::path p = fs::weakly_canonical(staging_reale / fs::path(nome));
    // "dir/" and "dir" are the same place.
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Every entry must land inside the staging folder; a link could lead out of
// it once written, so links are refused too.
bool voci_sicure(std::string_view pacchetto, const fs::path& staging_reale) {
    LettoreZip zip(pacchetto);
    while (archive_entry* e = zip.prossima()) {
        if (e_collegamento(e)) return false;
        if (!dentro(staging_reale, destinazione(staging_reale, nome_voce(e)))) return false;
    }
    return true;
}

void scrivi_tutto(int fd, const char* dati, size_t n, const fs::path& p) {
    while (n > 0) {
        const ssize_t w = ::write(fd, dati, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw ErroreZip(errore_sistema("scrittura di " + p.string()));
        }
        dati += w;
        n -= static_cast<size_t>(w);
    }
}

class Descrittore {
public:
    explicit Descrittore(int fd) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting a failure (a full disk may show only here).
    bool chiudi() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

void estrai_file(LettoreZip& zip, archive_entry* e, const fs::path& dest) {
    fs::create_directories(dest.parent_path());
    Descrittore fd(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throw ErroreZip(errore_sistema("creazione di " + dest.string()));
    std::vector<char> buf(1 << 16);
    while (const size_t n = zip.leggi(buf.data(), buf.size())) scrivi_tutto(fd.get(), buf.data(), n, dest);
    // The recorded permission bits, without special bits, always readable by
    // the owner so that the next start can copy the file.
    const mode_t registrati = archive_entry_perm(e) & 0777;
    const mode_t modo = (registrati == 0 ? 0644 : registrati) | 0400;
    if (::fchmod(fd.get(), modo) != 0) throw ErroreZip(errore_sistema("permessi di " + dest.string()));
    if (archive_entry_mtime_is_set(e)) {
        timespec tempi[2];
        tempi[1] = {archive_entry_mtime(e), archive_entry_mtime_nsec(e)};
        tempi[0] = archive_entry_atime_is_set(e) ? timespec{archive_entry_atime(e), archive_entry_atime_nsec(e)}
                                                  : tempi[1];
        if (::futimens(fd.get(), tempi) != 0) throw ErroreZip(errore_sistema("date di " + dest.string()));
    }
    // On disk before the marker says the package is complete.
    if (::fsync(fd.get()) != 0 || !fd.chiudi()) throw ErroreZip(errore_sistema("scrittura di " + dest.string()));
}

void estrai(std::string_view pacchetto, const fs::path& staging_reale) {
    LettoreZip zip(pacchetto);
    const fs::path marcatore = staging_reale / MARCATORE;
    while (archive_entry* e = zip.prossima()) {
        const std::string nome = nome_voce(e);
        const fs::path dest = destinazione(staging_reale, nome);
        if (e_collegamento(e) || !dentro(staging_reale, dest)) throw ErroreZip("voce fuori posto: " + nome);
        // The marker's name is the stager's own: a package cannot declare
        // itself complete, nor keep the marker from being written.
        if (dentro(marcatore, dest)) continue;
        const auto tipo = archive_entry_filetype(e);
        if (tipo == AE_IFDIR) {
            fs::create_directories(dest);
        } else if (tipo == AE_IFREG) {
            if (dest == staging_reale) throw ErroreZip("voce senza nome");
            estrai_file(zip, e, dest);
        } else {
            throw ErroreZip("voce di tipo non ammesso: " + nome);
        }
    }
}

// Copies one file beside its destination and renames it over it, so that a
// program running from the folder never sees it half-written.
void copia_sul_posto(const fs::path& sorgente, const fs::path& dest) {
    fs::create_directories(dest.parent_path());
    Descrittore in(::open(sorgente.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) throw ErroreAggiornamento(errore_sistema("lettura di " + sorgente.string()));
    std::string temporaneo = (dest.parent_path() / ("." + dest.filename().string() + ".velisca-XXXXXX")).string();
    Descrittore out(::mkostemp(temporaneo.data(), O_CLOEXEC));
    if (out.get() < 0) throw ErroreAggiornamento(errore_sistema("creazione accanto a " + dest.string()));
    try {
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in.get(), buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ErroreAggiornamento(errore_sistema("lettura di " + sorgente.string()));
            if (n == 0) break;
            const char* p = buf.data();
            size_t resto = static_cast<size_t>(n);
            while (resto > 0) {
                const ssize_t w = ::write(out.get(), p, resto);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) throw ErroreAggiornamento(errore_sistema("scrittura di " + dest.string()));
                p += w;
                resto -= static_cast<size_t>(w);
            }
        }
        const timespec tempi[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out.get(), st.st_mode & 0777) != 0 || ::futimens(out.get(), tempi) != 0 ||
            ::fsync(out.get()) != 0 || !out.chiudi())
            throw ErroreAggiornamento(errore_sistema("scrittura di " + dest.string()));
        if (::rename(temporaneo.c_str(), dest.c_str()) != 0)
            throw ErroreAggiornamento(errore_sistema("sostituzione di " + dest.string()));
    } catch (...) {
        ::unlink(temporaneo.c_str());
        throw;
    }
}

bool protetto(const fs::path& primo) {
    return std::find(PROTETTI.begin(), PROTETTI.end(), primo.string()) != PROTETTI.end();
}

}  // namespace

Esito scarica_e_prepara(const fs::path& programma, const std::string& url, const std::string& sha256) {
    std::unique_lock<std::mutex> turno(mutex_staging, std::try_to_lock);
    if (!turno.owns_lock()) return {false, MSG_IN_CORSO};

    // 1-2. The whole package in memory, its digest checked before the disk is touched.
    std::string pacchetto;
    try {
        pacchetto = scarica(url, TIMEOUT_PACCHETTO, LIMITE_PACCHETTO);
    } catch (const std::exception& e) {
        return {false, std::string("download fallito: ") + e.what()};
    }
    if (sha256_hex(pacchetto) != sha256) return {false, MSG_HASH};

    // 3. A fresh staging folder, owner only. Failing here is not the package's fault.
    const fs::path staging = cartella_staging(programma);
    fs::remove_all(staging);
    if (::mkdir(staging.c_str(), 0700) != 0 || ::chmod(staging.c_str(), 0700) != 0)
        throw ErroreAggiornamento(errore_sistema("creazione di " + staging.string()));

    // 4-6. Every entry checked before anything is written, then extracted.
    const auto rimuovi = [&] {
        std::error_code ec;
        fs::remove_all(staging, ec);
    };
    try {
        const fs::path reale = fs::canonical(staging);
        if (!voci_sicure(pacchetto, reale)) {
            rimuovi();
            return {false, MSG_TRAVERSAL};
        }
        estrai(pacchetto, reale);
    } catch (const std::exception& e) {
        rimuovi();
        return {false, std::string("zip illeggibile: ") + e.what()};
    }

    // 7. The marker, last: only now is the package complete.
    scrivi_file_atomico(staging / MARCATORE, TESTO_MARCATORE, 0600);
    return {true, MSG_PRONTO};
}

std::optional<std::size_t> applica_se_pronto(const fs::path& programma) {
    const fs::path staging = cartella_staging(programma);
    std::error_code ec;
    if (!fs::is_regular_file(staging / MARCATORE, ec)) return std::nullopt;

    std::size_t n = 0;
    try {
        // A package of one top-level folder has that folder as its root.
        fs::path radice = staging;
        std::vector<fs::path> voci;
        for (const auto& e : fs::directory_iterator(staging))
            if (e.path().filename() != MARCATORE) voci.push_back(e.path());
        if (voci.size() == 1 && fs::is_directory(fs::symlink_status(voci[0]))) radice = voci[0];

        for (auto it = fs::recursive_directory_iterator(radice); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path rel = it->path().lexically_relative(radice);
            if (protetto(*rel.begin())) {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!fs::is_regular_file(it->symlink_status())) continue;
            if (radice == staging && rel == MARCATORE) continue;
            copia_sul_posto(it->path(), programma / rel);
            ++n;
        }
    } catch (const fs::filesystem_error& e) {
        throw ErroreAggiornamento(e.what());
    }
    fs::remove_all(staging, ec);
    return n;
}

}  // namespace velisca::aggiornamenti
