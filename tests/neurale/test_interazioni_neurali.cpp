// Stage 22 with a real model: what the recogniser finds meets the rules'
// findings as every other stage does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "neurale/neurale.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

using Trovati = std::vector<std::pair<std::string, std::string>>;

// A tiny real model: "Mario Rossi" a person, "Costruzioni Bianchi" a firm,
// "Via Garibaldi" a street; every other word nothing.
std::unique_ptr<Engine> engine_con_modello(const std::filesystem::path& cartella) {
    const std::vector<std::pair<std::string, std::string>> parole = {
        {"Mario", "B-FULLNAME"}, {"Rossi", "I-FULLNAME"}, {"Costruzioni", "B-ORG"},
        {"Bianchi", "I-ORG"},    {"Via", "B-STREET"},     {"Garibaldi", "I-STREET"}};
    nlohmann::json token = nlohmann::json::object();
    std::vector<std::string> pezzi;
    for (size_t i = 0; i < parole.size(); ++i) {
        token[std::to_string(5 + i)] = {{"etichetta", parole[i].second}, {"score", 0.9}};
        pezzi.push_back(parole[i].first);
    }
    const nlohmann::json descrizione = {
        {"etichette", {"O", "B-FULLNAME", "I-FULLNAME", "B-ORG", "I-ORG", "B-STREET", "I-STREET"}},
        {"vocabolario", 5 + parole.size()},
        {"ingressi", {"input_ids", "attention_mask"}},
        {"token", token}};
    prova::genera_modello(cartella, descrizione);
    prova::scrivi_json(cartella / "tokenizer.json", prova::tokenizer_wordpiece(pezzi));
    auto e = std::make_unique<Engine>(cartella.string(), neurale::carica);
    e->carica_neurale();
    return e;
}

// Stage 22: a person found by the recogniser joins the name list after the
// rule names and is expanded like them; firms and streets are candidates at
// once, ahead of every name.
TEST(Interazioni, RiconoscitoreNeurale) {
    if (!prova::python_onnx_disponibile()) GTEST_SKIP() << "python3-onnx/numpy assenti: niente modelli";
    prova::CartellaTemporanea t;
    const auto engine = engine_con_modello(t.percorso() / "modello");
    ASSERT_TRUE(engine->neural_ready()) << engine->errore_caricamento().value_or("");

    const Testo testo = U"Il cliente Mario Rossi di Costruzioni Bianchi abita in Via Garibaldi.\n1. VERDI Anna\n";
    Trovati ottenuti;
    for (const Candidato& c : engine->rileva(testo)) ottenuti.emplace_back(a_utf8(c.valore), c.tag);
    const Trovati attesi = {{"Costruzioni Bianchi", "DITTA"}, {"Via Garibaldi", "INDIRIZZO"},
                            {"Mario Rossi", "NOME"},         {"VERDI Anna", "NOME"},
                            {"VERDI", "NOME"},               {"Mario", "NOME"},
                            {"Rossi", "NOME"},               {"Anna", "NOME"}};
    EXPECT_EQ(ottenuti, attesi);

    // The street the recogniser reports first keeps its tag: under "persona"
    // it stays readable even where the residence rule would have masked it.
    const Testo blocco = U"Residenza:\nVia Garibaldi\n";
    EXPECT_EQ(engine->oscura(blocco).masked_text, blocco);
    EXPECT_EQ(a_utf8(engine->oscura(blocco, "medico").masked_text), "Residenza:\n[INDIRIZZO_1]\n");
    EXPECT_EQ(a_utf8(Engine().oscura(blocco).masked_text), "Residenza:\n[RESIDENZA_1]\n");
}

}  // namespace
}  // namespace velisca
