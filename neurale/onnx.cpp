#include "neurale/onnx.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <onnxruntime_cxx_api.h>

#include "velisca/impostazioni.h"

namespace velisca::onnx {

namespace {

// Threads of one run of the model, at most.
constexpr unsigned FILI_MODELLO = 4;

using FunzioneBase = const OrtApiBase* (*)();

// The opened library and the C++ API initialised from it. A failure is not
// remembered, so a later call with another path (or after the file appears)
// can still succeed; a success lasts for the process.
struct Runtime {
    std::mutex lock;
    bool pronto = false;
    std::string percorso;
    Ort::Env* env = nullptr;
};

Runtime& runtime() {
    static Runtime r;
    return r;
}

Ort::Env& apri_runtime() {
    Runtime& r = runtime();
    std::lock_guard<std::mutex> l(r.lock);
    if (r.pronto) return *r.env;
    const std::string percorso = percorso_libreria();
    if (percorso.empty()) throw ErroreOnnx("libreria ONNX Runtime non configurata");
    void* h = ::dlopen(percorso.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        throw ErroreOnnx("libreria ONNX Runtime non caricabile (" + percorso + "): " + (e ? e : "errore sconosciuto"));
    }
    const auto base = reinterpret_cast<FunzioneBase>(::dlsym(h, "OrtGetApiBase"));
    if (!base) {
        ::dlclose(h);
        throw ErroreOnnx("la libreria " + percorso + " non è ONNX Runtime (manca OrtGetApiBase)");
    }
    const OrtApiBase* api_base = base();
    const OrtApi* api = api_base ? api_base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) {
        const std::string v = api_base && api_base->GetVersionString ? api_base->GetVersionString() : "?";
        ::dlclose(h);
        throw ErroreOnnx("versione di ONNX Runtime non compatibile: " + v + " (serve l'API " +
                         std::to_string(ORT_API_VERSION) + ")");
    }
    Ort::InitApi(api);
    try {
        // Kept for the life of the process and never released: the library
        // stays loaded, and releasing it during exit races its own teardown.
        r.env = new Ort::Env(ORT_LOGGING_LEVEL_ERROR, "velisca");
    } catch (const std::exception& e) {
        throw ErroreOnnx(std::string("ONNX Runtime non si avvia: ") + e.what());
    }
    r.percorso = percorso;
    r.pronto = true;
    return *r.env;
}

}  // namespace

std::string percorso_libreria() {
    const char* v = std::getenv(VARIABILE_LIBRERIA);
    if (v && *v) return v;
    return impostazioni::ORT_LIBRARY;
}

struct Sessione::Impl {
    Ort::Session sessione{nullptr};
    std::vector<std::string> ingressi;
    std::string uscita;
    Ort::MemoryInfo memoria{nullptr};
};

Sessione::Sessione(const std::filesystem::path& modello) {
    // First the runtime: even an empty Ort handle calls into it when destroyed.
    Ort::Env& env = apri_runtime();
    impl_ = std::make_unique<Impl>();
    try {
        Ort::SessionOptions opzioni;
        // The CPU provider is the default one; no other is appended.
        opzioni.SetLogSeverityLevel(3);
        opzioni.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
        // The runtime's own pool would hold one thread per core for the life
        // of the process, idle between runs (which the model lock already
        // makes one at a time): a few serve the short texts of one request.
        opzioni.SetIntraOpNumThreads(int(std::clamp(std::thread::hardware_concurrency(), 1u, FILI_MODELLO)));
        opzioni.SetInterOpNumThreads(1);
        impl_->sessione = Ort::Session(env, modello.c_str(), opzioni);
        Ort::AllocatorWithDefaultOptions alloc;
        for (size_t i = 0; i < impl_->sessione.GetInputCount(); ++i)
            impl_->ingressi.emplace_back(impl_->sessione.GetInputNameAllocated(i, alloc).get());
        if (impl_->sessione.GetOutputCount() == 0) throw ErroreOnnx("il modello non ha uscite");
        impl_->uscita = impl_->sessione.GetOutputNameAllocated(0, alloc).get();
        const auto tipo = impl_->sessione.GetOutputTypeInfo(0).GetTensorTypeAndShapeInfo().GetElementType();
        if (tipo != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            throw ErroreOnnx("la prima uscita del modello non è un tensore float");
        impl_->memoria = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    } catch (const Ort::Exception& e) {
        throw ErroreOnnx(std::string("modello ONNX non caricabile: ") + e.what());
    }
}

Sessione::~Sessione() = default;

const std::vector<std::string>& Sessione::ingressi() const { return impl_->ingressi; }

std::vector<float> Sessione::esegui(const std::vector<Ingresso>& ingressi, std::vector<int64_t>& forma) const {
    try {
        std::vector<Ort::Value> valori;
        std::vector<const char*> nomi;
        valori.reserve(ingressi.size());
        for (const auto& in : ingressi) {
            const std::array<int64_t, 2> f{1, static_cast<int64_t>(in.valori->size())};
            // The tensor only reads the values during Run.
            valori.push_back(Ort::Value::CreateTensor<int64_t>(impl_->memoria, const_cast<int64_t*>(in.valori->data()),
                                                               in.valori->size(), f.data(), f.size()));
            nomi.push_back(in.nome.c_str());
        }
        const char* uscita = impl_->uscita.c_str();
        auto out = impl_->sessione.Run(Ort::RunOptions{nullptr}, nomi.data(), valori.data(), valori.size(), &uscita, 1);
        if (out.empty() || !out[0].IsTensor()) throw ErroreOnnx("il modello non ha dato un tensore");
        const auto info = out[0].GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            throw ErroreOnnx("la prima uscita del modello non è un tensore float");
        forma = info.GetShape();
        const size_t n = info.GetElementCount();
        const float* dati = out[0].GetTensorData<float>();
        return std::vector<float>(dati, dati + n);
    } catch (const Ort::Exception& e) {
        throw ErroreOnnx(std::string("esecuzione del modello fallita: ") + e.what());
    }
}

}  // namespace velisca::onnx
