// Provisioning of the neural model: which folder the engine loads, and on
// a first start the download of the vendor's archive into the user folder,
// unpacked under strict rules, all on a background thread.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "app/interno.h"
#include <openssl/evp.h>

#include "velisca/impostazioni.h"

namespace velisca::app {

namespace {

// Replaces the build's archive address (tests point it at a loopback server).
constexpr const char* VARIABILE_URL = "VELISCA_MODEL_ONNX_URL";
// Chooses the folder the neural engine loads from and, when there is none, fetches an archive and
// unpacks it. avvia_modello records the folder and starts a detached thread on prepara_neurale,
// which runs scarica into a partial file, estrai into the user folder and risolvi_modello once
// more before loading the engine. Addresses pass through analizza at each hop, and archive entries
// are checked before they are written. A failed download or unpacking is logged and the thread
// goes on to the loading step.
constexpr int RINVII_MASSIMI = 10;
constexpr time_t ATTESA_CONNESSIONE = 30;  // seconds
// A transfer that delivers nothing for this long is failed; the next start retries.
constexpr time_t ATTESA_LETTURA = 120;

class ErroreDownload : public Errore {
public:
    explicit ErroreDownload(const std::string& messaggio) : Errore("ErroreDownload", messaggio) {}
};

// The option wins over the environment variable, and that over the build's constant; an empty
// value counts as not set.
std::string indirizzo_archivio(const Opzioni& o) {
    if (!o.model_onnx_url.empty()) return o.model_onnx_url;
    const char* v = std::getenv(VARIABILE_URL);
    if (v && *v) return v;
    return impostazioni::MODEL_ONNX_URL;
}

struct Indirizzo {
    std::string schema, host, percorso;
    int porta = 0;
    std::string base() const {
        const std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        return schema + "://" + h + ":" + std::to_string(porta);
    }
};

// Expects a host already in lowercase and without brackets, as analizza has it when it calls this.
bool host_locale(const std::string& h) { return h == "127.0.0.1" || h == "localhost" || h == "::1"; }

// HTTPS for the vendor; plain HTTP only to this machine's loopback address.
Indirizzo analizza(const std::string& url) {
    // Always throws; the return type is there so that callers can write "return rifiuta(...)" in a
    // function that returns an Indirizzo.
    const auto rifiuta = [&](const std::string& perche) -> Indirizzo {
        throw ErroreDownload("indirizzo del modello non ammesso (" + perche + "): " + url);
    };
    const size_t sep = url.find("://");
    if (sep == std::string::npos) return rifiuta("manca lo schema");
    Indirizzo a;
    a.schema = url.substr(0, sep);
    for (auto& c : a.schema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t inizio = sep + 3;
    const size_t fine = url.find_first_of("/?#", inizio);
    const std::string autorita = url.substr(inizio, fine == std::string::npos ? std::string::npos : fine - inizio);
    a.percorso = fine == std::string::npos ? "/" : url.substr(fine);
    if (const size_t h = a.percorso.find('#'); h != std::string::npos) a.percorso.resize(h);
    // Covers an address with a query but no path, "?x=1" becoming "/?x=1", and one where only a
    // fragment followed the host, which is empty by now.
    if (a.percorso.empty() || a.percorso[0] != '/') a.percorso = "/" + a.percorso;
    if (autorita.empty() || autorita.find('@') != std::string::npos) return rifiuta("host non valido");
    std::string porta;
    if (autorita[0] == '[') {
        const size_t c = autorita.find(']');
        if (c == std::string::npos) return rifiuta("host non valido");
        // In "[::1]:8080" the bracket closes at index 4, so the host is the three characters from
        // index 1, "::1", and the port starts at index 6.
        a.host = autorita.substr(1, c - 1);
        if (c + 1 < autorita.size()) {
            if (autorita[c + 1] != ':') return rifiuta("host non valido");
            porta = autorita.substr(c + 2);
        }
    } else {
        const size_t c = autorita.rfind(':');
        a.host = autorita.substr(0, c);
        if (c != std::string::npos) porta = autorita.substr(c + 1);
    }
    for (auto& c : a.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a.host.empty()) return rifiuta("host non valido");
    // The schema sets the default port, which an explicit one replaces further down. A colon with
    // nothing after it leaves the default in place.
    if (a.schema == "https") a.porta = 443;
    else if (a.schema == "http" && host_locale(a.host)) a.porta = 80;
    else return rifiuta(a.schema == "http" ? "serve https" : "schema non supportato");
    if (!porta.empty()) {
        // Five digits at most keep std::stoi within range; 99999 passes here and fails the next
        // check.
        if (porta.size() > 5 || !std::all_of(porta.begin(), porta.end(), ::isdigit)) return rifiuta("porta non valida");
        a.porta = std::stoi(porta);
        if (a.porta <= 0 || a.porta > 65535) return rifiuta("porta non valida");
    }
    return a;
}

// The address a redirect points to, relative to the one that answered.
std::string destinazione(const Indirizzo& da, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    if (location.rfind("//", 0) == 0) return da.schema + ":" + location;
    if (!location.empty() && location[0] == '/') return da.base() + location;
    // The last part of the path is replaced: from "/a/b.tar", the location "c.tar" gives
    // "/a/c.tar". The result goes through analizza in the next round of scarica.
    const std::string cartella = da.percorso.substr(0, da.percorso.rfind('/') + 1);
    return da.base() + cartella + location;
}

class File {
public:
    // Without `riprendi` an earlier partial file is replaced; with it, one
    // already there is continued. Never writes through a link planted there.
    explicit File(const fs::path& p, bool riprendi = false) : percorso_(p) {
        if (riprendi) {
            fd_ = ::open(p.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            struct stat st {};
            if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
                gia_scritti_ = static_cast<uint64_t>(st.st_size);
                return;
            }
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
        }
        ::unlink(p.c_str());
        fd_ = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) throw ErroreDownload("impossibile creare " + p.string() + ": " + std::strerror(errno));
    }
    // Bytes already in the file when it was opened to be continued.
    uint64_t gia_scritti() const { return gia_scritti_; }
    // The server sent the whole file again: start over.
    bool svuota() {
        gia_scritti_ = 0;
        return ::ftruncate(fd_, 0) == 0;
    }
    ~File() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool scrivi(const char* dati, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, dati, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                errore_ = errno;
                return false;
            }
            dati += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    void chiudi() {
        if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
            fd_ = -1;
            throw ErroreDownload("scrittura di " + percorso_.string() + " fallita: " + std::strerror(errno));
        }
        fd_ = -1;
    }
    int errore() const { return errore_; }

private:
    fs::path percorso_;
    int fd_ = -1;
    int errore_ = 0;
    uint64_t gia_scritti_ = 0;
};

std::string errore_rete(httplib::Error e) {
    switch (e) {
        case httplib::Error::Connection: return "connessione non riuscita";
        case httplib::Error::ConnectionTimeout: return "tempo scaduto per la connessione";
        case httplib::Error::Read: return "lettura interrotta";
        case httplib::Error::SSLConnection: return "connessione sicura non riuscita";
        case httplib::Error::SSLServerVerification: return "certificato del server non verificato";
        default: return httplib::to_string(e);
    }
}

// Called with the bytes on disk and the whole length when known.
using Avanzamento = std::function<void(uint64_t, std::optional<uint64_t>)>;

// Downloads `url` into `parziale` as it arrives, following redirects. With
// `riprendi` a partial file already there is continued with an HTTP Range
// request (a server that sends the whole file again starts it over).
void scarica(std::string url, const fs::path& parziale, bool riprendi = false, const Avanzamento& avanza = {}) {
    File file(parziale, riprendi);
    for (int rinvii = 0;; ++rinvii) {
        const Indirizzo a = analizza(url);
        httplib::Client cli(a.base());
        cli.set_connection_timeout(ATTESA_CONNESSIONE, 0);
        cli.set_read_timeout(ATTESA_LETTURA, 0);
        cli.set_follow_location(false);  // each hop is checked here
        cli.set_decompress(false);       // the announced length is the length on disk
        cli.enable_server_certificate_verification(true);

        int stato = 0;
        std::string rinvio;
        std::optional<uint64_t> annunciati;
        uint64_t ricevuti = 0;
        bool scrittura_fallita = false;
        httplib::Headers intestazioni;
        if (file.gia_scritti() > 0) intestazioni.emplace("Range", "bytes=" + std::to_string(file.gia_scritti()) + "-");
        const auto risultato = cli.Get(
            a.percorso, intestazioni,
            [&](const httplib::Response& r) {
                stato = r.status;
                if (r.status >= 300 && r.status < 400 && r.has_header("Location")) {
                    rinvio = r.get_header_value("Location");
                    return false;
                }
                if (r.status == 200 && file.gia_scritti() > 0 && !file.svuota()) {
                    scrittura_fallita = true;
                    return false;
                }
                if (r.status == 206) {
                    // Only the continuation asked for is taken.
                    const std::string intervallo = r.get_header_value("Content-Range");
                    if (intervallo.rfind("bytes " + std::to_string(file.gia_scritti()) + "-", 0) != 0) return false;
                } else if (r.status != 200) {
                    return false;
                }
                if (r.has_header("Content-Length")) {
                    try {
                        annunciati = std::stoull(r.get_header_value("Content-Length"));
                    } catch (const std::exception&) {
                        annunciati.reset();
                    }
                }
                return true;
            },
            [&](const char* dati, size_t n) {
                if (!file.scrivi(dati, n)) {
                    scrittura_fallita = true;
                    return false;
                }
                ricevuti += n;
                if (avanza)
                    avanza(file.gia_scritti() + ricevuti,
                           annunciati ? std::optional<uint64_t>(file.gia_scritti() + *annunciati) : std::nullopt);
                return true;
            });
        if (!rinvio.empty()) {
            if (rinvii >= RINVII_MASSIMI) throw ErroreDownload("troppi rinvii scaricando " + url);
            url = destinazione(a, rinvio);
            continue;
        }
        if (scrittura_fallita)
            throw ErroreDownload("scrittura di " + parziale.string() + " fallita: " + std::strerror(file.errore()));
        if (stato == 416) {
            // The partial file is not a beginning of this one: the next try starts over.
            std::error_code ec;
            fs::remove(parziale, ec);
            throw ErroreDownload("file parziale non valido per " + url + ": eliminato");
        }
        if (stato == 206 && file.gia_scritti() == 0) throw ErroreDownload("il server ha risposto HTTP 206 senza richiesta");
        if (stato != 0 && stato != 200 && stato != 206)
            throw ErroreDownload("il server ha risposto HTTP " + std::to_string(stato));
        if (!risultato) {
            if (annunciati && ricevuti < *annunciati)
                throw ErroreDownload("trasferimento interrotto: ricevuti " + std::to_string(ricevuti) + " byte su " +
                                    std::to_string(*annunciati));
            throw ErroreDownload("errore di rete: " + errore_rete(risultato.error()));
        }
        if (annunciati && ricevuti != *annunciati)
            throw ErroreDownload("trasferimento interrotto: ricevuti " + std::to_string(ricevuti) + " byte su " +
                                std::to_string(*annunciati));
        file.chiudi();
        return;
    }
}

// ---------------------------------------------------------------------------
// From a model hub: the three files of a prepared model at a pinned commit.

constexpr std::array<const char*, 3> FILE_HUB = {"config.json", "tokenizer.json", "model.onnx"};

std::string impostazione(const std::string& data, const char* della_build) { return data.empty() ? della_build : data; }

struct Hub {
    std::string url, repo, revisione;
    std::map<std::string, std::string> sha256;  // file name -> lower-case hex
};

// The hub model of the options (the environment, read by the launcher) and
// the build settings, none when no repository is set. Settings that cannot
// be used are refused here, before anything is downloaded.
std::optional<Hub> hub_configurato(const Opzioni& o) {
    Hub h;
    h.repo = impostazione(o.modello_hub.repo, impostazioni::MODELLO_REPO);
    if (h.repo.empty()) return std::nullopt;
    h.url = impostazione(o.modello_hub.url, impostazioni::MODELLO_HUB_URL);
    while (!h.url.empty() && h.url.back() == '/') h.url.pop_back();
    h.revisione = impostazione(o.modello_hub.revisione, impostazioni::MODELLO_REVISIONE);
    const auto esadecimale = [](const std::string& t, size_t n) {
        return t.size() == n && std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    };
    const auto nome_valido = [](const std::string& r) {
        const size_t b = r.find('/');
        return b != std::string::npos && b > 0 && b + 1 < r.size() && r.find('/', b + 1) == std::string::npos &&
               r.find("..") == std::string::npos &&
               std::all_of(r.begin(), r.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '/'; });
    };
    if (!nome_valido(h.repo)) throw ErroreDownload("repository del modello non valido: " + h.repo);
    if (!esadecimale(h.revisione, 40))
        throw ErroreDownload("revisione del modello non fissata (servono le 40 cifre di un commit): " + h.revisione);
    const std::string elenco = impostazione(o.modello_hub.sha256, impostazioni::MODELLO_SHA256);
    size_t pos = 0;
    while (pos < elenco.size()) {
        size_t fine = elenco.find(';', pos);
        if (fine == std::string::npos) fine = elenco.size();
        const std::string voce = elenco.substr(pos, fine - pos);
        pos = fine + 1;
        if (voce.empty()) continue;
        const size_t uguale = voce.find('=');
        std::string hex = uguale == std::string::npos ? "" : voce.substr(uguale + 1);
        for (auto& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!esadecimale(hex, 64)) throw ErroreDownload("impronta SHA-256 non valida nelle impostazioni: " + voce);
        h.sha256[voce.substr(0, uguale)] = hex;
    }
    for (const char* f : FILE_HUB)
        if (!h.sha256.count(f)) throw ErroreDownload(std::string("manca l'impronta SHA-256 di ") + f);
    return h;
}

