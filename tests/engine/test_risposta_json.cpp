// The masking answer written straight from the engine result must be the
// very bytes the JSON library gives for risultato_json with the same extra
// members: on real results, and on results holding every kind of character
// an answer can carry (controls, quotes, backslashes, DEL, accented letters,
// characters beyond the first plane, code points that are no characters,
// malformed UTF-8 in the texts that arrive as UTF-8).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"

namespace velisca {
namespace {

std::string atteso(const Risultato& r, const nlohmann::json& extra) {
    nlohmann::json j = risultato_json(r);
    for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
    return json_risposta(j);
}

TEST(RispostaJson, ComeLaLibreriaSuRisultatiVeri) {
    const Engine engine;
    const std::vector<std::string> pezzi = {
        "Mario Rossi", "RSSMRA80A01H501U", "Città", "\"virgolette\"", "a\\b", "tab\tqui", "riga\nnuova", "\r",
        "\x01", "\x7f", "/", "😀", "𑈿", "€", "ß", "Ünïcödé", "\u00a0", "[NOME_1]", "IT60X0542811101000000123456"};
    std::mt19937 rng(5);
    const auto a_caso = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int prova = 0; prova < 200; ++prova) {
        std::string doc;
        for (size_t i = 0, n = 1 + a_caso(30); i < n; ++i) doc += pezzi[a_caso(pezzi.size())] + " ";
        ListePersonali liste;
        for (size_t i = 0, n = a_caso(4); i < n; ++i) liste.sempre.push_back(da_utf8(pezzi[a_caso(pezzi.size())]));
        nlohmann::json manuali = nlohmann::json::array();
        if (a_caso(2)) manuali.push_back({{"value", pezzi[a_caso(pezzi.size())]}, {"name", "Proprietà \"x\""}});
        const std::string profilo = prova % 7 == 0 ? "pro\xff" "filo" : prova % 2 ? "tutto" : "persona";
        const Risultato r = engine.oscura(da_utf8(doc), profilo, nullptr, &liste, &manuali);
        const nlohmann::json extra = prova % 3 == 0   ? nlohmann::json{{"filename", nullptr}, {"map_saved", nullptr}}
                                     : prova % 3 == 1 ? nlohmann::json{{"filename", "à.txt"}, {"map_saved", "x"}}
                                                      : nlohmann::json::object();
        ASSERT_EQ(risultato_json_risposta(r, extra), atteso(r, extra)) << doc;
    }
    const Testo lungo = banco::documento_realistico(200'000);
    const Risultato r = engine.oscura(lungo, "tutto");
    const nlohmann::json extra = {{"filename", nullptr}, {"map_saved", "20260101-000000_testo.map.json"}};
    EXPECT_EQ(risultato_json_risposta(r, extra), atteso(r, extra));
}

TEST(RispostaJson, ComeLaLibreriaSuRisultatiCostruiti) {
    Risultato r;
    // Code points no text from UTF-8 holds: a lone surrogate, one past the last.
    r.masked_text = Testo(U"x") + char32_t(0xD800) + U"y" + char32_t(0x110000) + U"\0z" + U"\x1F\x7F\x80\uFFFF";
    r.masked_text.push_back(0);
    r.mapping = {{U"[B_1]", U"b"}, {U"[A_1]", U"a\"\\"}, {U"[B_1]", U"doppia"}, {U"[À_1]", U"ü"}};
    r.entities = {{U"[A_1]", "A", "Etichetta «x»", "gruppo", U"a\"\\", 3, true},
                  {U"[B_1]", "B\xc3", "\xff\xfe", "g\x01", U"\U0001F600", 0, false}};
    r.leaks = {{U"[A_1]", U"\t"}};
    r.doc_type = "generico";
    r.profile = "\xc3\x28";
    r.neural = true;
    for (const nlohmann::json& extra :
         {nlohmann::json::object(), nlohmann::json{{"profile", "sostituito"}, {"zeta", {1, 2.5, "tre"}}, {"", true}},
          nlohmann::json{{"map_saved", nlohmann::json()}, {"entities", nlohmann::json::array()}}})
        EXPECT_EQ(risultato_json_risposta(r, extra), atteso(r, extra));
}

TEST(RispostaJson, MappaturaComeAssegnandoLeChiavi) {
    Mappatura m;
    for (int i = 0; i < 5000; ++i) m.emplace_back(da_utf8("[NOME_" + std::to_string(i) + "]"), U"v" + da_utf8(std::to_string(i)));
    m.emplace_back(U"[NOME_7]", U"ultimo");
    m.emplace_back(U"[NOME_0]", U"è");
    nlohmann::ordered_json atteso = nlohmann::ordered_json::object();
    for (const auto& [k, v] : m) atteso[a_utf8(k)] = a_utf8(v);
    EXPECT_EQ(json_file(mappatura_json(m)), json_file(atteso));
}

}  // namespace
}  // namespace velisca
