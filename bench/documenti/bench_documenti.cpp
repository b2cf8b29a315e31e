// Extraction speed: PDF text pages per second, workbook rows per second, and
// the OCR of one dense A4 page rendered at 220 dpi (rendering, PNG encoding
// and reading, as a sparse PDF page costs them).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "bench/supporto/documento_realistico.h"
#include "documenti/documenti.h"
#include "documenti/pdfium.h"
#include "ocr/ocr.h"
#include "tests/dati/fabbrica.h"

namespace velisca {
namespace {

constexpr int PAGINE = 50;
// With 50 pages this makes 50 * 44 = 2,200 lines to prepare.
constexpr int RIGHE_PER_PAGINA = 44;
constexpr int RIGHE_XLSX = 100'000;

// Lines of at most 90 characters of the realistic document mix.
std::vector<std::string> righe_realistiche(size_t quante, unsigned seme) {
    // Asks for 110 bytes a line although a line holds 90 characters, to leave a margin for short
    // lines and multi-byte letters: 2,200 lines ask for about 242,000 bytes.
    const Testo t = banco::documento_realistico(quante * 110, seme);
    std::vector<std::string> out;
    Testo riga;
    for (const Testo& parola : dividi_spazi(t)) {
        // Greedy wrapping, counted in characters and not bytes; the 1 is the joining blank. After
        // 80 characters a word of 9 still fits (90), one of 10 starts a new line (91). A word
        // longer than the limit is not split but gets a line to itself.
        if (!riga.empty() && riga.size() + 1 + parola.size() > 90) {
            out.push_back(a_utf8(riga));
            riga.clear();
            // The word in hand is dropped here, which does no harm as the requested lines are
            // complete.
            if (out.size() == quante) return out;
        }
        if (!riga.empty()) riga.push_back(U' ');
        riga += parola;
    }
    if (!riga.empty()) out.push_back(a_utf8(riga));
    while (out.size() < quante) out.push_back(out[out.size() % 7]);
    return out;
}

// Takes 44 lines from position da, going back to the first line past the end, so a page is full
// whatever the start. righe must not be empty, because its size is the divisor.
fabbrica::PaginaDiProva pagina_a4(const std::vector<std::string>& righe, size_t da) {
    fabbrica::PaginaDiProva p;
    p.corpo = 11;
    for (size_t i = 0; i < RIGHE_PER_PAGINA; ++i) p.righe.push_back(righe[(da + i) % righe.size()]);
    return p;
}

// Built once and used by both the text and the OCR benchmark, which reads page 0 of it.
const std::string& pdf_50_pagine() {
    static const std::string pdf = [] {
        const auto righe = righe_realistiche(size_t(PAGINE) * RIGHE_PER_PAGINA, 7);
        std::vector<fabbrica::PaginaDiProva> pagine;
        for (int i = 0; i < PAGINE; ++i) pagine.push_back(pagina_a4(righe, size_t(i) * RIGHE_PER_PAGINA));
        return fabbrica::pdf(pagine);
    }();
    return pdf;
}

const std::string& xlsx_100000_righe() {
    static const std::string xlsx = [] {
        std::vector<std::string> nomi;
        // The position in this list is the index that the cells of column A refer to, so its order
        // and its 1,000 entries must agree with the r % 1000 below.
        for (int i = 0; i < 1000; ++i) nomi.push_back("Cliente " + std::to_string(i) + " S.r.l.");
        std::string righe;
        // Room for about 22 MB up front, at an estimated 220 bytes a row, to avoid repeated
        // regrowth while the sheet is put together.
        righe.reserve(size_t(RIGHE_XLSX) * 220);
        for (int r = 1; r <= RIGHE_XLSX; ++r) {
            const std::string n = std::to_string(r);
            // One row mixes the cell kinds the reader has to handle: a shared string, numbers and
            // text in the cell itself. Row 1 points to shared string 1, row 1,000 to string 0;
            // column D runs from 40,000 to 48,999 and starts again.
            righe += fabbrica::riga(r, fabbrica::cella_condivisa("A" + n, r % 1000) +
                                           fabbrica::cella_numero("B" + n, std::to_string(r * 37)) +
                                           fabbrica::cella_numero("C" + n, std::to_string(r) + ".25") +
                                           fabbrica::cella_numero("D" + n, std::to_string(40000 + r % 9000), 1) +
                                           fabbrica::cella_testo("E" + n, "IT60X0542811101000000" + n));
        }
        return fabbrica::xlsx({{"Movimenti", righe}}, nomi);
    }();
    return xlsx;
}

void BM_PdfTesto50Pagine(benchmark::State& s) {
    // Fetched before the loop, so building the PDF is not counted as extraction.
    const std::string& pdf = pdf_50_pagine();
    size_t caratteri = 0;
    for (auto _ : s) {
        const Testo t = documenti::estrai_pdf(pdf);
        caratteri = t.size();
        benchmark::DoNotOptimize(t.data());
    }
    // kIsRate divides the total by the measured time: 10 iterations of 50 pages in 2 seconds give
    // 250 pages/s.
    s.counters["pagine/s"] = benchmark::Counter(double(PAGINE) * double(s.iterations()), benchmark::Counter::kIsRate);
    s.counters["caratteri"] = double(caratteri);
}
BENCHMARK(BM_PdfTesto50Pagine)->Unit(benchmark::kMillisecond);

void BM_Xlsx100000Righe(benchmark::State& s) {
    const std::string& xlsx = xlsx_100000_righe();
    for (auto _ : s) {
        const Testo t = documenti::estrai_xlsx(xlsx);
        benchmark::DoNotOptimize(t.data());
    }
    s.counters["righe/s"] = benchmark::Counter(double(RIGHE_XLSX) * double(s.iterations()), benchmark::Counter::kIsRate);
    // Size of the compressed package, not of the sheet's XML, which is much larger.
    s.counters["MiB_zip"] = double(xlsx.size()) / (1 << 20);
}
BENCHMARK(BM_Xlsx100000Righe)->Unit(benchmark::kMillisecond);

void BM_OcrPaginaA4_220dpi(benchmark::State& s) {
    // The last argument replaces a value already in the environment, so the benchmark does not
    // depend on the shell it is started from. It comes before the first OCR call.
    setenv("PII_OCR", "rapid", 1);
    // Opening the document and fetching the page stay outside the loop; the rendering, encoding
    // and reading are what is timed.
    const pdf::Documento doc = pdf::Documento::apri(pdf_50_pagine());
    const pdf::Pagina p = doc.pagina(0);
    ocr::testo(ocr::codifica_png(p.renderizza(documenti::SCALA_OCR)));  // the engine loads its models once
    size_t letti = 0;
    for (auto _ : s) {
        const std::string png = ocr::codifica_png(p.renderizza(documenti::SCALA_OCR));
        letti = ocr::testo(png).size();
    }
    s.counters["caratteri_letti"] = double(letti);
}
// A fixed count, because at seconds per page the library's own search for a suitable number of
// iterations would take long.
BENCHMARK(BM_OcrPaginaA4_220dpi)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace velisca

BENCHMARK_MAIN();