std::string sha256_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw ErroreDownload("impossibile leggere " + p.string());
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw ErroreDownload("SHA-256 non disponibile");
    std::vector<char> blocco(1 << 20);
    while (in) {
        in.read(blocco.data(), static_cast<std::streamsize>(blocco.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), blocco.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &n);
    static const char* cifre = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out.push_back(cifre[md[i] >> 4]);
        out.push_back(cifre[md[i] & 15]);
    }
    return out;
}

// Downloads the hub model into `cartella` ("model-onnx"): each file into
// its ".part", continued after an interruption, checked against its digest
// and renamed only when whole and right. model.onnx comes last, so a folder
// with it holds all three. A file that differs is deleted and refused.
void scarica_dal_hub(const Hub& h, const fs::path& cartella, std::atomic<int>& percento) {
    fs::create_directories(cartella);
    for (const char* nome : FILE_HUB) {
        const fs::path finale = cartella / nome;
        std::error_code ec;
        if (fs::is_regular_file(finale, ec) && sha256_file(finale) == h.sha256.at(nome)) continue;
        const fs::path parziale = cartella / (std::string(nome) + ".part");
        const std::string url = h.url + "/" + h.repo + "/resolve/" + h.revisione + "/" + nome;
        int ultimo = -1;
        const bool grande = std::string(nome) == "model.onnx";
        scarica(url, parziale, true, [&](uint64_t fatti, std::optional<uint64_t> tutti) {
            if (!grande || !tutti || *tutti == 0) return;
            const int p = static_cast<int>(fatti * 100 / *tutti);
            percento.store(p);
            if (p / 10 != ultimo / 10) {
                ultimo = p;
                std::cout << "[velisca] modello in arrivo: " << p << "%" << std::endl;
            }
        });
        const std::string impronta = sha256_file(parziale);
        if (impronta != h.sha256.at(nome)) {
            fs::remove(parziale, ec);
            throw ErroreDownload(std::string(nome) + " scaricato non corrisponde all'impronta attesa (SHA-256 " +
                                 impronta + "): rifiutato ed eliminato");
        }
        fs::rename(parziale, finale);
    }
}

