// The line OCR engine: memory each engine of the pool holds, and the choice
// of its models ("ita" against "ita+eng") on Italian pages, printed and
// scanned-like: characters read wrong per 1000, values read whole, seconds
// per page.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include "bench/supporto/documento_realistico.h"
#include "ocr/ocr.h"
#include "tests/redact/pdf_prova.h"

namespace {

using namespace velisca;

// With 16.5 points between lines, the 46 rows run from y 800 down to 800 - 45 * 16.5 = 57.5.
constexpr int RIGHE_PAGINA = 46;
constexpr size_t COLONNE = 88;
constexpr int PAGINE = 3;
constexpr double SCALA = 150.0 / 72.0;  // what redaction reads
// Benchmark arguments index this array, and the counter names in lingue_a_turno rely on its order.
const char* const LINGUE[] = {"ita", "ita+eng"};

struct Pagina {
    std::string testo;  // the truth: its lines joined by line feeds
    ocr::ImmagineRgb stampata;
    ocr::ImmagineRgb scansionata;
    std::vector<Testo> valori;  // what masking finds on it
};

// Blur, grey, noise and a strong JPEG: what a cheap office scanner gives.
ocr::ImmagineRgb come_scansione(const ocr::ImmagineRgb& img, unsigned seme) {
    // The copy keeps the one-pixel border, which the loop skips because its 3x3 window would leave
    // the image there.
    ocr::ImmagineRgb out = img;
    std::mt19937 gen(seme);
    std::normal_distribution<double> rumore(0, 18);
    const int W = img.larghezza, H = img.altezza;
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            double s = 0;
            // The mean is taken from `img`, not `out`, so pixels already blurred do not feed into
            // their neighbours. Only the first channel is read.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) s += img.pixel[(size_t(y + dy) * W + size_t(x + dx)) * 3];
            // Contrast shrinks before the noise: white 255 becomes 236.75 and black 0 becomes 20.
            // The clamp matters because converting a double outside 0..255 to uint8_t is
            // undefined.
            const double grigio = std::clamp(s / 9 * 0.85 + 20 + rumore(gen), 0.0, 255.0);
            uint8_t* p = &out.pixel[(size_t(y) * W + size_t(x)) * 3];
            p[0] = p[1] = p[2] = uint8_t(grigio);
        }
    // Encoding and decoding again leaves the JPEG loss in the pixels that the engine is given.
    return ocr::decodifica_immagine(ocr::codifica_jpeg(out, 35));
}

// Built once, on the first call, and then shared by the benchmarks, so both language choices read
// identical pixels. The fixed seeds repeat the same pages on every run.
const std::vector<Pagina>& pagine() {
    static const std::vector<Pagina> p = [] {
        const std::vector<std::string> righe = banco::righe_a_colonne(
            banco::documento_realistico(size_t(PAGINE) * RIGHE_PAGINA * COLONNE, 11), COLONNE);
        const Engine engine;
        std::vector<Pagina> out;
        for (int k = 0; k < PAGINE; ++k) {
            prova_pdf::PaginaProva pp;
            Pagina pg;
            for (int i = 0; i < RIGHE_PAGINA; ++i) {
                // The index wraps round to the first rows if the text folds into fewer than the
                // 138 needed.
                const std::string& r = righe[size_t(k * RIGHE_PAGINA + i) % righe.size()];
                pp.scritte.push_back({r, 50, 800 - 16.5 * double(i), 10.5});
                pg.testo += (i ? "\n" : "") + r;
            }
            const pdf::Documento d = pdf::Documento::apri(prova_pdf::crea_pdf({pp}));
            pg.stampata = d.pagina(0).renderizza(SCALA);
            pg.scansionata = come_scansione(pg.stampata, unsigned(k) + 1);
            // The values come from masking the true text, not a reading of it, so OCR mistakes
            // cannot change what is looked for.
            for (const auto& [ph, v] : engine.oscura(da_utf8(pg.testo), "persona").mapping) pg.valori.push_back(v);
            out.push_back(std::move(pg));
        }
        return out;
    }();
    return p;
}

// Every run of white space one blank, ends trimmed.
Testo spazi_uniformi(const Testo& t) { return strip(comprimi_spazi(t)); }

