// Masking speed of the whole engine (rules only) on realistic documents.
#include <benchmark/benchmark.h>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "tests/engine/oscura_riferimento.h"

namespace {

// The benchmark argument is the approximate document size in bytes. Text and engine are prepared
// before the loop, so only the masking is timed.
void oscura_documento(benchmark::State& state) {
    const std::u32string testo = velisca::banco::documento_realistico(static_cast<size_t>(state.range(0)));
    // The generator only comes close to the size asked, and the text is UTF-32 in memory; the rate
    // is therefore based on its real UTF-8 length.
    const size_t byte = velisca::a_utf8(testo).size();
    velisca::Engine engine;
    size_t segnaposti = 0;
    for (auto _ : state) {
        auto r = engine.oscura(testo, "persona");
        // Entries in the mapping, reported beside the speed: if the count changes between two
        // builds, their times are not for the same work.
        segnaposti = r.mapping.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
    state.counters["segnaposti"] = static_cast<double>(segnaposti);
}
// Sizes of 102,400 and 1,048,576 bytes, a factor of 10.24: time growing much more than that
// between the two points to worse than linear cost.
BENCHMARK(oscura_documento)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the extended recognition on, as the service runs it by default.
void oscura_documento_esteso(benchmark::State& state) {
    // The generator's default seed is used here too, so at equal size this is the same text as in
    // oscura_documento and the times can be compared directly.
    const std::u32string testo = velisca::banco::documento_realistico(static_cast<size_t>(state.range(0)));
    const size_t byte = velisca::a_utf8(testo).size();
    velisca::Engine engine;
    velisca::ListePersonali liste;
    // The only setting changed on the lists; the difference from oscura_documento is thus the
    // price of this option.
    liste.riconoscimento_esteso = true;
    size_t segnaposti = 0;
    for (auto _ : state) {
        // The lists are passed by pointer and live outside the loop, so preparing them is not
        // timed.
        auto r = engine.oscura(testo, "persona", nullptr, &liste);
        segnaposti = r.mapping.size();
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
    state.counters["segnaposti"] = static_cast<double>(segnaposti);
}
BENCHMARK(oscura_documento_esteso)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The straightforward algorithm on the same documents (what oscura must
// equal), for the before-and-after comparison.
void oscura_riferimento(benchmark::State& state) {
    // Same size and default seed as the other benchmarks, so both algorithms work on identical
    // text.
    const std::u32string testo = velisca::banco::documento_realistico(static_cast<size_t>(state.range(0)));
    const size_t byte = velisca::a_utf8(testo).size();
    velisca::Engine engine;
    for (auto _ : state)
        benchmark::DoNotOptimize(velisca::riferimento::riferimento(engine, testo, "persona", nullptr, nullptr, nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
}
BENCHMARK(oscura_riferimento)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Detection alone, without producing a masked text. Read beside oscura_documento at the same size,
// it shows how the time of masking relates to that of finding the values.
void rileva_documento(benchmark::State& state) {
    const std::u32string testo = velisca::banco::documento_realistico(static_cast<size_t>(state.range(0)));
    const size_t byte = velisca::a_utf8(testo).size();
    velisca::Engine engine;
    // DoNotOptimize keeps the compiler from dropping a result that nothing else uses.
    for (auto _ : state) benchmark::DoNotOptimize(engine.rileva(testo, "persona"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * byte));
}
BENCHMARK(rileva_documento)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
