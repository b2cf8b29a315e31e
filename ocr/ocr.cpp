// Engine choice, the line-OCR path (a pool of Tesseract engines) and the plain text.
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "ocr/interno.h"

namespace velisca::ocr {

namespace {

// Models the line OCR engines load: on Italian pages "ita+eng" reads values no
// better than "ita" alone, characters a little worse on scans, and takes up to
// twice as long where it tries both models on uncertain words (bench_ocr).
constexpr const char* LINGUE = "ita";
constexpr size_t MOTORI_PREDEFINITI_MASSIMI = 8;
constexpr size_t MOTORI_LIMITE = 64;

// The pool of line OCR engines. Each engine is created at its first use and
// kept for the life of the process; at most motori_massimi() are lent at once.
// Borrowers are served strictly in the order they asked (a ticket each), so a
// recognition waits behind the ones already queued and never behind later ones.
struct Pool {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> liberi;
    size_t creati = 0;  // engines in existence or being created
    uint64_t prossimo = 0;  // next ticket to hand out
    uint64_t turno = 0;     // ticket being served
};

// Never destroyed: request threads may still be reading when the process ends.
Pool& pool() {
    static Pool& p = *new Pool;
    return p;
}

std::unique_ptr<tesseract::TessBaseAPI> crea_motore() {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, LINGUE, tesseract::OEM_LSTM_ONLY) != 0)
        throw OcrNonDisponibile(std::string("OCR non disponibile: modelli Tesseract ") + LINGUE + " non caricabili");
    // Tesseract's own diagnostics ("Estimating resolution...") are noise here.
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

// An engine on loan, given back to the pool when the loan ends.
class Prestito {
public:
    Prestito() {
        Pool& p = pool();
        std::unique_lock<std::mutex> l(p.m);
        const uint64_t mio = p.prossimo++;
        p.cv.wait(l, [&] { return p.turno == mio && p.creati - p.liberi.size() < motori_massimi(); });
        ++p.turno;
        if (!p.liberi.empty()) {
            api_ = std::move(p.liberi.back());
            p.liberi.pop_back();
            p.cv.notify_all();
            return;
        }
        ++p.creati;
        p.cv.notify_all();
        l.unlock();
        try {
            api_ = crea_motore();
        } catch (...) {
            // Nothing is kept: the next recognition tries again.
            l.lock();
            --p.creati;
            p.cv.notify_all();
            throw;
        }
    }
    ~Prestito() {
        Pool& p = pool();
        std::lock_guard<std::mutex> g(p.m);
        p.liberi.push_back(std::move(api_));
        p.cv.notify_all();
    }
    Prestito(const Prestito&) = delete;
    Prestito& operator=(const Prestito&) = delete;
    tesseract::TessBaseAPI& operator*() { return *api_; }

private:
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

std::string senza_a_capo_finali(const char* s) {
    std::string t = s ? s : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

bool solo_spazi(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

std::vector<RigaMotore> leggi_righe(const ImmagineRgb& img) {
    Prestito prestito;
    tesseract::TessBaseAPI& api = *prestito;
    // Tesseract asks OpenMP for several threads per recognition; one each
    // keeps the time per page predictable, the pages themselves being read
    // side by side on as many engines as there are cores.
    un_thread_per_riconoscimento();
    struct Pulizia {
        tesseract::TessBaseAPI& api;
        ~Pulizia() { api.Clear(); }
    } pulizia{api};
    api.SetImage(img.pixel.data(), img.larghezza, img.altezza, 3, img.larghezza * 3);
    if (api.Recognize(nullptr) != 0) throw ErroreOcr("il motore OCR non è riuscito a leggere l'immagine");
    std::vector<RigaMotore> righe;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return righe;
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        std::unique_ptr<char[]> testo(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        RigaMotore r;
        r.testo = senza_a_capo_finali(testo.get());
        if (solo_spazi(r.testo)) continue;
        int sx = 0, alto = 0, dx = 0, basso = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &sx, &alto, &dx, &basso)) continue;
        r.angoli = {{{double(sx), double(alto)}, {double(dx), double(alto)}, {double(dx), double(basso)}, {double(sx), double(basso)}}};
        r.punteggio = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
        righe.push_back(std::move(r));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return righe;
}

}  // namespace

void un_thread_per_riconoscimento() {
    using Imposta = void (*)(int);
    static const auto fili = reinterpret_cast<Imposta>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
    static const auto livelli = reinterpret_cast<Imposta>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (fili) fili(1);
    if (livelli) livelli(0);
}

size_t motori_massimi() {
    if (const char* v = std::getenv("VELISCA_OCR_MOTORI")) {
        char* fine = nullptr;
        const long n = std::strtol(v, &fine, 10);
        if (fine != v && *fine == '\0' && n >= 1 && size_t(n) <= MOTORI_LIMITE) return size_t(n);
    }
    const size_t core = std::thread::hardware_concurrency();
    return std::clamp<size_t>(core, 1, MOTORI_PREDEFINITI_MASSIMI);
}

std::string motore() {
    if (const char* v = std::getenv("PII_OCR")) {
        const std::string_view s(v);
        if (s == "vision" || s == "rapid") return std::string(s);
    }
    if (vision_disponibile()) return "vision";
    return "rapid";
}

Riquadro riquadro_punti(const std::vector<std::array<double, 2>>& punti, double W, double H) {
    double x0 = punti.front()[0], x1 = x0, y0 = punti.front()[1], y1 = y0;
    for (const auto& p : punti) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    }
    return {x0 / W, 1.0 - y1 / H, (x1 - x0) / W, (y1 - y0) / H};
}

std::vector<Osservazione> osservazioni(std::string_view immagine) {
    if (motore() == "vision") return vision_osservazioni(immagine);
    // Decoded before the engine is obtained: bytes that are not an image fail
    // as such even where the engine is missing.
    return osservazioni(decodifica_immagine(immagine));
}

std::vector<Osservazione> osservazioni(const ImmagineRgb& img) {
    if (motore() == "vision") return vision_osservazioni(codifica_png(img));
    if (!coerente(img)) throw ImmagineNonValida("immagine non valida: immagine vuota o incoerente");
    const std::vector<RigaMotore> righe = leggi_righe(img);
    const double W = img.larghezza, H = img.altezza;
    std::vector<Osservazione> out;
    out.reserve(righe.size());
    for (const RigaMotore& r : righe) {
        const std::vector<std::array<double, 2>> punti(r.angoli.begin(), r.angoli.end());
        out.push_back({de_glue(da_utf8(r.testo)), riquadro_punti(punti, W, H)});
    }
    return out;
}

Lettura leggi(const ImmagineRgb& img) {
    // The codes' own process runs on another core meanwhile; without a
    // thread to wait for it they are read after the lines.
    std::future<std::vector<Codice>> codici_letti;
    try {
        codici_letti = std::async(std::launch::async, [&img] { return codici(img); });
    } catch (const std::system_error&) {
    }
    Lettura out;
    out.righe = osservazioni(img);  // on failure the future's end waits for the codes
    out.codici = codici_letti.valid() ? codici_letti.get() : codici(img);
    return out;
}

namespace {

Testo unisci(const Lettura& l) {
    Testo out;
    bool primo = true;
    const auto aggiungi = [&](const Testo& t) {
        if (!primo) out.push_back(U'\n');
        out += t;
        primo = false;
    };
    for (const Osservazione& o : l.righe) aggiungi(o.testo);
    for (const Codice& c : l.codici) aggiungi(c.payload);
    return out;
}

}  // namespace

Testo testo(std::string_view immagine) {
    if (motore() == "vision") return unisci({osservazioni(immagine), codici(immagine)});
    return testo(decodifica_immagine(immagine));
}

Testo testo(const ImmagineRgb& img) { return unisci(leggi(img)); }

}  // namespace velisca::ocr
