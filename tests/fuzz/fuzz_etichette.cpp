// The labels of a model's config.json id2label, one per line of the input:
// whatever a label says, it reads to a known position, a tag of the
// program's or none, and an empty group only for "O" and the empty label.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "neurale/neurale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    static const std::set<std::string> TAG = {"", "NOME", "DITTA", "TEL", "INDIRIZZO"};
    const std::string testo(reinterpret_cast<const char*>(dati), n);
    size_t pos = 0;
    while (pos <= testo.size()) {
        size_t fine = testo.find('\n', pos);
        if (fine == std::string::npos) fine = testo.size();
        const std::string etichetta = testo.substr(pos, fine - pos);
        const velisca::neurale::Etichetta e = velisca::neurale::leggi_etichetta(etichetta);
        if (!TAG.count(e.tag)) std::abort();
        if (!e.tag.empty() && e.gruppo.empty()) std::abort();
        std::string maiuscola = etichetta;
        for (auto& c : maiuscola) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (e.gruppo.empty() != (maiuscola.empty() || maiuscola == "O")) std::abort();
        if (e.gruppo.size() > etichetta.size()) std::abort();
        pos = fine + 1;
    }
    return 0;
}
