// The engine's side of the neural recogniser: where the model folder is, its
// one loading attempt, and stage 22's calls into whatever was loaded.
#include "engine/engine.h"

namespace velisca {

Engine::Engine(std::optional<std::string> model_dir, CaricaRiconoscitore carica)
    : carica_(std::move(carica)), model_dir_(std::move(model_dir)) {}
Engine::~Engine() = default;

std::optional<std::string> Engine::model_dir() const {
    std::lock_guard<std::mutex> l(lock_stato_);
    return model_dir_;
}

void Engine::imposta_model_dir(std::optional<std::string> dir) {
    std::lock_guard<std::mutex> l(lock_stato_);
    model_dir_ = std::move(dir);
}

std::optional<std::string> Engine::errore_caricamento() const {
    std::lock_guard<std::mutex> l(lock_stato_);
    return errore_;
}

bool Engine::carica_neurale() {
    if (neural_ready_.load()) return true;
    std::string cartella;
    {
        std::lock_guard<std::mutex> s(lock_stato_);
        if (errore_ || !model_dir_ || model_dir_->empty()) return false;
        cartella = *model_dir_;
    }
    std::lock_guard<std::mutex> l(lock_modello_);
    if (riconoscitore_) return true;
    if (tentato_) return false;  // a failure is never retried
    tentato_ = true;
    try {
        if (!carica_) throw std::runtime_error("riconoscitore neurale non disponibile in questo programma");
        riconoscitore_ = carica_(cartella);
    } catch (const std::exception& e) {
        std::lock_guard<std::mutex> s(lock_stato_);
        errore_ = e.what();
        return false;
    }
    neural_ready_.store(true);
    return true;
}

std::vector<Candidato> Engine::nomi_neurali(VistaTesto testo) const {
    // A recogniser still loading counts as absent: detection does not wait.
    if (!neural_ready_.load()) return {};
    return riconoscitore_->nomi(testo);
}

}  // namespace velisca