// ---------------------------------------------------------------------------
// Unpacking

bool dentro(const fs::path& p, const fs::path& radice) {
    // Compares whole path components, not characters: "/u/dati2" is not inside "/u/dati", although
    // the text begins the same way. The folder itself counts as inside.
    auto [a, b] = std::mismatch(radice.begin(), radice.end(), p.begin(), p.end());
    return a == radice.end();
}

// Refuses "/x", "\x" and names with a drive letter such as "C:x", whatever the platform.
bool nome_assoluto(const std::string& n) {
    return (!n.empty() && (n[0] == '/' || n[0] == '\\')) ||
           (n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':');
}

// The real place a path leads to, existing links followed.
fs::path reale(const fs::path& p) {
    std::error_code ec;
    // Resolves the part of the path that exists and appends the rest, so it also works for a file
    // not yet created: with "l" linking to /tmp, "l/new" gives "/tmp/new".
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) throw ErroreDownload("percorso non risolvibile: " + p.string() + ": " + ec.message());
    return r;
}

// Frees both libarchive handles on any way out of estrai, exceptions included.
struct Archivio {
    archive* lettore = archive_read_new();
    archive* scrittore = archive_write_disk_new();
    ~Archivio() {
        archive_read_free(lettore);
        archive_write_free(scrittore);
    }
};

