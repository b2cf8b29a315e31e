#include "appunti/appunti.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velisca::appunti {

namespace {

// The process-wide guardian state. It is never destroyed: the poller is a
// daemon thread and may still be running while the process exits.
struct Guardiano {
    std::mutex switching;              // serialises imposta and the poller's flag test
    std::atomic<bool> attivo{false};
    std::atomic<uint64_t> ripristinati{0};
    std::atomic<int> pollers{0};
    bool in_corsa = false;             // a poller is running (under `switching`)
    std::string ultimo_scritto;        // the poller's own: the last text it wrote
    std::atomic<uint64_t> conflitti{0};
    std::string ultimo_conflitto;      // the poller's own: the last text it counted as one
    std::mutex lock_pratica;           // guards the two below, held only to copy them
    std::optional<std::string> pratica;
    std::shared_ptr<const Fonte> fonte;
};

Guardiano& guardiano() {
    static Guardiano& g = *new Guardiano;
    return g;
}

const Regex& RE_PH() {
    static const Regex& re = *new Regex(U"\\[?[A-Z][A-Z0-9_]{1,29}_\\d{1,3}\\]?");
    return re;
}

bool finisce_map_json(const std::string& nome) {
    static constexpr std::string_view suff = ".map.json";
    return nome.size() >= suff.size() && nome.compare(nome.size() - suff.size(), suff.size(), suff) == 0;
}

// One poll cycle; any failure ends the cycle silently.
void ciclo(Guardiano& g, const fs::path& archivio, const Ripristino& ripristina) {
    try {
        const std::string letto = leggi();
        if (letto.empty() || letto == g.ultimo_scritto) return;
        // Text that is not UTF-8 would be altered by the round trip: left alone.
        if (!utf8_valido(letto)) return;
        const Testo testo = da_utf8(letto);
        if (!contiene_segnaposto(testo)) return;
        std::shared_ptr<const Fonte> fonte;
        {
            std::lock_guard<std::mutex> lock(g.lock_pratica);
            fonte = g.fonte;
        }
        std::vector<Mappatura> mappe;
        if (fonte)
            mappe.push_back((*fonte)());
        else
            mappe = mappe_recenti(archivio);
        if (std::all_of(mappe.begin(), mappe.end(), [](const Mappatura& m) { return m.empty(); })) return;
        const SceltaRipristino scelta = scegli_mappa(testo, mappe);
        if (!scelta.mappa) {
            // Counted once per copied text, not once per cycle it stays there.
            if (letto != g.ultimo_conflitto) {
                g.ultimo_conflitto = letto;
                g.conflitti.fetch_add(1);
            }
            return;
        }
        const Testo nuovo = ripristina(testo, *scelta.mappa);
        if (nuovo == testo) return;
        const std::string scritto = a_utf8(nuovo);
        if (!scrivi(scritto)) return;
        g.ultimo_scritto = scritto;
        g.ripristinati.fetch_add(1);
    } catch (...) {
        // The guardian never reports: the next cycle follows after the pause.
    }
}

void giro(fs::path archivio, Ripristino ripristina) {
    Guardiano& g = guardiano();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(g.switching);
            if (!g.attivo.load()) {
                g.in_corsa = false;
                g.pollers.fetch_sub(1);
                return;
            }
        }
        ciclo(g, archivio, ripristina);
        std::this_thread::sleep_for(PAUSA);
    }
}

}  // namespace

void imposta(bool acceso, const fs::path& archivio, Ripristino ripristina) {
    Guardiano& g = guardiano();
    std::lock_guard<std::mutex> lock(g.switching);
    if (!acceso) {
        g.attivo.store(false);
        return;
    }
    g.attivo.store(true);
    // A poller switched off moments ago that has not yet seen the flag goes on
    // running; it tests the flag under the same lock, so it cannot end unseen.
    if (g.in_corsa) return;
    g.pollers.fetch_add(1);
    try {
        std::thread(giro, archivio, std::move(ripristina)).detach();
    } catch (...) {
        g.pollers.fetch_sub(1);
        g.attivo.store(false);
        throw;
    }
    g.in_corsa = true;
}

nlohmann::json stato() {
    Guardiano& g = guardiano();
    nlohmann::json j = {{"attivo", g.attivo.load()}, {"ripristinati", g.ripristinati.load()}};
    if (const uint64_t c = g.conflitti.load()) j["conflitti"] = c;
    std::lock_guard<std::mutex> lock(g.lock_pratica);
    if (g.pratica) j["pratica"] = *g.pratica;
    return j;
}

void imposta_pratica(std::optional<std::string> nome, Fonte fonte) {
    Guardiano& g = guardiano();
    std::lock_guard<std::mutex> lock(g.lock_pratica);
    if (nome && fonte) {
        g.pratica = std::move(nome);
        g.fonte = std::make_shared<const Fonte>(std::move(fonte));
    } else {
        g.pratica.reset();
        g.fonte.reset();
    }
}

int poller_in_corsa() { return guardiano().pollers.load(); }

bool contiene_segnaposto(VistaTesto testo) { return RE_PH().trova(testo); }

Mappatura mappa_recente(const fs::path& archivio) { return unisci_mappe(mappe_recenti(archivio)); }

std::vector<Mappatura> mappe_recenti(const fs::path& archivio) {
    struct File {
        fs::path percorso;
        fs::file_time_type ora;
    };
    std::vector<File> file;
    std::error_code ec;
    for (fs::directory_iterator it(archivio, ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        if (!finisce_map_json(nome)) continue;
        std::error_code e2;
        if (!it->is_regular_file(e2)) continue;
        const auto ora = fs::last_write_time(it->path(), e2);
        if (e2) continue;  // vanished while listed
        file.push_back({it->path(), ora});
    }
    // Newest first; equal times fall back to the name, whose stamp orders them.
    std::sort(file.begin(), file.end(), [](const File& a, const File& b) {
        if (a.ora != b.ora) return a.ora > b.ora;
        return a.percorso.filename() > b.percorso.filename();
    });
    if (file.size() > MAPPE_RECENTI) file.resize(MAPPE_RECENTI);

    std::vector<Mappatura> out;
    for (auto it = file.rbegin(); it != file.rend(); ++it) {
        try {
            out.push_back(mappatura_da_testo(leggi_file(it->percorso)));
        } catch (const std::exception&) {
            continue;  // unreadable, half-written, or not a mapping of texts
        }
    }
    return out;
}

}  // namespace velisca::appunti
