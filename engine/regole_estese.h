// What the extended rules' families share: letters beyond ASCII, words and
// names read without allocating, legal forms, and the keyword places found in
// one walk over the text. Each family has its own file (regole_estese_*.cpp);
// their stages are listed in regole_estese.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/stadi.h"

namespace velisca::stadi::estese {

// A capital, in a character class: any script's.
constexpr std::u32string_view MAI = U"\\p{Lu}";

// ---------------------------------------------------------------------------
// Letters and words

// Letters of any script: names of residents born abroad carry "Ș", "ł", "ğ".
// ASCII and Latin-1 are answered here; the rest asks Unicode.
bool maiuscola_unicode(char32_t c);
bool minuscola_unicode(char32_t c);
char32_t su_unicode(char32_t c);
inline bool maiuscola(char32_t c) {
    if (c < 0x100) return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    return maiuscola_unicode(c);
}
inline bool minuscola(char32_t c) {
    if (c < 0x100) return (c >= U'a' && c <= U'z') || (c >= 0xDF && c != 0xF7);
    return minuscola_unicode(c);
}
inline bool lettera(char32_t c) { return maiuscola(c) || minuscola(c); }
inline bool apostrofo(char32_t c) { return c == U'\'' || c == 0x2019; }
inline bool blank(char32_t c) { return c == U' ' || c == U'\t' || c == 0xA0; }

// Upper case of a letter (one character: "ß" stays).
inline char32_t su(char32_t c) {
    if (c < 0x100) return (c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ? c - 32 : (c == 0xFF ? su_unicode(c) : c);
    return su_unicode(c);
}

// A word in upper case, kept on the stack: the word sets are asked for every
// capitalised word of a text. A word too long for any set reads as empty.
struct Maiuscole {
    std::array<char32_t, 40> c;
    size_t n = 0;
    operator VistaTesto() const { return VistaTesto(c.data(), n); }
};

inline Maiuscole maiuscole_di(VistaTesto w) {
    Maiuscole m;
    if (w.size() > m.c.size()) return m;
    for (size_t i = 0; i < w.size(); ++i) m.c[i] = su(w[i]);
    m.n = w.size();
    return m;
}

// Sets of upper-case words asked with a view, without making a string.
struct UgualeTesto {
    using is_transparent = void;
    bool operator()(VistaTesto a, VistaTesto b) const { return a == b; }
};
// The sets are asked for most words of a text and hold few of them: a filter
// of two bits per word's hash, kept as words go in, says "not here" before a
// bucket is walked.
class InsiemeTesti {
public:
    using Base = std::unordered_set<Testo, HashTesto, UgualeTesto>;
    InsiemeTesti() = default;
    InsiemeTesti(std::initializer_list<Testo> l) { insert(l.begin(), l.end()); }
    void insert(const Testo& w) {
        segna(hash_testo(w));
        s_.insert(w);
    }
    template <class It>
    void insert(It a, It b) {
        for (; a != b; ++a) insert(Testo(*a));
    }
    bool contiene(VistaTesto w) const {
        const uint64_t h = hash_testo(w);
        if (!((bit_[(h & (BIT - 1)) >> 6] >> (h & 63)) & 1) || !((bit_[((h >> 32) & (BIT - 1)) >> 6] >> ((h >> 32) & 63)) & 1))
            return false;
        return s_.find(w) != s_.end();
    }
    size_t count(VistaTesto w) const { return contiene(w) ? 1 : 0; }
    Base::const_iterator begin() const { return s_.begin(); }
    Base::const_iterator end() const { return s_.end(); }
    size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

private:
    static constexpr uint64_t BIT = 8192;
    void segna(uint64_t h) {
        bit_[(h & (BIT - 1)) >> 6] |= uint64_t{1} << (h & 63);
        bit_[((h >> 32) & (BIT - 1)) >> 6] |= uint64_t{1} << ((h >> 32) & 63);
    }
    Base s_;
    std::array<uint64_t, BIT / 64> bit_{};
};

inline bool in(const InsiemeTesti& s, VistaTesto parola) { return s.contiene(VistaTesto(maiuscole_di(parola))); }

// The words of a blank-separated list, into a set.
inline void aggiungi_parole(InsiemeTesti& s, VistaTesto elenco) {
    per_parole(elenco, [&](VistaTesto p) { s.insert(Testo(p)); });
}

struct Vista {
    size_t a, b;  // [a, b)
};

// The words of a name or a firm: a few at most, kept without allocating.
class Parole {
public:
    static constexpr size_t MASSIMO = 8;
    void push_back(Vista w) {
        if (n_ < MASSIMO) v_[n_++] = w;
    }
    void insert_front(Vista w) {
        if (n_ == MASSIMO) --n_;
        for (size_t i = n_; i > 0; --i) v_[i] = v_[i - 1];
        v_[0] = w;
        ++n_;
    }
    void resize(size_t n) { n_ = std::min(n, n_); }
    void pop_back() { --n_; }
    void erase_front(size_t k) {
        for (size_t i = k; i < n_; ++i) v_[i - k] = v_[i];
        n_ -= k;
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Vista& operator[](size_t i) const { return v_[i]; }
    const Vista& front() const { return v_[0]; }
    const Vista& back() const { return v_[n_ - 1]; }

private:
    std::array<Vista, MASSIMO> v_{};
    size_t n_ = 0;
};

// The longest a name word may be: a longer run of letters is no name.

// The longest a name word may be: a longer run of letters is no name.
constexpr size_t PAROLA_MASSIMA = 30;

// A name word at p: an optional elided prefix ("D'", "Dell'", "DALL'"), then a
// capital followed either by small letters or by capitals, maybe joined by
// hyphens to more such parts; nothing of a word may follow. Returns its end, or
// p when there is none.
size_t parola_nome(VistaTesto t, size_t p);
// Small particles inside surnames ("De Luca" is two name words already).
bool particella(VistaTesto w);
// Length of the small-letter word at p (0 if none).
size_t parola_minuscola(VistaTesto t, size_t p);
// Name words from p, at most `massimo`, joined by blanks (and particles);
// none crosses a line. Empty when p starts no name word. `dopo_segnale`
// (after a title, a label, a role): a small particle may start the surname
// ("de Luca") or follow a capitalised one ("Di stefano"), and a line break
// after given names alone is crossed once ("Giulia\nBianchi").
Parole leggi_nome(VistaTesto t, size_t p, size_t massimo, bool dopo_segnale = false);
// Capitalised words that are no part of a person's name.
const InsiemeTesti& non_nomi();
bool non_nome(VistaTesto t, Vista w);
// Particles that begin surnames when written with a capital ("De Luca").
bool particella_maiuscola(VistaTesto t, Vista w);
// Whether the k-th word ends a name.
bool fuori_nome(VistaTesto t, const Parole& parole, size_t k, bool dopo_segnale = false);
// The name without leading and trailing words that are no name.
Parole pulisci(VistaTesto t, Parole parole, bool dopo_segnale = false);
Testo valore(VistaTesto t, const Parole& parole);

// The end of a legal form at p in any case and spelling, or p.
size_t forma_societaria(VistaTesto t, size_t p);
// "& C.", "e C.", "Soc. coop.", "società cooperativa": their end, or p.
size_t forma_in_parole(VistaTesto t, size_t p);
// Whether a legal form follows from p, after blanks.
bool segue_forma(VistaTesto t, size_t p);

// The keywords the extended rules start from, by family.
enum Famiglia : uint32_t {
    TITOLO = 1,
    ETICHETTA = 2,
    FIRMA = 4,
    DITTA = 8,
    VIA = 16,
    TELEFONO = 32,
    ETICHETTA_DITTA = 64,
    PROSA_DITTA = 128,
    CHIUSURA_DITTA = 256,
    DOPO_DITTA = 512,
    RISPOSTA = 1024,
};
// Keywords, each declared once as people write it ("sig.ra", "cognome e
// nome"): the look-up key (its first word, folded as the index folds the
// text) and the pattern's alternative both come from that one declaration.
// "{a,b}" writes alternatives in place ("intestatari{o,a}"), an empty one an
// optional part ("titolare{, del conto}").
std::vector<Testo> espandi(std::initializer_list<std::u32string_view> forme);
// The forms as one case-insensitive alternation, longest first: a blank
// stands for a run of blanks, an apostrophe for either apostrophe.
Testo alternanza(const std::vector<Testo>& forme);
// The look-up key of a form: its first run of word characters, folded as the
// index folds the text.
std::string chiave_di(VistaTesto forma);

// A family's pattern split by key: at a keyword's place only the forms that
// start with that keyword are tried, not the whole alternation (which would
// cost as many tries as there are forms at every frequent keyword).
class PerChiave {
public:
    // `componi` builds the pattern from the forms of one key.
    PerChiave(const std::vector<Testo>& forme, Testo (*componi)(const std::vector<Testo>& forme));
    // The pattern for the keyword run that starts at p, or null.
    const Regex* a(const Rilevazione& r, size_t p) const;

private:
    // An open table with the keys inline: asked at every keyword's place.
    struct Voce {
        uint64_t h = 0;
        std::string chiave;
        std::unique_ptr<Regex> re;
    };
    static uint64_t hash(std::string_view v);
    std::vector<Voce> voci_;
    size_t maschera_ = 0;
};

// Each family's keywords, declared in its file.
const std::vector<Testo>& chiavi_titoli();
const std::vector<Testo>& chiavi_etichette();
const std::vector<Testo>& chiavi_firme();
const std::vector<Testo>& chiavi_ditte();
const std::vector<Testo>& chiavi_etichette_ditta();
const std::vector<Testo>& chiavi_ditte_in_prosa();
const std::vector<Testo>& chiavi_chiusure_ditta();
const std::vector<Testo>& chiavi_dopo_ditta();
const std::vector<Testo>& chiavi_risposte();
const std::vector<Testo>& chiavi_vie();
const std::vector<Testo>& chiavi_telefoni();

// Places of the runs that are keywords of `famiglia`, ascending.
const std::vector<uint32_t>& posti(Rilevazione& r, Famiglia famiglia);


// The stages, one family per file.
void piva_it(Rilevazione& r);
void identificativi_estesi(Rilevazione& r);
// A fiscal code's shape and check character (upper case, 16 characters).
bool forma_cf(VistaTesto c);
void telefoni(Rilevazione& r);
void nascite(Rilevazione& r);
void ditte(Rilevazione& r);
void persone_dopo_titoli(Rilevazione& r);
void persone_dopo_etichette(Rilevazione& r);
void persone_sotto_firme(Rilevazione& r);
void persone_prima_di_nato(Rilevazione& r);
void persone_in_prosa(Rilevazione& r);
void persone_mittenti(Rilevazione& r);
void tabelle(Rilevazione& r);
void nomi_ripuliti(Rilevazione& r);
void nomi_estesi_e_pezzi(Rilevazione& r);
void residenze(Rilevazione& r);

}  // namespace velisca::stadi::estese
