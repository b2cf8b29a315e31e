// Pratiche: the first byte picks what the rest is. 0: a pratica file as found
// on disk, read and then masked into; 1: a text, a NUL byte and a JSON list of
// mappings, for the choice among several mappings; 2: a pratica's name; 3: a
// mapping's JSON text, read in one pass as the multipart forms read it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/interno.h"
#include "tests/fuzz/sostegno.h"

namespace {

using namespace velisca;
namespace fs = std::filesystem;

app::Stato& stato() {
    static Engine engine;
    static app::Stato st = [] {
        app::Opzioni o;
        o.programma = fuzz::cartella_di_lavoro();
        return app::Stato(o, o.programma / "archivio", engine);
    }();
    return st;
}

void file_pratica(const std::string& contenuto) {
    app::Stato& st = stato();
    const fs::path cartella = app::cartella_pratiche(st.opzioni.dati);
    fs::create_directories(cartella);
    scrivi_file_atomico(cartella / "Prova.pratica.json", contenuto, 0600);
    std::optional<app::Pratica> p;
    try {
        p = app::leggi_pratica(st.opzioni.dati, "Prova");
    } catch (const Errore&) {
        return;  // a damaged pratica is refused, never written over
    }
    if (!p) std::abort();
    (void)app::pratica_json(*p, true);
    (void)app::elenco_pratiche(st.opzioni.dati);
    const auto esito = app::maschera_in_pratica(st, "Prova", "testo", [&](const Mappatura& base) {
        return std::optional<Risultato>(st.engine.oscura(U"scrive mario.rossi@example.it e [NOME_1]", "persona", nullptr,
                                                         nullptr, nullptr, &base));
    });
    // What the masking gave out is in the pratica, and no placeholder it
    // already held changed its value.
    const auto dopo = app::leggi_pratica(st.opzioni.dati, "Prova");
    if (!dopo || dopo->mappa.size() < p->mappa.size()) std::abort();
    for (size_t i = 0; i < p->mappa.size(); ++i)
        if (dopo->mappa[i] != p->mappa[i]) std::abort();
    (void)esito;
    // The list, which reads only the head of the file now written, tells the
    // same size and documents as the whole pratica.
    for (const auto& v : app::elenco_pratiche(st.opzioni.programma))
        if (v.pratica.nome == "Prova" && (v.voci != dopo->mappa.size() || v.pratica.documenti.size() != dopo->documenti.size()))
            std::abort();
}

// The one-pass reader agrees with the parsed object: the same entries in the
// same order (a repeated key in its first place with its last value), and
// the same texts refused.
void mappa_testo(const std::string& testo) {
    std::optional<Mappatura> veloce, attesa;
    try {
        veloce = mappatura_da_testo(testo);
    } catch (const std::invalid_argument&) {
    }
    try {
        attesa = mappatura_da_json(nlohmann::ordered_json::parse(testo));
    } catch (const std::exception&) {
    }
    if (veloce.has_value() != attesa.has_value() || (veloce && *veloce != *attesa)) std::abort();
}

void scelta(const std::string& grezzo) {
    const size_t nul = grezzo.find('\0');
    if (nul == std::string::npos) return;
    const auto j = nlohmann::json::parse(grezzo.substr(nul + 1), nullptr, false);
    if (j.is_discarded() || !j.is_array()) return;
    std::vector<Mappatura> mappe;
    try {
        for (const auto& m : j) mappe.push_back(mappatura_da_json(m));
    } catch (const std::invalid_argument&) {
        return;
    }
    if (!utf8_valido(grezzo.substr(0, nul))) return;
    const Testo testo = da_utf8(grezzo.substr(0, nul));
    try {
        const SceltaRipristino s = scegli_mappa(testo, mappe);
        if (s.mappa) (void)Engine::ripristina(testo, *s.mappa);
        if (s.fonte && *s.fonte >= mappe.size()) std::abort();
        for (const auto& m : mappe) (void)segnaposti_presenti(testo, m);
    } catch (const std::invalid_argument&) {
        // A key that is not a placeholder: the request gets a 400.
    } catch (const ErroreRegex&) {
    }
}

void nome(const std::string& grezzo) {
    try {
        const std::string n = app::nome_pratica(grezzo);
        // An accepted name is one file inside the folder.
        if (n.empty() || n[0] == '.' || n.find('/') != std::string::npos || n.find('\0') != std::string::npos)
            std::abort();
    } catch (const app::RichiestaNonValida&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    if (n == 0) return 0;
    const std::string resto(reinterpret_cast<const char*>(dati) + 1, n - 1);
    switch (dati[0] % 4) {
        case 0: file_pratica(resto); break;
        case 1: scelta(resto); break;
        case 2: nome(resto); break;
        default: mappa_testo(resto); break;
    }
    return 0;
}