// Edit distance (insertions, deletions, substitutions) kept in two rows: after step i, riga[j] is
// the distance between the first i characters of `a` and the first j of `b`. For "rn" read as "m"
// the rows go [0,1], [1,1], [2,2], giving 2.
size_t distanza(const Testo& a, const Testo& b) {
    std::vector<size_t> riga(b.size() + 1), prossima(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) riga[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        prossima[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            prossima[j] = std::min({riga[j] + 1, prossima[j - 1] + 1, riga[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(riga, prossima);
    }
    return riga[b.size()];
}

// Lets a value match although the reading broke it over two lines, dropped a blank or changed its
// case.
Testo senza_spazi_maiuscolo(const Testo& t) {
    Testo out;
    for (char32_t c : t)
        if (!e_spazio(c)) out.push_back(c);
    return maiuscolo(out);
}

// Returns null when Init fails, for instance when a language model is missing. The null data path
// leaves Tesseract to look in its default place.
std::unique_ptr<tesseract::TessBaseAPI> motore(const char* lingue) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, lingue, tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

Testo leggi(tesseract::TessBaseAPI& api, const ocr::ImmagineRgb& img) {
    api.SetImage(img.pixel.data(), img.larghezza, img.altezza, 3, img.larghezza * 3);
    // GetUTF8Text hands over an array made with new[], which the caller must free.
    std::unique_ptr<char[]> t(api.GetUTF8Text());
    // Drops the image and the results but keeps the models loaded, so the next page pays no
    // loading.
    api.Clear();
    return da_utf8(t ? t.get() : "");
}

// Args: language (index in LINGUE), 0 printed or 1 scanned-like.
void lingue(benchmark::State& state) {
    ocr::un_thread_per_riconoscimento();
    const char* l = LINGUE[state.range(0)];
    const bool scansione = state.range(1) == 1;
    auto api = motore(l);
    if (!api) {
        state.SkipWithError("modelli Tesseract non caricabili");
        return;
    }
    size_t errori = 0, caratteri = 0, valori = 0, letti = 0;
    double secondi = 0;
    for (auto _ : state) {
        // Reset at each iteration, so the counters describe one pass over the pages and not a sum.
        errori = caratteri = valori = letti = 0;
        secondi = 0;
        for (const Pagina& p : pagine()) {
            const auto inizio = std::chrono::steady_clock::now();
            const Testo t = leggi(*api, scansione ? p.scansionata : p.stampata);
            // Only the reading is timed; building the pages and scoring the text stay out of
            // s_pagina.
            secondi += std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count();
            const Testo vero = spazi_uniformi(da_utf8(p.testo));
            errori += distanza(vero, spazi_uniformi(t));
            caratteri += vero.size();
            const Testo comp = senza_spazi_maiuscolo(t);
            for (const Testo& v : p.valori) {
                ++valori;
                // A value counts only if found whole: one wrong character in it makes it missed.
                letti += comp.find(senza_spazi_maiuscolo(v)) != Testo::npos;
            }
        }
    }
    state.SetLabel(std::string(l) + (scansione ? " scansione" : " stampa"));
    // Divided by the length of the true text, so 12 edits over 4000 characters give 3. Invented
    // characters count too.
    state.counters["errori_per_mille"] = 1000.0 * double(errori) / double(caratteri);
    state.counters["valori_letti_pct"] = 100.0 * double(letti) / double(valori);
    state.counters["valori"] = double(valori);
    state.counters["s_pagina"] = secondi / PAGINE;
}
BENCHMARK(lingue)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Counts the calling thread only, so work done on other threads would not show in it.
double cpu_del_filo() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Takes a copy because it sorts. The 9 samples of one engine (3 rounds of 3 pages) give the fifth
// smallest.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Seconds per page of the two choices taken in turn, page by page, so that
// both see the same load on the machine: medians of wall clock and of the
// thread's CPU time. Arg: 0 printed or 1 scanned-like.
void lingue_a_turno(benchmark::State& state) {
    ocr::un_thread_per_riconoscimento();
    const bool scansione = state.range(0) == 1;
    std::unique_ptr<tesseract::TessBaseAPI> motori[2] = {motore(LINGUE[0]), motore(LINGUE[1])};
    if (!motori[0] || !motori[1]) {
        state.SkipWithError("modelli Tesseract non caricabili");
        return;
    }
    std::vector<double> parete[2], cpu[2];
    for (auto _ : state) {
        for (int giro = 0; giro < 3; ++giro)
            for (const Pagina& p : pagine())
                for (int k = 0; k < 2; ++k) {
                    // Rounds 0 and 2 read with "ita" first, round 1 with "ita+eng" first.
                    const int l = (giro + k) % 2;  // the order changes at every round
                    const auto inizio = std::chrono::steady_clock::now();
                    const double c0 = cpu_del_filo();
                    benchmark::DoNotOptimize(leggi(*motori[l], scansione ? p.scansionata : p.stampata));
                    cpu[l].push_back(cpu_del_filo() - c0);
                    parete[l].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - inizio).count());
                }
    }
    state.SetLabel(scansione ? "scansione" : "stampa");
    state.counters["s_pagina_ita"] = mediana(parete[0]);
    state.counters["s_pagina_ita_eng"] = mediana(parete[1]);
    state.counters["cpu_pagina_ita"] = mediana(cpu[0]);
    state.counters["cpu_pagina_ita_eng"] = mediana(cpu[1]);
}
BENCHMARK(lingue_a_turno)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

long rss_kb() {
    std::ifstream f("/proc/self/status");
    std::string riga;
    while (std::getline(f, riga))
        if (riga.rfind("VmRSS:", 0) == 0) return std::strtol(riga.c_str() + 6, nullptr, 10);
    return 0;
}

// Resident memory each engine adds once it has read a page: its models and
// what a recognition leaves allocated. Arg: the language index.
void memoria_per_motore(benchmark::State& state) {
    ocr::un_thread_per_riconoscimento();
    const char* l = LINGUE[state.range(0)];
    // Fetched before the base figure is taken, so the memory of building the pages is not charged
    // to the engines.
    const ocr::ImmagineRgb& img = pagine().front().stampata;
    double mb = 0;
    for (auto _ : state) {
        // Holds all four engines alive until the second measurement; freeing one earlier would
        // lower the figure.
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> motori;
        const long base = rss_kb();
        for (int k = 0; k < 4; ++k) {
            motori.push_back(motore(l));
            leggi(*motori.back(), img);
        }
        // Growth in kB averaged over the four engines: 200000 kB more gives about 48.8 MB each.
        mb = double(rss_kb() - base) / 1024.0 / 4;
    }
    state.SetLabel(l);
    state.counters["MB_per_motore"] = mb;
}
BENCHMARK(memoria_per_motore)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
