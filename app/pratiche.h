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

// The name stripped of surrounding blanks and composed (NFC: an accent typed
// as one character or as two gives one name), or RichiestaNonValida(400)
// with the reason when it cannot name a file of the folder (empty, too long
// in characters or in bytes, folder parts, "..", a leading ".", control
// characters) or hides what it says (direction marks, zero-width and tag
// characters, line separators, a byte-order mark).
struct NomePratica {
    std::string nome;
    bool spazi_tolti = false;  // blanks at either end were dropped
};
NomePratica controlla_nome_pratica(const std::string& nome);
std::string nome_pratica(const std::string& nome);
// The answer `j` about a pratica named `grezzo` by the client gets "avviso"
// when blanks were dropped from the name.
void avvisa_spazi(nlohmann::json& j, const std::string& grezzo);

// nullopt when there is no such pratica; a damaged file throws
// RichiestaNonValida(422).
std::optional<Pratica> leggi_pratica(const fs::path& dati, const std::string& nome);
// The list: each pratica without its mapping (only its file's head is
// read), and how many entries the mapping has. Newest change first.
struct VocePratiche {
    Pratica pratica;
    size_t voci = 0;
};
std::vector<VocePratiche> elenco_pratiche(const fs::path& dati);
// `voci`: the mapping's size when the pratica was read without it.
nlohmann::json pratica_json(const Pratica& p, bool con_mappa, std::optional<size_t> voci = std::nullopt);

// Create: 409 when it exists. Rename: 404 / 409. Delete: false when missing.
Pratica crea_pratica(Stato& st, const std::string& nome);
Pratica rinomina_pratica(Stato& st, const std::string& da, const std::string& a);
bool elimina_pratica(Stato& st, const std::string& nome);
// The map files of `archivio` that hold only values of the pratica, each
// under its placeholder there: the per-document maps of its maskings, which
// keep those real values once the pratica is gone (rotte_pratiche.cpp).
std::vector<fs::path> mappe_della_pratica(const fs::path& archivio, const Pratica& p);
// Deletes the pratica, then `mappe` (found before it went, with
// mappe_della_pratica): the names of the map files removed, nullopt (and
// nothing deleted) when there is no such pratica. DELETE /api/pratiche/<nome>
// and "velisca pratiche elimina" both delete through it.
std::optional<std::vector<std::string>> elimina_pratica_e_mappe(Stato& st, const std::string& nome,
                                                                const std::vector<fs::path>& mappe);

// What goes with a masking: called with its result, it writes the map file
// (and whatever else the request makes of it) and returns the map file's
// name, or nullopt when it wrote none.
using Salvataggio = std::function<std::optional<std::string>(const Risultato&)>;

// One masking inside a pratica: with the pratica's lock held, `maschera` is
// given the pratica's mapping (empty for a pratica it creates) and returns
// the result, or nullopt when the document could not be masked (nothing is
// written then). Then `salva` runs, and only once it is done the new
// placeholders join the pratica with a record of the document: a `salva`
// that throws leaves the pratica as it was, and a pratica that cannot be
// written takes the map file `salva` wrote with it. The answer's "pratica"
// member: {"nome", "nuovi", "noti", "nuova"}.
struct EsitoPratica {
    std::optional<Risultato> risultato;
    nlohmann::json resoconto;
    std::optional<std::string> salvata;  // what `salva` returned
};
EsitoPratica maschera_in_pratica(Stato& st, const std::string& nome, const std::string& documento,
                                 const std::function<std::optional<Risultato>(const Mappatura&)>& maschera,
                                 const Salvataggio& salva = {});

// What a request adds to a masking's result before it is saved: given the
// mapping the masking continued (the pratica's, or null).
using Completamento = std::function<void(Risultato&, const Mappatura* base)>;

// An uploaded file extracted and masked (oscura_bytes with the service's
// personal lists), in `pratica` when one is given; `resoconto` then gets the
// answer's "pratica" member, when the file could be masked. `completa` and
// then `salva` run on a masked file (inside the pratica's change, when there
// is one, so that what they add joins it) and what `salva` returns goes to
// `salvata`.
EsitoFile oscura_file(Stato& st, std::string_view dati, const std::string& nome, const std::string& profilo,
                      const std::vector<std::string>& esclusi, const nlohmann::json* manuali,
                      const std::optional<std::string>& pratica, nlohmann::json* resoconto,
                      const Salvataggio& salva = {}, std::optional<std::string>* salvata = nullptr,
                      const Completamento& completa = {});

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
