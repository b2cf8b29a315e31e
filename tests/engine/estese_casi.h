// The tables of estese.h with a profile per case, and what masking leaves
// readable: each positive's values must be detected under its tag with the
// layer on, each near miss's value must not.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"
#include "tests/engine/rilevati.h"

namespace velisca::prova::estese {

using prova::con_esteso;

// Values under `tag` with the layer on, sorted.
inline Valori sotto(const std::string& testo, const std::string& tag, const std::string& profilo = "persona") {
    const ListePersonali l = con_esteso(true);
    Valori v;
    for (const auto& c : engine_di_prova().rileva(da_utf8(testo), profilo, &l))
        if (c.tag == tag) v.push_back(a_utf8(c.valore));
    std::sort(v.begin(), v.end());
    return v;
}

// The masked text with the layer on.
inline std::string mascherato(const std::string& testo, const std::string& profilo = "persona") {
    const ListePersonali l = con_esteso(true);
    return a_utf8(engine_di_prova().oscura(da_utf8(testo), profilo, nullptr, &l).masked_text);
}

struct Caso {
    std::string testo;
    std::string tag;
    std::vector<std::string> attesi;  // each must be found under the tag
    std::string profilo = "persona";
};

struct Mancato {
    std::string testo;
    std::string tag;
    std::string valore;  // must not be found under the tag ("" : nothing at all)
    std::string profilo = "persona";
};

inline void verifica(const std::vector<Caso>& casi) {
    for (const auto& c : casi) {
        const Valori v = sotto(c.testo, c.tag, c.profilo);
        for (const auto& a : c.attesi)
            EXPECT_NE(std::find(v.begin(), v.end(), a), v.end())
                << c.tag << " \"" << a << "\" non trovato in \"" << c.testo << "\"; trovati: " << ::testing::PrintToString(v);
    }
}

inline void verifica_mancati(const std::vector<Mancato>& casi) {
    for (const auto& c : casi) {
        const Valori v = sotto(c.testo, c.tag, c.profilo);
        if (c.valore.empty())
            EXPECT_TRUE(v.empty()) << c.tag << " in \"" << c.testo << "\": " << ::testing::PrintToString(v);
        else
            EXPECT_EQ(std::find(v.begin(), v.end(), c.valore), v.end())
                << c.tag << " \"" << c.valore << "\" trovato in \"" << c.testo << "\"";
    }
}

// No alphanumeric character of `valore` stands readable in the masked text.
inline void nulla_leggibile(const std::vector<std::pair<std::string, std::string>>& testi_e_valori,
                            const std::string& profilo = "persona") {
    for (const auto& [testo, valore] : testi_e_valori) {
        const std::string m = mascherato(testo, profilo);
        EXPECT_EQ(m.find(valore), std::string::npos) << "\"" << valore << "\" leggibile in: " << m;
    }
}

}  // namespace velisca::prova::estese
