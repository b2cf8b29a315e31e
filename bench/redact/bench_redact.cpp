// PDF redaction: wall-clock seconds per page of a 10-page text PDF and of a
// 10-page scanned PDF with 1, 2, 4 and 8 line OCR engines (the phases,
// rendering, OCR pass, verification and output writing, summed over the
// threads); peak memory of a 100-page document, text and scanned, with the
// default number of engines, against what holding the raw page images would
// cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "redact/redact.h"
#include "tests/redact/pdf_prova.h"

namespace {

using namespace velisca;

constexpr int RIGHE_PAGINA = 46;
constexpr size_t COLONNE = 88;

// Lines of a realistic document, wrapped, one page every RIGHE_PAGINA lines.
std::vector<std::vector<std::string>> righe_per_pagina(int pagine) {
    const std::vector<std::string> righe =
        banco::righe_a_colonne(banco::documento_realistico(size_t(pagine) * RIGHE_PAGINA * COLONNE, 7), COLONNE);
    std::vector<std::vector<std::string>> out(static_cast<size_t>(pagine));
    for (size_t i = 0; i < out.size() * RIGHE_PAGINA; ++i) out[i / RIGHE_PAGINA].push_back(righe[i % righe.size()]);
    return out;
}

std::vector<prova_pdf::PaginaProva> pagine_testo(int n) {
    std::vector<prova_pdf::PaginaProva> out;
    for (const auto& righe : righe_per_pagina(n)) {
        prova_pdf::PaginaProva p;
        for (size_t i = 0; i < righe.size(); ++i) p.scritte.push_back({righe[i], 50, 800 - 16.5 * double(i), 10.5});
        out.push_back(std::move(p));
    }
    return out;
}

// The mapping the masking of the same text would give.
Mappatura mappatura_di(const std::vector<prova_pdf::PaginaProva>& pagine) {
    Testo t;
    for (const auto& p : pagine)
        for (const auto& s : p.scritte) t += da_utf8(s.testo) + U"\n";
    return Engine().oscura(t, "persona").mapping;
}

std::string pdf_testo(int n) { return prova_pdf::crea_pdf(pagine_testo(n)); }

// Every page a picture of a text page, as a scanner makes it.
std::string pdf_scansionato(int n) {
    const pdf::Documento d = pdf::Documento::apri(pdf_testo(n));
    std::vector<prova_pdf::PaginaProva> out;
    for (int i = 0; i < n; ++i) {
        prova_pdf::PaginaProva p;
        p.figure = {prova_pdf::Figura{d.pagina(i).renderizza(redact::SCALA), 0, 0, 595, 842}};
        out.push_back(std::move(p));
    }
    return prova_pdf::crea_pdf(out);
}

void riporta(benchmark::State& state, const redact::Tempi& somma, size_t residui) {
    const double pagine = double(somma.pagine);
    const auto per_pagina = [&](double s) { return benchmark::Counter(s / pagine); };
    state.counters["s_pag"] = per_pagina(somma.parete);
    state.counters["s_pag_render"] = per_pagina(somma.rendering);
    state.counters["s_pag_ocr"] = per_pagina(somma.ocr);
    state.counters["s_pag_verifica"] = per_pagina(somma.verifica);
    state.counters["s_pag_scrittura"] = per_pagina(somma.scrittura);
    state.counters["pagine_verificate"] = double(somma.verificate) / double(state.iterations());
    state.counters["residui"] = double(residui);
}

// Arg: the number of line OCR engines.
void redigi(benchmark::State& state, const std::string& pdf, const Mappatura& m) {
    setenv("VELISCA_OCR_MOTORI", std::to_string(state.range(0)).c_str(), 1);
    // The engines are made once per process, not per redaction: a warm-up
    // with one blank page per engine.
    redact::redigi_pdf(prova_pdf::crea_pdf(std::vector<prova_pdf::PaginaProva>(size_t(state.range(0)))), m);
    redact::Tempi somma;
    size_t residui = 0;
    std::string dove;
    for (auto _ : state) {
        redact::Tempi t;
        const redact::Redazione r = redact::redigi_pdf(pdf, m, &t);
        residui = r.residui.size();
        dove.clear();
        for (const redact::Residuo& x : r.residui) dove += a_utf8(x.ph) + "@" + std::to_string(x.pagina) + " ";
        somma.parete += t.parete;
        somma.rendering += t.rendering;
        somma.ocr += t.ocr;
        somma.verifica += t.verifica;
        somma.scrittura += t.scrittura;
        somma.pagine += t.pagine;
        somma.verificate += t.verificate;
        benchmark::DoNotOptimize(r);
    }
    unsetenv("VELISCA_OCR_MOTORI");
    state.SetLabel(dove);  // which placeholders are still readable, and where
    riporta(state, somma, residui);
    state.counters["valori"] = double(m.size());
}

void redigi_testo_10(benchmark::State& state) {
    const auto pagine = pagine_testo(10);
    redigi(state, prova_pdf::crea_pdf(pagine), mappatura_di(pagine));
}
BENCHMARK(redigi_testo_10)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void redigi_scansione_10(benchmark::State& state) {
    const auto pagine = pagine_testo(10);
    redigi(state, pdf_scansionato(10), mappatura_di(pagine));
}
BENCHMARK(redigi_scansione_10)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---------------------------------------------------------------------------
// Memory

long stato_kb(const char* campo) {
    std::ifstream f("/proc/self/status");
    std::string riga;
    const std::string cercato = std::string(campo) + ":";
    while (std::getline(f, riga))
        if (riga.rfind(cercato, 0) == 0) return std::strtol(riga.c_str() + cercato.size(), nullptr, 10);
    return 0;
}

// Resets the peak resident size to the current one (Linux: clear_refs 5).
void azzera_picco() { std::ofstream("/proc/self/clear_refs") << "5"; }

double picco_mb(long base_kb) { return double(stato_kb("VmHWM") - base_kb) / 1024.0; }

// Peak memory of a 100-page redaction with the default number of engines,
// OCR included: "picco_MB" is what the call adds to the process,
// "picco_processo_MB" the process's own peak (run each of these benchmarks
// alone, with --benchmark_filter, for the figure of a fresh process).
void memoria_redazione(benchmark::State& state, const std::string& pdf, const Mappatura& m) {
    double picco = 0, processo = 0, uscita = 0, secondi = 0;
    size_t residui = 0, pagine = 0;
    for (auto _ : state) {
        azzera_picco();
        const long base = stato_kb("VmRSS");
        redact::Tempi t;
        const redact::Redazione r = redact::redigi_pdf(pdf, m, &t);
        picco = picco_mb(base);
        processo = double(stato_kb("VmHWM")) / 1024.0;
        uscita = double(r.pdf.size()) / (1 << 20);
        secondi = t.parete;
        pagine = t.pagine;
        residui = r.residui.size();
    }
    state.counters["motori"] = double(ocr::motori_massimi());
    state.counters["picco_MB"] = picco;
    state.counters["picco_processo_MB"] = processo;
    state.counters["ingresso_MB"] = double(pdf.size()) / (1 << 20);
    state.counters["uscita_MB"] = uscita;
    state.counters["s_pag"] = secondi / double(std::max<size_t>(pagine, 1));
    state.counters["residui"] = double(residui);
}

void memoria_100_pagine(benchmark::State& state) {
    const auto pagine = pagine_testo(100);
    memoria_redazione(state, prova_pdf::crea_pdf(pagine), mappatura_di(pagine));
}
BENCHMARK(memoria_100_pagine)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same for 100 scanned pages (JPEG pictures, as scanners write them: ten
// pages ten times over), where every page is verified and so stays open
// between its OCR pass and its verification.
void memoria_100_pagine_scansionate(benchmark::State& state) {
    const auto pagine = pagine_testo(10);
    std::string pdf;
    {
        const pdf::Documento d = pdf::Documento::apri(prova_pdf::crea_pdf(pagine));
        std::vector<std::string> jpeg;
        for (int i = 0; i < d.pagine(); ++i) jpeg.push_back(ocr::codifica_jpeg(d.pagina(i).renderizza(redact::SCALA), 75));
        pdf::Documento nuovo = pdf::Documento::nuovo();
        for (int i = 0; i < 100; ++i) nuovo.aggiungi_pagina_jpeg(jpeg[size_t(i) % jpeg.size()], 595, 842);
        pdf = nuovo.salva();
    }
    memoria_redazione(state, pdf, mappatura_di(pagine));
}
BENCHMARK(memoria_100_pagine_scansionate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What the same 100 pages cost held as raw RGB images.
void memoria_100_immagini_grezze(benchmark::State& state) {
    const std::string pdf = pdf_testo(100);
    double picco = 0, calcolato = 0;
    for (auto _ : state) {
        azzera_picco();
        const long base = stato_kb("VmRSS");
        std::vector<ocr::ImmagineRgb> immagini;
        {
            const pdf::Documento d = pdf::Documento::apri(pdf);
            for (int i = 0; i < d.pagine(); ++i) immagini.push_back(d.pagina(i).renderizza(redact::SCALA));
        }
        picco = picco_mb(base);
        calcolato = 0;
        for (const auto& im : immagini) calcolato += double(im.pixel.size()) / (1 << 20);
        benchmark::DoNotOptimize(immagini);
    }
    state.counters["picco_MB"] = picco;
    state.counters["pixel_MB"] = calcolato;
}
BENCHMARK(memoria_100_immagini_grezze)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
