// Reader of "tokenizer.json" files: the subword tokenizers that
// token-classification models ship with (WordPiece, Unigram with Metaspace,
// byte-level BPE, WordLevel), used with the file's own normalizer,
// pre-tokenizer, post-processor, added tokens, truncation and padding.
//
// Offsets are code-point positions in the text given to `codifica`, the same
// units as every other position in the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "comune/comune.h"

namespace velisca::tokenizer {

// A tokenizer file that cannot be read, or that uses a piece this reader
// does not know (the message names it).
class ErroreTokenizer : public Errore {
public:
    explicit ErroreTokenizer(const std::string& messaggio) : Errore("ErroreTokenizer", messaggio) {}
};

struct Codifica {
    std::vector<int64_t> ids;
    std::vector<int64_t> type_ids;
    std::vector<int64_t> attention_mask;
    // [inizio, fine) in code points of the input; special tokens have inizio == fine.
    std::vector<std::pair<size_t, size_t>> offsets;
    std::vector<uint8_t> speciali;  // 1 for tokens added by the post-processor, special added tokens, padding
    std::vector<Testo> token;       // the tokens' own text, as in the vocabulary

    size_t size() const { return ids.size(); }
};

class Tokenizer {
public:
    static std::unique_ptr<Tokenizer> da_file(const std::filesystem::path& percorso);
    static std::unique_ptr<Tokenizer> da_json(const nlohmann::json& definizione);
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Tokens of one text, special tokens included. With `tronca` the file's
    // truncation applies (if it has one); padding applies as the file says.
    Codifica codifica(VistaTesto testo, bool tronca = true) const;

    // The truncation's max_length, when the file sets one.
    std::optional<size_t> lunghezza_massima() const;
    // How many tokens the post-processor adds around a single sequence.
    size_t speciali_aggiunti() const;

    struct Impl;

private:
    explicit Tokenizer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velisca::tokenizer
