// Recall and over-masking of the engine on an evaluation set whose values
// are known by position: what share of each kind (and of each written form)
// of value no longer stands readable in the masked text, what share only in
// part, how many ordinary words were replaced, and, for the values missed,
// the words around them. Only such aggregates are printed: never a sentence
// nor a value of the set, so that a set written apart stays unread.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

namespace velisca::banco {

struct ValoreAnnotato {
    std::string categoria;  // "persona", "ditta", "telefono", "indirizzo", ...
    std::string forma;      // the writer's label of how the value is written
    size_t inizio = 0, fine = 0;  // code points into the text, end exclusive
    // For a person, the surname (code points into the text), when known.
    bool con_cognome = false;
    size_t cognome_inizio = 0, cognome_fine = 0;
};

struct DocumentoAnnotato {
    std::string id, tipo;
    Testo testo;
    std::vector<ValoreAnnotato> valori;
};

// Reads a set from a JSON Lines file: one object per line with "id", "tipo",
// "testo" and "valori" (categoria, forma, inizio, fine, optional cognome [i, j]).
// Throws std::runtime_error on a line it cannot read.
std::vector<DocumentoAnnotato> leggi_insieme(const std::string& percorso);

// Prints the report of `documenti` under the name `nome`: the default
// profile "persona" for every kind, "tutto" for addresses.
void stampa_rapporto(const std::string& nome, const std::vector<DocumentoAnnotato>& documenti,
                     const Engine& engine);

}  // namespace velisca::banco
