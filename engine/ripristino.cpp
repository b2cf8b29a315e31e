// `ripristina`: the real values back into an assistant's answer, however the
// placeholders came back (bold, italic, code, escaped, spaced, bare).
#include <algorithm>

#include "engine/engine.h"

namespace velisca {

// The key's first and last characters are dropped whatever they are, and the last underscore
// splits the rest: "[A_B_12]" gives tag "A_B" and number "12". A key with no underscore in its
// middle, or shorter than two characters, throws.
std::pair<std::shared_ptr<const Regex>, std::shared_ptr<const Regex>> Engine::pattern_ripristino(VistaTesto k) {
    const Testo centro(k.size() >= 2 ? k.substr(1, k.size() - 2) : VistaTesto());
    const size_t u = centro.rfind(U'_');
    if (u == Testo::npos) throw std::invalid_argument("chiave della mappa non valida: " + a_utf8(k));
    const Testo tag = escape_regex(centro.substr(0, u));
    const Testo num = escape_regex(centro.substr(u + 1));
    const Testo sp = componi({classi::SPAZIO, U"*"});
    // Up to two backticks or asterisks on either side belong to the match, so "**[NOME_1]**" is
    // replaced together with its marks.
    return {std::make_shared<const Regex>(
                componi({U"[`*]{0,2}\\\\?\\[", sp, tag, sp, U"_", sp, num, sp, U"\\\\?\\][`*]{0,2}"})),
            std::make_shared<const Regex>(
                componi({U"(?<![\\p{L}\\p{Nd}_\\[])", tag, U"_", num, U"(?![\\p{L}\\p{Nd}_\\]])"}))};
}

Testo Engine::ripristina(VistaTesto testo, const Mappatura& mapping) {
    // Pointers into the mapping let the keys be sorted without copying the pairs or reordering the
    // caller's mapping.
    std::vector<const std::pair<Testo, Testo>*> chiavi;
    chiavi.reserve(mapping.size());
    for (const auto& voce : mapping) chiavi.push_back(&voce);
    std::stable_sort(chiavi.begin(), chiavi.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });

    Testo out(testo);
    for (const auto* voce : chiavi) {
        const auto [decorata, nuda] = pattern_ripristino(voce->first);
        out = decorata->sostituisci(out, voce->second);
        out = nuda->sostituisci(out, voce->second);
    }
    return out;
}

}  // namespace velisca
