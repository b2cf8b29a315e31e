// `oscura` finds all matches in one pass over the original text; this test
// keeps the straightforward algorithm (every value searched and replaced in
// the evolving text) as the reference and requires identical results.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "engine/engine.h"

namespace velisca {
namespace {

std::string tag_di(const Testo& ph) {
    const std::string s = a_utf8(ph);
    return s.substr(1, s.rfind('_') - 1);
}

// The reference: sequential search and replacement, one value at a time.
Risultato riferimento(const Engine& engine, VistaTesto testo, std::string_view profilo,
                      const std::vector<std::string>* esclusi_extra, const ListePersonali* liste,
                      const nlohmann::json* manuali) {
    std::set<std::string> esclusi = escludi_profilo(profilo);
    if (esclusi_extra) esclusi.insert(esclusi_extra->begin(), esclusi_extra->end());
    Risultato r;
    r.profile = std::string(profilo);
    std::unordered_map<std::string, size_t> contatori;
    std::unordered_map<Testo, size_t> conteggi;
    std::unordered_map<std::string, std::string> nomi;
    std::set<Testo> manuali_ph;
    Testo lavoro(testo);
    const auto sostituisci = [&](const Testo& valore, const std::string& label) -> std::optional<Testo> {
        auto re = Engine::pattern(valore);
        if (!re) return std::nullopt;
        const size_t n = re->conta(lavoro);
        if (!n) return std::nullopt;
        Testo ph = da_utf8("[" + label + "_" + std::to_string(++contatori[label]) + "]");
        r.mapping.emplace_back(ph, valore);
        conteggi[ph] = n;
        lavoro = re->sostituisci(lavoro, ph);
        return ph;
    };
    if (manuali && manuali->is_array())
        for (const auto& e : *manuali) {
            if (!e.is_object() || !e.value("value", nlohmann::json()).is_string() ||
                !e.value("name", nlohmann::json()).is_string())
                continue;
            const Testo v = strip(da_utf8(e["value"].get<std::string>()));
            const std::string label = tag_manuale(e["name"].get<std::string>());
            if (v.empty() || label.empty()) continue;
            if (auto ph = sostituisci(v, label)) {
                nomi[label] = a_utf8(strip(da_utf8(e["name"].get<std::string>())));
                manuali_ph.insert(*ph);
            }
        }
    for (const auto& c : engine.rileva(testo, profilo, liste))
        if (!esclusi.count(c.tag)) sostituisci(c.valore, c.tag);
    for (const auto& [ph, v] : r.mapping)
        if (v.size() >= 3 && Engine::pattern(v)->trova(lavoro)) r.leaks.push_back({ph, v});
    for (const auto& [ph, v] : r.mapping) {
        Entita e;
        e.ph = ph;
        e.tag = tag_di(ph);
        e.value = v;
        e.count = conteggi[ph];
        e.manual = manuali_ph.count(ph) > 0;
        if (const InfoTag* info = info_tag(e.tag)) {
            e.label = info->label;
            e.group = info->group;
        } else {
            e.label = nomi[e.tag];
            e.group = "manuale";
        }
        r.entities.push_back(e);
    }
    r.masked_text = std::move(lavoro);
    r.doc_type = tipo_documento(testo);
    return r;
}

void confronta(const Risultato& atteso, const Risultato& r, const std::string& contesto) {
    ASSERT_EQ(a_utf8(r.masked_text), a_utf8(atteso.masked_text)) << contesto;
    ASSERT_EQ(r.mapping, atteso.mapping) << contesto;
    ASSERT_EQ(r.entities.size(), atteso.entities.size()) << contesto;
    for (size_t i = 0; i < r.entities.size(); ++i) {
        const Entita &a = atteso.entities[i], &b = r.entities[i];
        EXPECT_EQ(b.ph, a.ph) << contesto;
        EXPECT_EQ(b.tag, a.tag) << contesto;
        EXPECT_EQ(b.label, a.label) << contesto;
        EXPECT_EQ(b.group, a.group) << contesto;
        EXPECT_EQ(b.count, a.count) << contesto << " " << a_utf8(a.ph);
        EXPECT_EQ(b.manual, a.manual) << contesto;
    }
    ASSERT_EQ(r.leaks.size(), atteso.leaks.size()) << contesto;
    for (size_t i = 0; i < r.leaks.size(); ++i) {
        EXPECT_EQ(r.leaks[i].ph, atteso.leaks[i].ph) << contesto;
        EXPECT_EQ(r.leaks[i].value, atteso.leaks[i].value) << contesto;
    }
    EXPECT_EQ(r.doc_type, atteso.doc_type);
}

// Random documents built from words that contain each other, change case and
// spacing, stand next to punctuation and placeholders, and cross line ends.
struct Generatore {
    std::mt19937 rng;
    explicit Generatore(unsigned seme) : rng(seme) {}
    size_t tra(size_t a, size_t b) { return std::uniform_int_distribution<size_t>(a, b)(rng); }
    template <class T>
    const T& uno(const std::vector<T>& v) { return v[tra(0, v.size() - 1)]; }

