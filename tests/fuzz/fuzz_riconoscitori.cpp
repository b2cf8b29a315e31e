// The user's recognisers: the first byte picks what the rest is. 0: the JSON
// list "riconoscitori" as config.json or a POST holds it, read, checked and
// run; 1: a pattern, a NUL byte and a text, the pattern checked as before
// saving and, when it passes, run on the text and in a masking.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"

namespace {

using namespace velisca;

const Engine& engine() {
    static const Engine e;
    return e;
}

const Testo TESTO = U"Il cliente CL-004512, pratica 2024/0815, carta 4111 1111 1111 1111, IBAN IT60X0542811101000000123456.";

// What a recogniser finds lies in the text, in order, never empty.
void controlla_trovati(const std::vector<Trovato>& v, VistaTesto testo) {
    size_t fine = 0;
    for (const auto& t : v) {
        if (t.inizio < fine || t.fine <= t.inizio || t.fine > testo.size()) std::abort();
        fine = t.fine;
    }
}

void lista(const std::string& grezzo) {
    const auto j = nlohmann::json::parse(grezzo, nullptr, false);
    if (j.is_discarded()) return;
    std::vector<RiconoscitoreUtente> v;
    try {
        v = riconoscitori_da_json(j);
    } catch (const RiconoscitoreNonValido& e) {
        if (std::string(e.what()).empty()) std::abort();
        return;
    }
    // Written back and read again, nothing changes.
    if (riconoscitori_da_json(nlohmann::json::parse(riconoscitori_json(v).dump())) != v) std::abort();
    std::vector<RiconoscitoreUtente> buoni;
    for (size_t i = 0; i < v.size() && i < 3; ++i) {
        try {
            verifica_riconoscitore(v[i]);
            buoni.push_back(v[i]);
        } catch (const RiconoscitoreNonValido&) {
        }
    }
    ListePersonali l;
    l.riconoscitori = compila_riconoscitori(buoni);
    for (const auto& c : *l.riconoscitori) {
        if (!c.re) std::abort();  // a checked pattern compiles
        try {
            controlla_trovati(trova_con(c, TESTO), TESTO);
        } catch (const ErroreRegex&) {
        }
    }
    (void)engine().oscura(TESTO, "persona", nullptr, &l);
}

void espressione(const std::string& grezzo) {
    const size_t nul = grezzo.find('\0');
    if (nul == std::string::npos || !utf8_valido(grezzo)) return;
    RiconoscitoreUtente d;
    d.etichetta = "PROVA";
    d.nome = "prova";
    d.espressione = da_utf8(grezzo.substr(0, nul));
    if (solo_spazi(d.espressione)) return;
    try {
        verifica_riconoscitore(d);
    } catch (const RiconoscitoreNonValido&) {
        return;
    }
    const Testo testo = da_utf8(grezzo.substr(nul + 1));
    ListePersonali l;
    l.riconoscitori = compila_riconoscitori({d});
    try {
        controlla_trovati(trova_con(l.riconoscitori->front(), testo), testo);
    } catch (const ErroreRegex&) {
    }
    // A masking never fails for a recogniser: at a limit it is skipped.
    try {
        const Risultato r = engine().oscura(testo, "persona", nullptr, &l);
        for (const auto& s : r.riconoscitori_saltati)
            if (s.etichetta != "PROVA") std::abort();
    } catch (const ErroreRegex&) {
        // The program's own rules may still refuse a hostile text.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    if (n == 0) return 0;
    const std::string resto(reinterpret_cast<const char*>(dati) + 1, n - 1);
    if (dati[0] % 2 == 0)
        lista(resto);
    else
        espressione(resto);
    return 0;
}
