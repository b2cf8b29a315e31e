// Inside the service: the hooks through which each feature joins the start-up
// sequence and registers its endpoints. One file per feature defines them.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/servizio.h"
#include "documenti/documenti.h"
#include "redact/redact.h"

namespace velisca::app {

// Start-up steps 3-5: model folder, model preparation thread, staged update
// and update-check thread.
void avvia_servizi_di_fondo(Stato& st);
void avvia_modello(Stato& st);          // modello.cpp
void avvia_aggiornamenti(Stato& st);    // rotte_aggiornamenti.cpp
bool neural_atteso(const Stato& st);    // modello.cpp
// The model folder to load: the downloaded one (in the download folder, else
// in the user folder), else the program folder's "model"; none otherwise.
std::optional<std::string> risolvi_modello(const Opzioni& o);  // modello.cpp

// Whether the request carries the user's token (compared in constant time),
// and whether its path needs it: every /api/ one but health (accesso.cpp).
bool ha_gettone(const Stato& st, const httplib::Request& req);
bool richiede_gettone(const httplib::Request& req);

// Endpoints of the later features.
void registra_rotte_estese(httplib::Server& s, Stato& st);
void registra_rotte_redazione(httplib::Server& s, Stato& st);      // rotte_redazione.cpp: /api/redact
void registra_rotte_batch(httplib::Server& s, Stato& st);          // rotte_batch.cpp: /api/mask_batch
void registra_rotte_appunti(httplib::Server& s, Stato& st);        // rotte_appunti.cpp: /api/clipboard
void registra_rotte_aggiornamenti(httplib::Server& s, Stato& st);  // rotte_aggiornamenti.cpp: /api/update*
void registra_rotte_pratiche(httplib::Server& s, Stato& st);       // rotte_pratiche.cpp: /api/pratiche*
void registra_rotte_avanzamento(httplib::Server& s, Stato& st);    // avanzamento.cpp: /api/progress

// One request followed in st.avanzamenti under the id the page sent (the form
// field "avanzamento"); its entry goes with this. Without a usable id it does
// nothing.
class Seguito {
public:
    Seguito(Avanzamenti& a, std::string id);
    ~Seguito();
    Seguito(const Seguito&) = delete;
    Seguito& operator=(const Seguito&) = delete;
    void imposta(nlohmann::json stato) const;
    bool attivo() const { return attivo_; }

private:
    Avanzamenti& a_;
    std::string id_;
    bool attivo_ = false;
};

void registra_rotte_riconoscitori(httplib::Server& s, Stato& st);  // riconoscitori.cpp: /api/riconoscitori/prova

// ---------------------------------------------------------------------------
// The work behind the endpoints, shared with the command line.

// The user's recognisers of a "config.json" already read: each record that
// reads, the others left out (riconoscitori.cpp).
std::vector<RiconoscitoreUtente> riconoscitori_salvati(const nlohmann::json& config);
// The list a client sent, checked: its shape, and the safety tests for every
// recogniser not already among `salvati`. Throws RiconoscitoreNonValido.
std::vector<RiconoscitoreUtente> riconoscitori_da_salvare(const nlohmann::json& lista,
                                                          const std::vector<RiconoscitoreUtente>& salvati);
// The 400 of a refused recogniser: {"error": message, "etichetta": its tag}.
void rispondi_rifiuto(httplib::Response& res, const RiconoscitoreNonValido& e);

// Status and message of the error answer for a failure that no handler caught.
std::pair<int, std::string> errore_per_risposta(std::exception_ptr ep);

// The archive folder of the data folder, created 0700 when missing; a data
// folder apart from the program folder is created too, 0700 (the program
// folder itself must exist).
fs::path prepara_archivio(const Opzioni& o);
// Removes what writers killed in the middle left in the data folder, the
// archive and the pratiche (start-up of the service and of the command line).
void rimuovi_temporanei(const fs::path& dati);

// POST /api/restore: `testo` with the values of `mappa` (a JSON object) put
// back. Throws RichiestaNonValida(400) with the user's message.
Testo ripristina_testo(VistaTesto testo, const nlohmann::json& mappa);

// POST /api/redact: the checks on the document's name (empty when none was
// sent) and on the mapping, then the redaction. Throws RichiestaNonValida(400)
// with the user's message.
redact::Redazione redigi_documento(const std::string& nome_file, std::string_view dati,
                                   const nlohmann::ordered_json& mappa, const redact::Avanzamento& avanzamento = {});
// Content-Disposition of an attachment named `nome` (any bytes: an ASCII
// fallback and the exact name percent-encoded).
std::string disposizione(const std::string& nome);
// `s` percent-encoded byte by byte (letters, digits, ".", "-" and "_" kept),
// fit for a header.
std::string percento(const std::string& s);

// Whether a file name is a map's: "….map.json" with a name before it.
bool nome_di_mappa(std::string_view nome);
// A map file of the archive by the name a client gave: its last component
// only, as fetching a map reads it; nullopt when there is no such map file
// (rotte_pratiche.cpp).
std::optional<fs::path> mappa_in_archivio(const fs::path& archivio, std::string nome);

// A text field of a JSON body read in place (it may be megabytes); "" when
// missing or null, a 400 naming the field when not a text (rotte_testo.cpp).
const std::string& campo_testo(const nlohmann::json& corpo, const char* nome);

// A text field of a multipart form, nullopt when absent.
std::optional<std::string> campo_modulo(const httplib::Request& req, const char* nome);
// What the file form of POST /api/mask sends beside the file, shared by the
// endpoints that mask an upload: "profile", repeated "exclude_tags" and
// "manual" (JSON text) (rotte_file.cpp).
struct ModuloFile {
    std::string profilo;
    std::vector<std::string> esclusi;
    nlohmann::json manuali;
};
ModuloFile leggi_modulo_file(const httplib::Request& req);

// POST /api/mask_document and the file form of POST /api/restore
// (rotte_documento.cpp).
void registra_rotte_documento(httplib::Server& s, Stato& st);
void ripristina_file(Stato& st, const httplib::Request& req, httplib::Response& res);
// The masked package of a batch upload: nullopt for a name that is not a
// package; a package that cannot be rewritten gives its message.
struct DocumentoLottoMascherato {
    std::string nome;  // "{stem}.masked.docx"
    std::optional<documenti::DocumentoScritto> documento;
    std::string errore;
};
std::optional<DocumentoLottoMascherato> maschera_per_lotto(const std::string& nome, const std::string& stem,
                                                             std::string_view dati, const Mappatura& m);
// What a masking of an upload adds before its map is saved, for a DOCX or
// workbook (empty for any other name): the values that only its other parts
// hold (a chart, a property, a link) join the mapping (con_le_altre_parti,
// with the personal lists, numbered after the pratica's), and the masked text
// becomes that of the document the grown mapping writes, so that text and
// document still agree. The masked-document route, the batch and the command
// line all complete a masking with it.
Completamento con_altre_parti(Stato& st, std::string_view dati, const std::string& nome, const std::string& profilo,
                              const std::vector<std::string>& esclusi, const nlohmann::json* manuali);

// A file name's stem with every value of the document's own mapping that it
// holds replaced by the value's placeholder ("contratto Mario_Rossi" ->
// "contratto [NOME_1]"): blanks, "_", "-" and "." between a value's words
// all count as its blanks; longer values first.
std::string stem_oscurato(const std::string& stem, const Mappatura& m);
// The same for a whole name: its stem masked, the extension kept.
std::string nome_oscurato(const std::string& nome, const Mappatura& m);

// "Contratto.PDF" -> "Contratto.redatto.pdf", the stem masked with `m` when given.
std::string nome_redatto(const std::string& filename, const Mappatura* m = nullptr);

// Names in a batch: the upload's name less any folder part ("documento" when
// empty), its stem, the first free stem among `usati` ("a", "a-2", ...), and
// the name under which a mapping is saved so that two uploads of one batch
// never replace each other's map file.
std::string nome_base(const std::string& filename);
std::string stem(const std::string& nome);
std::string stem_libero(const std::string& s, std::set<std::string>& usati);
std::string nome_per_archivio(const std::string& nome, std::set<std::string>& salvati);

// POST /api/mask_batch: one document as sent and the ZIP with its summary.
struct DocumentoLotto {
    std::string filename;
    std::string_view dati;
};
struct Lotto {
    std::string zip;               // everything: masked files, their maps (the real values), the summary
    std::string zip_oscurati;      // only what may go to the assistant, when asked for
    nlohmann::ordered_json riepilogo;
};
// Masks every document in order into one ZIP, saving each non-empty mapping
// to the archive; `avanzamento`, when set, hears of each document (its index
// and base name) before it is processed, `pagine` of the pages finished
// while a PDF of it is redacted. With `pratica` every document is masked in
// that pratica (pratiche.h). With `oscurati` the second ZIP holds the same
// masked files without the maps and the summary (which name real values).
Lotto maschera_lotto(Stato& st, const std::vector<DocumentoLotto>& caricati, const std::string& profilo,
                     const std::vector<std::string>& esclusi,
                     const std::function<void(size_t, const std::string&)>& avanzamento = {},
                     const redact::Avanzamento& pagine = {},
                     const std::optional<std::string>& pratica = std::nullopt, bool oscurati = false);

}  // namespace velisca::app
