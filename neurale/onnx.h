// ONNX Runtime, opened at run time: the program starts and masks without the
// library, and only the neural recogniser needs it. CPU only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comune/comune.h"

namespace velisca::onnx {

// The runtime is missing or refused the model, or a run failed.
class ErroreOnnx : public Errore {
public:
    explicit ErroreOnnx(const std::string& messaggio) : Errore("ErroreOnnx", messaggio) {}
};

// Environment variable that replaces the build's library path.
inline constexpr const char* VARIABILE_LIBRERIA = "VELISCA_ORT_LIBRARY";

// The library to open: the variable when set and not empty, else the build's setting.
std::string percorso_libreria();

// A session on one model file. Not safe for concurrent runs: callers serialise.
class Sessione {
public:
    // Opens the library if needed (throws ErroreOnnx when it cannot).
    explicit Sessione(const std::filesystem::path& modello);
    ~Sessione();
    Sessione(const Sessione&) = delete;
    Sessione& operator=(const Sessione&) = delete;

    // The names of the model's inputs, in the model's order.
    const std::vector<std::string>& ingressi() const;

    struct Ingresso {
        std::string nome;
        const std::vector<int64_t>* valori;  // shape [1, n]
    };
    // Runs the model on 64-bit integer inputs of shape [1, n] and returns the
    // first output as floats with its shape.
    std::vector<float> esegui(const std::vector<Ingresso>& ingressi, std::vector<int64_t>& forma) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velisca::onnx