    const std::vector<std::string> parole = {
        "Rossi", "ROSSI", "rossi", "Rossini", "Mario", "MARIO", "Anna", "Anna Maria", "De Luca", "D'Angelo",
        "Città", "CITTÀ", "Müller", "straße", "STRASSE", "S.R.L.", "S.r.l.", "ACME S.R.L.", "via Roma",
        "Via Roma 10", "10", "100", "١٢٣", "NOME", "NOME_1", "[NOME_1]", "DITTA", "mario_rossi@pec.it",
        "_x", "x_", "(Rossi)", "-Rossi-", "Rossi.", ".Rossi", "e", "il", "la porta", "PORTA", "Porta",
        "RSSMRA80A01H501U", "IT60X0542811101000000123456", "333 1234567", "ſerena", "Serena", "SERENA",
        "K", "ｋ", "Ωmega", "ωMEGA", "tab\tqui", "a\u00a0b",
    };
    const std::vector<std::string> separatori = {" ", "  ", "\n", " \n ", "\t", ", ", ". ", "\r\n", "", "_", "-"};

    std::string documento() {
        std::string s;
        const size_t n = tra(5, 120);
        for (size_t i = 0; i < n; ++i) s += uno(parole) + uno(separatori);
        return s;
    }
    bool solo_sicuri = false;  // terms never touch placeholder text: the one-pass path
    // A term of the document, maybe with different spacing or case.
    std::string termine() {
        std::string t = uno(parole);
        while (solo_sicuri && t.find_first_of("[]_") != std::string::npos && t.find('@') == std::string::npos)
            t = uno(parole);
        if (tra(0, 3) == 0)
            for (auto& c : t)
                if (c == ' ') c = '\n';
        return t;
    }
};

class OscuraEquivalenza : public ::testing::TestWithParam<bool> {};

TEST_P(OscuraEquivalenza, DocumentiGenerati) {
    const Engine engine;
    for (unsigned seme = 1; seme <= 400; ++seme) {
        Generatore g(seme);
        g.solo_sicuri = GetParam();
        const Testo testo = da_utf8(g.documento());
        ListePersonali liste;
        for (size_t i = 0, n = g.tra(0, 8); i < n; ++i) liste.sempre.push_back(da_utf8(g.termine()));
        for (size_t i = 0, n = g.tra(0, 2); i < n; ++i) liste.mai.push_back(da_utf8(g.termine()));
        nlohmann::json manuali = nlohmann::json::array();
        for (size_t i = 0, n = g.tra(0, 3); i < n; ++i)
            manuali.push_back({{"value", g.termine()}, {"name", g.uno(std::vector<std::string>{"Nome", "Perito", "Codice X", "personale"})}});
        const std::vector<std::string> esclusi = seme % 5 == 0 ? std::vector<std::string>{"PERSONALE"} : std::vector<std::string>{};
        const std::string profilo = seme % 3 == 0 ? "tutto" : "persona";
        const std::string contesto = "seme " + std::to_string(seme) + ": «" + a_utf8(testo) + "»";
        confronta(riferimento(engine, testo, profilo, &esclusi, &liste, &manuali),
                  engine.oscura(testo, profilo, &esclusi, &liste, &manuali), contesto);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Percorsi, OscuraEquivalenza, ::testing::Values(false, true));

TEST(OscuraEquivalenzaMirata, Casi) {
    struct Caso {
        const char* testo;
        std::vector<const char*> sempre;
    };
    const std::vector<Caso> casi = {
        {"Anna Anna Anna", {"Anna Anna", "Anna"}},
        {"Anna  Maria e anna\nmaria, ANNA MARIA.", {"Anna Maria", "Maria"}},
        {"NOME_1 e [NOME_1] e Rossi", {"Rossi", "NOME_1"}},
        {"Rossi e NOME", {"Rossi", "NOME"}},
        {"ACME S.R.L.X e ACME S.R.L.", {"ACME S.R.L.", "X"}},
        {"x_Rossi e _Rossi", {"_Rossi", "Rossi"}},
        {"mario_rossi@pec.it e mario", {"mario_rossi@pec.it", "mario"}},
        {"(Rossi) -Rossi- Rossi.", {"(Rossi)", "-Rossi-", "Rossi."}},
        {"", {"Rossi"}},
        {"ſerena SERENA serena", {"Serena"}},
    };
    const Engine engine;
    for (const auto& c : casi) {
        ListePersonali l;
        for (const char* s : c.sempre) l.sempre.push_back(da_utf8(s));
        const Testo t = da_utf8(c.testo);
        confronta(riferimento(engine, t, "tutto", nullptr, &l, nullptr), engine.oscura(t, "tutto", nullptr, &l),
                  c.testo);
    }
}

}  // namespace
}  // namespace velisca
