// Writing masked documents in their own format: a 100-page DOCX and a
// 50,000-row workbook, each with the mapping its own masking gives, rewritten
// and read back for residuals. Seconds per document and MB/s of package.
#include <benchmark/benchmark.h>

#include "bench/supporto/documento_realistico.h"
#include "documenti/documenti.h"
#include "tests/dati/fabbrica.h"

namespace velisca {
namespace {

constexpr int PAGINE = 100;
constexpr int PARAGRAFI_PER_PAGINA = 12;  // about 44 lines of 90 characters
constexpr int RIGHE_XLSX = 50'000;

// One prepared input. mappa is derived from dati, so the two must always come from the same
// document.
struct Caso {
    std::string dati;
    Mappatura mappa;
    size_t xml = 0;  // bytes of the parts once inflated
};

// Each paragraph in three runs (plain, bold, italic), so that values fall across runs.
const Caso& docx_100_pagine() {
    static const Caso c = [] {
        // 3,300 bytes a page make about 330,000 bytes, for up to 1,200 paragraphs of 45 words.
        const Testo t = banco::documento_realistico(size_t(PAGINE) * 3300, 11);
        const std::vector<Testo> parole = dividi_spazi(t);
        std::string corpo;
        // Runs on across runs and paragraphs, so that the words keep the order of the source text
        // and its values stay whole, even when a run boundary cuts through them.
        size_t k = 0;
        // Ends at the planned number of paragraphs or when the words run out, whichever comes
        // first; the last paragraph may then have short or empty runs.
        for (int p = 0; p < PAGINE * PARAGRAFI_PER_PAGINA && k < parole.size(); ++p) {
            std::string pezzi[3];
            for (int r = 0; r < 3; ++r)
                for (int w = 0; w < 15 && k < parole.size(); ++w) pezzi[r] += a_utf8(parole[k++]) + " ";
            // Every run ends with a blank, and xml:space="preserve" keeps it; without the
            // attribute a reader may trim it and join the last word of one run to the first of the
            // next.
            corpo += "<w:p><w:r><w:t xml:space=\"preserve\">" + fabbrica::xml(pezzi[0]) +
                     "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + fabbrica::xml(pezzi[1]) +
                     "</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">" + fabbrica::xml(pezzi[2]) +
                     "</w:t></w:r></w:p>";
        }
        // The mapping starts empty because it can only be computed once the package exists. The
        // size counts the body XML alone, not the other parts of the package.
        Caso out{fabbrica::docx(corpo), {}, corpo.size()};
        const Engine e;
        // Masks the text extracted from the finished package, not the source text, so the mapping
        // holds values as the document reader sees them.
        out.mappa = e.oscura(documenti::estrai_docx(out.dati)).mapping;
        return out;
    }();
    return c;
}

const Caso& xlsx_50000_righe() {
    static const Caso c = [] {
        std::vector<std::string> nomi;
        for (int i = 0; i < 1000; ++i) nomi.push_back("Cliente " + std::to_string(i) + " S.r.l.");
        const std::vector<Testo> parole = dividi_spazi(banco::documento_realistico(2'000'000, 5));
        std::string righe;
        righe.reserve(size_t(RIGHE_XLSX) * 260);
        for (int r = 1; r <= RIGHE_XLSX; ++r) {
            const std::string n = std::to_string(r);
            std::string nota;
            // Each row takes the next eight words: row 1 words 8 to 15, row 2 words 16 to 23. The
            // modulo goes back to the start when the list is shorter than the 400,000 or so words
            // asked for.
            for (size_t w = 0; w < 8; ++w) nota += a_utf8(parole[(size_t(r) * 8 + w) % parole.size()]) + " ";
            righe += fabbrica::riga(r, fabbrica::cella_condivisa("A" + n, r % 1000) +
                                           fabbrica::cella_numero("B" + n, std::to_string(3330000000LL + r % 5000)) +
                                           fabbrica::cella_numero("C" + n, std::to_string(r) + ".25") +
                                           fabbrica::cella_numero("D" + n, std::to_string(40000 + r % 9000), 1) +
                                           fabbrica::cella_testo("E" + n, nota));
        }
        size_t condivise = 0;
        // Estimates the shared strings' XML with 30 bytes of markup each: "Cliente 0 S.r.l." has
        // 16 characters and counts 46. The 1,000 names add 47,890 bytes.
        for (const auto& n : nomi) condivise += n.size() + 30;
        Caso out{fabbrica::xlsx({{"Movimenti", righe}}, nomi), {}, righe.size() + condivise};
        const Engine e;
        out.mappa = e.oscura(documenti::estrai_xlsx(out.dati), "tutto").mapping;
        return out;
    }();
    return c;
}

// Common loop of both formats. The case arrives complete with its mapping, so neither building the
// document nor computing the mapping is timed.
void misura(benchmark::State& s, const Caso& c, const char* nome) {
    size_t residui = 0;
    for (auto _ : s) {
        const documenti::DocumentoScritto d = documenti::maschera_documento(c.dati, nome, c.mappa);
        // The input is the same in each iteration, so the count of the last one is enough to
        // report.
        residui = d.residui.size();
        benchmark::DoNotOptimize(d.dati.data());
    }
    // MB/s of the XML the writer reads and writes (the package is far smaller, deflated).
    s.SetBytesProcessed(int64_t(c.xml) * int64_t(s.iterations()));
    // Decimal megabytes (1e6), for the package and for the XML alike, so the two counters can be
    // divided to see the compression.
    s.counters["MB_pacchetto"] = double(c.dati.size()) / 1e6;
    s.counters["MB_xml"] = double(c.xml) / 1e6;
    s.counters["voci_mappa"] = double(c.mappa.size());
    s.counters["residui"] = double(residui);
}

// The case is built while the arguments are evaluated, before misura() starts its loop.
void BM_DocxMascherato100Pagine(benchmark::State& s) { misura(s, docx_100_pagine(), "contratto.docx"); }
BENCHMARK(BM_DocxMascherato100Pagine)->Unit(benchmark::kSecond)->Iterations(3);

void BM_XlsxMascherato50000Righe(benchmark::State& s) { misura(s, xlsx_50000_righe(), "movimenti.xlsx"); }
BENCHMARK(BM_XlsxMascherato50000Righe)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
}  // namespace velisca

BENCHMARK_MAIN();
