// Stages 2-10 of detection.
#include "engine/stadi.h"

namespace velisca::stadi {

const std::vector<Stadio>& stadi_identificativi() {
    static const std::vector<Stadio> righe = {};
    return righe;
}

}  // namespace velisca::stadi
