// Restoration: text, a NUL byte, then the mapping as JSON.
#include <cstdint>
#include <string>

#include "engine/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string grezzo(reinterpret_cast<const char*>(dati), n);
    const size_t nul = grezzo.find('\0');
    if (nul == std::string::npos) return 0;
    const auto j = nlohmann::json::parse(grezzo.substr(nul + 1), nullptr, false);
    if (j.is_discarded()) return 0;
    try {
        const velisca::Mappatura m = velisca::mappatura_da_json(j);
        const velisca::Testo t = velisca::Engine::ripristina(velisca::da_utf8(grezzo.substr(0, nul)), m);
        (void)velisca::a_utf8(t);
    } catch (const std::invalid_argument&) {
        // Not a mapping, or a key that is not a placeholder: the request gets a 400.
    } catch (const velisca::ErroreRegex&) {
    }
    return 0;
}