std::string testo_errore(archive* a) {
    // libarchive returns null when no error text was set.
    const char* e = archive_error_string(a);
    return e ? e : "errore sconosciuto";
}

void estrai(const fs::path& tar, const fs::path& utente) {
    const fs::path radice = fs::canonical(utente);
    Archivio ar;
    archive_read_support_filter_gzip(ar.lettore);
    archive_read_support_filter_bzip2(ar.lettore);
    archive_read_support_filter_xz(ar.lettore);
    archive_read_support_format_tar(ar.lettore);
    // Ownership is never restored; the permission bits are cleaned below first.
    archive_write_disk_set_options(ar.scrittore, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_UNLINK |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(ar.lettore, tar.c_str(), 1 << 16) != ARCHIVE_OK)
        throw ErroreDownload("archivio del modello illeggibile: " + testo_errore(ar.lettore));

    const auto rifiuta = [](const std::string& nome, const std::string& perche) {
        throw ErroreDownload("voce rifiutata nell'archivio: " + nome + " (" + perche + ")");
    };
    // A link checked when it was made can lead out once later entries are in
    // place ("l" -> "s/t/../.." before "s" -> "."; a hard link to a symbolic
    // link elsewhere): at the end, after a refusal too, every link made is
    // checked again and one that leads out of the folder is removed.
    struct Collegamenti {
        const fs::path& radice;
        std::vector<fs::path> fatti;
        std::optional<fs::path> rimuovi_uscenti() noexcept {
            std::optional<fs::path> primo;
            for (const fs::path& l : fatti) {
                std::error_code ec;
                if (!fs::is_symlink(fs::symlink_status(l, ec))) continue;
                const fs::path dove = fs::weakly_canonical(l, ec);
                if (!ec && dentro(dove, radice)) continue;
                fs::remove(l, ec);
                if (!primo) primo = l;
            }
            return primo;
        }
        ~Collegamenti() { rimuovi_uscenti(); }
    } collegamenti{radice, {}};
    archive_entry* voce = nullptr;
    for (;;) {
        const int r = archive_read_next_header(ar.lettore, &voce);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) throw ErroreDownload("archivio del modello illeggibile: " + testo_errore(ar.lettore));
        const char* c_nome = archive_entry_pathname(voce);
        const std::string nome = c_nome ? c_nome : "";
        if (nome.empty()) rifiuta("(senza nome)", "nome vuoto");
        if (nome_assoluto(nome)) rifiuta(nome, "nome assoluto");
        fs::path relativo = fs::path(nome).lexically_normal();
        // "a/b/" names the entry "a/b", as libarchive writes it: without the
        // slash a link's target is resolved from the folder that holds it, and
        // the final check looks at the link itself, not at where it leads.
        while (!relativo.empty() && relativo.filename().empty()) relativo = relativo.parent_path();
        if (!relativo.empty() && *relativo.begin() == "..") rifiuta(nome, "esce dalla cartella utente");
        const fs::path dest = (radice / relativo).lexically_normal();
        if (!dentro(reale(dest), radice)) rifiuta(nome, "esce dalla cartella utente");
        // The user folder itself is not the archive's to change.
        if (relativo.empty() || relativo == "." || dest == radice || dest == radice / "") {
            archive_read_data_skip(ar.lettore);
            continue;
        }

        const mode_t tipo = archive_entry_filetype(voce);
        const char* c_rigido = archive_entry_hardlink(voce);
        if (c_rigido && *c_rigido) {
            const std::string bersaglio = c_rigido;
            if (nome_assoluto(bersaglio)) rifiuta(nome, "collegamento con destinazione assoluta");
            const fs::path rel = fs::path(bersaglio).lexically_normal();
            if (!rel.empty() && *rel.begin() == "..") rifiuta(nome, "collegamento che esce dalla cartella utente");
            const fs::path pieno = radice / rel;
            if (!dentro(reale(pieno), radice)) rifiuta(nome, "collegamento che esce dalla cartella utente");
            archive_entry_set_hardlink(voce, pieno.c_str());
            collegamenti.fatti.push_back(dest);
        } else if (tipo == AE_IFLNK) {
            const char* c_simb = archive_entry_symlink(voce);
            const std::string bersaglio = c_simb ? c_simb : "";
            if (bersaglio.empty()) rifiuta(nome, "collegamento senza destinazione");
            if (nome_assoluto(bersaglio)) rifiuta(nome, "collegamento con destinazione assoluta");
            if (!dentro(reale(dest.parent_path() / bersaglio), radice))
                rifiuta(nome, "collegamento che esce dalla cartella utente");
            collegamenti.fatti.push_back(dest);
        } else if (tipo != AE_IFREG && tipo != AE_IFDIR) {
            rifiuta(nome, "file di dispositivo, pipe o socket");
        }

        mode_t modo = archive_entry_perm(voce);
        modo &= static_cast<mode_t>(~(S_ISUID | S_ISGID | S_ISVTX | S_IWGRP | S_IWOTH));
        // The model's files are the user's alone, whatever modes the archive
        // carries (0644 from the vendor): as every other file of the data
        // folder, 0600, and its folders 0700 (so that their contents can be
        // written and removed).
        if (tipo == AE_IFREG) modo = S_IRUSR | S_IWUSR;
        if (tipo == AE_IFDIR) modo = S_IRWXU;
        archive_entry_set_perm(voce, modo);
        archive_entry_set_pathname(voce, dest.c_str());

        if (archive_write_header(ar.scrittore, voce) < ARCHIVE_WARN)
            throw ErroreDownload("scrittura di " + dest.string() + " fallita: " + testo_errore(ar.scrittore));
        const void* blocco = nullptr;
        size_t n = 0;
        la_int64_t posizione = 0;
        for (;;) {
            const int d = archive_read_data_block(ar.lettore, &blocco, &n, &posizione);
            if (d == ARCHIVE_EOF) break;
            if (d < ARCHIVE_WARN) throw ErroreDownload("archivio del modello illeggibile: " + testo_errore(ar.lettore));
            if (archive_write_data_block(ar.scrittore, blocco, n, posizione) < ARCHIVE_WARN)
                throw ErroreDownload("scrittura di " + dest.string() + " fallita: " + testo_errore(ar.scrittore));
        }
        if (archive_write_finish_entry(ar.scrittore) < ARCHIVE_WARN)
            throw ErroreDownload("scrittura di " + dest.string() + " fallita: " + testo_errore(ar.scrittore));
    }
    if (archive_write_close(ar.scrittore) < ARCHIVE_WARN)
        throw ErroreDownload("estrazione del modello fallita: " + testo_errore(ar.scrittore));
    if (const auto l = collegamenti.rimuovi_uscenti())
        rifiuta(l->lexically_relative(radice).string(), "collegamento che esce dalla cartella utente");
}

}  // namespace

