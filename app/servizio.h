// The local service: start-up, the HTTP API on the loopback address, the
// stored files (personal lists, map archive) and the state the endpoints share.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/pratiche.h"
#include "engine/engine.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace velisca::app {

namespace fs = std::filesystem;

inline constexpr size_t LIMITE_RICHIESTA = 209715200;  // 200 MiB, larger bodies get 413
inline constexpr int PORTA_PREDEFINITA = 3025;
// Larger answers are refused with 413 instead of being sent (a restore that
// would multiply a long value is stopped before it is built).
inline constexpr size_t LIMITE_RISPOSTA = 209715200;  // 200 MiB
// Header that carries the user's token on every /api/ request but health.
inline constexpr const char* INTESTAZIONE_GETTONE = "X-Velisca-Token";

// The folders are resolved once, by the launcher (or --cartella), and passed
// down: nothing below it decides where a file goes.
struct Opzioni {
    // The program folder: the program's own files (the page, "VERSION", the
    // libraries, an optional "model"). Written only when it is the user's own
    // (`programma_dell_utente`): then signed updates are applied to it.
    fs::path programma;
    // The data folder: everything the program writes for its user —
    // "config.json", "impostazioni.json", "archivio/", "pratiche/", staged
    // updates, and whatever file a feature adds. The program folder itself for
    // a portable install; ~/.local/share/velisca (or $XDG_DATA_HOME/velisca)
    // when the program folder is not the user's. Empty means the program folder.
    fs::path dati;
    fs::path utente;             // the user folder (~/.velisca): a model there ("model-onnx") is used
    // Where the neural model is downloaded ("model-onnx" inside): the user
    // folder, or the data folder when the program folder is not the user's.
    // Empty means the user folder.
    fs::path scaricamento;
    // The program folder is the user's to change (a portable install, the
    // sources, --cartella); false for a system package's, which the system's
    // package manager updates.
    bool programma_dell_utente = true;
    std::string host = "127.0.0.1";
    int porta = PORTA_PREDEFINITA;  // 0: a free port chosen by the system
    std::string file_porta;         // when set, the port listened on is written there
    bool frozen = false;         // running as the packaged application
    std::string manifest_url;    // update manifest address (empty: the build's setting)
    std::string chiave_pubblica; // update key, base64 (empty: the build's setting)
    std::string model_onnx_url;  // neural model archive address (empty: the build's setting)
    // The neural model from a model hub (VELISCA_MODELLO_*); each empty field
    // is the build's setting, and no repository at all means the archive.
    struct ModelloHub {
        std::string url, repo, revisione, sha256;
    } modello_hub;
    // Heavy jobs (files, batches, redactions) run at once, twice as many
    // more waiting; 0: sized to the machine, 256 waiting. Past that: 503.
    size_t lavori_pesanti = 0;
    // Deadlines of a request: from its first byte to the end of its headers,
    // then from there (or from the end of a wait for a heavy job's turn) to
    // the end of its body. A client slower than that is dropped.
    std::chrono::seconds attesa_intestazioni{10};
    std::chrono::seconds attesa_corpo{120};
};

// `o` with the folders left empty filled in: the data folder is the program
// folder, the model is downloaded into the user folder.
Opzioni completa(Opzioni o);

// What the long requests (a redaction, a batch) are working on, by the id the
// page sends with them, for GET /api/progress. An entry lives while its
// request runs.
class Avanzamenti {
public:
    // False when the id is not acceptable or too many requests are followed.
    bool inizia(const std::string& id);
    void imposta(const std::string& id, nlohmann::json stato);
    void togli(const std::string& id);
    std::optional<nlohmann::json> leggi(const std::string& id) const;

private:
    mutable std::mutex m_;
    std::map<std::string, nlohmann::json> voci_;
};

class Sportello;

// What every request borrows. The flags are atomic and the update status is
// one record swapped whole, so readers never see it half-written.
struct Stato {
    Stato(Opzioni o, fs::path cartella_archivio, Engine& e)
        : opzioni(completa(std::move(o))), archivio(std::move(cartella_archivio)), engine(e) {}

    Opzioni opzioni;  // with every folder set (completa)
    fs::path archivio;  // dati / "archivio"
    Engine& engine;
    std::atomic<bool> neural_in_arrivo{false};
    std::atomic<int> neural_percento{-1};  // of the model download, -1 when not known
    std::atomic<bool> updater_disponibile{false};
    std::atomic<std::shared_ptr<const nlohmann::json>> update{
        std::make_shared<const nlohmann::json>(nlohmann::json{{"disponibile", false}})};

