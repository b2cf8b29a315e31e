// Shared toolkit of every Velisca subsystem: Unicode text, compiled patterns,
// the error kinds, JSON output forms and safe file writing.
//
// Inside the program a text is UTF-32 (`Testo`), so every position and length
// is a code point; UTF-8 exists only at the edges (HTTP bodies, files).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velisca {

using Testo = std::u32string;
using VistaTesto = std::u32string_view;

// ---------------------------------------------------------------------------
// Errors. Each kind carries the name that user messages show in "({tipo})".

class Errore : public std::runtime_error {
public:
    Errore(std::string tipo, const std::string& messaggio)
        : std::runtime_error(messaggio), tipo_(std::move(tipo)) {}
    const std::string& tipo() const noexcept { return tipo_; }

private:
    std::string tipo_;
};

// A document the user must fix or convert; what() is the Italian message for the user.
class FormatoNonValido : public Errore {
public:
    explicit FormatoNonValido(const std::string& messaggio) : Errore("FormatoNonValido", messaggio) {}
};

// A pattern that exceeded its match or depth limit on a hostile input.
class ErroreRegex : public Errore {
public:
    explicit ErroreRegex(const std::string& messaggio) : Errore("ErroreRegex", messaggio) {}
};

// A file the disk would not take (full, read-only, not writable); the message
// names the file, never its folder, and says why in words.
class ErroreDisco : public Errore {
public:
    ErroreDisco(int codice, const std::string& nome_file);
    int codice() const noexcept { return codice_; }

private:
    int codice_;
};

// ---------------------------------------------------------------------------
// Conversions. Malformed UTF-8 becomes U+FFFD, one per maximal bad subsequence.

Testo da_utf8(std::string_view s);
std::string a_utf8(VistaTesto s);
bool utf8_valido(std::string_view s);

// ---------------------------------------------------------------------------
// Unicode character tests and case mapping (full mapping: "ß" upper-cases to "SS").

bool e_lettera(char32_t c);          // any Unicode letter (L*)
bool e_cifra(char32_t c);            // Unicode decimal digit (Nd)
bool e_spazio(char32_t c);           // Unicode White_Space, line feed included
bool e_carattere_parola(char32_t c); // letter, decimal digit or "_"
bool e_alfanumerico(char32_t c);     // letter or decimal digit

// The same tests as the compiled patterns see them ([\p{L}\p{Nd}_] and
// \p{Nd}). PCRE2 may carry an older Unicode version than ICU, so a letter
// added since is a word character for one and not for the other: code that
// must find what a pattern would find asks these, not the ones above.
namespace dettaglio {
bool parola_regex_unicode(char32_t c);
bool cifra_regex_unicode(char32_t c);
}  // namespace dettaglio
inline bool parola_regex(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
    return dettaglio::parola_regex_unicode(c);
}
inline bool cifra_regex(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return dettaglio::cifra_regex_unicode(c);
}

Testo maiuscolo(VistaTesto s);
Testo minuscolo(VistaTesto s);
Testo nfkd(VistaTesto s);
Testo nfc(VistaTesto s);

Testo strip(VistaTesto s);                          // surrounding whitespace removed
bool solo_spazi(VistaTesto s);                      // empty or only whitespace (strip would leave nothing)
std::vector<Testo> dividi_spazi(VistaTesto s);      // split on runs of whitespace, no empty pieces
Testo comprimi_spazi(VistaTesto s);                 // each run of whitespace -> one blank
bool inizia_con(VistaTesto s, VistaTesto prefisso);
bool finisce_con(VistaTesto s, VistaTesto suffisso);

// ---------------------------------------------------------------------------
// Pattern building blocks that hold the conventions the rules are written in
// (PCRE2's own \w, \b and \s differ at the margins, so rules use these).

namespace classi {
// One word character: Unicode letter, decimal digit or underscore.
inline constexpr std::u32string_view PAROLA = U"[\\p{L}\\p{Nd}_]";
// Word boundary over that definition of word character.
inline constexpr std::u32string_view CONFINE =
    U"(?:(?<=[\\p{L}\\p{Nd}_])(?![\\p{L}\\p{Nd}_])|(?<![\\p{L}\\p{Nd}_])(?=[\\p{L}\\p{Nd}_]))";
// One Unicode white-space character (the White_Space property).
inline constexpr std::u32string_view SPAZIO =
    U"[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
// Anything that is not white space.
inline constexpr std::u32string_view NON_SPAZIO =
    U"[^\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";
}  // namespace classi

// Joins pieces of a pattern (handy with the classes above).
Testo componi(std::initializer_list<std::u32string_view> pezzi);

