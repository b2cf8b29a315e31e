// `ripristina`: the real values back into an assistant's answer, however the
// placeholders came back (bold, italic, code, escaped, spaced, bare).
#include <algorithm>

#include "engine/engine.h"

namespace velisca {

std::pair<std::shared_ptr<const Regex>, std::shared_ptr<const Regex>> Engine::pattern_ripristino(VistaTesto k) {
    const Testo centro(k.size() >= 2 ? k.substr(1, k.size() - 2) : VistaTesto());
    const size_t u = centro.rfind(U'_');
    if (u == Testo::npos) throw std::invalid_argument("chiave della mappa non valida: " + a_utf8(k));
    const Testo tag = escape_regex(centro.substr(0, u));
    const Testo num = escape_regex(centro.substr(u + 1));
    const Testo sp = componi({classi::SPAZIO, U"*"});
    return {std::make_shared<const Regex>(
                componi({U"[`*]{0,2}\\\\?\\[", sp, tag, sp, U"_", sp, num, sp, U"\\\\?\\][`*]{0,2}"})),
            std::make_shared<const Regex>(
                componi({U"(?<![\\p{L}\\p{Nd}_\\[])", tag, U"_", num, U"(?![\\p{L}\\p{Nd}_\\]])"}))};
}

namespace {

// Length of `testo` once every match of `r` is `con`; throws past `limite`.
void controlla_lunghezza(const Regex& r, VistaTesto testo, size_t con, size_t limite) {
    size_t lunghezza = testo.size();
    r.per_ogni(testo, [&](const Regex::Corrispondenza& m) {
        lunghezza += con - std::min(con, m.fine() - m.inizio());
        if (lunghezza > limite)
            throw RisultatoTroppoGrande("il testo ripristinato sarebbe troppo lungo (oltre " +
                                        std::to_string(limite >> 20) +
                                        " milioni di caratteri): ripristina una parte alla volta");
    });
}

}  // namespace

Testo Engine::ripristina(VistaTesto testo, const Mappatura& mapping, size_t limite) {
    std::vector<const std::pair<Testo, Testo>*> chiavi;
    chiavi.reserve(mapping.size());
    for (const auto& voce : mapping) chiavi.push_back(&voce);
    std::stable_sort(chiavi.begin(), chiavi.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });

    // A text already longer than the limit may stay as long, not grow.
    limite = std::max(limite, testo.size());
    Testo out(testo);
    for (const auto* voce : chiavi) {
        const auto [decorata, nuda] = pattern_ripristino(voce->first);
        controlla_lunghezza(*decorata, out, voce->second.size(), limite);
        out = decorata->sostituisci(out, voce->second);
        controlla_lunghezza(*nuda, out, voce->second.size(), limite);
        out = nuda->sostituisci(out, voce->second);
    }
    return out;
}

}  // namespace velisca
