// GET/POST /api/clipboard on the real service: the truth rules of "on", the
// refused bodies, and the guardian at work on the X clipboard of an Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/launcher/schermo.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

// Each test talks to a running test service over HTTP and compares what a POST answers with what a
// later GET reports. The first suite shares one service, so the guardian's state carries over from
// test to test and has to be put back between them. The last test starts its own X server and
// service, masks a text to obtain a placeholder, switches the guardian on, and then polls the
// clipboard and the count until the restoration shows or a deadline passes.
json stato(const prova::ServizioDiProva& s) {
    auto r = s.client().Get("/api/clipboard");
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    return json::parse(r->body);
}

// Returns the raw result, so that refused requests can be checked by status. The result is false
// when no response came back, which is why callers assert it before reading it.
httplib::Result invia(const prova::ServizioDiProva& s, const std::string& corpo,
                      const char* tipo = "application/json") {
    return s.client().Post("/api/clipboard", corpo, tipo);
}

// A service whose guardian can reach no clipboard at all.
class ApiAppunti : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prova::OpzioniServizio o;
        o.ambiente = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
        s_ = new prova::ServizioDiProva(o);
    }
    static void TearDownTestSuite() {
        delete s_;
        s_ = nullptr;
    }
    // The service outlives the test, so a guardian left on would still be on in the next one.
    void TearDown() override { invia(*s_, R"({"on": false})"); }
    static prova::ServizioDiProva* s_;
};
prova::ServizioDiProva* ApiAppunti::s_ = nullptr;

// Compares the whole object, so one more key in the answer would fail here too.
TEST_F(ApiAppunti, AllAvvioSpentoEContoZero) {
    EXPECT_EQ(stato(*s_), (json{{"attivo", false}, {"ripristinati", 0}}));
}

// Empty or zero values of "on" mean off, and so does a missing key: {"off": true} switches off.
// Non-empty strings count as true whatever they say, hence "false" and "0" switch on. A body that
// is itself null, false, zero or empty is accepted with 200 and means off.
TEST_F(ApiAppunti, VeritaDiOn) {
    const struct {
        const char* corpo;
        bool acceso;
    } casi[] = {
        {R"({"on": true})", true},        {R"({"on": false})", false},   {R"({"on": null})", false},
        {R"({"on": 0})", false},          {R"({"on": 0.0})", false},     {R"({"on": -0.0})", false},
        {R"({"on": ""})", false},         {R"({"on": []})", false},      {R"({"on": {}})", false},
        {R"({})", false},                 {R"({"off": true})", false},   {R"({"on": "false"})", true},
        {R"({"on": 1})", true},           {R"({"on": -2.5})", true},     {R"({"on": [0]})", true},
        {R"({"on": {"a": null}})", true}, {R"({"on": "0"})", true},      {"null", false},
        {"false", false},                 {"0", false},                  {"\"\"", false},
        {"[]", false},                    {"{}", false},
    };
    for (const auto& c : casi) {
        // Start from the opposite state, so that every answer shows a change.
        invia(*s_, c.acceso ? R"({"on": false})" : R"({"on": true})");
        // Sent as text/plain: the body is read as JSON whatever type is declared.
        auto r = invia(*s_, c.corpo, "text/plain");
        ASSERT_TRUE(r) << c.corpo;
        EXPECT_EQ(r->status, 200) << c.corpo;
        const json j = json::parse(r->body);
        EXPECT_EQ(j["attivo"], c.acceso) << c.corpo;
        // The parser marks only integers without a minus sign as unsigned, so -1 or 0.0 would
        // fail.
        EXPECT_TRUE(j["ripristinati"].is_number_unsigned()) << c.corpo;
        EXPECT_EQ(stato(*s_)["attivo"], c.acceso) << c.corpo;
    }
}

TEST_F(ApiAppunti, CorpiRifiutatiNonCambianoIlGuardiano) {
    // Starts from on, so that a refused body taken as "off" would show.
    invia(*s_, R"({"on": true})");
    // Truthy bodies that are not objects: a server error, guardian unchanged.
    for (const char* corpo : {"true", "5", "\"acceso\"", "[1]", "[{\"on\": false}]"}) {
        auto r = invia(*s_, corpo);
        ASSERT_TRUE(r) << corpo;
        EXPECT_EQ(r->status, 500) << corpo;
        EXPECT_TRUE(json::parse(r->body).contains("error")) << corpo;
        EXPECT_EQ(stato(*s_)["attivo"], true) << corpo;
    }
    // Broken JSON gives 400, unlike the well-formed bodies above, which give 500.
    auto r = invia(*s_, "{on: false");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(stato(*s_)["attivo"], true);
}

// The whole path: page request -> guardian -> engine restoration -> clipboard.
TEST(ApiAppuntiX, IlServizioRipristinaGliAppunti) {
    if (!prova::disponibile("Xvfb") || !prova::disponibile("xclip")) GTEST_SKIP() << "Xvfb o xclip mancanti";
    // Declared before the service, so it is destroyed after it and the display outlasts the
    // guardian.
    prova::ServerX x;
    prova::OpzioniServizio o;
    o.ambiente = {{"DISPLAY", x.display()}, {"WAYLAND_DISPLAY", ""}};
    prova::ServizioDiProva s(o);

    // A masking saves its map in the archive, as the page's would.
    auto m = s.client().Post("/api/mask", R"({"text": "Il contribuente RSSMRA80A01H501U paga."})", "application/json");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->status, 200) << m->body;
    const json risultato = json::parse(m->body);
    ASSERT_FALSE(risultato["map_saved"].is_null()) << m->body;
    std::string ph;
    // The mapping goes from placeholder to value, so the key is found through its value and the
    // test need not assume its name.
    for (const auto& [k, v] : risultato["mapping"].items())
        if (v == "RSSMRA80A01H501U") ph = k;
    ASSERT_FALSE(ph.empty()) << m->body;

    auto r = invia(s, R"({"on": true})");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body), (json{{"attivo", true}, {"ripristinati", 0}}));

    prova::copia(x.display(), "Il codice è " + ph + ".");
    const std::string atteso = "Il codice è RSSMRA80A01H501U.";
    const auto fine = Orologio::now() + 3s;
    while (prova::incolla(x.display()) != atteso && Orologio::now() < fine) std::this_thread::sleep_for(30ms);
    // Reads once more after the loop, so a timeout fails showing what the clipboard holds.
    EXPECT_EQ(prova::incolla(x.display()), atteso);
    // The guardian counts a restoration just after writing it to the clipboard.
    json contato = stato(s);
    for (const auto limite = Orologio::now() + 1s; contato["ripristinati"] != 1 && Orologio::now() < limite;
         contato = stato(s))
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(contato, (json{{"attivo", true}, {"ripristinati", 1}}));

    // Switching off keeps the count: it stays 1.
    r = invia(s, R"({"on": false})");
    ASSERT_TRUE(r);
    EXPECT_EQ(json::parse(r->body), (json{{"attivo", false}, {"ripristinati", 1}}));
}

}  // namespace
}  // namespace velisca
