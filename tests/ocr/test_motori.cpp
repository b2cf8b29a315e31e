// The pool of line OCR engines: its size setting, and the work spread over
// as many threads as it has engines.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ocr/ocr.h"

namespace velisca::ocr {
namespace {

// The setting for one test; gone again when the object goes.
struct Motori {
    explicit Motori(const char* valore) {
        if (valore) setenv("VELISCA_OCR_MOTORI", valore, 1);
        else unsetenv("VELISCA_OCR_MOTORI");
    }
    ~Motori() { unsetenv("VELISCA_OCR_MOTORI"); }
};

size_t predefiniti() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8); }

TEST(Motori, ImpostazioneEPredefinito) {
    const struct {
        const char* valore;
        size_t atteso;  // 0: the default
    } casi[] = {
        {nullptr, 0}, {"1", 1}, {"3", 3}, {"64", 64}, {"0", 0}, {"65", 0}, {"-2", 0},
        {"due", 0},   {"4x", 0}, {"", 0},
    };
    for (const auto& c : casi) {
        Motori a(c.valore);
        EXPECT_EQ(motori_massimi(), c.atteso ? c.atteso : predefiniti()) << (c.valore ? c.valore : "(assente)");
    }
    EXPECT_LE(predefiniti(), 8u);
}

// The OpenMP runtime Tesseract links is found and told one thread: each
// recognition stays on the thread that lends the engine.
TEST(Motori, UnThreadPerRiconoscimentoNelRuntimeDiTesseract) {
    using Leggi = int (*)();
    const auto massimi = reinterpret_cast<Leggi>(::dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
    const auto livelli = reinterpret_cast<Leggi>(::dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    ASSERT_TRUE(massimi && livelli) << "Tesseract non porta un runtime OpenMP";
    std::thread([&] {
        un_thread_per_riconoscimento();
        EXPECT_EQ(massimi(), 1);
        EXPECT_EQ(livelli(), 0);
    }).join();
}

TEST(InParallelo, OgniIndiceUnaVoltaEAlPiuUnFiloPerMotore) {
    Motori a("3");
    const size_t n = 40;
    std::vector<std::atomic<int>> fatti(n);
    std::atomic<int> in_corso{0}, massimo{0};
    in_parallelo(n, [&](size_t i) {
        const int ora = ++in_corso;
        int m = massimo.load();
        while (ora > m && !massimo.compare_exchange_weak(m, ora)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++fatti[i];
        --in_corso;
    });
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(fatti[i].load(), 1) << i;
    EXPECT_LE(massimo.load(), 3);
    EXPECT_GE(massimo.load(), 2);  // side by side indeed
    in_parallelo(0, [](size_t) { FAIL() << "nessun indice da fare"; });
}

TEST(InParallelo, LErroreDellIndicePiuBassoEPoiNessunAltroIndice) {
    Motori a("4");
    std::mutex m;
    std::vector<size_t> presi;
    try {
        in_parallelo(1000, [&](size_t i) {
            {
                std::lock_guard<std::mutex> g(m);
                presi.push_back(i);
            }
            // Index 7 fails late, 9 at once: the lower one is what the caller sees.
            if (i == 7) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                throw std::runtime_error("sette");
            }
            if (i == 9) throw std::logic_error("nove");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        FAIL() << "nessun errore";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sette");
    }
    // Work stops soon after the first failure instead of running to the end.
    EXPECT_LT(presi.size(), 100u);
    // Indexes are taken in increasing order: every one below the failure was taken.
    std::sort(presi.begin(), presi.end());
    for (size_t i = 0; i <= 9; ++i) EXPECT_TRUE(std::binary_search(presi.begin(), presi.end(), i)) << i;
}

// Items of several steps: each step once and in order, never two of one item
// at once, at most one thread per engine and half as many again items open.
TEST(APassi, OgniPassoUnaVoltaInOrdineEntroILimiti) {
    Motori a("3");
    const size_t n = 60;
    const auto passi_di = [](size_t i) { return i % 4 + 1; };  // 1 to 4 steps
    std::mutex m;
    std::vector<std::vector<size_t>> fatti(n);
    std::vector<int> in_corso_item(n, 0);
    int fili = 0, fili_massimi = 0, aperti = 0, aperti_massimi = 0;
    a_passi(n, [&](size_t i, size_t k) {
        {
            std::lock_guard<std::mutex> g(m);
            if (k == 0) aperti_massimi = std::max(aperti_massimi, ++aperti);
            fili_massimi = std::max(fili_massimi, ++fili);
            ++in_corso_item[i];
            EXPECT_EQ(in_corso_item[i], 1) << i;
            fatti[i].push_back(k);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 3 + 1)));
        std::lock_guard<std::mutex> g(m);
        --in_corso_item[i];
        --fili;
        const bool ancora = k + 1 < passi_di(i);
        if (!ancora) --aperti;
        return ancora;
    });
    for (size_t i = 0; i < n; ++i) {
        std::vector<size_t> attesi(passi_di(i));
        for (size_t k = 0; k < attesi.size(); ++k) attesi[k] = k;
        EXPECT_EQ(fatti[i], attesi) << i;
    }
    EXPECT_LE(fili_massimi, 3);
    EXPECT_GE(fili_massimi, 2);
    EXPECT_LE(aperti_massimi, 5);  // 3 engines: 3 + 2
    EXPECT_GT(aperti_massimi, 3);  // more items open than threads indeed
}

// One thread shows the order: the next item is begun before a further step
// of an open one, as long as fewer than two items (one engine and a half,
// rounded up) are open.
TEST(APassi, PrimaUnNuovoElementoPoiIPassiSuccessivi) {
    Motori a("1");
    std::vector<std::pair<size_t, size_t>> ordine;
    a_passi(3, [&](size_t i, size_t k) {
        ordine.emplace_back(i, k);
        return k == 0;
    });
    const std::vector<std::pair<size_t, size_t>> atteso = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {2, 1}};
    EXPECT_EQ(ordine, atteso);
    a_passi(0, [](size_t, size_t) -> bool { throw std::logic_error("nessun elemento da fare"); });
}

// After a failure no item is begun; open items before the failing one go on
// to their end, and the failure of the lowest index is the one thrown.
TEST(APassi, DopoUnErroreFinisconoSoloGliElementiPrima) {
    Motori a("4");
    std::mutex m;
    std::vector<std::vector<size_t>> fatti(1000);
    try {
        a_passi(fatti.size(), [&](size_t i, size_t k) {
            {
                std::lock_guard<std::mutex> g(m);
                fatti[i].push_back(k);
            }
            if (i == 5) throw std::logic_error("cinque");
            // Item 3 is still open when 5 fails, and fails at its last step.
            if (i == 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (i == 3 && k == 2) throw std::runtime_error("tre");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return k < 2;
        });
        FAIL() << "nessun errore";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "tre");
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(fatti[i], (std::vector<size_t>{0, 1, 2})) << i;
    size_t cominciati = 0;
    for (const auto& f : fatti) cominciati += !f.empty();
    EXPECT_LT(cominciati, 100u);  // no item begun long after the failure
}

}  // namespace
}  // namespace velisca::ocr
