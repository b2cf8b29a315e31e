// tokenizer.json loading (the file comes with the downloaded model) and
// encoding: the JSON, a NUL, then the text to encode (a fixed Italian text
// when there is no NUL). Loading fails only with ErroreTokenizer; the
// encoding's parallel arrays agree and every offset lies inside the text.
#include <cstdint>
#include <string_view>

#include "neurale/tokenizer.h"

namespace {

void controlla(const velisca::tokenizer::Codifica& c, size_t lunghezza) {
    const size_t n = c.ids.size();
    if (c.type_ids.size() != n || c.attention_mask.size() != n || c.offsets.size() != n ||
        c.speciali.size() != n || c.token.size() != n)
        __builtin_trap();
    for (const auto& [inizio, fine] : c.offsets)
        if (inizio > fine || fine > lunghezza) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    const size_t nul = s.find('\0');
    const auto j = nlohmann::json::parse(s.substr(0, nul), nullptr, false);
    if (j.is_discarded()) return 0;
    const velisca::Testo testo =
        nul == std::string_view::npos
            ? velisca::Testo(U"Il dott. Mario Rossi, nato a L'Aquila il 3/4/1970, abita in via dell'Orso 5.")
            : velisca::da_utf8(s.substr(nul + 1));
    std::unique_ptr<velisca::tokenizer::Tokenizer> t;
    try {
        t = velisca::tokenizer::Tokenizer::da_json(j);
    } catch (const velisca::tokenizer::ErroreTokenizer&) {
        return 0;
    }
    try {
        controlla(t->codifica(testo), testo.size());
        controlla(t->codifica(testo, false), testo.size());
    } catch (const velisca::ErroreRegex&) {
        // A pattern of the file hit its match limit on this text.
    }
    return 0;
}
