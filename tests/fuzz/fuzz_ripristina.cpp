// Restoration: text, a NUL byte, then the mapping as JSON. The answer is the
// one every key's patterns give when all of them run, longest key first: the
// restoration skips the keys whose number the text does not hold, and must
// never skip one that would have matched.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"

namespace {

velisca::Testo ogni_chiave(velisca::VistaTesto testo, const velisca::Mappatura& m) {
    std::vector<const std::pair<velisca::Testo, velisca::Testo>*> chiavi;
    for (const auto& v : m) chiavi.push_back(&v);
    std::stable_sort(chiavi.begin(), chiavi.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    velisca::Testo out(testo);
    for (const auto* v : chiavi) {
        const auto [decorata, nuda] = velisca::Engine::pattern_ripristino(v->first);
        out = nuda->sostituisci(decorata->sostituisci(out, v->second), v->second);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string grezzo(reinterpret_cast<const char*>(dati), n);
    const size_t nul = grezzo.find('\0');
    if (nul == std::string::npos) return 0;
    const auto j = nlohmann::json::parse(grezzo.substr(nul + 1), nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        const velisca::Mappatura m = velisca::mappatura_da_json(j);
        const velisca::Testo testo = velisca::da_utf8(grezzo.substr(0, nul));
        const velisca::Testo t = velisca::Engine::ripristina(testo, m);
        velisca::Testo atteso;
        try {
            atteso = ogni_chiave(testo, m);
        } catch (const std::exception&) {
            return 0;  // a key whose patterns do not build: skipped when its number is absent
        }
        if (t != atteso) std::abort();
        (void)velisca::a_utf8(t);
    } catch (const std::invalid_argument&) {
        // Not a mapping, or a key that is not a placeholder: the request gets a 400.
    } catch (const velisca::ErroreRegex&) {
    }
    return 0;
}
