// The masking engine: tag catalogue and profiles, checksum validators,
// detection (`rileva`), masking (`oscura`), restoration (`ripristina`) and the
// neural recogniser's hooks. Nothing here knows about HTTP.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "comune/comune.h"

namespace velisca {

// ---------------------------------------------------------------------------
// Catalogue

struct InfoTag {
    std::string_view tag;
    std::string_view label;  // UTF-8
    std::string_view group;
};

// Every tag detection produces, in the order /api/health lists them.
extern const std::vector<InfoTag> TAGS;
// The generic tags that most profiles leave readable.
extern const std::set<std::string> BASE;
// Profile name -> excluded tags, in table order.
extern const std::vector<std::pair<std::string, std::set<std::string>>> PROFILI;

// Word sets, upper case; membership is tested on upper-cased words.
extern const std::set<Testo> STOP;
extern const std::set<Testo> TITOLI;
extern const std::set<Testo> RUOLI;

const InfoTag* info_tag(std::string_view tag);  // nullptr when not a tag
// Excluded set of a profile; a name missing from the table counts as "persona".
const std::set<std::string>& escludi_profilo(std::string_view profilo);

// ---------------------------------------------------------------------------
// Checksum validators: pure, never throw; any input of the wrong shape is false.

bool cf_valido(VistaTesto codice);
bool piva_valida(VistaTesto numero);
bool iban_valido(VistaTesto iban);
bool luhn_valida(VistaTesto numero);

// ---------------------------------------------------------------------------
// Data of detection and masking

struct Candidato {
    Testo valore;  // as found in the document (or as typed, for the always-list)
    std::string tag;
    bool operator==(const Candidato&) const = default;
};

// ---------------------------------------------------------------------------
// The user's own recognisers: the identifiers of an office that no general
// rule knows (a client code, an internal case number), each a pattern or a
// list of words with its own tag, after every rule of the program.

struct RiconoscitoreUtente {
    std::string etichetta;        // the placeholders' tag: "[ETICHETTA_n]"
    std::string nome;             // what the user calls it (UTF-8)
    Testo espressione;            // a PCRE2 pattern, case-insensitive unless it says (?-i); or empty...
    std::vector<Testo> parole;    // ...and these words (or phrases) instead
    std::vector<Testo> contesto;  // when given, one must stand within PAROLE_CONTESTO words before a match
    std::string controllo = "nessuno";  // "nessuno", "luhn", "iban", "cf" or "piva"
    bool attivo = true;
    bool operator==(const RiconoscitoreUtente&) const = default;
};

inline constexpr size_t MAX_RICONOSCITORI = 50;
inline constexpr size_t PAROLE_CONTESTO = 5;
extern const std::vector<std::string_view> CONTROLLI;

// A recogniser that cannot be saved or tried; what() is the message for the
// user, naming the recogniser, and etichetta() its tag (empty if it has none).
class RiconoscitoreNonValido : public Errore {
public:
    RiconoscitoreNonValido(std::string etichetta, const std::string& messaggio)
        : Errore("RiconoscitoreNonValido", messaggio), etichetta_(std::move(etichetta)) {}
    const std::string& etichetta() const noexcept { return etichetta_; }

private:
    std::string etichetta_;
};

// The list stored under "riconoscitori" (null counts as empty), each record's
// shape checked: a tag of 2-30 capitals, digits and "_" beginning with a
// letter that no type of the program has and no other recogniser either, a
// name, a pattern or words, a known check, at most MAX_RICONOSCITORI.
// Throws RiconoscitoreNonValido.
std::vector<RiconoscitoreUtente> riconoscitori_da_json(const nlohmann::json& lista);
nlohmann::ordered_json riconoscitori_json(const std::vector<RiconoscitoreUtente>& v);

// The tests a recogniser passes before it is saved: its pattern compiles,
// never matches the empty text, does linear work on texts made to trip up
// backtracking, and on a megabyte of ordinary text stays within the match
// limits and finds less than half of it. Throws RiconoscitoreNonValido.
void verifica_riconoscitore(const RiconoscitoreUtente& r);

// A recogniser ready to run, compiled once with the limits of the rules.
struct RiconoscitoreCompilato {
    RiconoscitoreUtente def;
    std::shared_ptr<const Regex> re;        // null when it does not compile (then `errore` says why)
    std::shared_ptr<const Regex> contesto;  // null without context words
    std::string errore;
    // A word list: `re` finds the words that begin and end with a letter or
    // digit, tried only where a word of the text is the first run of word
    // characters of one of them (as the text index folds it, lower-case
    // ASCII); `altre` finds the others, by a scan of its own.
    std::set<std::string, std::less<>> prime_parole;
    std::bitset<256> primi_byte;      // their first bytes, and their lengths:
    size_t corta = SIZE_MAX, lunga = 0;  // a quick no for most words of a text
    std::shared_ptr<const Regex> altre;
};
using RiconoscitoriCompilati = std::vector<RiconoscitoreCompilato>;
// The same list compiled; a list met before is not compiled again.
std::shared_ptr<const RiconoscitoriCompilati> compila_riconoscitori(const std::vector<RiconoscitoreUtente>& v);

// What one recogniser finds in a text, context and check applied: spans
// [inizio, fine) in code points, left to right. Throws ErroreRegex at a limit.
struct Trovato {
    size_t inizio, fine;
};
std::vector<Trovato> trova_con(const RiconoscitoreCompilato& r, VistaTesto testo);

// A recogniser left out of one masking, and why (at a match limit on that
// text, or a pattern that does not compile).
struct RiconoscitoreSaltato {
    std::string etichetta;
    std::string nome;
    std::string motivo;
};

// What the user keeps in "config.json": the personal lists, the switch of
// the extended recognition (further person, firm, address, phone and birth
// rules run after the standard ones) and the user's recognisers. Off unless
// asked for, so a caller that gives no lists gets the standard rules alone.
struct ListePersonali {
    std::vector<Testo> sempre;  // terms to mask always
    std::vector<Testo> mai;     // terms never to mask
    bool riconoscimento_esteso = false;
    std::shared_ptr<const RiconoscitoriCompilati> riconoscitori{};  // the active ones and the others
};

struct Entita {
    Testo ph;
    std::string tag;    // the label of the placeholder
    std::string label;  // display label (UTF-8)
    std::string group;
    Testo value;
    size_t count = 0;
    bool manual = false;
};

struct Perdita {
    Testo ph;
    Testo value;
};

using Mappatura = std::vector<std::pair<Testo, Testo>>;  // placeholder -> value, creation order

struct Risultato {
    Testo masked_text;
    Mappatura mapping;
    std::vector<Entita> entities;
    std::vector<Perdita> leaks;
    std::string doc_type;
    std::string profile;
    bool neural = false;
    std::vector<RiconoscitoreSaltato> riconoscitori_saltati;  // answered only when not empty
};

// The recognisers left out, as answers list them: {"etichetta", "nome", "motivo"}.
nlohmann::json saltati_json(const std::vector<RiconoscitoreSaltato>& v);
// The engine result as the API answers it (keys sorted, like every API answer).
nlohmann::json risultato_json(const Risultato& r);
// The same answer already written, with `extra` members added (an extra one
// replaces a result's member of the same key): the bytes json_risposta gives
// for risultato_json(r) so completed, without building the JSON value.
std::string risultato_json_risposta(const Risultato& r, const nlohmann::json& extra = nlohmann::json::object());
// A mapping as stored in map files: one object in creation order.
nlohmann::ordered_json mappatura_json(const Mappatura& m);
// A map file of the archive also holds, under this key (no placeholder is
// written so), the first words of its masked text for the archive's list:
// it is no entry, and every reading of a mapping below leaves it out.
inline constexpr std::string_view CHIAVE_ANTEPRIMA = "_anteprima";
// Reads a mapping object; throws std::invalid_argument when it is not an
// object or holds a value that is not text.
Mappatura mappatura_da_json(const nlohmann::ordered_json& j);
Mappatura mappatura_da_json(const nlohmann::json& j);
// The same from the JSON text, in time linear in its size; std::invalid_argument
// also when the text is not JSON ("non è JSON").
Mappatura mappatura_da_testo(std::string_view json);

// A value's de-duplication key: runs of whitespace as one blank, none at the
// ends, upper case ("  mario  rossi" and "MARIO ROSSI" share one).
Testo chiave_valore(VistaTesto valore);

// Manual label from the user's name for a kind of value ("Perito di parte" -> "PERITO_DI_PARTE").
std::string tag_manuale(std::string_view nome_utf8);
// "visura_camerale", "visura_catastale" or "generico".
std::string tipo_documento(VistaTesto testo);

// The keys of `mapping` whose placeholder stands in `testo` in a form that
// ripristina restores, in mapping order.
std::vector<Testo> segnaposti_presenti(VistaTesto testo, const Mappatura& mapping);

// Several mappings as one, in order of first appearance, a later one winning
// a key they share.
Mappatura unisci_mappe(std::vector<Mappatura> mappe);

// Restoring with several mappings at once (the newest last).
struct SceltaRipristino {
    // What to restore with: the mappings merged (a later one winning) when no
    // placeholder of the text has two values among them; otherwise the one
    // mapping that knows every placeholder of the text, if there is one, or
    // if several such agree on all of them. Empty: nothing can be trusted.
    std::optional<Mappatura> mappa;
    std::optional<size_t> fonte;  // the one mapping chosen, when there was a choice to make
    std::vector<Testo> ambigui;   // "[TAG_N]" of the text with different values, in key order
};
SceltaRipristino scegli_mappa(VistaTesto testo, const std::vector<Mappatura>& mappe);

// ---------------------------------------------------------------------------
// The engine: one per process, shared by every request thread.

// A restored text would pass the limit given to `Engine::ripristina`.
class RisultatoTroppoGrande : public Errore {
public:
    explicit RisultatoTroppoGrande(const std::string& messaggio) : Errore("RisultatoTroppoGrande", messaggio) {}
    // The refusal of a restoration past `limite` characters, in the words the
    // user reads for a text and for a document alike.
    static RisultatoTroppoGrande oltre(size_t limite);
};

// Characters a restored text may hold by default: enough for any real
// answer, and far below what a few placeholders of long values repeated a
// thousand times would make.
inline constexpr size_t LIMITE_RIPRISTINO = size_t(48) << 20;

// The neural recogniser as the engine sees it. The neurale library builds
// one from a model folder; an engine given no loader runs on the rules alone,
// so the engine itself needs no model runtime.
class Riconoscitore {
public:
    virtual ~Riconoscitore() = default;
    // Findings (value, tag among NOME, DITTA, TEL, INDIRIZZO) in text order;
    // safe for concurrent calls.
    virtual std::vector<Candidato> nomi(VistaTesto testo) const = 0;
};
// Builds the recogniser of a model folder; what it throws becomes the
// engine's loading error.
using CaricaRiconoscitore = std::function<std::unique_ptr<Riconoscitore>(const std::string& cartella)>;

class Engine {
public:
    explicit Engine(std::optional<std::string> model_dir = std::nullopt, CaricaRiconoscitore carica = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Elastic pattern of a value: case-insensitive, any run of whitespace
    // inside it, word boundaries only where the value starts/ends with an
    // alphanumeric. Returns nullptr for a value with no pieces.
    static std::shared_ptr<const Regex> pattern(VistaTesto valore);
    static Testo pattern_sorgente(VistaTesto valore);

    std::vector<Candidato> rileva(VistaTesto testo, std::string_view profilo = "persona",
                                  const ListePersonali* liste = nullptr) const;

    // `manuali` is a JSON list of records {"value", "name"}; other shapes count as empty.
    // With `base` the masking continues that mapping: a value whose key
    // (chiave_valore) is a value's key there takes its placeholder, and a new
    // value is numbered after the highest number of its label there, never
    // on a placeholder it holds. Without it every label counts from 1.
    Risultato oscura(VistaTesto testo, std::string_view profilo = "persona",
                     const std::vector<std::string>* exclude_tags = nullptr,
                     const ListePersonali* liste = nullptr,
                     const nlohmann::json* manuali = nullptr,
                     const Mappatura* base = nullptr) const;

    // Puts the values of `mapping` back into `testo`, accepting decorated and
    // bare forms of the placeholders. Throws std::invalid_argument for a key
    // that is not a placeholder (no "_" inside), RisultatoTroppoGrande when
    // the text would grow past `limite` characters, or past its own length
    // when longer (checked before each replacement is built).
    static Testo ripristina(VistaTesto testo, const Mappatura& mapping, size_t limite = LIMITE_RIPRISTINO);
    // The two forms `ripristina` accepts for one key, decorated then bare
    // (same exception for a key that is not a placeholder).
    static std::pair<std::shared_ptr<const Regex>, std::shared_ptr<const Regex>> pattern_ripristino(VistaTesto chiave);

    // --- neural recogniser -------------------------------------------------
    bool neural_ready() const { return neural_ready_.load(); }
    std::optional<std::string> model_dir() const;
    void imposta_model_dir(std::optional<std::string> dir);
    std::optional<std::string> errore_caricamento() const;
    // Loads the recogniser from model_dir once; a failure is recorded and never retried.
    bool carica_neurale();
    // Findings (value, tag among NOME, DITTA, TEL, INDIRIZZO) in text order;
    // empty while no recogniser is loaded.
    std::vector<Candidato> nomi_neurali(VistaTesto testo) const;

private:
    CaricaRiconoscitore carica_;
    std::mutex lock_modello_;          // serialises loading
    mutable std::mutex lock_stato_;    // guards model_dir_ and errore_, never held for long
    std::optional<std::string> model_dir_;
    std::unique_ptr<Riconoscitore> riconoscitore_;
    std::optional<std::string> errore_;
    bool tentato_ = false;
    std::atomic<bool> neural_ready_{false};
};

}  // namespace velisca
