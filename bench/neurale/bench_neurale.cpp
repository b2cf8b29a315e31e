// The neural recogniser on a 10,000-character Italian text: tokens per second
// of tokenizer + inference with the fixture model, and what the neural stage
// adds to `oscura`. The model is made by tests/dati/genera_modello.py at
// set-up (skipped when python3-onnx is missing); its tokenizer is a Unigram
// with Metaspace, as XLM-R-family models have, whose vocabulary comes from
// the text itself so that common words are whole and rare ones split.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "neurale/neurale.h"
#include "neurale/tokenizer.h"
#include "velisca/impostazioni.h"

// Defined ahead of the include because a macro is visible only to the text after it.
#define VELISCA_SORGENTI velisca::impostazioni::CARTELLA_SORGENTI
#include "tests/supporto/modelli_prova.h"

namespace {

using namespace velisca;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr size_t CARATTERI = 10000;

// Set-up shared by all the benchmarks. An empty errore means that the model, both engines and the
// token count are ready; otherwise the pointers may be null and must not be used.
struct Banco {
    Testo testo;
    fs::path cartella;
    std::unique_ptr<neurale::OnnxNER> ner;
    std::unique_ptr<Engine> con, senza;
    size_t token = 0;
    std::string errore;

    Banco() {
        // Asks for 12,000 characters and cuts to 10,000. The min keeps resize from padding a
        // shorter text with null characters.
        testo = banco::documento_realistico(CARATTERI * 12 / 10, 7);
        testo.resize(std::min(testo.size(), CARATTERI));
        if (!prova::python_onnx_disponibile()) {
            errore = "python3-onnx/numpy assenti: niente modello di prova";
            return;
        }
        // The process id in the name keeps two runs at the same time out of each other's folder.
        cartella = fs::temp_directory_path() / ("velisca-banco-neurale-" + std::to_string(::getpid()));
        fs::create_directories(cartella);

        // Vocabulary: every word with "▁" in front, and every piece of up to
        // four characters, scored by how often it occurs.
        std::map<std::string, double> conta;
        Testo parola;
        // Counts one finished word: "casa" adds 1 to "▁casa" and to each of c, ca, cas, casa, as,
        // asa, s and sa, and 2 to a. The empty check matters because a run of spaces calls this
        // once per space and would otherwise count a bare "▁".
        const auto chiudi = [&] {
            if (parola.empty()) return;
            conta[a_utf8(U"\u2581" + parola)] += 1;
            for (size_t i = 0; i < parola.size(); ++i)
                for (size_t l = 1; l <= 4 && i + l <= parola.size(); ++l) conta[a_utf8(parola.substr(i, l))] += 1;
            parola.clear();
        };
        for (char32_t c : testo) {
            if (e_spazio(c)) chiudi();
            else parola.push_back(c);
        }
        // The last word has no space after it to close it.
        chiudi();
        double totale = 0;
        for (const auto& [p, n] : conta) totale += n;
        // A piece's id is its position in this array, so the four special tokens must stay first
        // and in this order: unk_id is 3, and the post-processor writes 0 for <s> and 2 for </s>.
        json vocab = json::array({json::array({"<s>", 0.0}), json::array({"<pad>", 0.0}), json::array({"</s>", 0.0}),
                                  json::array({"<unk>", 0.0})});
        // Keyed by vocabulary id written as a string. In the loop, vocab.size() is read before the
        // push, so it is the id the current piece is about to get. "▁" takes three bytes in UTF-8,
        // so p[3] is the first byte of the word, and a size above 4 leaves out single-letter words
        // such as "▁A".
        json token_modello = json::object();
        for (const auto& [p, n] : conta) {
            // Capitalised words are names to the model: some entities to group and clean.
            if (p.size() > 4 && p.compare(0, 3, "\u2581") == 0 && std::isupper(static_cast<unsigned char>(p[3])))
                token_modello[std::to_string(vocab.size())] = {{"etichetta", "B-FULLNAME"}, {"score", 0.9}};
            // Log frequency less half a point per byte: a 7-byte piece seen 10 times in 1000
            // scores -4.61 - 3.5 = -8.11. Over pieces covering the same bytes the length terms add
            // up to the same, so between two splits the frequencies decide. Every key was counted
            // at least once, so the logarithm is finite.
            vocab.push_back(json::array({p, std::log(n / totale) - 0.5 * static_cast<double>(p.size())}));
        }
        const json aggiunto = [](int id, const char* c) {
            return json{{"id", id}, {"content", c}, {"single_word", false}, {"lstrip", false},
                        {"rstrip", false}, {"normalized", false}, {"special", true}};
        }(0, "<s>");
        // The Metaspace replacement must be the same character that the count put in front of each
        // word, or whole words would never match the vocabulary.
        const json tok = {
            {"truncation", {{"max_length", 512}, {"direction", "Right"}, {"strategy", "LongestFirst"}, {"stride", 0}}},
            {"added_tokens", json::array({aggiunto})},
            {"normalizer", {{"type", "Sequence"},
                            {"normalizers", {{{"type", "NFKC"}},
                                             {{"type", "Replace"}, {"pattern", {{"Regex", " {2,}"}}}, {"content", " "}}}}}},
            {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"}}},
            {"post_processor", {{"type", "TemplateProcessing"},
                                {"single", {"<s>", "$A", "</s>"}},
                                {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", {0}}, {"tokens", {"<s>"}}}},
                                                    {"</s>", {{"id", "</s>"}, {"ids", {2}}, {"tokens", {"</s>"}}}}}}}},
            {"model", {{"type", "Unigram"}, {"unk_id", 3}, {"vocab", vocab}}},
        };
        try {
            // The vocabulary size and the ids in token_modello both come from the finished vocab,
            // so this call has to follow the loop above. Model and tokenizer.json are written
            // before OnnxNER and Engine are given the folder.
            prova::genera_modello(cartella, {{"etichette", {"O", "B-FULLNAME", "I-FULLNAME", "B-ORG", "I-ORG",
                                                           "B-TELEPHONENUM", "I-TELEPHONENUM", "B-STREET", "I-STREET"}},
                                             {"vocabolario", vocab.size()},
                                             {"token", token_modello}});
            prova::scrivi_json(cartella / "tokenizer.json", tok);
            ner = std::make_unique<neurale::OnnxNER>(cartella);
            con = std::make_unique<Engine>(cartella.string(), neurale::carica);
            // Loaded and checked here, so that a failure ends up in errore and skips the
            // benchmarks, and the loading stays out of the timed loops.
            if (!con->carica_neurale()) throw std::runtime_error(con->errore_caricamento().value_or("?"));
            senza = std::make_unique<Engine>();
            token = ner->tokenizer().codifica(testo, false).size();
        } catch (const std::exception& e) {
            errore = e.what();
        }
    }
    ~Banco() {
        // With an error_code, remove_all reports a failed deletion instead of throwing from a
        // destructor.
        std::error_code ec;
        if (!cartella.empty()) fs::remove_all(cartella, ec);
    }
};

// Built at the first call and kept until the process ends, so the benchmarks share one model and
// one text.
Banco& banco_() {
    static Banco b;
    return b;
}

// To be called before anything else in a benchmark: it triggers the set-up outside the timed loop,
// and on false the caller must return without touching the pointers.
bool pronto(benchmark::State& state) {
    if (banco_().errore.empty()) return true;
    state.SkipWithError(banco_().errore.c_str());
    return false;
}

void BM_Tokenizzatore(benchmark::State& state) {
    if (!pronto(state)) return;
    const Banco& b = banco_();
    for (auto _ : state) benchmark::DoNotOptimize(b.ner->tokenizer().codifica(b.testo, false));
    state.counters["token"] = static_cast<double>(b.token);
    // This flag multiplies the value by the iterations and divides by the time: 3000 tokens, 20
    // iterations and 2 seconds give 30,000 tokens per second.
    state.counters["token/s"] = benchmark::Counter(static_cast<double>(b.token), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Tokenizzatore)->Unit(benchmark::kMillisecond);

// What one chunk costs the model lock: tokenizer, windows of 512, inference, grouping.
void BM_TokenizzatoreEInferenza(benchmark::State& state) {
    if (!pronto(state)) return;
    const Banco& b = banco_();
    size_t entita = 0;
    for (auto _ : state) {
        const auto e = (*b.ner)(b.testo);
        entita = e.size();
        benchmark::DoNotOptimize(e);
    }
    state.counters["token"] = static_cast<double>(b.token);
    state.counters["entita"] = static_cast<double>(entita);
    state.counters["token/s"] = benchmark::Counter(static_cast<double>(b.token), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TokenizzatoreEInferenza)->Unit(benchmark::kMillisecond);

// Same text and same call as BM_OscuraConNeurale, so the difference between the two times is the
// cost of the neural stage.
void BM_OscuraSenzaNeurale(benchmark::State& state) {
    if (!pronto(state)) return;
    const Banco& b = banco_();
    for (auto _ : state) benchmark::DoNotOptimize(b.senza->oscura(b.testo));
}
BENCHMARK(BM_OscuraSenzaNeurale)->Unit(benchmark::kMillisecond);

void BM_OscuraConNeurale(benchmark::State& state) {
    if (!pronto(state)) return;
    const Banco& b = banco_();
    size_t trovati = 0;
    for (auto _ : state) {
        const Risultato r = b.con->oscura(b.testo);
        trovati = r.mapping.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["mappati"] = static_cast<double>(trovati);
}
BENCHMARK(BM_OscuraConNeurale)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
