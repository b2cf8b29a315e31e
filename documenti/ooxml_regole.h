// What the package writer replaces in a text: the mapped values found by
// their elastic patterns (masking) or the placeholders in every form that
// restoration accepts (restoring), as non-overlapping spans.
#pragma once

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "documenti/documenti.h"

namespace velisca::documenti::ooxml {

struct Sostituto {
    size_t inizio, fine;  // code points, [inizio, fine)
    Testo con;
};

class Regole {
public:
    virtual ~Regole() = default;
    // Non-overlapping replacements, in text order.
    virtual std::vector<Sostituto> trova(VistaTesto t) const = 0;
};

// Mapped values by their elastic patterns, longest first, as in the masking
// of the text. A match of a value starts a fixed distance before the value's
// first word, found as a whole word of the text and followed by the value's
// second word as the next one (only blanks or punctuation lie between them
// in the value, so the same in the text): each text tries only the values
// whose first two words it holds, and only there. Most paragraphs and cells
// try none.
class RegoleMaschera : public Regole {
public:
    explicit RegoleMaschera(const Mappatura& m);

    std::vector<Sostituto> trova(VistaTesto t) const override;

    // How often each mapped value can be read in `t` (values of fewer than
    // three characters left out, as the masking's own leak check does).
    std::vector<ResiduoDocumento> residui(VistaTesto t) const;

private:
    struct Voce {
        size_t indice;  // in the mapping
        std::shared_ptr<const Regex> re;
        size_t scarto;  // characters of the value before its first word
    };

    // f(value, the places where a match of it can start, or null for anywhere),
    // longest value first.
    template <class F>
    void per_candidato(VistaTesto t, F&& f) const;

    static constexpr char32_t SEPARATORE = U'\x01';  // between the two words of a key

    const Mappatura& m_;
    std::vector<Voce> voci_;  // longest value first
    std::unordered_map<Testo, std::vector<size_t>> per_parola_;  // first word, or first two words
    std::vector<size_t> sempre_;  // values without a fixed first word: tried everywhere
};

// Placeholders in every form restoration accepts, longest key first. Both
// forms hold the tag and the number as written, so a text tries only the
// keys whose tag it holds. One set of rules restores one document, so it
// keeps the document's budget: the restored lengths of all the texts it
// changes, summed, may not pass `limite` (RisultatoTroppoGrande, thrown
// before the text that would pass it is built), or runs that each stay
// small would still build a huge package.
class RegoleRipristino : public Regole {
public:
    explicit RegoleRipristino(const Mappatura& m, size_t limite = LIMITE_RIPRISTINO);

    std::vector<Sostituto> trova(VistaTesto t) const override;

private:
    struct Voce {
        Testo tag, numero;
        std::shared_ptr<const Regex> decorata, nuda;
        Testo valore;
    };
    std::vector<Voce> voci_;  // longest key first
    std::map<Testo, std::vector<size_t>> per_tag_;
    std::vector<size_t> sempre_;
    size_t limite_;
    mutable size_t prodotti_ = 0;  // characters of the texts restored so far
};

// The text with the replacements made.
Testo applica(VistaTesto t, const std::vector<Sostituto>& s);

}  // namespace velisca::documenti::ooxml
