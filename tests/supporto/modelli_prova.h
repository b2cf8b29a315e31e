// Test support for the neural recogniser: tokenizer.json definitions written
// by the tests, and tiny real ONNX models made by tests/dati/genera_modello.py.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velisca::prova {

inline std::filesystem::path generatore_modello() {
    return std::filesystem::path(VELISCA_SORGENTI) / "tests" / "dati" / "genera_modello.py";
}

// Whether /usr/bin/python3 can build models (Debian's python3-onnx and python3-numpy).
inline bool python_onnx_disponibile() {
    // The static is initialised on the first call, so the shell command runs once per process and
    // later calls reuse the answer. A missing interpreter or a failed import gives a nonzero
    // status, hence false.
    static const bool si = std::system("/usr/bin/python3 -c 'import onnx, numpy' >/dev/null 2>&1") == 0;
    return si;
}

// Runs the generator: `descrizione` as the generator documents it.
inline void genera_modello(const std::filesystem::path& cartella, const nlohmann::json& descrizione) {
    std::filesystem::create_directories(cartella);
    const auto file = cartella / "descrizione.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child starts reading it.
    std::ofstream(file) << descrizione.dump();
    const pid_t pid = ::fork();
    // execl returns only when it fails. _exit then ends the child without running the exit
    // handlers or flushing the stdio buffers inherited from the test process.
    if (pid == 0) {
        ::execl("/usr/bin/python3", "python3", generatore_modello().c_str(), cartella.c_str(), file.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Removed before the status check, so the description does not stay behind even when the
    // generator fails.
    std::filesystem::remove(file);
    // A child killed by a signal fails the first test; a failed exec arrives here as status 127.
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw std::runtime_error("genera_modello.py fallito");
}

// A BERT-style WordPiece tokenizer (case kept, accents kept): ids 0-4 are
// [PAD] [UNK] [CLS] [SEP] [MASK], then `pezzi` in order (sub-words with "##").
inline nlohmann::json tokenizer_wordpiece(const std::vector<std::string>& pezzi, int max_length = 0) {
    using nlohmann::json;
    json vocab = json::object();
    const std::vector<std::string> speciali = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"};
    json aggiunti = json::array();
    // Each id is the position in the list, so [CLS] is 2 and [SEP] is 3. The post_processor below
    // repeats those two numbers, so reordering the list means changing them too.
    for (size_t i = 0; i < speciali.size(); ++i) {
        vocab[speciali[i]] = i;
        aggiunti.push_back({{"id", i}, {"content", speciali[i]}, {"single_word", false}, {"lstrip", false},
                            {"rstrip", false}, {"normalized", false}, {"special", true}});
    }
    // Numbering continues after the five special tokens: {"a", "##b"} gets 5 and 6. A repeated
    // piece keeps its last id: with {"a", "b", "a"}, "a" ends at 7 and id 5 is unused.
    for (size_t i = 0; i < pezzi.size(); ++i) vocab[pezzi[i]] = speciali.size() + i;
    json j = {
        {"version", "1.0"},
        {"truncation", nullptr},
        {"padding", nullptr},
        {"added_tokens", aggiunti},
        {"normalizer",
         {{"type", "BertNormalizer"}, {"clean_text", true}, {"handle_chinese_chars", true},
          {"strip_accents", false}, {"lowercase", false}}},
        {"pre_tokenizer", {{"type", "BertPreTokenizer"}}},
        {"post_processor",
         {{"type", "TemplateProcessing"},
          {"single", json::array({{{"SpecialToken", {{"id", "[CLS]"}, {"type_id", 0}}}},
                                  {{"Sequence", {{"id", "A"}, {"type_id", 0}}}},
                                  {{"SpecialToken", {{"id", "[SEP]"}, {"type_id", 0}}}}})},
          {"pair", json::array()},
          {"special_tokens",
           {{"[CLS]", {{"id", "[CLS]"}, {"ids", {2}}, {"tokens", {"[CLS]"}}}},
            {"[SEP]", {{"id", "[SEP]"}, {"ids", {3}}, {"tokens", {"[SEP]"}}}}}}}},
        {"decoder", {{"type", "WordPiece"}, {"prefix", "##"}, {"cleanup", true}}},
        {"model",
         {{"type", "WordPiece"}, {"unk_token", "[UNK]"}, {"continuing_subword_prefix", "##"},
          {"max_input_chars_per_word", 100}, {"vocab", vocab}}},
    };
    // Zero or a negative length leaves "truncation" null, as set above.
    if (max_length > 0)
        j["truncation"] = {{"direction", "Right"}, {"max_length", max_length}, {"strategy", "LongestFirst"}, {"stride", 0}};
    return j;
}

// Creates the missing parent folders and replaces an existing file, which is complete and closed
// on return.
inline void scrivi_json(const std::filesystem::path& p, const nlohmann::json& j) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << j.dump(1);
}

}  // namespace velisca::prova
