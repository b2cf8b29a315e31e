// Inside the engine: the stage table that `rileva` walks. Each rule family
// owns one file with its patterns and its rows; adding a family adds rows,
// never branches in the pipeline.
#pragma once

#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace velisca::stadi {

// Working state of one detection; lives for one call of `rileva`.
struct Rilevazione {
    VistaTesto testo;
    std::string_view profilo;
    const ListePersonali* liste;
    const Engine& engine;
    std::vector<Candidato> candidati;
    std::vector<Testo> nomi;  // the name list (stages 20, 22 -> 23)

    void aggiungi(Testo valore, std::string_view tag) {
        candidati.push_back({std::move(valore), std::string(tag)});
    }
    // True when the profile (missing names count as "persona") excludes the tag.
    bool profilo_esclude(std::string_view tag) const;
};

struct Stadio {
    int numero;  // position in the pipeline, 1..27
    const char* nome;
    void (*esegui)(Rilevazione&);
};

// Appends, for every match of `re` left to right, group `gruppo` of the match
// (stripped when asked), if `valida` is null or accepts it.
void applica_regola(Rilevazione& r, const Regex& re, std::string_view tag, size_t gruppo = 0,
                    bool spoglia = false, bool (*valida)(VistaTesto) = nullptr);

// The rows of each family, in pipeline order. Defined in the family's file.
const std::vector<Stadio>& stadi_identificativi();  // 2-10
const std::vector<Stadio>& stadi_registro();        // 11-19
const std::vector<Stadio>& stadi_nomi();            // 20-23
const std::vector<Stadio>& stadi_luoghi();          // 24-27

// Every stage 1..27 in order (what `rileva` walks before stage 28).
const std::vector<Stadio>& tabella();

}  // namespace velisca::stadi
