// Version comparison, the canonical form of the payload, Base64 and the
// manifest's Ed25519 verification with a key made for the test.
#include <gtest/gtest.h>

#include "tests/aggiornamenti/venditore.h"

namespace velisca {
namespace {

namespace agg = aggiornamenti;
using nlohmann::json;
using prova::base64;
using prova::ChiaveProva;

TEST(Versioni, FormaConfrontabile) {
    const std::vector<std::pair<std::string, agg::NumeroVersione>> casi = {
        {"1.10", {"1", "10"}},
        {"2.0-beta", {"2"}},
        {"01.002.0", {"1", "2", "0"}},
        {"1..3.", {"1", "3"}},
        {"v1.2", {"2"}},
        {"", {}},
        {"123456789012345678901234567890.1", {"123456789012345678901234567890", "1"}},
        {"\u0661.\u0662\u0660", {"1", "20"}},                   // Arabic-Indic digits
        {"\U0001D7D9.\U0001D7E4", {"1", "2"}},                 // mathematical digits, runs side by side
        {"\u00B2.1", {"1"}},                                    // a superscript is not a decimal digit
        {" 1.2", {"2"}},
    };
    for (const auto& [v, atteso] : casi) EXPECT_EQ(agg::num(v), atteso) << v;
}

TEST(Versioni, Confronto) {
    struct Caso {
        const char* offerta;
        const char* installata;
        bool piu_recente;
    };
    const Caso casi[] = {
        {"1.10", "1.9", true},  {"1.9", "1.10", false},    {"2.0-beta", "2", false}, {"2", "2.0-beta", false},
        {"1.2.0", "1.2", true}, {"1.2", "1.2.0", false},   {"1.0.0", "1.0.0", false}, {"1.01", "1.1", false},
        {"10", "9.99", true},   {"1.0.0", "0.0.0", true},  {"abc", "0.0.0", false},
        {"100000000000000000000000", "99999999999999999999999", true},
    };
    for (const auto& c : casi)
        EXPECT_EQ(agg::piu_recente(c.offerta, c.installata), c.piu_recente) << c.offerta << " vs " << c.installata;
}

TEST(FormaCanonica, ByteEsatti) {
    struct Caso {
        const char* json;
        const char* canonico;
    };
    const Caso casi[] = {
        // Keys sorted by code point, also nested; arrays keep their order; no blanks.
        {R"({ "b" : 1 , "a" : [ 3 , 2 , { "d" : null , "c" : true } ] })", R"({"a":[3,2,{"c":true,"d":null}],"b":1})"},
        // Code-point order, not UTF-16 order: U+FFEF sorts before U+1F600.
        {R"({"z":1,"Z":2,"a":3,"é":4,"😀":6,"￯":5})", R"({"Z":2,"a":3,"z":1,"\u00e9":4,"\uffef":5,"\ud83d\ude00":6})"},
        // Escapes: short forms, \u with lower-case hex, surrogate pairs; the slash stays.
        {R"({"s":"à/\"\\\n\r\t\b\f\u0001\u007f€😀 ok~"})",
         R"({"s":"\u00e0/\"\\\n\r\t\b\f\u0001\u007f\u20ac\ud83d\ude00 ok~"})"},
        {R"(["\u00E0"])", R"(["\u00e0"])"},
        // Numbers: integers as written, any size; doubles in their shortest form.
        {"[1.0,1.5,-0.0,0.0001,0.00001,1e16,1e15,-12,1E2,2.5e-7,1.7976931348623157e308,5e-324,0.1]",
         "[1.0,1.5,-0.0,0.0001,1e-05,1e+16,1000000000000000.0,-12,100.0,2.5e-07,1.7976931348623157e+308,5e-324,0.1]"},
        {"[100000000000000000000.0,-0,12345678.9,1e-7,1e22,0.5e-4,0,0.0]",
         "[1e+20,0,12345678.9,1e-07,1e+22,5e-05,0,0.0]"},
        {"[123456789012345678901234567890,9007199254740993,-9223372036854775809,18446744073709551615]",
         "[123456789012345678901234567890,9007199254740993,-9223372036854775809,18446744073709551615]"},
        {R"({"o":{"b":[true,false,null,{}],"a":[]}})", R"({"o":{"a":[],"b":[true,false,null,{}]}})"},
    };
    for (const auto& c : casi) EXPECT_EQ(agg::forma_canonica(agg::leggi_json(c.json)), c.canonico) << c.json;
}

TEST(FormaCanonica, ChiaviDoppie) {
    // The last of two equal keys is the one that counts, as the reader keeps it.
    EXPECT_EQ(agg::forma_canonica(agg::leggi_json(R"({"a":1,"a":2})")), R"({"a":2})");
}

TEST(Base64, Decodifica) {
    struct Caso {
        const char* testo;
        std::optional<std::string> atteso;
    };
    const Caso casi[] = {
        {"aGVsbG8=", "hello"},
        {"aGVs\nbG8=", "hello"},        // characters outside the alphabet are skipped
        {"a G V s b G 8 =", "hello"},
        {"aGVsbG8=trailing", "hello"},  // what follows the padding is ignored
        {"aGVsbG8", std::nullopt},      // padding missing
        {"aGVsbG", std::nullopt},
        {"aGVsbG==", "hell"},
        {"aGVsb", std::nullopt},        // one character past a group
        {"aGVs=bG8=", "hello"},         // an "=" where no padding can stand is skipped
        {"aG=VsbG8=", "hello"},
        {"", ""},
        {"aGVsbG8=\xc3\xa0", std::nullopt},  // not ASCII
    };
    for (const auto& c : casi) EXPECT_EQ(agg::decodifica_base64(c.testo), c.atteso) << c.testo;
}