namespace dettaglio {
// Bounds of every match attempt, that turn a pathological backtracking case
// into a clear failure of one request instead of a thread stuck for minutes.
inline constexpr uint32_t LIMITE_CORRISPONDENZE = 50'000'000;
inline constexpr uint32_t LIMITE_PROFONDITA = 100'000;
}  // namespace dettaglio

// ---------------------------------------------------------------------------
// A compiled PCRE2 pattern over UTF-32 text (UTF + UCP, JIT when available).
// Line feed is the only newline: "." stops at it, "^"/"$" see only it.
// Immutable after construction, so one instance is shared by all threads.

class Regex {
public:
    enum Opzioni : uint32_t {
        NESSUNA = 0,
        IGNORA_MAIUSCOLE = 1u << 0,  // Unicode simple case folding
        MULTILINEA = 1u << 1,
        PUNTO_TUTTO = 1u << 2,       // "." matches a line feed too
        // No JIT compilation: for the many short-lived patterns that are matched
        // a few times at known positions, where compiling costs more than it saves.
        SENZA_JIT = 1u << 3,
    };

    struct Corrispondenza {
        // Spans as [inizio, fine) code-point offsets; an unset group is {npos, npos}.
        std::vector<std::pair<size_t, size_t>> gruppi;
        size_t inizio() const { return gruppi[0].first; }
        size_t fine() const { return gruppi[0].second; }
        bool ha(size_t g) const { return g < gruppi.size() && gruppi[g].first != npos; }
        Testo gruppo(VistaTesto testo, size_t g = 0) const;
        static constexpr size_t npos = static_cast<size_t>(-1);
    };

    explicit Regex(VistaTesto pattern, uint32_t opzioni = NESSUNA);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // First match starting at or after `da`.
    std::optional<Corrispondenza> cerca(VistaTesto testo, size_t da = 0) const;
    // Match that must start exactly at `da`.
    std::optional<Corrispondenza> cerca_qui(VistaTesto testo, size_t da) const;
    // The same into `m`, whose storage is reused: for loops that try many places.
    bool prova_qui(VistaTesto testo, size_t da, Corrispondenza& m) const;
    bool trova(VistaTesto testo) const { return cerca(testo).has_value(); }

    // Every non-overlapping match left to right, each search resuming where
    // the previous match ended (an empty match moves on by one character).
    void per_ogni(VistaTesto testo, const std::function<void(const Corrispondenza&)>& f) const;
    // The same matches, tried only at `inizi` (ascending, repeats allowed): for
    // callers that know, from an index of the text, every place where a match
    // can start. Much faster than a scan when such places are few.
    void per_ogni_tra(VistaTesto testo, const std::vector<size_t>& inizi,
                      const std::function<void(const Corrispondenza&)>& f) const;
    std::vector<Corrispondenza> tutte(VistaTesto testo) const;
    size_t conta(VistaTesto testo) const;

    // Replaces every match by `con`, inserted literally; `n` receives the count.
    Testo sostituisci(VistaTesto testo, VistaTesto con, size_t* n = nullptr) const;

    size_t gruppi() const { return gruppi_; }

private:
    std::optional<Corrispondenza> esegui(VistaTesto testo, size_t da, uint32_t flag) const;
    bool esegui_in(VistaTesto testo, size_t da, uint32_t flag, Corrispondenza& m) const;
    // 1 match, 0 none; with `breve`, -1 when the attempt needs more than a little work.
    int esegui_in(VistaTesto testo, size_t da, uint32_t flag, Corrispondenza& m, bool breve) const;
    const void* ancorato() const;
    void* codice_ = nullptr;  // pcre2_code_32*
    size_t gruppi_ = 0;
    bool jit_ = false;
    // JIT code runs no anchoring asked at match time, so anchored attempts get
    // their own copy compiled anchored, made at the first one. It skips the
    // search for a required character that PCRE2 makes before each match: one
    // search shares its answer across start positions, separate attempts would
    // each scan the rest of the text again.
    Testo sorgente_;
    uint32_t flag_ = 0;
    mutable std::once_flag ancorato_pronto_;
    mutable std::atomic<bool> ancorato_fatto_{false};
    mutable void* ancorato_ = nullptr;  // pcre2_code_32*, null when it cannot be JIT-compiled
    // A character every match holds (PCRE2's "last code unit"), and whether
    // its other ASCII case counts too.
    static constexpr char32_t NESSUN_RICHIESTO = 0xFFFFFFFF;
    char32_t richiesto_ = NESSUN_RICHIESTO;
    bool richiesto_maiuscole_ = false;
};

