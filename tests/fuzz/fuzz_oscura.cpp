// Masking of arbitrary text, with the extended recognition off and on: the
// first line holds always-list terms separated by "|", the rest is the
// document.
#include <cstdint>
#include <string>

#include "engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    static const velisca::Engine engine;
    const std::string grezzo(reinterpret_cast<const char*>(dati), n);
    const size_t a_capo = grezzo.find('\n');
    velisca::ListePersonali liste;
    std::string testo = grezzo;
    if (a_capo != std::string::npos) {
        const std::string termini = grezzo.substr(0, a_capo);
        testo = grezzo.substr(a_capo + 1);
        size_t inizio = 0;
        for (size_t fine; (fine = termini.find('|', inizio)) != std::string::npos; inizio = fine + 1)
            liste.sempre.push_back(velisca::da_utf8(termini.substr(inizio, fine - inizio)));
        liste.mai.push_back(velisca::da_utf8(termini.substr(inizio)));
    }
    // With the standard rules alone and with the extended recognition.
    for (const bool esteso : {false, true}) {
        liste.riconoscimento_esteso = esteso;
        try {
            const velisca::Risultato r = engine.oscura(velisca::da_utf8(testo), "tutto", nullptr, &liste);
            // A mapped value still findable in the masked text must be reported as a leak.
            for (const auto& [ph, valore] : r.mapping) {
                if (valore.size() < 3) continue;
                bool segnalato = false;
                for (const auto& l : r.leaks) segnalato = segnalato || l.ph == ph;
                if (!segnalato && velisca::Engine::pattern(valore)->trova(r.masked_text)) __builtin_trap();
            }
        } catch (const velisca::ErroreRegex&) {
            // A pattern hit its match limit: the request fails cleanly.
        }
    }
    return 0;
}
