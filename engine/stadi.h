// Inside the engine: the stage table that `rileva` walks. Each rule family
// owns one file with its patterns and its rows; adding a family adds rows,
// never branches in the pipeline.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace velisca::stadi {

// A light hash of a text (FNV-1a over code points, the high bits folded in):
// the word sets and keys it serves are asked for every word of a text.
inline uint64_t hash_testo(VistaTesto v) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (char32_t c : v) h = (h ^ c) * 0x100000001B3ULL;
    return h ^ (h >> 29);
}
struct HashTesto {
    using is_transparent = void;
    size_t operator()(VistaTesto v) const { return static_cast<size_t>(hash_testo(v)); }
};

// f(word) for each word of a blank-separated list.
template <class F>
void per_parole(VistaTesto elenco, F f) {
    size_t a = 0;
    while (a < elenco.size()) {
        const size_t b = std::min(elenco.find(U' ', a), elenco.size());
        if (b > a) f(elenco.substr(a, b - a));
        a = b + 1;
    }
}

// What many rules need to know about one text, found in one pass and shared,
// so that a rule runs its pattern only where a match can start instead of
// scanning every position: the maximal runs of word characters (as the
// patterns see them), the text folded to one byte per character for keyword
// search, and the line starts.
class IndiceTesto {
public:
    explicit IndiceTesto(VistaTesto testo);

    // Positions fit in 32 bits: texts of up to 4 G characters.
    struct Parola {
        uint32_t a, b;  // [a, b)
    };
    const std::vector<Parola>& parole() const { return parole_; }

    // One byte per character: ASCII as is with letters in lower case, "ſ" as
    // "s" and the Kelvin sign as "k" (the only other characters that match an
    // ASCII letter when case is ignored), any other character as 0x80. A
    // keyword made of ASCII, ignoring case, can match only where its
    // lower-case form stands here.
    std::string_view piegato() const { return piegato_; }

    // Where `chiave` (lower-case ASCII) stands in piegato(), ascending.
    const std::vector<size_t>& occorrenze(std::string_view chiave) const;
    // Starts of the runs of exactly `n` characters, ascending.
    const std::vector<size_t>& parole_di(size_t n) const;
    // Positions that start a line: 0 and every one after a line feed.
    const std::vector<size_t>& inizi_riga() const { return righe_; }

private:
    std::vector<Parola> parole_;
    std::string piegato_;
    std::vector<size_t> righe_;
    // Answers kept for later questions; references to them stay valid.
    mutable std::deque<std::pair<std::string, std::vector<size_t>>> trovate_;
    mutable std::deque<std::pair<size_t, std::vector<size_t>>> per_lunghezza_;
};

// Working state of one detection; lives for one call of `rileva`.
struct Rilevazione {
    VistaTesto testo;
    std::string_view profilo;
    const ListePersonali* liste;
    const Engine& engine;
    std::vector<Candidato> candidati;
    std::vector<Testo> nomi;  // the name list (stages 20, 22 -> 23)
    std::vector<Testo> nomi_estesi{};  // the names of the extended rules, reported by their own stage
    // Keyword places of the extended rules, one list per family (by the
    // family's bit), found at first use.
    std::array<std::vector<uint32_t>, 16> chiavi_estese{};
    bool chiavi_estese_pronte = false;
    // Where the user's recognisers left out of this text are reported (null: nowhere).
    std::vector<RiconoscitoreSaltato>* saltati = nullptr;

    // Whether the extended recognition runs (its stages add nothing otherwise).
    bool esteso() const { return liste && liste->riconoscimento_esteso; }

    void aggiungi(Testo valore, std::string_view tag) {
        candidati.push_back({std::move(valore), std::string(tag)});
    }
    // True when the profile (missing names count as "persona") excludes the tag.
    bool profilo_esclude(std::string_view tag) const;
    // The index of `testo`, built at first use.
    const IndiceTesto& indice() const {
        if (!indice_) indice_ = std::make_shared<const IndiceTesto>(testo);
        return *indice_;
    }

    mutable std::shared_ptr<const IndiceTesto> indice_{};
};