    nlohmann::json stato_update() const { return *update.load(); }
    void imposta_update(nlohmann::json j) { update.store(std::make_shared<const nlohmann::json>(std::move(j))); }

    // Serialises changes to each pratica.
    std::shared_ptr<LucchettiPratiche> lucchetti_pratiche = nuovi_lucchetti_pratiche();

    Avanzamenti avanzamenti;

    // The user's secret every /api/ request but health must carry; empty
    // lets no request in.
    std::string gettone;
    // The queue of heavy jobs (configura_server makes it).
    std::shared_ptr<Sportello> pesanti;

    // Held for the update-check thread, which may outlive the service: when
    // this goes (first, being last), the thread stops writing into the state.
    std::shared_ptr<void> custode_aggiornamenti{};
};

// ---------------------------------------------------------------------------
// Stored files

// Personal lists from "config.json" of the data folder; any failure reading
// or parsing gives empty lists.
ListePersonali liste(const fs::path& dati);
nlohmann::json liste_json(const fs::path& dati);
// Writes the map file, 0600; returns its name, or nullopt when the mapping is
// empty. With the masked text, the file also keeps its first words under
// CHIAVE_ANTEPRIMA (anteprima), for the archive's list.
std::optional<std::string> salva_in_archivio(const fs::path& archivio, const std::optional<std::string>& nome_file,
                                             const Mappatura& mapping, VistaTesto testo_mascherato = {});
// The first words of a masked text: at most 12 words and 120 characters,
// blanks as one; a value of `mapping` still there (a leak) is its placeholder.
std::string anteprima(VistaTesto testo_mascherato, const Mappatura& mapping);
// "{safe}" part of a map file's name.
std::string nome_sicuro(const std::string& nome_file);
// Manual entries from JSON text or an already parsed value.
nlohmann::json lista_manuale(const nlohmann::json& raw);
// "VERSION" of the program folder, stripped; "1.0.0" when missing.
std::string versione(const fs::path& programma);

// The token file of the user's data folder.
fs::path file_gettone(const Opzioni& o);
// The token of `file`, made (256 random bits, 0600) when the file is missing,
// malformed or readable by others.
std::string prepara_gettone(const fs::path& file);

// ---------------------------------------------------------------------------
// HTTP helpers shared by the route files

// Error kind whose message goes to the client as {"error": message} with `stato`.
class RichiestaNonValida : public Errore {
public:
    RichiestaNonValida(int stato, const std::string& messaggio)
        : Errore("RichiestaNonValida", messaggio), stato_(stato) {}
    int stato() const { return stato_; }

private:
    int stato_;
};

void rispondi_json(httplib::Response& res, const nlohmann::json& j, int stato = 200);
// An answer already written as JSON, taken over without a copy.
void rispondi_json_scritto(httplib::Response& res, std::string corpo, int stato = 200);
void rispondi_errore(httplib::Response& res, int stato, const std::string& messaggio);
// The body parsed as JSON whatever its content type; throws RichiestaNonValida(400).
nlohmann::json corpo_json(const httplib::Request& req);

// ---------------------------------------------------------------------------
// Routes. Each feature registers its own endpoints.

void registra_rotte_base(httplib::Server& s, Stato& st);      // /, /landing, /static, /api/health
void registra_rotte_testo(httplib::Server& s, Stato& st);     // /api/mask, /api/check, /api/restore
void registra_rotte_archivio(httplib::Server& s, Stato& st);  // /api/maps, /api/config

// The file form of POST /api/mask (multipart with "file").
void maschera_file(Stato& st, const httplib::Request& req, httplib::Response& res);

// ---------------------------------------------------------------------------
// Start-up

// Program folder when run from the build tree, and the user folder from $HOME.
fs::path cartella_utente();

// Limits, guards and every endpoint on `s` (no background work is started).
void configura_server(httplib::Server& s, Stato& st);

class Servizio {
public:
    explicit Servizio(Opzioni opzioni);
    ~Servizio();
    // Binds and serves until `ferma` is called; false when the port cannot be bound.
    bool ascolta();
    void ferma();
    Stato& stato();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole start-up sequence, then serving until SIGTERM/SIGINT; ends the
// process (status 0, or 1 when the port cannot be bound): it never returns.
int servi(const Opzioni& opzioni);

}  // namespace velisca::app
