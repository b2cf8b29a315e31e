// Which placeholders of a text a mapping would restore, and the choice among
// several mappings that may give one placeholder different values.
#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "engine/engine.h"

namespace velisca {

namespace {

// A key's middle: the key less its first and last characters, as restoration reads it.
Testo centro(VistaTesto k) { return k.size() >= 2 ? Testo(k.substr(1, k.size() - 2)) : Testo(); }

// Keys made of letters, digits and "_" are found through the text's tokens;
// any other key is tried with restoration itself.
bool semplice(VistaTesto c) {
    return !c.empty() && std::all_of(c.begin(), c.end(), [](char32_t x) { return e_carattere_parola(x); });
}

// Every "TAG_NUM" the text carries in a form restoration accepts: inside
// brackets (blanks around the parts, an escaped closing bracket), or bare as
// a whole run of letters, digits and "_" that no bracket touches.
std::unordered_set<Testo> gettoni(VistaTesto t) {
    std::unordered_set<Testo> out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != U'[') continue;
        // A closing bracket more than 200 characters on closes no placeholder:
        // looking no further keeps a long run of "[" linear.
        const size_t k = t.substr(i + 1, 200).find(U']');
        if (k == VistaTesto::npos) continue;
        VistaTesto dentro = t.substr(i + 1, k);
        if (!dentro.empty() && dentro.back() == U'\\') dentro.remove_suffix(1);
        const size_t u = dentro.rfind(U'_');
        if (u == VistaTesto::npos) continue;
        Testo g = strip(dentro.substr(0, u));
        g.push_back(U'_');
        g += strip(dentro.substr(u + 1));
        out.insert(std::move(g));
    }
    for (size_t i = 0; i < t.size();) {
        if (!e_carattere_parola(t[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && e_carattere_parola(t[j])) ++j;
        if ((i == 0 || t[i - 1] != U'[') && (j == t.size() || t[j] != U']')) out.insert(Testo(t.substr(i, j - i)));
        i = j;
    }
    return out;
}

bool presente(VistaTesto testo, const std::unordered_set<Testo>& g, VistaTesto chiave) {
    const Testo c = centro(chiave);
    if (c.find(U'_') == Testo::npos) return false;
    if (semplice(c)) return g.count(c) > 0;
    static const Testo segno = U"\uE000";
    return Engine::ripristina(testo, Mappatura{{Testo(chiave), segno}}) != testo;
}

}  // namespace

Mappatura unisci_mappe(std::vector<Mappatura> mappe) {
    Mappatura unita;
    std::unordered_map<Testo, size_t> posto;
    for (auto& m : mappe)
        for (auto& [k, v] : m) {
            const auto [p, nuovo] = posto.try_emplace(k, unita.size());
            if (nuovo) unita.emplace_back(k, std::move(v));
            else unita[p->second].second = std::move(v);
        }
    return unita;
}

std::vector<Testo> segnaposti_presenti(VistaTesto testo, const Mappatura& mapping) {
    const auto g = gettoni(testo);
    std::vector<Testo> out;
    for (const auto& [k, v] : mapping)
        if (presente(testo, g, k)) out.push_back(k);
    return out;
}

SceltaRipristino scegli_mappa(VistaTesto testo, const std::vector<Mappatura>& mappe) {
    SceltaRipristino s;
    const auto g = gettoni(testo);
    // Placeholder of the text (by its middle) -> the value each mapping gives it.
    std::map<Testo, std::vector<std::pair<size_t, const Testo*>>> valori;
    for (size_t i = 0; i < mappe.size(); ++i) {
        // Within one mapping a repeated key counts with its last value, as in restoration.
        std::map<Testo, const Testo*> proprie;
        for (const auto& [k, v] : mappe[i])
            if (presente(testo, g, k)) proprie[centro(k)] = &v;
        for (const auto& [c, v] : proprie) valori[c].emplace_back(i, v);
    }
    for (const auto& [c, vs] : valori) {
        // clang before 16 refuses a lambda that captures a structured binding.
        const Testo* primo = vs.front().second;
        if (std::any_of(vs.begin(), vs.end(), [primo](const auto& x) { return *x.second != *primo; }))
            s.ambigui.push_back(U"[" + c + U"]");
    }

    if (s.ambigui.empty()) {
        // No placeholder of the text is in dispute: the mappings merged.
        s.mappa = unisci_mappe(mappe);
        return s;
    }
    // Only a mapping that knows every placeholder of the text can be trusted
    // with it; several such must agree on all of them.
    std::optional<size_t> scelta;
    for (size_t i = mappe.size(); i-- > 0;) {
        bool tutti = true;
        for (const auto& [c, vs] : valori)
            tutti = tutti && std::any_of(vs.begin(), vs.end(), [&](const auto& x) { return x.first == i; });
        if (!tutti) continue;
        if (!scelta) {
            scelta = i;
            continue;
        }
        for (const auto& [c, vs] : valori) {
            const Testo* a = nullptr;
            const Testo* b = nullptr;
            for (const auto& [j, v] : vs) {
                if (j == *scelta) a = v;
                if (j == i) b = v;
            }
            if (*a != *b) return s;  // two mappings explain the text in two ways
        }
    }
    if (!scelta) return s;
    s.mappa = mappe[*scelta];
    s.fonte = scelta;
    return s;
}

}  // namespace velisca
