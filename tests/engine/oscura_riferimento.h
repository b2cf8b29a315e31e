// The straightforward masking algorithm: every value searched for and
// replaced in the evolving text, one after another. `Engine::oscura` must give
// exactly its results (the equivalence tests) and is timed against it (the
// masking benchmark).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/engine.h"

namespace velisca::riferimento {

// Cuts the opening bracket and the number off a placeholder. The search is for the last underscore
// because a tag may hold one itself: "[LUOGO_NASCITA_1]" gives "LUOGO_NASCITA".
inline std::string tag_di(const Testo& ph) {
    const std::string s = a_utf8(ph);
    return s.substr(1, s.rfind('_') - 1);
}

// The reference: sequential search and replacement, one value at a time.
inline Risultato riferimento(const Engine& engine, VistaTesto testo, std::string_view profilo,
                      const std::vector<std::string>* esclusi_extra, const ListePersonali* liste,
                      const nlohmann::json* manuali) {
    std::set<std::string> esclusi = escludi_profilo(profilo);
    if (esclusi_extra) esclusi.insert(esclusi_extra->begin(), esclusi_extra->end());
    Risultato r;
    r.profile = std::string(profilo);
    std::unordered_map<std::string, size_t> contatori;
    // Occurrences per placeholder, taken just before its value is replaced; afterwards they can no
    // longer be counted in the working text.
    std::unordered_map<Testo, size_t> conteggi;
    std::unordered_map<std::string, std::string> nomi;
    std::set<Testo> manuali_ph;
    Testo lavoro(testo);
    // Every value compiled as the engine once compiled it: with the JIT.
    const auto compila = [](VistaTesto valore) -> std::shared_ptr<const Regex> {
        const Testo sorgente = Engine::pattern_sorgente(valore);
        if (sorgente.empty()) return nullptr;
        return std::make_shared<const Regex>(sorgente, Regex::IGNORA_MAIUSCOLE);
    };
    const auto sostituisci = [&](const Testo& valore, const std::string& label) -> std::optional<Testo> {
        const auto re = compila(valore);
        if (!re) return std::nullopt;
        // A value that lies wholly inside one already replaced is gone from the working text, so
        // it counts zero. Returning before the counter moves keeps the numbering without gaps.
        const size_t n = re->conta(lavoro);
        if (!n) return std::nullopt;
        Testo ph = da_utf8("[" + label + "_" + std::to_string(++contatori[label]) + "]");
        r.mapping.emplace_back(ph, valore);
        conteggi[ph] = n;
        lavoro = re->sostituisci(lavoro, ph);
        return ph;
    };
    // Manual values go first, so they win over detected ones that overlap them, and the excluded
    // tags do not apply to them. Malformed entries are skipped.
    if (manuali && manuali->is_array())
        for (const auto& e : *manuali) {
            if (!e.is_object() || !e.value("value", nlohmann::json()).is_string() ||
                !e.value("name", nlohmann::json()).is_string())
                continue;
            const Testo v = strip(da_utf8(e["value"].get<std::string>()));
            const std::string label = tag_manuale(e["name"].get<std::string>());
            if (v.empty() || label.empty()) continue;
            if (auto ph = sostituisci(v, label)) {
                nomi[label] = a_utf8(strip(da_utf8(e["name"].get<std::string>())));
                manuali_ph.insert(*ph);
            }
        }
    // Detection reads the original text while replacement works on the evolving one, so the order
    // of the candidates decides which of two overlapping values is masked.
    for (const auto& c : engine.rileva(testo, profilo, liste))
        if (!esclusi.count(c.tag)) sostituisci(c.valore, c.tag);
    // Looks in the final text for values still readable. Those under three characters are skipped;
    // the others compiled once already to enter the mapping, so the pointer is not null.
    for (const auto& [ph, v] : r.mapping)
        if (v.size() >= 3 && compila(v)->trova(lavoro)) r.leaks.push_back({ph, v});
    for (const auto& [ph, v] : r.mapping) {
        Entita e;
        e.ph = ph;
        e.tag = tag_di(ph);
        e.value = v;
        e.count = conteggi[ph];
        e.manual = manuali_ph.count(ph) > 0;
        if (const InfoTag* info = info_tag(e.tag)) {
            e.label = info->label;
            e.group = info->group;
        } else {
            // A tag without built-in information can only come from a manual entry, whose name was
            // stored under the same label.
            e.label = nomi[e.tag];
            e.group = "manuale";
        }
        r.entities.push_back(e);
    }
    r.masked_text = std::move(lavoro);
    r.doc_type = tipo_documento(testo);
    return r;
}

}  // namespace velisca::riferimento
