// The data lists of engine/dati/ (names, words), embedded in the library at
// build time so that the engine needs no files at run time.
#pragma once

#include <string_view>

namespace velisca::stadi::dati {

// The UTF-8 text of the list file `nome` ("nomi_propri.txt"); empty when
// there is none.
std::string_view testo(std::string_view nome);

// f(line) for each line of a list that is neither empty nor a comment ("#").
template <class F>
void per_righe(std::string_view testo, F f) {
    size_t a = 0;
    while (a < testo.size()) {
        size_t b = testo.find('\n', a);
        if (b == std::string_view::npos) b = testo.size();
        std::string_view r = testo.substr(a, b - a);
        while (!r.empty() && (r.back() == '\r' || r.back() == ' ')) r.remove_suffix(1);
        if (!r.empty() && r.front() != '#') f(r);
        a = b + 1;
    }
}

}  // namespace velisca::stadi::dati
