// Masking that continues a mapping (the documents of one case), and the
// choice among several mappings when restoring.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/engine.h"
#include "tests/supporto/documenti_pratica.h"

namespace velisca {
namespace {

using Mappa = std::map<std::string, std::string>;

Mappa come_mappa(const Mappatura& m) {
    Mappa out;
    for (const auto& [k, v] : m) out[a_utf8(k)] = a_utf8(v);
    return out;
}

Mappatura mappatura(std::initializer_list<std::pair<const char*, const char*>> voci) {
    Mappatura m;
    for (const auto& [k, v] : voci) m.emplace_back(da_utf8(k), da_utf8(v));
    return m;
}

// What the case's store does with a result: the new placeholders join the map.
void unisci(Mappatura& pratica, const Risultato& r) {
    std::set<Testo> presi;
    for (const auto& kv : pratica) presi.insert(kv.first);
    for (const auto& kv : r.mapping)
        if (presi.insert(kv.first).second) pratica.push_back(kv);
}

using prova::ATTO;
using prova::LETTERA_1;
using prova::LETTERA_2;

TEST(Pratica, AttoEDueLettereCondividonoISegnaposti) {
    const Engine e;
    Mappatura pratica;
    std::vector<Risultato> risultati;
    for (const char* doc : {ATTO, LETTERA_1, LETTERA_2}) {
        risultati.push_back(e.oscura(da_utf8(doc), "persona", nullptr, nullptr, nullptr, &pratica));
        unisci(pratica, risultati.back());
    }
    // The person, the firm and the IBAN: one placeholder in all three.
    for (const auto& r : risultati) {
        const Testo& t = r.masked_text;
        for (const char* ph : {"[NOME_1]", "[DITTA_1]", "[IBAN_1]"})
            EXPECT_NE(t.find(da_utf8(ph)), Testo::npos) << ph << " in «" << a_utf8(t) << "»";
    }
    EXPECT_EQ(come_mappa(risultati[1].mapping).at("[NOME_1]"), "MARIO  ROSSI") << "the document's own form";
    // The second letter's new values are numbered after the case's.
    const Mappa l2 = come_mappa(risultati[2].mapping);
    EXPECT_EQ(l2.at("[NOME_2]"), "Anna Bianchi");
    EXPECT_EQ(l2.at("[NOME_1]"), "mario rossi");
    EXPECT_EQ(l2.at("[LUOGO_NASCITA_2]"), "Milano");
    EXPECT_EQ(l2.at("[DATA_NASCITA_2]"), "02/03/1975");
    EXPECT_EQ(l2.at("[DATA_NASCITA_1]"), "01/01/1980");
    EXPECT_EQ(a_utf8(Engine::ripristina(risultati[2].masked_text, pratica)),
              "Gentili signori,\nAnna Bianchi nata a Milano il 02/03/1975 scrive alla EDILNORD S.R.L. per conto di\n"
              "Mario Rossi nato a Roma il 01/01/1980: il conto resta IBAN IT60X0542811101000000123456.\n");
    // The case's map is a bijection: one value (by key) per placeholder and back.
    std::set<Testo> chiavi;
    for (const auto& [ph, v] : pratica) EXPECT_TRUE(chiavi.insert(chiave_valore(v)).second) << a_utf8(v);

    // Without a case each document counts from 1, exactly as masking alone.
    for (const char* doc : {ATTO, LETTERA_1, LETTERA_2}) {
        const Risultato solo = e.oscura(da_utf8(doc));
        const Mappatura vuota;
        const Risultato con_vuota = e.oscura(da_utf8(doc), "persona", nullptr, nullptr, nullptr, &vuota);
        EXPECT_EQ(solo.masked_text, con_vuota.masked_text);
        EXPECT_EQ(solo.mapping, con_vuota.mapping);
        EXPECT_EQ(risultato_json(solo), risultato_json(con_vuota));
    }
    EXPECT_EQ(come_mappa(e.oscura(da_utf8(LETTERA_2)).mapping).at("[NOME_1]"), "Anna Bianchi");
}

struct CasoBase {
    const char* nome;
    Mappatura base;
    const char* testo;
    std::vector<const char*> sempre;
    const char* manuali;  // JSON
    Mappa atteso;
};

class ContinuaMappa : public ::testing::TestWithParam<CasoBase> {};

TEST_P(ContinuaMappa, RiusaINotiENumeraDopoIlMassimo) {
    const auto& c = GetParam();
    ListePersonali l;
    for (const char* s : c.sempre) l.sempre.push_back(da_utf8(s));
    const nlohmann::json manuali = nlohmann::json::parse(c.manuali);
    const Risultato r = Engine{}.oscura(da_utf8(c.testo), "persona", nullptr, &l, &manuali, &c.base);
    EXPECT_EQ(come_mappa(r.mapping), c.atteso);
    // No new placeholder takes one the base holds for another value.
    std::map<Testo, Testo> base(c.base.begin(), c.base.end());
    for (const auto& [ph, v] : r.mapping) {
        const auto it = base.find(ph);
        if (it != base.end()) {
            EXPECT_EQ(chiave_valore(it->second), chiave_valore(v)) << a_utf8(ph);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casi, ContinuaMappa,
    ::testing::Values(
        // Gaps and other labels: after the highest number of the same label.
        CasoBase{"dopo_il_massimo",
                 mappatura({{"[NOME_7]", "Luigi Verdi"}, {"[NOME_2]", "Carla Neri"}, {"[CF_1]", "VRDLGU70A01H501X"}}),
                 "Mario Rossi nato a Roma il 01/01/1980, cod. fisc. RSSMRA80A01H501U.",
                 {},
                 "[]",
                 {{"[NOME_8]", "Mario Rossi"}, {"[CF_2]", "RSSMRA80A01H501U"}, {"[LUOGO_NASCITA_1]", "Roma"},
                  {"[DATA_NASCITA_1]", "01/01/1980"}}},
        // Case and spacing do not make a new value.
        CasoBase{"chiave_normale",
                 mappatura({{"[NOME_3]", "Mario Rossi"}, {"[LUOGO_NASCITA_4]", "roma"}}),
                 "MARIO  ROSSI nato a ROMA il 01/01/1980.",
                 {},
                 "[]",
                 {{"[NOME_3]", "MARIO  ROSSI"}, {"[LUOGO_NASCITA_4]", "ROMA"}, {"[DATA_NASCITA_1]", "01/01/1980"}}},
        // A known value found under another tag keeps its placeholder.
        CasoBase{"altro_tag",
                 mappatura({{"[PERSONALE_1]", "RSSMRA80A01H501U"}}),
                 "codice RSSMRA80A01H501U",
                 {},
                 "[]",
                 {{"[PERSONALE_1]", "RSSMRA80A01H501U"}}},
        // Manual labels: own numbering continued, a known value reused, and
        // "Nome" sharing the tag's counter.
        CasoBase{"manuali",
                 mappatura({{"[PERITO_DI_PARTE_3]", "Gianni Bruno"}, {"[NOME_5]", "Sara Gialli"},
                            {"[TARGA_1]", "AB123CD"}}),
                 "Periti: Gianni Bruno e Paolo Grigi; teste Ugo Blu; auto AB123CD, moto XY987ZW.",
                 {},
                 R"([{"name": "Perito di parte", "value": "Paolo Grigi"},
                     {"name": "Perito di parte", "value": "gianni  bruno"},
                     {"name": "Nome", "value": "Ugo Blu"},
                     {"name": "Veicolo", "value": "ab123cd"}])",
                 {{"[PERITO_DI_PARTE_4]", "Paolo Grigi"}, {"[PERITO_DI_PARTE_3]", "gianni  bruno"},
                  {"[NOME_6]", "Ugo Blu"}, {"[TARGA_1]", "ab123cd"}, {"[TARGA_2]", "XY987ZW"}}},
        // Values that reach the placeholders' alphabet take the sequential path.
        CasoBase{"percorso_sequenziale",
                 mappatura({{"[PERSONALE_2]", "cod_interno_7"}, {"[PERSONALE_9]", "[NOME_1]"}}),
                 "rif. COD_INTERNO_7 e pos_x_1",
                 {"cod_interno_7", "pos_x_1"},
                 "[]",
                 {{"[PERSONALE_2]", "cod_interno_7"}, {"[PERSONALE_10]", "pos_x_1"}}},
        // Keys that are not placeholders of this shape number nothing, and
        // are never given out.
        CasoBase{"chiavi_strane",
                 mappatura({{"[NOME_x]", "Tizio"}, {"NOME_4", "Caio"}, {"[NOME_999999999999]", "Sempronio"}}),
                 "Mario Rossi nato a Roma il 01/01/1980.",
                 {},
                 "[]",
                 {{"[NOME_1]", "Mario Rossi"}, {"[LUOGO_NASCITA_1]", "Roma"}, {"[DATA_NASCITA_1]", "01/01/1980"}}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST(Pratica, EntitaDiUnValoreNotoPortanoLaSuaEtichetta) {
    const Mappatura base = mappatura({{"[PERSONALE_1]", "RSSMRA80A01H501U"}, {"[PERITO_DI_PARTE_2]", "Ugo Blu"}});
    const nlohmann::json manuali = nlohmann::json::parse(R"([{"name": "Testimone", "value": "Ugo Blu"}])");
    const Risultato r = Engine{}.oscura(U"codice RSSMRA80A01H501U, teste Ugo Blu", "persona", nullptr, nullptr,
                                        &manuali, &base);
    ASSERT_EQ(r.entities.size(), 2u);
    const auto& teste = r.entities[0];
    EXPECT_EQ(a_utf8(teste.ph), "[PERITO_DI_PARTE_2]");
    EXPECT_EQ(teste.tag, "PERITO_DI_PARTE");
    EXPECT_EQ(teste.group, "manuale");
    EXPECT_TRUE(teste.manual);
    const auto& cf = r.entities[1];
    EXPECT_EQ(cf.tag, "PERSONALE");
    EXPECT_EQ(cf.label, std::string(info_tag("PERSONALE")->label));
    EXPECT_FALSE(cf.manual);
    EXPECT_EQ(cf.count, 1u);
}

// ---------------------------------------------------------------------------
// Which placeholders a text carries

TEST(SegnapostiPresenti, LeFormeCheIlRipristinoAccetta) {
    const Mappatura m = mappatura({{"[NOME_1]", "a"}, {"[NOME_12]", "b"}, {"[PERITO_DI_PARTE_3]", "c"},
                                   {"[CF_1]", "d"}, {"[A-B_1]", "e"}, {"<IBAN_2>", "f"}});
    const struct {
        const char* testo;
        std::vector<const char*> presenti;
    } casi[] = {
        {"Caro **[NOME_1]**,", {"[NOME_1]"}},
        {"Caro [ NOME _ 1 ] e \\[CF_1\\]", {"[NOME_1]", "[CF_1]"}},
        {"`[NOME_12]` e NOME_1", {"[NOME_1]", "[NOME_12]"}},
        {"(NOME_1) PERITO_DI_PARTE_3.", {"[NOME_1]", "[PERITO_DI_PARTE_3]"}},
        {"NOME_1X, [nome_1], NOME_12a, [NOME_1", {}},
        {"[A-B_1] e [IBAN_2]", {"[A-B_1]", "<IBAN_2>"}},
        {"", {}},
    };
    for (const auto& c : casi) {
        std::vector<std::string> trovati;
        for (const auto& k : segnaposti_presenti(da_utf8(c.testo), m)) trovati.push_back(a_utf8(k));
        EXPECT_EQ(trovati, std::vector<std::string>(c.presenti.begin(), c.presenti.end())) << c.testo;
        // The same answer as restoring with each key alone.
        for (const auto& [k, v] : m) {
            const bool cambia = Engine::ripristina(da_utf8(c.testo), Mappatura{{k, U"\u0001"}}) != da_utf8(c.testo);
            const bool detto = std::count(trovati.begin(), trovati.end(), a_utf8(k)) > 0;
            EXPECT_EQ(cambia, detto) << a_utf8(k) << " in " << c.testo;
        }
    }
}

// ---------------------------------------------------------------------------
// Several mappings

TEST(ScegliMappa, MaiUnValoreDallaMappaSbagliata) {
    const Mappatura vecchia = mappatura({{"[NOME_1]", "Mario Rossi"}, {"[CF_1]", "RSSMRA80A01H501U"}});
    const Mappatura nuova = mappatura({{"[NOME_1]", "Anna Bianchi"}, {"[IBAN_1]", "IT60X0542811101000000123456"}});
    const Mappatura uguale = mappatura({{"[NOME_1]", "Anna Bianchi"}});
    const struct {
        const char* testo;
        std::vector<Mappatura> mappe;
        std::optional<std::string> ripristinato;  // nullopt: conflict
        std::vector<std::string> ambigui;
    } casi[] = {
        // No placeholder of the text in dispute: the merge, as before.
        {"Codice [CF_1], conto [IBAN_1].", {vecchia, nuova}, "Codice RSSMRA80A01H501U, conto IT60X0542811101000000123456.", {}},
        // In dispute, and one mapping knows everything the text holds.
        {"Gentile [NOME_1], codice [CF_1].", {vecchia, nuova}, "Gentile Mario Rossi, codice RSSMRA80A01H501U.", {"[NOME_1]"}},
        {"Gentile **NOME_1**, conto [IBAN_1].", {vecchia, nuova}, "Gentile **Anna Bianchi**, conto IT60X0542811101000000123456.", {"[NOME_1]"}},
        // Both know it and disagree, or none knows all: left alone.
        {"Gentile [NOME_1].", {vecchia, nuova}, std::nullopt, {"[NOME_1]"}},
        {"[NOME_1], [CF_1], [IBAN_1]", {vecchia, nuova}, std::nullopt, {"[NOME_1]"}},
        // Two that agree on the text are one answer.
        {"Gentile [NOME_1].", {nuova, uguale}, "Gentile Anna Bianchi.", {}},
        {"Gentile [NOME_1].", {vecchia, nuova, uguale}, std::nullopt, {"[NOME_1]"}},
        // A placeholder that no mapping knows does not count against any.
        {"[NOME_1] e [TARGA_3], [CF_1]", {vecchia, nuova}, "Mario Rossi e [TARGA_3], RSSMRA80A01H501U", {"[NOME_1]"}},
    };
    for (const auto& c : casi) {
        const SceltaRipristino s = scegli_mappa(da_utf8(c.testo), c.mappe);
        std::vector<std::string> ambigui;
        for (const auto& a : s.ambigui) ambigui.push_back(a_utf8(a));
        EXPECT_EQ(ambigui, c.ambigui) << c.testo;
        ASSERT_EQ(s.mappa.has_value(), c.ripristinato.has_value()) << c.testo;
        if (s.mappa) {
            EXPECT_EQ(a_utf8(Engine::ripristina(da_utf8(c.testo), *s.mappa)), *c.ripristinato) << c.testo;
        }
    }
}

}  // namespace
}  // namespace velisca
