// The tables of the extended recognition's tests: cases that must be found
// under a tag with the layer on, and near misses that must stay readable.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/rilevati.h"

namespace velisca::prova {

inline ListePersonali con_esteso(bool acceso) {
    ListePersonali l;
    l.riconoscimento_esteso = acceso;
    return l;
}

// Values under `tag` with the layer on, sorted.
inline Valori estesi_sotto(const std::string& testo, const std::string& tag, const std::string& profilo = "persona") {
    const ListePersonali l = con_esteso(true);
    Valori v;
    for (const auto& c : prova::engine_di_prova().rileva(da_utf8(testo), profilo, &l))
        if (c.tag == tag) v.push_back(a_utf8(c.valore));
    std::sort(v.begin(), v.end());
    return v;
}

// Whether `valore` is among the values under `tag`.
inline bool trovato(const std::string& testo, const std::string& tag, const std::string& valore) {
    const Valori v = estesi_sotto(testo, tag);
    return std::find(v.begin(), v.end(), valore) != v.end();
}

struct Caso {
    std::string testo;
    std::string tag;
    std::vector<std::string> attesi;  // each must be found under the tag
};

struct Mancato {
    std::string testo;
    std::string tag;
    std::string valore;  // must not be found under the tag
};

inline void verifica(const std::vector<Caso>& casi) {
    for (const auto& c : casi)
        for (const auto& v : c.attesi)
            EXPECT_TRUE(trovato(c.testo, c.tag, v)) << c.tag << " \"" << v << "\" non trovato in \"" << c.testo
                                                     << "\"; trovati: " << ::testing::PrintToString(estesi_sotto(c.testo, c.tag));
}

inline void verifica_mancati(const std::vector<Mancato>& casi) {
    for (const auto& c : casi) {
        const Valori v = estesi_sotto(c.testo, c.tag);
        if (c.valore.empty())
            EXPECT_TRUE(v.empty()) << c.tag << " in \"" << c.testo << "\": " << ::testing::PrintToString(v);
        else
            EXPECT_EQ(std::count(v.begin(), v.end(), c.valore), 0)
                << c.tag << " \"" << c.valore << "\" trovato in \"" << c.testo << "\"";
    }
}

}  // namespace velisca::prova
