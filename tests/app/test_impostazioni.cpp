// The switch of the extended recognition through the real service: on by
// default, stored in config.json beside the lists, read by the next masking,
// kept when the lists are saved, and refused when it is not true or false.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "comune/comune.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;

json corpo(const httplib::Result& r) { return json::parse(r->body); }

class Impostazioni : public prova::ConServizio<Impostazioni> {
protected:
    void SetUp() override {
        svuota_archivio();
        togli_liste();
    }
    static httplib::Result post(const std::string& path, const std::string& body) {
        return s().client().Post(path.c_str(), body, "application/json");
    }
    static json config_su_disco() { return json::parse(leggi_file(s().programma() / "config.json")); }
};

// A line that only the extended rules mask.
constexpr const char* RIGA = R"({"text": "Ieri Giulia ha chiamato Rebecca Coppola al 347 123 4567."})";

TEST_F(Impostazioni, AccesoDiPredefinitoSpentoComeLeRegoleStandard) {
    auto r = s().client().Get("/api/impostazioni");
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(corpo(r), json({{"riconoscimento esteso", true}, {"conserva_giorni", nullptr}}));
    r = post("/api/mask", RIGA);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(corpo(r)["masked_text"], "Ieri [NOME_2] ha chiamato [NOME_1] al [TEL_1].");

    r = post("/api/impostazioni", R"({"riconoscimento esteso": false})");
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(corpo(r), json({{"riconoscimento esteso", false}, {"conserva_giorni", nullptr}}));
    EXPECT_EQ(config_su_disco()["riconoscimento esteso"], false);
    EXPECT_EQ(corpo(s().client().Get("/api/impostazioni"))["riconoscimento esteso"], false);
    r = post("/api/mask", RIGA);
    EXPECT_EQ(corpo(r)["masked_text"], "Ieri Giulia ha chiamato Rebecca Coppola al [TEL_1].");
}

TEST_F(Impostazioni, ListeEImpostazioneNonSiCancellano) {
    ASSERT_EQ(post("/api/config", R"({"sempre": ["Alfa"], "mai": ["Beta"]})")->status, 200);
    ASSERT_EQ(post("/api/impostazioni", R"({"riconoscimento esteso": false})")->status, 200);
    // The lists survive the setting...
    EXPECT_EQ(corpo(s().client().Get("/api/config")), json({{"sempre", {"Alfa"}}, {"mai", {"Beta"}}}));
    // ...and the setting survives new lists.
    ASSERT_EQ(post("/api/config", R"({"sempre": ["Gamma"]})")->status, 200);
    EXPECT_EQ(corpo(s().client().Get("/api/impostazioni"))["riconoscimento esteso"], false);
    const json disco = config_su_disco();
    EXPECT_EQ(disco["sempre"], json({"Gamma"}));
    EXPECT_EQ(disco["riconoscimento esteso"], false);
}

TEST_F(Impostazioni, ValoriNonValidiRifiutati) {
    ASSERT_EQ(post("/api/impostazioni", R"({"riconoscimento esteso": false})")->status, 200);
    for (const char* c : {R"({"riconoscimento esteso": "no"})", R"({"riconoscimento esteso": 0})", R"({})", R"([])",
                          "non json"}) {
        const auto r = post("/api/impostazioni", c);
        EXPECT_EQ(r->status, 400) << c;
        EXPECT_TRUE(corpo(r).contains("error")) << c;
    }
    EXPECT_EQ(corpo(s().client().Get("/api/impostazioni"))["riconoscimento esteso"], false);
    // A value in the file that is not true or false counts as the default.
    std::ofstream(s().programma() / "config.json") << R"({"sempre": [], "riconoscimento esteso": "forse"})";
    EXPECT_EQ(corpo(s().client().Get("/api/impostazioni"))["riconoscimento esteso"], true);
}

}  // namespace
}  // namespace velisca
