// The pratiche on disk: names, files, locks, masking into one, and the
// setting that deletes what has not been used for a while.
#include "app/pratiche.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
// Locks between processes: one of a few files, by the name's hash, so that no
// file on disk carries a pratica's name once the pratica is gone.
constexpr size_t SERRATURE_FILE = 64;

std::string adesso() { return ora_locale(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

fs::path file_pratica(const fs::path& dati, const std::string& nome) {
    return cartella_pratiche(dati) / (nome + std::string(SUFFISSO));
}

fs::path prepara_cartella(const fs::path& dati) {
    const fs::path c = cartella_pratiche(dati);
    if (::mkdir(c.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("impossibile creare " + c.string());
    return c;
}

std::string etichetta(VistaTesto ph) {
    const Testo c = ph.size() >= 2 ? Testo(ph.substr(1, ph.size() - 2)) : Testo();
    const size_t u = c.rfind(U'_');
    return a_utf8(u == Testo::npos ? c : c.substr(0, u));
}

// A document's count: none is 0, anything but a whole number from 0 a damaged file.
size_t conteggio(const nlohmann::ordered_json& d, const std::string& campo) {
    const auto it = d.find(campo);
    if (it == d.end()) return 0;
    return static_cast<size_t>(intero_in<std::invalid_argument>(*it, 0, std::numeric_limits<int64_t>::max(),
                                                                "conteggio non valido: " + campo));
}

Pratica da_json(const std::string& nome, const nlohmann::ordered_json& j) {
    if (!j.is_object()) throw std::invalid_argument("non è un oggetto");
    Pratica p;
    p.nome = nome;
    p.creata = j.value("creata", std::string());
    p.modificata = j.value("modificata", std::string());
    p.mappa = mappatura_da_json(j.contains("mappa") ? j.at("mappa") : nlohmann::ordered_json::object());
    if (j.contains("documenti")) {
        for (const auto& d : j.at("documenti")) {
            DocumentoPratica x;
            x.nome = d.value("nome", std::string());
            x.quando = d.value("quando", std::string());
            x.entita = conteggio(d, "entita");
            x.nuovi = conteggio(d, "nuovi");
            x.noti = conteggio(d, "noti");
            if (d.contains("per_tag")) {
                const auto& per_tag = d.at("per_tag");
                if (!per_tag.is_object()) throw std::invalid_argument("conteggi per tipo non validi");
                for (auto it = per_tag.begin(); it != per_tag.end(); ++it)
                    x.per_tag[it.key()] = conteggio(per_tag, it.key());
            }
            p.documenti.push_back(std::move(x));
        }
    }
    return p;
}

nlohmann::ordered_json documento_json(const DocumentoPratica& d) {
    nlohmann::ordered_json per_tag = nlohmann::ordered_json::object();
    for (const auto& [t, n] : d.per_tag) per_tag[t] = n;
    return {{"nome", d.nome}, {"quando", d.quando}, {"entita", d.entita},
            {"nuovi", d.nuovi}, {"noti", d.noti}, {"per_tag", per_tag}};
}

void scrivi_pratica(const fs::path& dati, const Pratica& p) {
    prepara_cartella(dati);
    nlohmann::ordered_json documenti = nlohmann::ordered_json::array();
    for (const auto& d : p.documenti) documenti.push_back(documento_json(d));
    const nlohmann::ordered_json j = {{"nome", p.nome},
                                      {"creata", p.creata},
                                      {"modificata", p.modificata},
                                      {"mappa", mappatura_json(p.mappa)},
                                      {"documenti", std::move(documenti)}};
    scrivi_file_atomico(file_pratica(dati, p.nome), json_file(j), 0600);
}

// A file descriptor that closes itself.
struct Descrittore {
    int fd = -1;
    explicit Descrittore(int f) : fd(f) {}
    ~Descrittore() {
        if (fd >= 0) ::close(fd);
    }
    Descrittore(Descrittore&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Descrittore(const Descrittore&) = delete;
};

}  // namespace

struct LucchettiPratiche {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<std::mutex>> per_nome;
};

std::shared_ptr<LucchettiPratiche> nuovi_lucchetti_pratiche() { return std::make_shared<LucchettiPratiche>(); }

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
            if (d.fd < 0) throw std::runtime_error("impossibile aprire " + p.string());
            while (::flock(d.fd, LOCK_EX) != 0)
                if (errno != EINTR) throw std::runtime_error("impossibile bloccare " + p.string());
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
    std::vector<std::shared_ptr<std::mutex>> tenuti_;
    std::vector<Descrittore> file_;
};

bool esiste(const fs::path& dati, const std::string& nome) {
    std::error_code ec;
    return fs::is_regular_file(file_pratica(dati, nome), ec);
}

}  // namespace

fs::path cartella_pratiche(const fs::path& dati) { return dati / "pratiche"; }

std::string nome_pratica(const std::string& grezzo) {
    if (!utf8_valido(grezzo)) throw RichiestaNonValida(400, "nome di pratica non valido: non è testo UTF-8");
    const Testo t = strip(da_utf8(grezzo));
    const auto rifiuta = [](const std::string& perche) {
        throw RichiestaNonValida(400, "nome di pratica non valido: " + perche);
    };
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
    return a_utf8(t);
}

std::optional<Pratica> leggi_pratica(const fs::path& dati, const std::string& nome) {
    const fs::path p = file_pratica(dati, nome);
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    try {
        return da_json(nome, nlohmann::ordered_json::parse(leggi_file(p)));
    } catch (const std::exception& e) {
        throw Errore("PraticaDanneggiata", "la pratica \"" + nome + "\" non si legge: " + e.what());
    }
}

std::vector<Pratica> elenco_pratiche(const fs::path& dati) {
    std::vector<Pratica> out;
    std::error_code ec;
    for (fs::directory_iterator it(cartella_pratiche(dati), ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        if (f.empty() || f[0] == '.' || !f.ends_with(SUFFISSO)) continue;
        try {
            if (auto p = leggi_pratica(dati, f.substr(0, f.size() - SUFFISSO.size()))) out.push_back(std::move(*p));
        } catch (const std::exception&) {
            // A damaged file is left where it is, and out of the list.
        }
    }
    std::sort(out.begin(), out.end(), [](const Pratica& a, const Pratica& b) {
        return a.modificata != b.modificata ? a.modificata > b.modificata : a.nome < b.nome;
    });
    return out;
}

nlohmann::json pratica_json(const Pratica& p, bool con_mappa) {
    nlohmann::json documenti = nlohmann::json::array();
    for (const auto& d : p.documenti) documenti.push_back(nlohmann::json(documento_json(d)));
    nlohmann::json j = {{"nome", p.nome},   {"creata", p.creata},         {"modificata", p.modificata},
                        {"voci", p.mappa.size()}, {"documenti", std::move(documenti)}};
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

bool elimina_pratica(Stato& st, const std::string& grezzo) {
    const std::string nome = nome_pratica(grezzo);
    Serratura s(st, {nome});
    std::error_code ec;
    return fs::remove(file_pratica(st.opzioni.dati, nome), ec);
}

EsitoPratica maschera_in_pratica(Stato& st, const std::string& grezzo, const std::string& documento,
                                 const std::function<std::optional<Risultato>(const Mappatura&)>& maschera) {
    const std::string nome = nome_pratica(grezzo);
    Serratura s(st, {nome});
    std::optional<Pratica> p = leggi_pratica(st.opzioni.dati, nome);
    const bool nuova = !p;
    if (!p) p = Pratica{nome, adesso(), adesso(), {}, {}};
    EsitoPratica esito;
    esito.risultato = maschera(p->mappa);
    if (!esito.risultato) return esito;

    std::unordered_set<Testo> noti;
    noti.reserve(p->mappa.size());
    for (const auto& kv : p->mappa) noti.insert(kv.first);
    DocumentoPratica d;
    d.nome = documento;
    d.quando = adesso();
    d.entita = esito.risultato->mapping.size();
    for (const auto& [ph, valore] : esito.risultato->mapping) {
        ++d.per_tag[etichetta(ph)];
        if (noti.count(ph)) {
            ++d.noti;
        } else {
            ++d.nuovi;
            p->mappa.emplace_back(ph, valore);
            noti.insert(ph);
        }
    }
    p->modificata = d.quando;
    esito.resoconto = {{"nome", nome}, {"nuovi", d.nuovi}, {"noti", d.noti}, {"nuova", nuova}};
    p->documenti.push_back(std::move(d));
    scrivi_pratica(st.opzioni.dati, *p);
    return esito;
}

EsitoFile oscura_file(Stato& st, std::string_view dati, const std::string& nome, const std::string& profilo,
                      const std::vector<std::string>& esclusi, const nlohmann::json* manuali,
                      const std::optional<std::string>& pratica, nlohmann::json* resoconto) {
    const auto oscura = [&](const Mappatura* base) {
        return oscura_bytes(st.engine, dati, nome, profilo, esclusi, [&st] { return liste(st.opzioni.dati); },
                            manuali, base);
    };
    if (!pratica) return oscura(nullptr);
    EsitoFile esito;
    EsitoPratica ep = maschera_in_pratica(st, *pratica, nome, [&](const Mappatura& base) {
        esito = oscura(&base);
        return std::move(esito.risultato);
    });
    esito.risultato = std::move(ep.risultato);
    if (esito.risultato && resoconto) *resoconto = std::move(ep.resoconto);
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
            if (vecchio(p) && fs::remove(p, e2)) ++tolti;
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
