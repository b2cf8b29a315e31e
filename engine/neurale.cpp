// The neural recogniser's side of the engine. The recogniser itself arrives
// with the model provisioning; until a model is loaded nothing is found.
#include "engine/engine.h"

namespace velisca {

struct Riconoscitore {};

Engine::Engine(std::optional<std::string> model_dir) : model_dir_(std::move(model_dir)) {}
Engine::~Engine() = default;

std::optional<std::string> Engine::model_dir() const {
    std::lock_guard<std::mutex> l(lock_modello_);
    return model_dir_;
}

void Engine::imposta_model_dir(std::optional<std::string> dir) {
    std::lock_guard<std::mutex> l(lock_modello_);
    model_dir_ = std::move(dir);
}

std::optional<std::string> Engine::errore_caricamento() const {
    std::lock_guard<std::mutex> l(lock_modello_);
    return errore_;
}

bool Engine::carica_neurale() {
    std::lock_guard<std::mutex> l(lock_modello_);
    if (riconoscitore_) return true;
    if (tentato_ || !model_dir_) return false;
    tentato_ = true;
    errore_ = "riconoscitore neurale non disponibile in questa versione";
    return false;
}

std::vector<Candidato> Engine::nomi_neurali(VistaTesto) const {
    return {};
}

}  // namespace velisca
