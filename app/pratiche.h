// Cases ("pratiche"): named mappings that grow as the documents of one case
// are masked into them, so that a value keeps one placeholder across all of
// them and no placeholder ever stands for two values.
//
// Each pratica is one file "{nome}.pratica.json" (0600) in the folder
// "pratiche" (0700) of the program folder, replaced whole on every change
// (temporary file, then rename): a crash leaves the previous pratica whole.
// Changes to one pratica are serialised, within the process by a mutex per
// name and between processes (the service, the command line) by a lock on
// a file beside it; different pratiche go on in parallel.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "engine/engine.h"

namespace velisca::app {

namespace fs = std::filesystem;
struct Stato;

// The per-name locks of one process; the service's state holds one.
struct LucchettiPratiche;
std::shared_ptr<LucchettiPratiche> nuovi_lucchetti_pratiche();

struct DocumentoPratica {
    std::string nome;    // the document's name ("testo" for typed text)
    std::string quando;  // local time, "%Y-%m-%d %H:%M:%S"
    size_t entita = 0;   // placeholders of the document
    size_t nuovi = 0;    // of them, new to the pratica
    size_t noti = 0;     // already in it
    std::map<std::string, size_t> per_tag;  // placeholders by label
};

struct Pratica {
    std::string nome;
    std::string creata, modificata;  // local time, "%Y-%m-%d %H:%M:%S"
    Mappatura mappa;
    std::vector<DocumentoPratica> documenti;
};

// The folder of the pratiche; created 0700 by the functions that write.
fs::path cartella_pratiche(const fs::path& dati);

// The name stripped of surrounding blanks, or RichiestaNonValida(400) with
// the reason when it cannot name a file of the folder (empty, too long,
// folder parts, "..", a leading ".", control characters).
std::string nome_pratica(const std::string& nome);

// nullopt when there is no such pratica; a damaged file throws
// Errore("PraticaDanneggiata").
std::optional<Pratica> leggi_pratica(const fs::path& dati, const std::string& nome);
// Newest change first.
std::vector<Pratica> elenco_pratiche(const fs::path& dati);
nlohmann::json pratica_json(const Pratica& p, bool con_mappa);

// Create: 409 when it exists. Rename: 404 / 409. Delete: false when missing.
Pratica crea_pratica(Stato& st, const std::string& nome);
Pratica rinomina_pratica(Stato& st, const std::string& da, const std::string& a);
bool elimina_pratica(Stato& st, const std::string& nome);

// One masking inside a pratica: with the pratica's lock held, `maschera` is
// given the pratica's mapping (empty for a pratica it creates) and returns
// the result, or nullopt when the document could not be masked (nothing is
// written then); the new placeholders join the pratica with a record of the
// document. The answer's "pratica" member: {"nome", "nuovi", "noti", "nuova"}.
struct EsitoPratica {
    std::optional<Risultato> risultato;
    nlohmann::json resoconto;
};
EsitoPratica maschera_in_pratica(Stato& st, const std::string& nome, const std::string& documento,
                                 const std::function<std::optional<Risultato>(const Mappatura&)>& maschera);

// An uploaded file extracted and masked (oscura_bytes with the service's
// personal lists), in `pratica` when one is given; `resoconto` then gets the
// answer's "pratica" member, when the file could be masked.
EsitoFile oscura_file(Stato& st, std::string_view dati, const std::string& nome, const std::string& profilo,
                      const std::vector<std::string>& esclusi, const nlohmann::json* manuali,
                      const std::optional<std::string>& pratica, nlohmann::json* resoconto);

// The pratica's whole mapping, for restoring; marks it used (its time of
// change on disk) for the keeping setting. RichiestaNonValida(404) when missing.
Mappatura mappa_pratica(const fs::path& dati, const std::string& nome);

// The "pratica" field of a JSON request: nullopt when missing, null or
// blank; a value that is not text is RichiestaNonValida(400). The name is
// checked (nome_pratica).
std::optional<std::string> campo_pratica(const nlohmann::json& corpo);
// The same for the text of a form field.
std::optional<std::string> pratica_facoltativa(const std::string& nome);

// POST /api/restore with "pratica" (its whole mapping) or "mappe" (names of
// map files of the archive, oldest first), together with an optional
// "mapping": several mappings that give a placeholder of the text different
// values are not merged; the answer is 409 with the placeholders in
// "ambigui" unless one of them knows all the text's placeholders.
bool e_ripristino_da_fonti(const nlohmann::json& corpo);
nlohmann::json ripristina_da_fonti(Stato& st, const nlohmann::json& corpo, int& stato);

// Keeping less: "impostazioni.json" of the data folder may hold
// {"conserva_giorni": N}; with N > 0, map files and pratiche not used for N
// days are deleted, at start and then once a day, on a thread of its own
// (while the process runs).
std::optional<int> giorni_di_conservazione(const fs::path& dati);
void avvia_conservazione(Stato& st);

}  // namespace velisca::app
