// `ripristina`: the real values back into an assistant's answer, however the
// placeholders came back (bold, italic, code, escaped, spaced, bare).
#include <algorithm>
#include <unordered_set>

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

RisultatoTroppoGrande RisultatoTroppoGrande::oltre(size_t limite) {
    return RisultatoTroppoGrande("il testo ripristinato sarebbe troppo lungo (oltre " + std::to_string(limite >> 20) +
                                 " milioni di caratteri): ripristina una parte alla volta");
}

namespace {

// Length of `testo` once every match of `r` is `con`; throws past `limite`.
void controlla_lunghezza(const Regex& r, VistaTesto testo, size_t con, size_t limite) {
    size_t lunghezza = testo.size();
    r.per_ogni(testo, [&](const Regex::Corrispondenza& m) {
        lunghezza += con - std::min(con, m.fine() - m.inizio());
        if (lunghezza > limite) throw RisultatoTroppoGrande::oltre(limite);
    });
}

bool lettera_o_cifra(char32_t c) { return c != U'_' && parola_regex(c); }

// Up to this length (code points) a text is filtered as below.
constexpr size_t TESTO_FILTRATO = 64 * 1024;

// The maximal runs of letters and digits of `t`. Both patterns of a
// placeholder take its number as such a run (after "_" and blanks, before
// blanks, "]" or a character that is not a word's), so a number that is none
// of them cannot match: a mapping of a hundred thousand entries compiles the
// patterns of the few placeholders the text may hold, not of all.
std::unordered_set<Testo> pezzi(VistaTesto t) {
    std::unordered_set<Testo> out;
    for (size_t i = 0; i < t.size();) {
        if (!lettera_o_cifra(t[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && lettera_o_cifra(t[j])) ++j;
        out.emplace(t.substr(i, j - i));
        i = j;
    }
    return out;
}

// The number of placeholder `k` when it is a run of letters and digits (the
// only case the filter above may judge), else empty.
VistaTesto numero_filtrabile(VistaTesto k) {
    if (k.size() < 2) return {};
    const VistaTesto centro = k.substr(1, k.size() - 2);
    const size_t u = centro.rfind(U'_');
    if (u == VistaTesto::npos || u + 1 == centro.size()) return {};
    const VistaTesto n = centro.substr(u + 1);
    return std::all_of(n.begin(), n.end(), lettera_o_cifra) ? n : VistaTesto();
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
    // The runs are taken again after every key that changed the text, which
    // pays on an answer, not on a long document with thousands of them: there
    // every key runs, as the patterns cost about what taking the runs would.
    bool filtra = out.size() <= TESTO_FILTRATO;
    std::unordered_set<Testo> presenti;
    if (filtra) presenti = pezzi(out);
    for (const auto* voce : chiavi) {
        const VistaTesto numero = numero_filtrabile(voce->first);
        if (filtra && !numero.empty() && !presenti.count(Testo(numero))) continue;
        const auto [decorata, nuda] = pattern_ripristino(voce->first);
        size_t n = 0, m = 0;
        controlla_lunghezza(*decorata, out, voce->second.size(), limite);
        out = decorata->sostituisci(out, voce->second, &n);
        controlla_lunghezza(*nuda, out, voce->second.size(), limite);
        out = nuda->sostituisci(out, voce->second, &m);
        // A value put in may bring runs of its own (it may even hold another
        // placeholder, which a later, shorter key then replaces).
        if (filtra && n + m > 0) {
            filtra = out.size() <= TESTO_FILTRATO;
            if (filtra) presenti = pezzi(out);
        }
    }
    return out;
}

}  // namespace velisca
