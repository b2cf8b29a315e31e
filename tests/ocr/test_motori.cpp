// The pool of line OCR engines: its size setting, and the work spread over
// as many threads as it has engines.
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

}  // namespace
}  // namespace velisca::ocr
