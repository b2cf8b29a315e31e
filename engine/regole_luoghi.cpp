// Stages 24-27 of detection.
#include "engine/stadi.h"

namespace velisca::stadi {

const std::vector<Stadio>& stadi_luoghi() {
    static const std::vector<Stadio> righe = {};
    return righe;
}

}  // namespace velisca::stadi
