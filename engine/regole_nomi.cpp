// Stages 20-23 of detection.
#include "engine/stadi.h"

namespace velisca::stadi {

const std::vector<Stadio>& stadi_nomi() {
    static const std::vector<Stadio> righe = {};
    return righe;
}

}  // namespace velisca::stadi
