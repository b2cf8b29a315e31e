// Requests that used to end in a server error carrying a folder or the words
// of a library: each gets a 4xx or 507 with a plain Italian message, and the
// service keeps serving.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before a request can read it; binary mode writes the bytes unchanged.
void scrivi(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// U+1F600 takes four bytes in UTF-8, so emoji(80) is 80 characters but 320 bytes, more than the
// 255 that common Linux file systems allow in one name.
std::string emoji(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xF0\x9F\x98\x80";  // U+1F600
    return s;
}

class ErroriLeggibili : public prova::ConServizio<ErroriLeggibili> {};

TEST_F(ErroriLeggibili, RispostaChiaraSenzaPercorsiNeNomiInterni) {
    const fs::path programma = s().programma();
    fs::create_directories(programma / "pratiche");
    scrivi(s().archivio() / "20260101-000000_rotta.map.json", "{\"[NOME_1]\": ");
    // Unlike the map above, which breaks off after the colon, this is well-formed JSON: only the
    // number 5 in place of a text is wrong, so parsing alone cannot find the damage.
    scrivi(programma / "pratiche" / "Rotta.pratica.json", "{\"nome\": \"Rotta\", \"mappa\": {\"[NOME_1]\": 5}}");
    // Nothing is sent here: the returned function posts when the loop calls it. It copies the
    // body, whose temporary string is gone by then, but keeps the path as a bare pointer, so pass
    // a literal.
    const auto post = [](const char* via, const std::string& corpo) {
        return [via, corpo] { return s().client().Post(via, corpo, "application/json"); };
    };
    struct Caso {
        const char* nome;
        std::function<httplib::Result()> richiesta;
        int stato;
        const char* messaggio;  // what the message begins with
    };
    // 400 digits exceed the range of a double, about 1.8e308, so JSON parsing itself fails; 25
    // digits exceed 64 bits but still parse as a double, and are refused as a number of days.
    const std::vector<Caso> casi = {
        {"pratica di 80 emoji", post("/api/pratiche", json{{"nome", emoji(80)}}.dump()), 400,
         "nome di pratica non valido: troppo lungo per un nome di file"},
        {"mascheratura in una pratica di 80 emoji",
         post("/api/mask", json{{"text", "mario.rossi@example.it"}, {"pratica", emoji(80)}}.dump()), 400,
         "nome di pratica non valido: troppo lungo per un nome di file"},
        {"conserva_giorni di 400 cifre", post("/api/impostazioni", "{\"conserva_giorni\": " + std::string(400, '9') + "}"),
         400, "richiesta non valida: contiene un numero troppo grande"},
        {"conserva_giorni oltre 64 bit", post("/api/impostazioni", "{\"conserva_giorni\": " + std::string(25, '9') + "}"),
         400, "\"conserva_giorni\" deve essere un numero di giorni"},
        {"mappa danneggiata", [] { return s().client().Get("/api/maps/20260101-000000_rotta.map.json"); }, 422,
         "la mappa \"20260101-000000_rotta.map.json\" è danneggiata"},
        {"pratica danneggiata", [] { return s().client().Get("/api/pratiche/Rotta"); }, 422,
         "la pratica \"Rotta\" è danneggiata"},
        {"mascheratura in una pratica danneggiata",
         post("/api/mask", json{{"text", "mario.rossi@example.it"}, {"pratica", "Rotta"}}.dump()), 422,
         "la pratica \"Rotta\" è danneggiata"},
        {"ripristino da una pratica danneggiata", post("/api/restore", json{{"text", "[NOME_1]"}, {"pratica", "Rotta"}}.dump()),
         422, "la pratica \"Rotta\" è danneggiata"},
    };
    // Words that only the program's insides use.
    const std::regex interno(R"(Errore[A-Z]|NonValid|exception|std::|json\.|basic_string|what\(\))");
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto r = c.richiesta();
        // Without a response there is nothing to dereference below, so a lost connection ends the
        // whole test.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.stato) << r->body;
        const json j = json::parse(r->body);
        const std::string m = j.value("error", "");
        // rfind from position 0 matches only at the start, so the words after the prefix are free;
        // a missing "error" leaves m empty and fails.
        EXPECT_EQ(m.rfind(c.messaggio, 0), 0u) << m;
        EXPECT_EQ(r->body.find('/'), std::string::npos) << r->body;
        EXPECT_FALSE(std::regex_search(r->body, interno)) << r->body;
    }
    EXPECT_EQ(s().client().Get("/api/health")->status, 200);
}

}  // namespace
}  // namespace velisca
