// The updater inside the service: a staged update applied at start, the
// update-check thread, GET /api/update/check and POST /api/update.
#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "aggiornamenti/aggiornamenti.h"
#include "app/interno.h"
#include "velisca/impostazioni.h"

namespace velisca::app {

namespace agg = velisca::aggiornamenti;

namespace {

using nlohmann::json;

// What the check thread shares with the state it reports into. The thread may
// still be waiting for the vendor when the service goes away: it stores its
// result only while `stato` is set, under the lock.
struct Legame {
    std::mutex m;
    Stato* stato = nullptr;
};

// Owned by the state: clears the link when the state goes.
struct Custode {
    std::shared_ptr<Legame> legame;
    ~Custode() {
        if (!legame) return;
        std::lock_guard<std::mutex> g(legame->m);
        legame->stato = nullptr;
    }
};

// A setting: the service's option, else the environment variable, else the build's value.
std::string impostazione(const std::string& opzione, const char* variabile, const char* predefinita) {
    if (!opzione.empty()) return opzione;
    const char* v = std::getenv(variabile);
    return v && *v ? v : predefinita;
}

// A program folder that is not the user's is updated by the system's package
// manager: the status says so, for the page to point there instead of
// offering to apply.
json per_installazione(json stato, bool programma_dell_utente) {
    if (!programma_dell_utente) stato["gestore_pacchetti"] = true;
    return stato;
}

void check_update(std::shared_ptr<Legame> legame, fs::path programma, bool dell_utente, std::string url,
                  std::string chiave) {
    try {
        json nuovo = per_installazione(agg::controlla(programma, url, chiave), dell_utente);
        std::lock_guard<std::mutex> g(legame->m);
        if (legame->stato) legame->stato->imposta_update(std::move(nuovo));
    } catch (...) {
        // A verified manifest without a version: the stored status stays.
    }
}

json controlla(const Stato& st) {
    return per_installazione(agg::controlla(st.opzioni.programma, st.opzioni.manifest_url, st.opzioni.chiave_pubblica),
                             st.opzioni.programma_dell_utente);
}

std::string testo(const json& j, const char* campo) {
    const auto it = j.find(campo);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void avvia_aggiornamenti(Stato& st) {
    st.opzioni.manifest_url =
        impostazione(st.opzioni.manifest_url, "VELISCA_MANIFEST_URL", impostazioni::MANIFEST_URL);
    st.opzioni.chiave_pubblica =
        impostazione(st.opzioni.chiave_pubblica, "VELISCA_UPDATE_PUBKEY", impostazioni::UPDATE_PUBKEY);
    try {
        agg::inizializza();
        // Only into a program folder that is the user's: one the package
        // manager installed is never written.
        if (st.opzioni.programma_dell_utente)
            if (const auto n = agg::applica_se_pronto(st.opzioni.programma); n && *n > 0)
                std::cout << "[velisca] aggiornamento applicato: " << *n << " file" << std::endl;
        st.imposta_update(per_installazione({{"disponibile", false}}, st.opzioni.programma_dell_utente));
        auto custode = std::make_shared<Custode>();
        custode->legame = std::make_shared<Legame>();
        custode->legame->stato = &st;
        const auto legame = custode->legame;
        st.custode_aggiornamenti = std::move(custode);
        std::thread(check_update, legame, st.opzioni.programma, st.opzioni.programma_dell_utente,
                    st.opzioni.manifest_url, st.opzioni.chiave_pubblica)
            .detach();
        st.updater_disponibile = true;
    } catch (const std::exception& e) {
        // The program runs without updates; the staged package, if any, stays
        // for the next start.
        std::cerr << "[velisca] aggiornamenti non disponibili: " << e.what() << std::endl;
        st.updater_disponibile = false;
        st.imposta_update({{"disponibile", false}});
    }
}

void registra_rotte_aggiornamenti(httplib::Server& s, Stato& st) {
    s.Get("/api/update/check", [&st](const httplib::Request&, httplib::Response& res) {
        if (!st.updater_disponibile) return rispondi_json(res, json{{"disponibile", false}});
        try {
            st.imposta_update(controlla(st));
        } catch (const std::exception&) {
            // A verified manifest without a version: the stored status stays.
        }
        rispondi_json(res, st.stato_update());
    });
    s.Post("/api/update", [&st](const httplib::Request&, httplib::Response& res) {
        if (!st.updater_disponibile) return rispondi_errore(res, 400, "aggiornamenti non disponibili");
        // A fresh check of its own; the stored status is left as it is.
        const json verifica = controlla(st);
        if (verifica.value("disponibile", false) != true)
            return rispondi_json(res, json{{"ok", true}, {"msg", "già aggiornato"}});
        if (!st.opzioni.programma_dell_utente)
            return rispondi_errore(res, 400,
                                   "Velisca è installato dal gestore dei pacchetti del sistema: aggiornalo con "
                                   "quello alla versione " + testo(verifica, "versione"));
        const agg::Esito esito =
            agg::scarica_e_prepara(st.opzioni.programma, testo(verifica, "url"), testo(verifica, "sha256"));
        rispondi_json(res, json{{"ok", esito.ok}, {"msg", esito.msg}, {"versione", verifica["versione"]}});
    });
}

}  // namespace velisca::app
