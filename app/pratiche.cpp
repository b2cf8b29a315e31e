// The pratiche on disk: names, files, locks, masking into one, and the
// setting that deletes what has not been used for a while.
#include "app/pratiche.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "app/interno.h"

namespace velisca::app {

namespace {

constexpr std::string_view SUFFISSO = ".pratica.json";
constexpr size_t LUNGHEZZA_MASSIMA = 80;  // code points
// A file system takes names of 255 bytes; the file's temporary name adds a
// dot, the suffix and ".{16 hex digits}.tmp".
constexpr size_t BYTE_MASSIMI = 255 - 1 - SUFFISSO.size() - 21;
// Pratiche of at least so many entries stay in memory after a masking, at
// most so many of them (a pratica of 100,000 entries takes some 20 MB).
constexpr size_t PRATICA_DA_TENERE = 2000, PRATICHE_TENUTE = 2;
// Locks between processes: one of a few files, by the name's hash, so that no
// file on disk carries a pratica's name once the pratica is gone.
constexpr size_t SERRATURE_FILE = 64;

// Fixed width with the year first, so elenco_pratiche can sort these strings as plain text and
// still get time order.
std::string adesso() { return ora_locale(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

fs::path file_pratica(const fs::path& dati, const std::string& nome) {
    return cartella_pratiche(dati) / (nome + std::string(SUFFISSO));
}

fs::path prepara_cartella(const fs::path& dati) {
    const fs::path c = cartella_pratiche(dati);
    if (::mkdir(c.c_str(), 0700) != 0 && errno != EEXIST) throw ErroreDisco(errno, c.filename().string());
    return c;
}

// Drops the first and last character, then everything from the last underscore on:
// "[DATA_NASCITA_12]" becomes "DATA_NASCITA_12" and then "DATA_NASCITA". Searching from the end
// keeps underscores inside the label. With no underscore the whole inside is returned, and a text
// shorter than two characters gives an empty label.
std::string etichetta(VistaTesto ph) {
    const Testo c = ph.size() >= 2 ? Testo(ph.substr(1, ph.size() - 2)) : Testo();
    const size_t u = c.rfind(U'_');
    return a_utf8(u == Testo::npos ? c : c.substr(0, u));
}

// A document's count: none is 0, anything but a whole number from 0 a damaged file.
size_t conteggio(const nlohmann::json& d, const std::string& campo) {
    const auto it = d.find(campo);
    if (it == d.end()) return 0;
    return static_cast<size_t>(intero_in<std::invalid_argument>(*it, 0, std::numeric_limits<int64_t>::max(),
                                                                "conteggio non valido: " + campo));
}

DocumentoPratica documento_da_json(const nlohmann::json& d) {
    if (!d.is_object()) throw std::invalid_argument("documento non valido");
    DocumentoPratica x;
    x.nome = d.value("nome", std::string());
    x.quando = d.value("quando", std::string());
    x.entita = conteggio(d, "entita");
    x.nuovi = conteggio(d, "nuovi");
    x.noti = conteggio(d, "noti");
    if (const auto it = d.find("per_tag"); it != d.end()) {
        if (!it->is_object()) throw std::invalid_argument("conteggi per tipo non validi");
        for (auto t = it->begin(); t != it->end(); ++t) x.per_tag[t.key()] = conteggio(*it, t.key());
    }
    return x;
}

// A pratica's file read in one pass. Its mapping is taken entry by entry (a
// parsed ordered object would look each key up among all the earlier ones);
// for the list only the members before the mapping are needed, which files
// written now put first ("voci" tells its size), so reading stops there.
// Files of earlier versions, with the mapping before the documents, are read
// through, their mapping counted and not kept.
class LettorePratica : public nlohmann::json_sax<nlohmann::json> {
public:
    LettorePratica(Pratica& p, bool solo_intestazione) : p_(p), solo_intestazione_(solo_intestazione) {}
    std::string errore;
    bool fermato = false;
    size_t voci_contate = 0;
    std::optional<size_t> voci_scritte;

    bool null() override { return dom_ ? dom_->null() : scalare(std::nullopt); }
    bool boolean(bool v) override { return dom_ ? dom_->boolean(v) : scalare(std::nullopt); }
    bool number_integer(number_integer_t v) override {
        return dom_ ? dom_->number_integer(v) : scalare(v >= 0 ? std::optional<size_t>(size_t(v)) : std::nullopt);
    }
    bool number_unsigned(number_unsigned_t v) override {
        return dom_ ? dom_->number_unsigned(v) : scalare(std::optional<size_t>(size_t(v)));
    }
    bool number_float(number_float_t v, const string_t& t) override {
        return dom_ ? dom_->number_float(v, t) : scalare(std::nullopt);
    }
    bool binary(binary_t&) override { return rifiuta("contenuto binario"); }
    bool string(string_t& s) override {
        if (in_mappa()) {
            if (!solo_intestazione_) aggiungi_voce(da_utf8(s));
            ++voci_contate;
            return true;
        }
        if (dom_) return dom_->string(s);
        if (profondita_ == 0) return rifiuta("non è un oggetto");
        if (profondita_ == 1) {
            if (chiave_ == "creata") p_.creata = s;
            else if (chiave_ == "modificata") p_.modificata = s;
        }
        return true;
    }
    bool start_object(std::size_t n) override {
        ++profondita_;
        if (profondita_ == 1) return true;
        if (profondita_ == 2 && chiave_ == "mappa") {
            if (solo_intestazione_ && voci_scritte && documenti_letti_) {
                fermato = true;
                return false;
            }
            sezione_ = Sezione::mappa;
            return true;
        }
        if (sezione_ == Sezione::mappa) return rifiuta("valore della mappa non testuale");
        if (dom_) return dom_->start_object(n);
        return true;
    }
    bool key(string_t& k) override {
        if (dom_) return dom_->key(k);
        if (profondita_ == 1) chiave_ = k;
        else if (in_mappa()) chiave_mappa_ = da_utf8(k);
        return true;
    }
    bool end_object() override {
        if (dom_) dom_->end_object();
        if (sezione_ == Sezione::mappa && profondita_ == 2) sezione_ = Sezione::altro;
        --profondita_;
        return true;
    }
    bool start_array(std::size_t n) override {
        ++profondita_;
        if (profondita_ == 1) return rifiuta("non è un oggetto");
        if (profondita_ == 2 && chiave_ == "documenti") {
            sezione_ = Sezione::documenti;
            dom_.emplace(documenti_, false);
        }
        if (sezione_ == Sezione::mappa) return rifiuta("valore della mappa non testuale");
        if (dom_) return dom_->start_array(n);
        return true;
    }
    bool end_array() override {
        if (dom_) {
            dom_->end_array();
            if (profondita_ == 2) {
                sezione_ = Sezione::altro;
                dom_.reset();
                for (const auto& d : documenti_) p_.documenti.push_back(documento_da_json(d));
                documenti_ = nlohmann::json();
                documenti_letti_ = true;
            }
        }
        --profondita_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        errore = "non è JSON";
        return false;
    }

private:
    enum class Sezione { altro, mappa, documenti };
    bool in_mappa() const { return sezione_ == Sezione::mappa && profondita_ == 2; }
    // A number, true, false or null outside the documents.
    bool scalare(std::optional<size_t> numero) {
        if (profondita_ == 0) return rifiuta("non è un oggetto");
        if (in_mappa()) return rifiuta("valore della mappa non testuale");
        if (profondita_ == 1 && chiave_ == "voci") voci_scritte = numero;
        return true;
    }
    bool rifiuta(const char* perche) {
        errore = perche;
        return false;
    }
    void aggiungi_voce(Testo valore) {
        const auto [it, nuova] = posto_.try_emplace(chiave_mappa_, p_.mappa.size());
        if (nuova)
            p_.mappa.emplace_back(std::move(chiave_mappa_), std::move(valore));
        else
            p_.mappa[it->second].second = std::move(valore);
    }

    // The documents, a few small records, are built as a value.
    using Dom = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
    Pratica& p_;
    bool solo_intestazione_;
    int profondita_ = 0;
    Sezione sezione_ = Sezione::altro;
    std::string chiave_;
    Testo chiave_mappa_;
    std::unordered_map<Testo, size_t> posto_;
    nlohmann::json documenti_;
    std::optional<Dom> dom_;
    bool documenti_letti_ = false;
};

// The keys must match those da_json reads, because a key missing there would silently load as its
// default.
nlohmann::ordered_json documento_json(const DocumentoPratica& d) {
    nlohmann::ordered_json per_tag = nlohmann::ordered_json::object();
    for (const auto& [t, n] : d.per_tag) per_tag[t] = n;
    return {{"nome", d.nome}, {"quando", d.quando}, {"entita", d.entita},
            {"nuovi", d.nuovi}, {"noti", d.noti}, {"per_tag", per_tag}};
}

// `t` as a JSON string, as json_file writes one (UTF-8 as is; quotes,
// backslashes and control characters escaped).
void stringa_json(std::string& out, VistaTesto t) {
    out.push_back('"');
    for (char32_t c : t) {
        switch (c) {
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\b': out += "\\b"; continue;
            case U'\f': out += "\\f"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", static_cast<unsigned>(c));
            out += u;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // What a_utf8 writes for a code point that is no character.
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
            if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            } else if (c < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            }
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    out.push_back('"');
}

void scrivi_pratica(const fs::path& dati, const Pratica& p) {
    prepara_cartella(dati);
    nlohmann::ordered_json documenti = nlohmann::ordered_json::array();
    for (const auto& d : p.documenti) documenti.push_back(documento_json(d));
    // What the list shows comes before the mapping, so that it can be read
    // without it.
    const nlohmann::ordered_json j = {{"nome", p.nome},
                                      {"creata", p.creata},
                                      {"modificata", p.modificata},
                                      {"voci", p.mappa.size()},
                                      {"documenti", std::move(documenti)},
                                      {"mappa", nlohmann::ordered_json::object()}};
    std::string testo = json_file(j);
    // The mapping, the bulk of the file, written straight from the entries
    // in place of the empty object: a JSON value of a hundred thousand
    // members costs several times more to build and take apart than to write.
    if (!p.mappa.empty()) {
        constexpr std::string_view VUOTA = "{}\n}";
        testo.resize(testo.size() - VUOTA.size());
        size_t stima = 16;
        for (const auto& [k, v] : p.mappa) stima += 12 + k.size() + v.size() * 2;
        testo.reserve(testo.size() + stima);
        testo += "{";
        bool primo = true;
        for (const auto& [k, v] : p.mappa) {
            testo += primo ? "\n    " : ",\n    ";
            primo = false;
            stringa_json(testo, k);
            testo += ": ";
            stringa_json(testo, v);
        }
        testo += "\n  }\n}";
    }
    scrivi_file_atomico(file_pratica(dati, p.nome), testo, 0600);
}

// A file descriptor that closes itself.
struct Descrittore {
    int fd = -1;
    explicit Descrittore(int f) : fd(f) {}
    ~Descrittore() {
        if (fd >= 0) ::close(fd);
    }
    // The source gives up its descriptor. Without that, the local one moved into file_ would close
    // it at the end of the loop step and drop the flock just taken.
    Descrittore(Descrittore&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Descrittore(const Descrittore&) = delete;
};

}  // namespace

// The file a pratica was read from or written to, as the system tells it
// apart: a rewrite (a rename onto the name) is a new file.
struct IdentitaFile {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t sec = 0, nsec = 0;
    bool operator==(const IdentitaFile&) const = default;
};

std::optional<IdentitaFile> identita(const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return std::nullopt;
    return IdentitaFile{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

struct LucchettiPratiche {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<std::mutex>> per_nome;
    // The last large pratiche this process wrote, kept so that the next
    // masking into one does not read its whole file again; used only while
    // the file on disk is still the one written (no other process, no rename
    // or deletion since), and only under the pratica's own lock.
    struct Tenuta {
        IdentitaFile file;
        Pratica pratica;
    };
    std::map<std::string, Tenuta> tenute;
};

// Shared, so that the thread started by avvia_conservazione can keep the table alive after the
// Stato is gone.
std::shared_ptr<LucchettiPratiche> nuovi_lucchetti_pratiche() { return std::make_shared<LucchettiPratiche>(); }

namespace {

// A pratica renamed or deleted is not kept: its name may come back as another file.
void dimentica(LucchettiPratiche& l, const std::string& nome) {
    std::lock_guard<std::mutex> g(l.lock);
    l.tenute.erase(nome);
}

}  // namespace

namespace {

// Holds the locks of some pratiche, always taken in one order (names, then
// lock files), so that two holders of overlapping sets never wait on each other.
class Serratura {
public:
    Serratura(Stato& st, std::vector<std::string> nomi)
        : Serratura(st.opzioni.dati, *st.lucchetti_pratiche, std::move(nomi)) {}
    Serratura(const fs::path& dati, LucchettiPratiche& l, std::vector<std::string> nomi) {
        std::sort(nomi.begin(), nomi.end());
        nomi.erase(std::unique(nomi.begin(), nomi.end()), nomi.end());
        std::set<size_t> file;
        for (const auto& n : nomi) {
            std::shared_ptr<std::mutex> m;
            {
                std::lock_guard<std::mutex> g(l.lock);
                for (auto it = l.per_nome.begin(); it != l.per_nome.end();)
                    it = it->second.expired() ? l.per_nome.erase(it) : std::next(it);
                auto& w = l.per_nome[n];
                m = w.lock();
                if (!m) {
                    m = std::make_shared<std::mutex>();
                    w = m;
                }
            }
            m->lock();
            tenuti_.push_back(std::move(m));
            file.insert(std::hash<std::string>{}(n) % SERRATURE_FILE);
        }
        const fs::path c = prepara_cartella(dati);
        for (size_t k : file) {
            const fs::path p = c / (".serratura-" + std::to_string(k));
            Descrittore d(::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
            if (d.fd < 0) throw ErroreDisco(errno, c.filename().string());
            while (::flock(d.fd, LOCK_EX) != 0)
                if (errno != EINTR) throw ErroreDisco(errno, c.filename().string());
            file_.push_back(std::move(d));
        }
    }
    ~Serratura() {
        file_.clear();  // closing releases the lock
        for (auto it = tenuti_.rbegin(); it != tenuti_.rend(); ++it) (*it)->unlock();
    }
    Serratura(const Serratura&) = delete;
    Serratura& operator=(const Serratura&) = delete;

private:
    // Strong references: the table holds only weak ones, so these keep each mutex alive until it
    // has been unlocked.
    std::vector<std::shared_ptr<std::mutex>> tenuti_;
    std::vector<Descrittore> file_;
};

bool esiste(const fs::path& dati, const std::string& nome) {
    std::error_code ec;
    return fs::is_regular_file(file_pratica(dati, nome), ec);
}

}  // namespace

fs::path cartella_pratiche(const fs::path& dati) { return dati / "pratiche"; }

namespace {

// Characters that make two names look alike or hide what a name says.
const char* carattere_vietato(char32_t c) {
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return "contiene un carattere che cambia la direzione del testo";
    if (c == 0xFEFF) return "contiene un segno di ordine dei byte (BOM)";
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0x180E || (c >= 0x2061 && c <= 0x2064))
        return "contiene un carattere invisibile a larghezza zero";
    if (c >= 0xE0000 && c <= 0xE007F) return "contiene un carattere «tag» invisibile";
    if (c == 0x2028 || c == 0x2029 || c == 0x0085 || c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C)
        return "contiene un a capo o un separatore di riga";
    return nullptr;
}

}  // namespace

NomePratica controlla_nome_pratica(const std::string& grezzo) {
    if (!utf8_valido(grezzo)) throw RichiestaNonValida(400, "nome di pratica non valido: non è testo UTF-8");
    const auto rifiuta = [](const std::string& perche) {
        throw RichiestaNonValida(400, "nome di pratica non valido: " + perche);
    };
    const Testo letto = da_utf8(grezzo);
    for (char32_t c : letto)
        if (const char* perche = carattere_vietato(c)) rifiuta(perche);
    const Testo spogliato = strip(letto);
    // Composed and decomposed accents are one name, and one file.
    const Testo t = nfc(spogliato);
    if (t.empty()) rifiuta("è vuoto");
    if (t.size() > LUNGHEZZA_MASSIMA) rifiuta("più di " + std::to_string(LUNGHEZZA_MASSIMA) + " caratteri");
    if (t == U"." || t == U"..") rifiuta("\"" + a_utf8(t) + "\" indica una cartella");
    for (char32_t c : t) {
        if (c == U'/' || c == U'\\') rifiuta("non può contenere / o \\");
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) rifiuta("contiene caratteri di controllo");
        if (c == U':' || c == U'*' || c == U'?' || c == U'"' || c == U'<' || c == U'>' || c == U'|')
            rifiuta("non può contenere : * ? \" < > |");
    }
    if (t.front() == U'.') rifiuta("non può cominciare con un punto");
    std::string nome = a_utf8(t);
    if (nome.size() > BYTE_MASSIMI)
        rifiuta("troppo lungo per un nome di file (" + std::to_string(nome.size()) + " byte, al massimo " +
                std::to_string(BYTE_MASSIMI) + ": emoji e lettere accentate ne occupano più di uno)");
    return {std::move(nome), spogliato.size() != letto.size()};
}

std::string nome_pratica(const std::string& grezzo) { return controlla_nome_pratica(grezzo).nome; }

void avvisa_spazi(nlohmann::json& j, const std::string& grezzo) {
    if (controlla_nome_pratica(grezzo).spazi_tolti)
        j["avviso"] = "gli spazi all'inizio e alla fine del nome sono stati tolti";
}

namespace {

// The pratica in file `p`, or only what the list shows (its mapping left
// empty, its size in `voci`). RichiestaNonValida(422) when it does not read.
Pratica leggi_file_pratica(const fs::path& p, const std::string& nome, bool solo_intestazione, size_t* voci) {
    Pratica out;
    out.nome = nome;
    LettorePratica l(out, solo_intestazione);
    bool letto = false;
    std::string perche;  // in our words only: the library's never reach the user
    try {
        if (solo_intestazione) {
            std::ifstream in(p, std::ios::binary);
            if (in) letto = nlohmann::json::sax_parse(in, &l);
        } else {
            letto = nlohmann::json::sax_parse(leggi_file(p), &l);
        }
        perche = l.errore;
    } catch (const std::invalid_argument& e) {
        letto = false;
        perche = e.what();
    } catch (const std::exception&) {
        letto = false;
    }
    if (!letto && !l.fermato)
        throw RichiestaNonValida(422, "la pratica \"" + nome + "\" è danneggiata: il suo file non si legge" +
                                          (perche.empty() ? std::string() : " (" + perche + ")"));
    if (voci) *voci = l.voci_scritte.value_or(l.voci_contate);
    return out;
}

}  // namespace

std::optional<Pratica> leggi_pratica(const fs::path& dati, const std::string& nome) {
    const fs::path p = file_pratica(dati, nome);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return leggi_file_pratica(p, nome, false, nullptr);
}

std::vector<VocePratiche> elenco_pratiche(const fs::path& dati) {
    std::vector<VocePratiche> out;
    std::error_code ec;
    for (fs::directory_iterator it(cartella_pratiche(dati), ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.empty() || f[0] == '.' || !f.ends_with(SUFFISSO)) continue;
        try {
            VocePratiche v;
            v.pratica = leggi_file_pratica(it->path(), f.substr(0, f.size() - SUFFISSO.size()), true, &v.voci);
            out.push_back(std::move(v));
        } catch (const std::exception&) {
            // A damaged file is left where it is, and out of the list.
        }
    }
    std::sort(out.begin(), out.end(), [](const VocePratiche& a, const VocePratiche& b) {
        return a.pratica.modificata != b.pratica.modificata ? a.pratica.modificata > b.pratica.modificata
                                                            : a.pratica.nome < b.pratica.nome;
    });
    return out;
}

nlohmann::json pratica_json(const Pratica& p, bool con_mappa, std::optional<size_t> voci) {
    nlohmann::json documenti = nlohmann::json::array();
    for (const auto& d : p.documenti) documenti.push_back(nlohmann::json(documento_json(d)));
    nlohmann::json j = {{"nome", p.nome},   {"creata", p.creata},         {"modificata", p.modificata},
                        {"voci", voci.value_or(p.mappa.size())}, {"documenti", std::move(documenti)}};
    if (con_mappa) {
        nlohmann::json m = nlohmann::json::object();
        for (const auto& [k, v] : p.mappa) m[a_utf8(k)] = a_utf8(v);
        j["mappa"] = std::move(m);
    }
    return j;
}

Pratica crea_pratica(Stato& st, const std::string& grezzo) {
    const std::string nome = nome_pratica(grezzo);
    Serratura s(st, {nome});
    if (esiste(st.opzioni.dati, nome)) throw RichiestaNonValida(409, "esiste già una pratica \"" + nome + "\"");
    Pratica p{nome, adesso(), adesso(), {}, {}};
    scrivi_pratica(st.opzioni.dati, p);
    return p;
}

Pratica rinomina_pratica(Stato& st, const std::string& grezzo_da, const std::string& grezzo_a) {
    const std::string da = nome_pratica(grezzo_da), a = nome_pratica(grezzo_a);
    Serratura s(st, {da, a});
    dimentica(*st.lucchetti_pratiche, da);
    dimentica(*st.lucchetti_pratiche, a);
    std::optional<Pratica> p = leggi_pratica(st.opzioni.dati, da);
    if (!p) throw RichiestaNonValida(404, "pratica non trovata");
    if (da == a) return *p;
    if (esiste(st.opzioni.dati, a)) throw RichiestaNonValida(409, "esiste già una pratica \"" + a + "\"");
    p->nome = a;
    p->modificata = adesso();
    // The new file first: a crash in between leaves two whole copies, never none.
    scrivi_pratica(st.opzioni.dati, *p);
    std::error_code ec;
    fs::remove(file_pratica(st.opzioni.dati, da), ec);
    return *p;
}

namespace {

// What killed writes of the pratica left: the values it held are gone with it.
void rimuovi_temporanei_di(const fs::path& dati, const std::string& nome) {
    const std::string file = nome + std::string(SUFFISSO);
    rimuovi_temporanei_abbandonati(cartella_pratiche(dati), [&](const std::string& d) { return d == file; });
}

}  // namespace

bool elimina_pratica(Stato& st, const std::string& grezzo) {
    const std::string nome = nome_pratica(grezzo);
    Serratura s(st, {nome});
    dimentica(*st.lucchetti_pratiche, nome);
    rimuovi_temporanei_di(st.opzioni.dati, nome);
    std::error_code ec;
    return fs::remove(file_pratica(st.opzioni.dati, nome), ec);
}

EsitoPratica maschera_in_pratica(Stato& st, const std::string& grezzo, const std::string& documento,
                                 const std::function<std::optional<Risultato>(const Mappatura&)>& maschera,
                                 const Salvataggio& salva) {
    const std::string nome = nome_pratica(grezzo);
    Serratura s(st, {nome});
    LucchettiPratiche& l = *st.lucchetti_pratiche;
    const fs::path file = file_pratica(st.opzioni.dati, nome);
    std::optional<Pratica> p;
    {
        std::lock_guard<std::mutex> g(l.lock);
        const auto it = l.tenute.find(nome);
        if (it != l.tenute.end()) {
            if (identita(file) == it->second.file) p = std::move(it->second.pratica);
            l.tenute.erase(it);
        }
    }
    if (!p) p = leggi_pratica(st.opzioni.dati, nome);
    const bool nuova = !p;
    if (!p) p = Pratica{nome, adesso(), adesso(), {}, {}};
    EsitoPratica esito;
    esito.risultato = maschera(p->mappa);
    if (!esito.risultato) return esito;

    // Which of the document's placeholders the pratica holds already: its
    // mapping is walked once against the document's few, rather than all
    // its entries hashed for every masking.
    std::unordered_set<Testo> noti, del_documento;
    for (const auto& kv : esito.risultato->mapping) del_documento.insert(kv.first);
    for (const auto& kv : p->mappa)
        if (del_documento.count(kv.first)) noti.insert(kv.first);
    DocumentoPratica d;
    d.nome = documento;
    d.quando = adesso();
    d.entita = esito.risultato->mapping.size();
    nlohmann::json nuovi_ph = nlohmann::json::array();  // for the page to mark them
    for (const auto& [ph, valore] : esito.risultato->mapping) {
        ++d.per_tag[etichetta(ph)];
        if (noti.count(ph)) {
            ++d.noti;
        } else {
            ++d.nuovi;
            p->mappa.emplace_back(ph, valore);
            noti.insert(ph);
            nuovi_ph.push_back(a_utf8(ph));
        }
    }
    p->modificata = d.quando;
    esito.resoconto = {{"nome", nome}, {"nuovi", d.nuovi}, {"noti", d.noti}, {"nuova", nuova}, {"segnaposto_nuovi", nuovi_ph}};
    p->documenti.push_back(std::move(d));
    // What goes with the masking (its map file, a document) is made first: if
    // it fails, the pratica stays as it was. If then the pratica cannot be
    // written, the map file goes again, and the masking fails whole.
    if (salva) esito.salvata = salva(*esito.risultato);
    try {
        scrivi_pratica(st.opzioni.dati, *p);
    } catch (...) {
        if (esito.salvata) {
            std::error_code ec;
            fs::remove(st.archivio / *esito.salvata, ec);
        }
        throw;
    }
    // Kept for the next masking when reading it again would cost: a few of
    // them, the most recent.
    if (p->mappa.size() >= PRATICA_DA_TENERE)
        if (const auto scritto = identita(file)) {
            std::lock_guard<std::mutex> g(l.lock);
            if (l.tenute.size() >= PRATICHE_TENUTE) l.tenute.erase(l.tenute.begin());
            l.tenute[nome] = {*scritto, std::move(*p)};
        }
    return esito;
}

EsitoFile oscura_file(Stato& st, std::string_view dati, const std::string& nome, const std::string& profilo,
                      const std::vector<std::string>& esclusi, const nlohmann::json* manuali,
                      const std::optional<std::string>& pratica, nlohmann::json* resoconto, const Salvataggio& salva,
                      std::optional<std::string>* salvata, const Completamento& completa) {
    const auto oscura = [&](const Mappatura* base) {
        return oscura_bytes(st.engine, dati, nome, profilo, esclusi, [&st] { return liste(st.opzioni.dati); },
                            manuali, base);
    };
    if (!pratica) {
        EsitoFile esito = oscura(nullptr);
        if (esito.risultato && completa) completa(*esito.risultato, nullptr);
        if (esito.risultato && salva) {
            auto s = salva(*esito.risultato);
            if (salvata) *salvata = std::move(s);
        }
        return esito;
    }
    EsitoFile esito;
    EsitoPratica ep = maschera_in_pratica(
        st, *pratica, nome,
        [&](const Mappatura& base) {
            esito = oscura(&base);
            if (esito.risultato && completa) completa(*esito.risultato, &base);
            return std::move(esito.risultato);
        },
        salva);
    esito.risultato = std::move(ep.risultato);
    if (esito.risultato && resoconto) *resoconto = std::move(ep.resoconto);
    if (salvata) *salvata = std::move(ep.salvata);
    return esito;
}

Mappatura mappa_pratica(const fs::path& dati, const std::string& grezzo) {
    const std::string nome = nome_pratica(grezzo);
    std::optional<Pratica> p = leggi_pratica(dati, nome);
    if (!p) throw RichiestaNonValida(404, "pratica non trovata");
    // Used now: the keeping setting counts from here. No lock: only the
    // time changes, and a rename in between just leaves it as it was.
    ::utimensat(AT_FDCWD, file_pratica(dati, nome).c_str(), nullptr, 0);
    return std::move(p->mappa);
}

// ---------------------------------------------------------------------------
// Keeping less

std::optional<int> giorni_di_conservazione(const fs::path& dati) {
    try {
        const nlohmann::json j = nlohmann::json::parse(leggi_file(dati / "impostazioni.json"));
        const auto it = j.find("conserva_giorni");
        if (it == j.end()) return std::nullopt;
        if (const auto n = intero_in(*it, 1, 99999)) return static_cast<int>(*n);
    } catch (const std::exception&) {
        // Missing or unreadable: nothing is deleted.
    }
    return std::nullopt;
}

namespace {

// Map files and pratiche not used for the days set; how many files went.
size_t conserva(const fs::path& dati, const fs::path& archivio, LucchettiPratiche& lucchetti) {
    const auto giorni = giorni_di_conservazione(dati);
    if (!giorni) return 0;
    const auto limite = fs::file_time_type::clock::now() - std::chrono::hours(24) * *giorni;
    const auto vecchio = [&](const fs::path& p) {
        std::error_code ec;
        const auto t = fs::last_write_time(p, ec);
        return !ec && t < limite;
    };
    size_t tolti = 0;
    // Temporaries of writers that died: what they hold is not kept either.
    rimuovi_temporanei_abbandonati(archivio);
    rimuovi_temporanei_abbandonati(cartella_pratiche(dati));
    std::error_code ec;
    for (fs::directory_iterator it(archivio, ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        std::error_code e2;
        if (f.ends_with(".map.json") && vecchio(it->path()) && fs::remove(it->path(), e2)) ++tolti;
    }
    std::vector<std::string> nomi;
    for (fs::directory_iterator it(cartella_pratiche(dati), ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (!f.empty() && f[0] != '.' && f.ends_with(SUFFISSO) && vecchio(it->path()))
            nomi.push_back(f.substr(0, f.size() - SUFFISSO.size()));
    }
    for (const auto& n : nomi) {
        // Checked again under its lock: a masking may have just used it.
        try {
            Serratura s(dati, lucchetti, {n});
            const fs::path p = file_pratica(dati, n);
            std::error_code e2;
            if (vecchio(p) && fs::remove(p, e2)) {
                dimentica(lucchetti, n);
                ++tolti;
                rimuovi_temporanei_di(dati, n);
            }
        } catch (const std::exception&) {
        }
    }
    return tolti;
}

}  // namespace

void avvia_conservazione(Stato& st) {
    try {
        conserva(st.opzioni.dati, st.archivio, *st.lucchetti_pratiche);
    } catch (const std::exception&) {
        // Optional work never fails the start.
    }
    // The thread holds its own copies and the locks' table, never the state
    // itself, which may go before it.
    std::thread([dati = st.opzioni.dati, archivio = st.archivio, l = st.lucchetti_pratiche] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(24));
            try {
                conserva(dati, archivio, *l);
            } catch (...) {
                // The next day tries again.
            }
        }
    }).detach();
}

}  // namespace velisca::app
