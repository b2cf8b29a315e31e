// Reading codes from one A4 page at 150 dpi, as redaction does for every
// page (twice for a page it verifies): a blank page, a page of printed text,
// and the same with a QR code in a corner.
#include <benchmark/benchmark.h>

#include <string>

#include "comune/comune.h"
#include "ocr/ocr.h"

namespace {

using velisca::ocr::ImmagineRgb;

constexpr int W = 1240, H = 1754;

ImmagineRgb bianca() { return ImmagineRgb{W, H, std::vector<uint8_t>(size_t(W) * size_t(H) * 3, 255)}; }

// `s` pasted at (x, y) on `p`.
void incolla(ImmagineRgb& p, const ImmagineRgb& s, int x, int y) {
    for (int r = 0; r < s.altezza && y + r < p.altezza; ++r)
        for (int c = 0; c < s.larghezza && x + c < p.larghezza; ++c)
            for (int k = 0; k < 3; ++k)
                p.pixel[(size_t(y + r) * size_t(p.larghezza) + size_t(x + c)) * 3 + size_t(k)] =
                    s.pixel[(size_t(r) * size_t(s.larghezza) + size_t(c)) * 3 + size_t(k)];
}

ImmagineRgb fixture(const char* nome) {
    return velisca::ocr::decodifica_immagine(velisca::leggi_file(std::string(VELISCA_BENCH_DATI) + "/" + nome));
}

// The three lines of printed text of the fixture, down the whole page.
ImmagineRgb di_testo() {
    ImmagineRgb p = bianca();
    const ImmagineRgb righe = fixture("testo_italiano.png");
    for (int y = 60; y + righe.altezza < H; y += righe.altezza) incolla(p, righe, 0, y);
    return p;
}

void misura(benchmark::State& state, const ImmagineRgb& pagina, size_t attesi) {
    const std::string png = velisca::ocr::codifica_png(pagina);
    for (auto _ : state) {
        const auto c = velisca::ocr::codici(png);
        if (c.size() != attesi) {
            state.SkipWithError("codici inattesi");
            return;
        }
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_CodiciPaginaBianca(benchmark::State& state) { misura(state, bianca(), 0); }
void BM_CodiciPaginaDiTesto(benchmark::State& state) { misura(state, di_testo(), 0); }
void BM_CodiciTestoEQr(benchmark::State& state) {
    ImmagineRgb p = di_testo();
    incolla(p, fixture("qr.png"), W - 300, H - 300);
    misura(state, p, 1);
}
BENCHMARK(BM_CodiciPaginaBianca)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodiciPaginaDiTesto)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CodiciTestoEQr)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
