// The request threads: none while idle, one more for each request that finds
// none free, never more than the maximum, gone again after their rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "app/coda.h"

namespace velisca::app {
namespace {

using namespace std::chrono_literals;

// Waits until `condizione` holds, at most 5 s.
template <class F>
bool entro(F condizione) {
    const auto fine = std::chrono::steady_clock::now() + 5s;
    while (!condizione() && std::chrono::steady_clock::now() < fine) std::this_thread::sleep_for(5ms);
    return condizione();
}

TEST(CodaElastica, FiliSoloQuandoServonoEFinoAlMassimo) {
    CodaElastica coda(4, 500ms);
    EXPECT_EQ(coda.fili(), 0u);
    // Six requests that hold their thread until released: four run at once,
    // two wait for a thread, none is lost.
    std::latch via(1);
    std::atomic<int> in_corso{0}, fatti{0};
    for (int i = 0; i < 6; ++i)
        coda.enqueue([&] {
            ++in_corso;
            via.wait();
            --in_corso;
            ++fatti;
        });
    ASSERT_TRUE(entro([&] { return in_corso == 4; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(in_corso, 4);
    EXPECT_EQ(coda.fili(), 4u);
    via.count_down();
    ASSERT_TRUE(entro([&] { return fatti == 6; }));
    // Idle again: the threads end after their rest.
    EXPECT_TRUE(entro([&] { return coda.fili() == 0; }));
    // One request after another, each once the thread is back waiting,
    // reuses that one thread.
    for (int i = 0; i < 5; ++i) {
        std::atomic<bool> fatto{false};
        coda.enqueue([&] { fatto = true; });
        ASSERT_TRUE(entro([&] { return fatto.load(); }));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(coda.fili(), 1u);
}

TEST(CodaElastica, ChiusaFinisceIlLavoroInCoda) {
    std::atomic<int> fatti{0};
    {
        CodaElastica coda(1, 10s);
        for (int i = 0; i < 20; ++i)
            coda.enqueue([&] {
                std::this_thread::sleep_for(1ms);
                ++fatti;
            });
        coda.shutdown();
        EXPECT_EQ(coda.fili(), 0u);
    }
    EXPECT_EQ(fatti, 20);
}

}  // namespace
}  // namespace velisca::app
