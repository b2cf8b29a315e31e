// Detection on a long document full of names: 500 distinct holder lines
// ("1. ROSSI Mario") spread through about 1 MB of prose, whose ordinary
// words include some that are also surnames. Times the whole of `rileva`
// and the expansion of the name list into names and words (stage 23) alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/stadi.h"

namespace {

using velisca::Testo;

// 50 surnames, to be combined with the 10 given names below into exactly NUMERO_NOMI pairs. Some,
// such as PORTA, SERRA, FERRO, COSTA and VILLA, also occur in PROSA as ordinary lower-case words.
const std::vector<std::string> COGNOMI = {
    "ROSSI",   "BIANCHI", "FERRARI", "ESPOSITO", "ROMANO",  "COLOMBO",  "RICCI",    "MARINO",  "GRECO",
    "BRUNO",   "GALLO",   "CONTI",   "MANCINI",  "COSTA",   "GIORDANO", "RIZZO",    "LOMBARDI", "MORETTI",
    "FONTANA", "CARUSO",  "BARBIERI", "SANTORO", "PORTA",   "FERRO",    "SERRA",    "LEONE",   "MONTI",
    "VILLA",   "MARTINI", "PELLEGRINI", "PALUMBO", "SANNA",  "FARINA",   "RINALDI",  "CARUSI",  "FIORE",
    "BOSCO",   "CONTE",   "RIVA",    "NERI",     "GATTI",   "ORLANDO",  "TESTA",    "PARISI",  "SALA",
    "VITALE",  "SILVESTRI", "BELLINI", "MARCHI", "GRASSO",
};
const std::vector<std::string> NOMI = {"Mario", "Giuseppe", "Anna",  "Maria",  "Luca",
                                       "Francesca", "Marco", "Giulia", "Paolo", "Chiara"};
// Plain ASCII, with apostrophes in place of accents, so that bytes and characters coincide and the
// size built in documento() is also the length of the decoded text.
const std::vector<std::string> PROSA = {
    "Le parti convengono che il presente accordo ha efficacia dalla data di sottoscrizione e si rinnova "
    "tacitamente di anno in anno salvo disdetta da comunicarsi con preavviso di almeno sessanta giorni.",
    "Si precisa che la porta d'ingresso dell'immobile e' stata sostituita, che la serra sul terrazzo e' "
    "stata rimossa e che il conduttore si impegna a mantenere i locali in buono stato.",
    "Il paziente presenta carenza di ferro e riferisce stanchezza da alcuni mesi; all'esame obiettivo i "
    "parametri vitali risultano nella norma e l'addome si presenta trattabile.",
    "La societa' ha per oggetto il commercio all'ingrosso di materiali edili lungo la costa tirrenica, la "
    "progettazione e la realizzazione di opere di ristrutturazione in villa e in condominio.",
    "In data odierna si e' proceduto alla verifica della documentazione contabile relativa all'esercizio "
    "precedente, rilevando la regolarita' delle scritture e la corrispondenza dei saldi.",
};

constexpr size_t BYTE = 1 << 20;
// Must not exceed the number of surname and given name pairs: the resize in documento() would fill
// the gap with empty names.
constexpr size_t NUMERO_NOMI = 500;

// 500 distinct (surname, given name) pairs, each on a numbered holder line,
// evenly spread through prose up to about 1 MB.
const Testo& documento() {
    static const Testo testo = [] {
        // A fixed seed, so that repeated runs of the same build measure the same document.
        std::mt19937 rng(7);
        std::vector<std::string> nomi;
        for (const auto& c : COGNOMI)
            for (const auto& n : NOMI) nomi.push_back(c + " " + n);
        // Without the shuffle the ten holders of one surname would stand on consecutive lines;
        // mixed, they are scattered over the document.
        std::shuffle(nomi.begin(), nomi.end(), rng);
        // 50 * 10 is already 500, so nothing is cut now; with longer lists this would keep a
        // random 500.
        nomi.resize(NUMERO_NOMI);
        // Integer division: 1,048,576 / 500 = 2,097 bytes for each name and the prose after it.
        const size_t tratto = BYTE / NUMERO_NOMI;
        std::string s;
        size_t p = 0;
        for (size_t i = 0; i < NUMERO_NOMI; ++i) {
            // The leading line break puts the name at the start of a line, since the prose before
            // it may end with a blank. The numbers go from 1 to 9 and start again, so they always
            // have one digit.
            s += "\n" + std::to_string(i % 9 + 1) + ". " + nomi[i] + "\n";
            // The target is counted from the start of the document, not from this name: 2,097
            // after the first, 4,194 after the second. A paragraph that overshoots therefore
            // shortens the next stretch, and the excess does not add up over 500 names.
            while (s.size() < (i + 1) * tratto) {
                s += PROSA[p % PROSA.size()];
                // p is never reset, so the five paragraphs keep rotating across names; every third
                // one ends its line, the others run on after a blank.
                s += ++p % 3 ? " " : "\n";
            }
        }
        return velisca::da_utf8(s);
    }();
    return testo;
}

// Finds a stage by its number, not by its position in the table, so inserting stages does not
// shift the benchmark onto another one. An unknown number aborts, as there is no stage to return.
const velisca::stadi::Stadio& stadio(int numero) {
    for (const auto& s : velisca::stadi::stadi_nomi())
        if (s.numero == numero) return s;
    std::abort();
}

void rileva_molti_nomi(benchmark::State& state) {
    const Testo& testo = documento();
    // Built before the loop, so its construction is not part of the figures.
    const velisca::Engine engine;
    size_t candidati = 0;
    for (auto _ : state) {
        auto c = engine.rileva(testo, "persona");
        candidati = c.size();
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * velisca::a_utf8(testo).size()));
    state.counters["candidati"] = static_cast<double>(candidati);
}
BENCHMARK(rileva_molti_nomi)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stage 23 alone, on the name list that stage 20 gathers from the document.
void nomi_e_parole(benchmark::State& state) {
    const Testo& testo = documento();
    const velisca::Engine engine;
    // Stage 20 runs once, untimed, on a state with no candidates and no names; what it leaves in
    // base.nomi is the input of the timed stage.
    velisca::stadi::Rilevazione base{testo, "persona", nullptr, engine, {}, {}};
    stadio(20).esegui(base);
    // Checks that each of the 500 holder lines gave one entry; with a different list the time
    // would no longer describe the stated load, so the benchmark stops with an error.
    if (base.nomi.size() != NUMERO_NOMI) {
        state.SkipWithError("il documento non ha 500 nomi");
        return;
    }
    size_t candidati = 0;
    for (auto _ : state) {
        // A new state for each iteration, with the names but no candidates: reusing one would let
        // candidates from earlier iterations pile up. Setting it up from base.nomi is part of the
        // measured time.
        velisca::stadi::Rilevazione r{testo, "persona", nullptr, engine, {}, base.nomi};
        stadio(23).esegui(r);
        candidati = r.candidati.size();
        benchmark::DoNotOptimize(r.candidati);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * velisca::a_utf8(testo).size()));
    state.counters["nomi"] = static_cast<double>(base.nomi.size());
    state.counters["candidati"] = static_cast<double>(candidati);
}
BENCHMARK(nomi_e_parole)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