// Escapes a text so that it matches literally inside a pattern.
Testo escape_regex(VistaTesto s);

// Patterns that come from outside (the user's recognisers) are looked at
// before they are used: why one does not compile, and how much work a scan
// of a text with it takes.

// PCRE2's refusal of a pattern: its error code, the offset (in code points)
// where it stopped and its own message. nullopt when the pattern compiles
// with `opzioni` (those of Regex).
struct ErroreSintassi {
    int codice = 0;
    size_t posizione = 0;
    std::string messaggio;
};
std::optional<ErroreSintassi> errore_sintassi(VistaTesto pattern, uint32_t opzioni = Regex::NESSUNA);

// The work of finding every match of `pattern` in `testo` as Regex::per_ogni
// does, in PCRE2's own steps (one per pattern item tried, counted by the
// interpreter), so that it can be compared across texts whatever else the
// machine is doing. The scan stops once `massimo` steps are spent, or at the
// match or depth limit the rules have.
struct LavoroScansione {
    uint64_t passi = 0;
    bool oltre = false;       // stopped: over `massimo` or at a limit
    bool vuota = false;       // some match was empty
    size_t corrispondenze = 0;
    size_t coperti = 0;       // characters inside matches
};
LavoroScansione lavoro_scansione(VistaTesto pattern, uint32_t opzioni, VistaTesto testo, uint64_t massimo);

// ---------------------------------------------------------------------------
// JSON forms. API answers: compact, keys sorted, non-ASCII escaped.
// Files: UTF-8 as is, indent 2, order kept.

std::string json_risposta(const nlohmann::json& j);
std::string json_file(const nlohmann::ordered_json& j);

// A number read from a stored file (a count, a size, an id, a setting): a JSON
// whole number from `minimo` to `massimo`, else nullopt. A float, a string or
// a value out of range never reaches a conversion: 8.9e+36 read into a size_t
// is undefined behaviour, a negative count wraps round.
std::optional<int64_t> intero_in(const nlohmann::json& v, int64_t minimo, int64_t massimo);
std::optional<int64_t> intero_in(const nlohmann::ordered_json& v, int64_t minimo, int64_t massimo);

// The same where the number must be there and valid: anything else throws
// E(messaggio), the reader's own "not valid" error.
template <class E, class Json>
int64_t intero_in(const Json& v, int64_t minimo, int64_t massimo, const std::string& messaggio) {
    if (const auto n = intero_in(v, minimo, massimo)) return *n;
    throw E(messaggio);
}

// ---------------------------------------------------------------------------
// Files. Written to a temporary name in the same folder, created with `modo`
// from the start, flushed and renamed into place, so that a reader never sees
// a half-written file and a crash never leaves a truncated one.

void scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view dati,
                         unsigned modo = 0600);
// The same, but never over an existing file: false (nothing written) when
// `percorso` is taken, so that two writers of one name both keep their file.
bool scrivi_file_nuovo(const std::filesystem::path& percorso, std::string_view dati, unsigned modo = 0600);
// Both throw ErroreDisco when the disk refuses.

// The name a temporary file of these writers stands for (".a.map.json.{16
// hex}.tmp" -> "a.map.json"); nullopt for any other name.
std::optional<std::string> destinazione_temporaneo(std::string_view nome);
// Removes the temporaries of `cartella` whose writer is gone (killed in the
// middle of a write: they hold what was being written), those for the names
// `di_chi` accepts when given; ones still being written stay. How many went.
size_t rimuovi_temporanei_abbandonati(const std::filesystem::path& cartella,
                                      const std::function<bool(const std::string&)>& di_chi = {});
std::string leggi_file(const std::filesystem::path& percorso);  // throws std::runtime_error

// Starts argv[0] (looked up in PATH when it holds no "/") without a shell.
// Its standard input and output go to `entrata` / `uscita` (-1: /dev/null),
// its standard error to /dev/null; it inherits no other descriptor (a command
// that leaves a daemon behind must not keep our sockets or pipes), an empty
// signal mask and the default SIGPIPE. `ambiente` null means ours.
// Returns the child's pid, or -1 when it cannot be started.
int avvia_comando(const std::vector<std::string>& argv, int entrata = -1, int uscita = -1,
                  char* const* ambiente = nullptr);

// `t` as local time in a strftime format (at most 63 bytes once written).
std::string ora_locale(std::time_t t, const char* formato);
// Local time stamp "YYYYmmdd-HHMMSS" (map file names, batch names).
std::string stampa_ora_locale();

}  // namespace velisca