struct Stadio {
    int numero;  // position in the pipeline: 1..27, then the extended rows from 29
    const char* nome;
    void (*esegui)(Rilevazione&);
};

// Appends, for every match of `re` left to right, group `gruppo` of the match
// (stripped when asked), if `valida` is null or accepts it.
void applica_regola(Rilevazione& r, const Regex& re, std::string_view tag, size_t gruppo = 0,
                    bool spoglia = false, bool (*valida)(VistaTesto) = nullptr);

// The same, trying the pattern only at `inizi` (ascending): every place where
// one of its matches can start must be among them.
void applica_regola_tra(Rilevazione& r, const Regex& re, const std::vector<size_t>& inizi, std::string_view tag,
                        size_t gruppo = 0, bool spoglia = false, bool (*valida)(VistaTesto) = nullptr);

// Sorted union of the places of several keywords (lower-case ASCII) in the folded text.
std::vector<size_t> occorrenze(const IndiceTesto& indice, std::initializer_list<std::string_view> chiavi);
// Starts of the word runs of exactly `n` characters.
const std::vector<size_t>& parole_di(const IndiceTesto& indice, size_t n);

// The rows of each family, in pipeline order. Defined in the family's file.
const std::vector<Stadio>& stadi_identificativi();  // 2-10
const std::vector<Stadio>& stadi_registro();        // 11-19
const std::vector<Stadio>& stadi_nomi();            // 20-23
const std::vector<Stadio>& stadi_luoghi();          // 24-27
// The extended recognition, after every standard stage, so that where both
// report a value the standard stage's tag wins.
const std::vector<Stadio>& stadi_estesi();          // 29-
// The user's recognisers, after everything else.
const std::vector<Stadio>& stadi_utente();          // 1000
// `testo` folded one byte per character as IndiceTesto::piegato() folds it.
std::string piega_come_indice(VistaTesto testo);
// What a recogniser finds, with the index of the text already built.
std::vector<Trovato> trova_con(const RiconoscitoreCompilato& r, VistaTesto testo, const IndiceTesto& indice);
// The pattern a recogniser runs: its expression, or its words as one
// alternation of their elastic patterns (empty when no word has a piece).
Testo sorgente_riconoscitore(const RiconoscitoreUtente& r);

// Appends every name of `nomi` and then its distinctive words, as stage 23
// does for the name list. With `parola_sola_controllata`, a one-word name is
// itself held to the test its words meet: not taken when it also stands in
// the text as an ordinary lower-case word.
void nomi_e_pezzi_di(Rilevazione& r, const std::vector<Testo>& nomi, bool parola_sola_controllata);

// Common given names (upper case), and those among them that are also
// ordinary words.
bool nome_proprio(VistaTesto maiuscolo);
bool nome_ambiguo(VistaTesto maiuscolo);
size_t numero_nomi_propri();
// Ordinary Italian words (upper case), from a public list of common words:
// a capitalised one is more likely a word than a name.
bool parola_comune(VistaTesto maiuscolo);
// Surnames of a public list and of residents born abroad (upper case).
bool cognome_noto(VistaTesto maiuscolo);
// Italian municipalities, from ISTAT's list (upper case, words joined by one
// blank, the apostrophe as U+0027): "Martina Franca" is a town, not a person.
bool comune_italiano(VistaTesto maiuscolo);

// Every stage in order (what `rileva` walks before stage 28).
const std::vector<Stadio>& tabella();

// Where the never-list's terms occur in a text: [inizio, fine) in order.
using SpaziMai = std::vector<std::pair<size_t, size_t>>;
// Whether [a, b) lies inside one of `spazi` (sorted by start).
bool dentro_mai(const SpaziMai& spazi, size_t a, size_t b);

// `rileva` itself; `indice`, when given, receives the index of the text the
// stages built (null if none did), for masking to use; `saltati` the user's
// recognisers left out of this text.
std::vector<Candidato> rileva(const Engine& engine, VistaTesto testo, std::string_view profilo,
                              const ListePersonali* liste, std::shared_ptr<const IndiceTesto>* indice,
                              std::vector<RiconoscitoreSaltato>* saltati = nullptr);

}  // namespace velisca::stadi
