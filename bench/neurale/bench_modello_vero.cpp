// The neural recogniser on the real hub model the test set-up prepares
// (dslim/distilbert-NER as int8 and fp32 ONNX, scripts/setup.sh): size on
// disk, load time and resident memory with the model loaded (printed first),
// then the masking of a two-page letter (6 KB) and KB/s on a long document,
// each with int8 and fp32 weights. Skipped without the model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "neurale/neurale.h"

namespace {

using namespace velisca;
namespace fs = std::filesystem;

const fs::path CARTELLA = VELISCA_MODELLO_VERO;

long rss_kb() {
    std::ifstream f("/proc/self/status");
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind("VmRSS:", 0) == 0) return std::stol(riga.substr(6));
    return -1;
}

// A folder with the fp32 weights as model.onnx, beside the same config and tokenizer.
fs::path cartella_fp32() {
    const fs::path d = fs::temp_directory_path() / ("velisca-banco-fp32-" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (const char* f : {"config.json", "tokenizer.json"}) fs::create_symlink(CARTELLA / f, d / f);
    fs::create_symlink(CARTELLA / "model-fp32.onnx", d / "model.onnx");
    return d;
}

struct Variante {
    const char* nome;
    fs::path cartella;
    std::unique_ptr<Engine> engine;
};

std::vector<Variante>& varianti() {
    static std::vector<Variante> v = [] {
        std::vector<Variante> out;
        if (!fs::exists(CARTELLA / "model.onnx")) return out;
        out.push_back({"int8", CARTELLA, nullptr});
        out.push_back({"fp32", cartella_fp32(), nullptr});
        return out;
    }();
    return v;
}

Testo testo_di(size_t caratteri, unsigned seme) {
    Testo t = banco::documento_realistico(caratteri * 12 / 10, seme);
    t.resize(std::min(t.size(), caratteri));
    return t;
}

void oscura(benchmark::State& state, size_t caratteri) {
    auto& v = varianti();
    if (v.empty()) {
        state.SkipWithError("modello vero assente: lo prepara ./scripts/setup.sh");
        return;
    }
    const Variante& m = v[static_cast<size_t>(state.range(0))];
    state.SetLabel(m.nome);
    const Testo t = testo_di(caratteri, 11);
    size_t byte = a_utf8(t).size();
    for (auto _ : state) benchmark::DoNotOptimize(m.engine->oscura(t));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
}

void BM_Lettera6KB(benchmark::State& state) { oscura(state, 6000); }
BENCHMARK(BM_Lettera6KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Documento60KB(benchmark::State& state) { oscura(state, 60000); }
BENCHMARK(BM_Documento60KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    for (auto& v : varianti()) {
        std::error_code ec;
        const auto dimensione = fs::file_size(fs::canonical(v.cartella / "model.onnx"), ec);
        const long prima = rss_kb();
        const auto t0 = std::chrono::steady_clock::now();
        v.engine = std::make_unique<Engine>(v.cartella.string(), neurale::carica);
        if (!v.engine->carica_neurale()) {
            std::fprintf(stderr, "%s: %s\n", v.nome, v.engine->errore_caricamento().value_or("").c_str());
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        v.engine->oscura(U"Prima chiamata: Mario Rossi.");  // the runtime's first-run allocations
        std::printf("%s: model.onnx %.1f MB, caricamento %.0f ms, memoria residente +%ld MB (%ld MB in tutto)\n", v.nome,
                    static_cast<double>(dimensione) / 1e6, ms, (rss_kb() - prima) / 1024, rss_kb() / 1024);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
