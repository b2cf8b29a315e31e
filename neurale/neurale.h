// The neural recogniser: the ONNX token-classification model of a model
// folder, and the loader the engine is given to build it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "neurale/tokenizer.h"

namespace velisca::neurale {

inline constexpr size_t LUNGHEZZA_PEZZO = 6000;  // characters per model call at most
inline constexpr double SOGLIA = 0.75;
// Tokens per model call at most, whatever the model takes: token classifiers
// are fine-tuned on sentences, and on dslim/distilbert-NER a name 300 tokens
// into a window is read worse than the same name alone (and calls cost less).
inline constexpr size_t FINESTRA_MASSIMA = 256;           // lowest score of a finding that is used

// One entity found by the recogniser, positions in the text it was given.
struct EntitaNeurale {
    std::string entity_group;
    size_t start = 0, end = 0;
    Testo word;
    double score = 0;
    std::string tag;  // the program's tag for the group ("NOME", "DITTA", ...), empty when it has none
};

// Where a token stands in its entity, from its label's prefix.
enum class Posizione { dentro, inizio, fine, singola };

// One label of a model's config.json id2label, read: "B-PER" is group "PER",
// tag "NOME", at the start. "O" and empty labels have an empty group; labels
// the program has no tag for keep their group and an empty tag.
struct Etichetta {
    std::string gruppo;
    std::string tag;
    Posizione posizione = Posizione::dentro;
};
Etichetta leggi_etichetta(const std::string& etichetta);

// Spans [inizio, fine) that cut the text into chunks of at most 6000
// characters, each ending at its last line break (which begins the next).
std::vector<std::pair<size_t, size_t>> pezzi(VistaTesto testo);

// Consecutive spans covering the whole text whose tokens (special ones
// included) are at most `massimo` each: the text itself when it fits, else
// windows cut between words, preferably at a line break.
std::vector<std::pair<size_t, size_t>> finestre(const tokenizer::Tokenizer& tok, VistaTesto testo, size_t massimo);

// The name without leading and trailing titles and roles ("Dott. Mario Rossi" -> "Mario Rossi").
Testo senza_titoli(VistaTesto nome);
// Whether a cleaned name or firm may be used.
bool valore_neurale_valido(VistaTesto valore);

// The ONNX token-classification recogniser of one model folder
// ("model.onnx", "tokenizer.json", "config.json"). Not safe for concurrent
// calls: the engine serialises them with its model lock.
class OnnxNER {
public:
    explicit OnnxNER(const std::filesystem::path& cartella);
    ~OnnxNER();
    OnnxNER(const OnnxNER&) = delete;
    OnnxNER& operator=(const OnnxNER&) = delete;

    // Entities of a text, left to right; a text with more tokens than the
    // model takes is run window by window.
    std::vector<EntitaNeurale> operator()(VistaTesto testo) const;

    const tokenizer::Tokenizer& tokenizer() const;
    size_t lunghezza_massima() const;  // tokens per model call, special ones included

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The recogniser of a model folder ("model.onnx", "tokenizer.json",
// "config.json") as the engine runs it: the loader programs hand to `Engine`.
// Throws when the folder holds no usable model.
std::unique_ptr<Riconoscitore> carica(const std::string& cartella);

}  // namespace velisca::neurale