// The unpacking alone, under the same rules, of an archive already on disk:
// the entry point of the archive fuzzer.
void estrai_archivio_modello(const fs::path& tar, const fs::path& utente) { estrai(tar, utente); }

std::optional<std::string> risolvi_modello(const Opzioni& opzioni) {
    const Opzioni o = completa(opzioni);
    std::error_code ec;
    // Where this install downloads it, then the user folder, where an
    // earlier portable install downloaded it or the user put it by hand.
    for (const fs::path& c : {o.scaricamento, o.utente}) {
        const fs::path scaricato = c / "model-onnx";
        if (!c.empty() && fs::exists(scaricato / "model.onnx", ec)) return scaricato.string();
    }
    const fs::path del_programma = o.programma / "model";
    if (fs::exists(del_programma / "config.json", ec)) return del_programma.string();
    return std::nullopt;
}

namespace {

void prepara_neurale(Stato& st) {
    const std::optional<std::string> cartella = st.engine.model_dir();
    if (!cartella || cartella->empty()) {
        st.neural_in_arrivo.store(true);
        // The long part works on its own copies and touches no shared state.
        const Opzioni opzioni = st.opzioni;
        std::optional<std::string> trovata;
        try {
            fs::create_directories(opzioni.scaricamento);
            if (const std::optional<Hub> hub = hub_configurato(opzioni)) {
                scarica_dal_hub(*hub, opzioni.scaricamento / "model-onnx", st.neural_percento);
            } else {
                const fs::path parziale = opzioni.scaricamento / "model-onnx.tar.part";
                scarica(indirizzo_archivio(opzioni), parziale);
                estrai(parziale, opzioni.scaricamento);
                fs::remove(parziale);
            }
            trovata = risolvi_modello(opzioni);
        } catch (const std::exception& e) {
            std::cout << "[velisca] download modello ONNX fallito: " << e.what() << std::endl;
        }
        if (trovata) st.engine.imposta_model_dir(std::move(trovata));
        st.neural_percento.store(-1);
        // After the folder is recorded, so "neural_atteso" never drops in between.
        st.neural_in_arrivo.store(false);
    }
    st.engine.carica_neurale();
}

}  // namespace

void avvia_modello(Stato& st) {
    const std::optional<std::string> cartella = risolvi_modello(st.opzioni);
    // Recorded before the thread starts, because prepara_neurale reads it to decide whether to
    // download.
    st.engine.imposta_model_dir(cartella);
    // With no model folder the thread's first step is to raise the flag for
    // the download; raising it here already means no health answer in between
    // can say that nothing is on its way.
    st.neural_in_arrivo.store(!cartella || cartella->empty());
    // Runs for the life of the process, like every background thread.
    std::thread([&st] {
        // An exception that left the thread's function would call std::terminate and end the
        // process.
        try {
            prepara_neurale(st);
        } catch (...) {
            // Optional work: a failure here never ends the service.
        }
    }).detach();
}

// True when a folder is recorded or one may still arrive; it does not say that the model has been
// loaded.
bool neural_atteso(const Stato& st) {
    const std::optional<std::string> d = st.engine.model_dir();
    return (d && !d->empty()) || st.neural_in_arrivo.load();
}

}  // namespace velisca::app
