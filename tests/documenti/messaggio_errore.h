// What the document readers' tests look at when a reader refuses its input.
#pragma once

#include <string>

#include "comune/comune.h"

namespace velisca {

// The message of the FormatoNonValido that `f` raises, or "" when it raises none.
template <class F>
std::string messaggio(F&& f) {
    try {
        f();
    } catch (const FormatoNonValido& e) {
        return e.what();
    }
    return "";
}

}  // namespace velisca
