// Stages 11-19 of detection.
#include "engine/stadi.h"

namespace velisca::stadi {

const std::vector<Stadio>& stadi_registro() {
    static const std::vector<Stadio> righe = {};
    return righe;
}

}  // namespace velisca::stadi
