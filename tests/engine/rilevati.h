// What detection reports, seen from the tests of the rule families.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/stadi.h"

namespace velisca::prova {

using Valori = std::vector<std::string>;
using Trovati = std::vector<std::pair<std::string, std::string>>;  // (value, tag)

inline const Engine& engine_di_prova() {
    static const Engine engine;
    return engine;
}

// Values detected under `tag` with profile "tutto", sorted (detection orders by length).
inline Valori valori_sotto(const std::string& testo, const std::string& tag) {
    Valori v;
    for (const auto& c : engine_di_prova().rileva(da_utf8(testo), "tutto"))
        if (c.tag == tag) v.push_back(a_utf8(c.valore));
    std::sort(v.begin(), v.end());
    return v;
}

// What detection reports with the given tags, in its order (longest first,
// stage order among equal lengths).
inline Trovati rilevati(const std::string& testo, const std::set<std::string>& tag,
                        const std::string& profilo = "persona") {
    Trovati out;
    for (const Candidato& c : engine_di_prova().rileva(da_utf8(testo), profilo))
        if (tag.count(c.tag)) out.emplace_back(a_utf8(c.valore), c.tag);
    return out;
}

// One case of a table: the text, the tag, the values expected under it.
struct CasoTag {
    std::string testo;
    std::string tag;
    Valori attesi;
};

inline void verifica_casi(const std::vector<CasoTag>& casi) {
    for (const auto& c : casi) {
        Valori attesi = c.attesi;
        std::sort(attesi.begin(), attesi.end());
        EXPECT_EQ(valori_sotto(c.testo, c.tag), attesi) << c.tag << " in \"" << c.testo << "\"";
    }
}

// Candidates of one family's stages alone (no other family runs), in stage order.
inline std::vector<Candidato> solo_stadi(const Testo& testo, const std::vector<stadi::Stadio>& righe) {
    stadi::Rilevazione r{testo, "tutto", nullptr, engine_di_prova(), {}, {}};
    for (const auto& s : righe) s.esegui(r);
    return r.candidati;
}

}  // namespace velisca::prova