class Verifica : public ::testing::Test {
protected:
    ChiaveProva chiave;
    const std::string pubblica = chiave.pubblica_b64();
    const json valido = chiave.manifest(prova::payload("1.2.3", "https://velisca.it/v.zip", std::string(64, 'a')));
};

TEST_F(Verifica, ManifestGenuino) {
    EXPECT_TRUE(agg::verifica_manifest(valido, pubblica));
    // Other top-level fields are not covered and not looked at.
    json altro = valido;
    altro["commento"] = "qualsiasi";
    EXPECT_TRUE(agg::verifica_manifest(altro, pubblica));
}

TEST_F(Verifica, PayloadConAltroOrdineESpaziVerifica) {
    // The vendor signs the canonical bytes; the served payload is laid out otherwise.
    const std::string canonico =
        R"({"extra":{"a":[1,2.5,"\u00e8"],"b":null},"note":"Novit\u00e0 \ud83d\ude80\n","prodotto":"velisca",)"
        R"("sha256":"00ff","versione":"2.0","zip_url":"https://velisca.it/p.zip"})";
    const std::string servito = "{\n  \"firma\": \"" + base64(chiave.firma(canonico)) +
                                "\",\n  \"payload\": {\n    \"zip_url\" : \"https://velisca.it/p.zip\",\n"
                                "    \"versione\": \"2.0\", \"sha256\": \"00ff\",\n"
                                "    \"note\": \"Novit\\u00e0 🚀\\n\", \"prodotto\": \"velisca\",\n"
                                "    \"extra\": {\"b\": null, \"a\": [1, 25e-1, \"è\"]}\n  }\n}\n";
    const json doc = agg::leggi_json(servito);
    EXPECT_EQ(agg::forma_canonica(doc["payload"]), canonico);
    EXPECT_TRUE(agg::verifica_manifest(doc, pubblica));
}

TEST_F(Verifica, RifiutaManifestAlterati) {
    const auto con = [&](const std::function<void(json&)>& cambia) {
        json d = valido;
        cambia(d);
        return d;
    };
    const ChiaveProva altra;
    const std::string firma_raw = *agg::decodifica_base64(valido["firma"].get<std::string>());
    const std::vector<std::pair<std::string, json>> casi = {
        {"versione cambiata", con([](json& d) { d["payload"]["versione"] = "1.2.4"; })},
        {"url cambiato", con([](json& d) { d["payload"]["zip_url"] = "https://altrove.example/v.zip"; })},
        {"campo aggiunto", con([](json& d) { d["payload"]["x"] = 1; })},
        {"numero al posto del testo", con([](json& d) { d["payload"]["versione"] = 1.23; })},
        // Correctly signed, but not for this product.
        {"altro prodotto", chiave.manifest(con([](json& d) { d["payload"]["prodotto"] = "altro"; })["payload"])},
        {"prodotto in maiuscolo", chiave.manifest(con([](json& d) { d["payload"]["prodotto"] = "Velisca"; })["payload"])},
        {"prodotto mancante", chiave.manifest(con([](json& d) { d["payload"].erase("prodotto"); })["payload"])},
        {"payload non oggetto", chiave.manifest(json::array({"velisca"}))},
        {"firmato da un'altra chiave", altra.manifest(valido["payload"])},
        {"firma Base64 rovinata", con([](json& d) { d["firma"] = "@@@"; })},
        {"firma non ASCII", con([&](json& d) { d["firma"] = d["firma"].get<std::string>() + "é"; })},
        {"firma senza padding", con([](json& d) {
             std::string f = d["firma"];
             d["firma"] = f.substr(0, f.size() - 1);
         })},
        {"firma di 63 byte", con([&](json& d) { d["firma"] = base64(firma_raw.substr(0, 63)); })},
        {"firma di 65 byte", con([&](json& d) { d["firma"] = base64(firma_raw + "x"); })},
        {"firma non testo", con([](json& d) { d["firma"] = 12; })},
        {"firma mancante", con([](json& d) { d.erase("firma"); })},
        {"payload mancante", con([](json& d) { d.erase("payload"); })},
        {"non un oggetto", json::array({valido})},
    };
    for (const auto& [nome, doc] : casi) EXPECT_FALSE(agg::verifica_manifest(doc, pubblica)) << nome;
}

TEST_F(Verifica, FirmaConCaratteriEstraneiVerifica) {
    // Line breaks in the Base64 text are skipped, as outside characters are.
    json d = valido;
    std::string f = d["firma"];
    f.insert(40, "\r\n");
    f.insert(10, " ");
    d["firma"] = f;
    EXPECT_TRUE(agg::verifica_manifest(d, pubblica));
}

TEST_F(Verifica, SenzaChiaveNienteEFidato) {
    const std::string pubblica_raw = *agg::decodifica_base64(pubblica);
    for (const std::string& chiave_b64 : {std::string(), std::string("non base64!"), base64(pubblica_raw.substr(0, 31)),
                                          base64(std::string(32, '\0'))})
        EXPECT_FALSE(agg::verifica_manifest(valido, chiave_b64)) << chiave_b64;
}

}  // namespace
}  // namespace velisca
