// Hostile input through the service: a text that defeats a pattern's limits
// fails its own request with a clear error, at once, while the service keeps
// answering every other request.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/comune.h"
#include "tests/supporto/prova.h"

namespace {

using velisca::Testo;

Testo ripeti(const Testo& pezzo, size_t n) {
    Testo t;
    t.reserve(n + pezzo.size());
    while (t.size() < n) t += pezzo;
    t.resize(n);
    return t;
}

// A numbered holder line followed by two-letter capital words: the holder
// pattern keeps stack for every word it may give back, so about a megabyte of
// them goes past the limit. Such a request fails by itself with the reason,
// while the service answers every other request as usual.
TEST(OstiliServizio, TestoPatologicoFallisceDaSoloConErroreChiaro) {
    velisca::prova::ServizioDiProva s;
    const std::string patologico = "1. " + velisca::a_utf8(ripeti(U"AB ", 4 << 20)) + "Rossi";
    const std::string normale = "Il sig. Mario Rossi, codice fiscale RSSMRA80A01H501U, tel. 333 1234567.";
    const nlohmann::json corpo_normale = {{"text", normale}};
    // The masked text the service gives when nothing else is running.
    std::string atteso;
    {
        auto c = s.client();
        auto r = c.Post("/api/mask", corpo_normale.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        atteso = nlohmann::json::parse(r->body).at("masked_text").get<std::string>();
        ASSERT_EQ(atteso.find("RSSMRA80A01H501U"), std::string::npos) << atteso;
    }

    std::atomic<bool> finiti{false};
    std::vector<std::thread> ostili;
    std::vector<int> stati(3, 0);
    std::vector<std::string> risposte(3);
    for (size_t i = 0; i < stati.size(); ++i)
        ostili.emplace_back([&, i] {
            auto c = s.client();
            auto r = c.Post("/api/mask", nlohmann::json{{"text", patologico}}.dump(), "application/json");
            if (r) {
                stati[i] = r->status;
                risposte[i] = r->body;
            }
        });
    // Meanwhile ordinary requests keep being answered, and correctly.
    int normali = 0;
    std::thread altri([&] {
        auto c = s.client();
        while (!finiti.load()) {
            auto r = c.Post("/api/mask", corpo_normale.dump(), "application/json");
            ASSERT_TRUE(r);
            ASSERT_EQ(r->status, 200) << r->body;
            EXPECT_EQ(nlohmann::json::parse(r->body).at("masked_text").get<std::string>(), atteso);
            auto h = c.Get("/api/health");
            ASSERT_TRUE(h);
            EXPECT_EQ(h->status, 200);
            ++normali;
        }
    });
    for (auto& t : ostili) t.join();
    finiti.store(true);
    altri.join();

    EXPECT_GT(normali, 0);
    for (size_t i = 0; i < stati.size(); ++i) {
        EXPECT_EQ(stati[i], 400) << risposte[i].substr(0, 300);
        const auto j = nlohmann::json::parse(risposte[i], nullptr, false);
        ASSERT_TRUE(j.is_object()) << risposte[i].substr(0, 300);
        EXPECT_EQ(j.value("error", "").rfind("testo troppo complesso da analizzare", 0), 0u) << j.dump();
    }
    auto c = s.client();
    auto h = c.Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_TRUE(s.vivo());
}

}  // namespace
