// Hostile input through the service: a text that takes a pattern's matching
// far past its usual stack is masked all the same, while the service keeps
// answering every other request; JSON nested deeper than any stack gets an
// answer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/supporto/documento_realistico.h"
#include "comune/comune.h"
#include "tests/supporto/prova.h"

namespace {

using velisca::Testo;

using velisca::banco::ripeti;

// A numbered holder line followed by two-letter capital words: the holder
// pattern keeps stack for every word it may give back, so about a megabyte of
// them goes past the usual stack. Such a request gets its masking (here the
// text as it is: no given name in small letters ends the line), while the
// service answers every other request as usual.
TEST(OstiliServizio, TestoPatologicoMascheratoMentreGliAltriSonoServiti) {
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
        EXPECT_EQ(stati[i], 200) << risposte[i].substr(0, 300);
        const auto j = nlohmann::json::parse(risposte[i], nullptr, false);
        ASSERT_TRUE(j.is_object()) << risposte[i].substr(0, 300);
        EXPECT_FALSE(j.contains("error")) << j.dump().substr(0, 300);
        EXPECT_TRUE(j.value("masked_text", "") == patologico) << "testo mascherato diverso dal testo";
    }
    auto c = s.client();
    auto h = c.Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_TRUE(s.vivo());
}

// JSON nested 100000 levels deep wherever a request carries JSON: bodies,
// the "manual" entries (as a value, as text, as a form field), mappings. A
// copy or a write of such a value recurses once per level; every request
// must get an answer and the service must keep serving.
TEST(OstiliServizio, JsonAnnidatoInProfonditaHaUnaRisposta) {
    velisca::prova::ServizioDiProva s;
    constexpr int LIVELLI = 100000;
    const std::string profondo = std::string(LIVELLI, '[') + std::string(LIVELLI, ']');
    const std::string manuali = R"([{"value": "Rossi", "name": "Cliente", "altro": )" + profondo + "}]";
    const std::string corpi[] = {
        R"({"text": "Mario Rossi", "manual": )" + manuali + "}",
        R"({"text": "Mario Rossi", "manual": )" + nlohmann::json(manuali).dump() + "}",
        R"({"text": "Mario Rossi", "altro": )" + profondo + "}",
        R"({"text": "Mario Rossi", "exclude_tags": )" + profondo + "}",
    };
    auto c = s.client();
    for (const auto& corpo : corpi) {
        auto r = c.Post("/api/mask", corpo, "application/json");
        ASSERT_TRUE(r) << corpo.substr(0, 80);
        EXPECT_TRUE(r->status == 200 || r->status == 400) << r->status << " " << corpo.substr(0, 80);
    }
    const std::vector<std::pair<std::string, std::string>> altri = {
        {"/api/restore", R"({"text": "[NOME_1]", "mapping": {"[NOME_1]": )" + profondo + "}}"},
        {"/api/config", R"({"sempre": )" + profondo + "}"},
    };
    for (const auto& [percorso, corpo] : altri) {
        auto r = c.Post(percorso, corpo, "application/json");
        ASSERT_TRUE(r) << percorso;
        EXPECT_EQ(r->status, 400) << percorso << " " << r->body;
    }
    const httplib::MultipartFormDataItems file = {{"file", "Il sig. Mario Rossi.", "nota.txt", "text/plain"},
                                                  {"manual", manuali, "", ""}};
    auto r = c.Post("/api/mask", file);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body.substr(0, 300);
    const auto redazione = c.Post("/api/redact", httplib::MultipartFormDataItems{
                                                     {"file", "%PDF-1.4", "a.pdf", "application/pdf"},
                                                     {"mapping", R"({"[NOME_1]": )" + profondo + "}", "", ""}});
    ASSERT_TRUE(redazione);
    EXPECT_EQ(redazione->status, 400);
    EXPECT_TRUE(s.vivo());
    auto h = c.Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
}

}  // namespace
