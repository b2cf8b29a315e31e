// The neural recogniser with tiny real ONNX models: loading (and failing to
// load), the inputs the model declares, grouping and scores, the cleaning of
// findings, chunks and windows, and stage 22 inside masking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "engine/engine.h"
#include "neurale/neurale.h"
#include "neurale/onnx.h"
#include "tests/supporto/modelli_prova.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, which does not search the unnamed
// namespace. That is why the unnamed namespace is closed before it and reopened after it. Without
// it, a failed comparison of candidates would not show their text as readable UTF-8.
void PrintTo(const Candidato& c, std::ostream* os) { *os << "(" << a_utf8(c.valore) << ", " << c.tag << ")"; }

namespace {

// The order matters: it is the order of the columns in a row of model scores. The raw row given
// for "Bianchi" in parole() is positional and has one number per label, so adding or moving a
// label here means changing that row too.
const std::vector<std::string> ETICHETTE = {"O",      "B-FULLNAME",     "I-FULLNAME", "B-ORG",    "I-ORG",
                                            "B-TELEPHONENUM", "I-TELEPHONENUM", "B-STREET", "I-STREET", "B-CITY",
                                            "I-CITY"};

// Words of the test vocabulary and what the model says of each.
struct Etichettatura {
    // Implicit, so that the table can write {"B-FULLNAME", 0.95}. The constructor from raw scores
    // is explicit, so a raw row has to be spelled out where it is used.
    Etichettatura(std::string e, double s) : etichetta(std::move(e)), score(s) {}
    explicit Etichettatura(std::vector<double> l) : logits(std::move(l)) {}
    std::string etichetta;
    double score = 1.0;
    std::vector<double> logits;  // when given, the row as is
};

// The position of a word fixes its token id: entry i has id 5 + i, so "Mario" is 5 and "Rossi" is
// 6. The tokenizer's pieces and the model's rows are both built from this one table, which keeps
// the ids in step when words are added.
const std::vector<std::pair<std::string, Etichettatura>>& parole() {
    static const std::vector<std::pair<std::string, Etichettatura>> p = {
        {"Mario", {"B-FULLNAME", 0.95}},
        {"Rossi", {"I-FULLNAME", 0.9}},
        {"Dott", {"B-FULLNAME", 0.9}},
        {".", {"O", 1.0}},
        {"Signora", {"B-FULLNAME", 0.9}},
        {"Anna", {"I-FULLNAME", 0.9}},
        {"Neri", {"I-FULLNAME", 0.9}},
        {"Avvocato", {"I-FULLNAME", 0.9}},
        {"Della", {"B-FULLNAME", 0.9}},
        {"Sede", {"I-FULLNAME", 0.9}},
        {"Luca", {"B-FULLNAME", 0.9}},
        {"Bian", {"I-FULLNAME", 0.9}},
        {"##coni", {"O", 1.0}},
        {"Costruzioni", {"B-ORG", 1.0}},
        // I-ORG tied with the next label: I-ORG wins (first on ties) with 0.5,
        // so "Costruzioni Bianchi" scores exactly (1 + 0.5) / 2 = 0.75.
        {"Bianchi", Etichettatura(std::vector<double>{-1000, -1000, -1000, -1000, 0, 0, -1000, -1000, -1000, -1000, -1000})},
        {"Edilnord", {"B-ORG", 0.74}},
        {"333", {"B-TELEPHONENUM", 0.9}},
        {"1234567", {"I-TELEPHONENUM", 0.9}},
        {"12345", {"B-TELEPHONENUM", 0.9}},
        {"02", {"B-TELEPHONENUM", 0.9}},
        {"-", {"I-TELEPHONENUM", 0.9}},
        {"12", {"I-TELEPHONENUM", 0.9}},
        {"34", {"I-TELEPHONENUM", 0.9}},
        {"56", {"I-TELEPHONENUM", 0.9}},
        {"78", {"I-TELEPHONENUM", 0.9}},
        {"90", {"I-TELEPHONENUM", 0.9}},
        {"Via", {"B-STREET", 0.9}},
        {"Garibaldi", {"I-STREET", 0.9}},
        {"Milano", {"B-CITY", 0.99}},
        {"parola", {"O", 1.0}},
        {"Gino", {"B-FULLNAME", 0.9}},
    };
    return p;
}

// Keeps the order of parole(), because descrizione() counts on piece i having id 5 + i. Sorting or
// filtering here would give words the labels of others.
std::vector<std::string> pezzi_vocabolario() {
    std::vector<std::string> v;
    for (const auto& [p, e] : parole()) v.push_back(p);
    return v;
}

// Builds the generator's input: the label list, the vocabulary size, the declared inputs and, for
// each token id, what the model answers. `config` is passed through for tests that need extra
// settings in config.json.
json descrizione(const std::vector<std::string>& ingressi, const json& config = json::object()) {
    json token = json::object();
    for (size_t i = 0; i < parole().size(); ++i) {
        const auto& e = parole()[i].second;
        const std::string id = std::to_string(5 + i);
        // A raw row wins over label and score. For "Bianchi" the two zeros stand at columns 4
        // (I-ORG) and 5 (B-TELEPHONENUM) and the rest are -1000, so softmax gives 0.5 to each of
        // the two.
        if (!e.logits.empty()) token[id] = {{"logits", e.logits}};
        else token[id] = {{"etichetta", e.etichetta}, {"score", e.score}};
    }
    return {{"etichette", ETICHETTE}, {"vocabolario", 5 + parole().size()}, {"ingressi", ingressi},
            {"token", token}, {"config", config}};
}

// A model folder: model.onnx and config.json from the generator, tokenizer.json here.
fs::path crea_modello(const fs::path& cartella, const std::vector<std::string>& ingressi = {"input_ids", "attention_mask"},
                      int max_length = 0, const json& config = json::object()) {
    prova::genera_modello(cartella, descrizione(ingressi, config));
    // `max_length` goes to the tokenizer alone; a limit that belongs to the model goes in through
    // `config`. The tests of long texts use the two separately.
    prova::scrivi_json(cartella / "tokenizer.json", prova::tokenizer_wordpiece(pezzi_vocabolario(), max_length));
    return cartella;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave only the helper, and the test would run on without a model. For the same reason it has to
// come before the first model is built.
#define RICHIEDI_PYTHON_ONNX()                                                                    \
    if (!prova::python_onnx_disponibile()) GTEST_SKIP() << "python3-onnx/numpy assenti: niente modelli"

// GoogleTest builds a new fixture object for each test, so each one starts with its own temporary
// folder and cannot see models left by another.
class Neurale : public ::testing::Test {
protected:
    prova::CartellaTemporanea t;
};

// Uses EXPECT rather than ASSERT because fatal assertions need a function returning void. After a
// failed load the engine is still returned, so the caller goes on and may report further failures;
// the load error in the message is the one to read first.
std::unique_ptr<Engine> engine_caricato(const fs::path& cartella) {
    auto e = std::make_unique<Engine>(cartella.string(), neurale::carica);
    EXPECT_TRUE(e->carica_neurale()) << e->errore_caricamento().value_or("");
    EXPECT_TRUE(e->neural_ready());
    return e;
}

// ---------------------------------------------------------------------------

TEST_F(Neurale, SenzaCartellaNonCaricaNulla) {
    // A folder that is unset and one that is an empty string both mean that no model was asked
    // for. Loading answers false but records no error, which sets this apart from a model that was
    // asked for and failed.
    for (const std::optional<std::string>& d : {std::optional<std::string>(), std::optional<std::string>("")}) {
        Engine e(d, neurale::carica);
        EXPECT_FALSE(e.carica_neurale());
        EXPECT_FALSE(e.neural_ready());
        EXPECT_FALSE(e.errore_caricamento().has_value());
        EXPECT_TRUE(e.nomi_neurali(U"Il cliente Mario Rossi").empty());
        EXPECT_FALSE(e.oscura(U"Il cliente Mario Rossi").neural);
    }
}

TEST_F(Neurale, CaricamentoFallitoRegistratoEMaiRiprovato) {
    RICHIEDI_PYTHON_ONNX();
    const fs::path d = crea_modello(t.percorso() / "m");
    // The good bytes are kept so that the same path can be repaired later in the test. Only then
    // does the second load show that the failure is remembered, and not that the file is still
    // broken.
    const std::string buono = leggi_file(d / "model.onnx");
    std::ofstream(d / "model.onnx", std::ios::trunc) << "non è un modello";
    Engine e(d.string(), neurale::carica);
    EXPECT_FALSE(e.carica_neurale());
    ASSERT_TRUE(e.errore_caricamento().has_value());
    const std::string errore = *e.errore_caricamento();
    EXPECT_NE(errore.find("ONNX"), std::string::npos) << errore;
    // The model is mended on disk, but a failure is never retried.
    std::ofstream(d / "model.onnx", std::ios::trunc | std::ios::binary) << buono;
    EXPECT_FALSE(e.carica_neurale());
    EXPECT_FALSE(e.neural_ready());
    // The first message must survive the second call unchanged, neither cleared nor replaced.
    EXPECT_EQ(e.errore_caricamento(), errore);
    EXPECT_TRUE(e.nomi_neurali(U"Mario Rossi").empty());
    // A fresh engine on the mended folder loads it.
    EXPECT_TRUE(Engine(d.string(), neurale::carica).carica_neurale());
}

TEST_F(Neurale, ErroriDiCaricamentoNominanoLaCausa) {
    RICHIEDI_PYTHON_ONNX();
    struct Caso {
        // Also used as the name of the case's folder, so it has to be unique: two cases sharing a
        // folder would write over each other's model.
        const char* nome;
        std::function<void(const fs::path&)> guasta;
        const char* atteso;
    };
    // Each case starts from a complete, working folder and damages one thing, so the error can be
    // matched to that cause by the file or key it names.
    const std::vector<Caso> casi = {
        {"cartella senza model.onnx (pipeline generica)", [](const fs::path& d) { fs::remove(d / "model.onnx"); },
         "model.onnx"},
        {"config.json senza id2label", [](const fs::path& d) { prova::scrivi_json(d / "config.json", {{"a", 1}}); },
         "id2label"},
        {"tokenizer con un pezzo sconosciuto",
         [](const fs::path& d) {
             // The rest of the tokenizer stays valid; only the type of the pre-tokenizer is
             // replaced. The load must refuse an unknown type by name, since skipping it would
             // split words differently from what the model expects.
             json j = prova::tokenizer_wordpiece(pezzi_vocabolario());
             j["pre_tokenizer"] = {{"type", "UnicodeScripts"}};
             prova::scrivi_json(d / "tokenizer.json", j);
         },
         "UnicodeScripts"},
        {"tokenizer.json mancante", [](const fs::path& d) { fs::remove(d / "tokenizer.json"); }, "tokenizer.json"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const fs::path d = crea_modello(t.percorso() / c.nome);
        c.guasta(d);
        Engine e(d.string(), neurale::carica);
        EXPECT_FALSE(e.carica_neurale());
        // A missing error counts as an empty string, so a load that fails silently does not pass
        // here.
        EXPECT_NE(e.errore_caricamento().value_or("").find(c.atteso), std::string::npos)
            << e.errore_caricamento().value_or("(nessun errore)");
    }
}

// Without the runtime library the engine still masks and reports neural false.
// Run in a fresh process: the library, once opened, stays for the process.
TEST_F(Neurale, SenzaLibreriaOnnxRuntimeSiMascheraLostesso) {
    RICHIEDI_PYTHON_ONNX();
    const fs::path d = crea_modello(t.percorso() / "m");
    // This style runs the test binary again for the child instead of only forking, so the child
    // starts without a runtime library opened by earlier tests. The child repeats the test from
    // its beginning, model included. GoogleTest restores the flag after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The verdict comes back through the exit code, and the error is printed because the last
    // argument must match the child's stderr. The folder is removed by hand since std::exit does
    // not destroy local objects such as the fixture's. This body is a macro argument: a comma
    // outside parentheses would split it.
    EXPECT_EXIT(
        {
            ::setenv(onnx::VARIABILE_LIBRERIA, "/nessuna/libonnxruntime.so", 1);
            Engine e(d.string(), neurale::carica);
            const bool caricato = e.carica_neurale();
            const std::string errore = e.errore_caricamento().value_or("");
            const Risultato r = e.oscura(U"Scrivere a mario.rossi@example.it per Mario Rossi");
            const bool ok = !caricato && !e.neural_ready() && errore.find("/nessuna/libonnxruntime.so") != std::string::npos &&
                            !r.neural && a_utf8(r.masked_text) == "Scrivere a [EMAIL_1] per Mario Rossi";
            std::fprintf(stderr, "%s\n%s\n", errore.c_str(), a_utf8(r.masked_text).c_str());
            std::error_code ec;
            fs::remove_all(t.percorso(), ec);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ONNX Runtime");
}

TEST_F(Neurale, IngressiDichiaratiDalModello) {
    RICHIEDI_PYTHON_ONNX();
    // Each model declares a different set; feeding one it does not declare,
    // or leaving out one it does, makes the run fail.
    for (const auto& ingressi : std::vector<std::vector<std::string>>{
             {"input_ids", "attention_mask"}, {"input_ids", "attention_mask", "token_type_ids"}, {"input_ids"},
             {"token_type_ids", "input_ids"}}) {
        SCOPED_TRACE(json(ingressi).dump());
        // The dumped list doubles as a folder name, giving each set of inputs its own model. The
        // last set also puts token_type_ids before input_ids, so inputs have to be matched by name
        // and not by position.
        const fs::path d = crea_modello(t.percorso() / json(ingressi).dump(), ingressi);
        auto e = engine_caricato(d);
        EXPECT_EQ(e->nomi_neurali(U"Il cliente Mario Rossi ha firmato."),
                  (std::vector<Candidato>{{U"Mario Rossi", "NOME"}}));
    }
}

TEST_F(Neurale, IngressoSconosciutoRifiutato) {
    RICHIEDI_PYTHON_ONNX();
    const fs::path d = crea_modello(t.percorso() / "m", {"input_ids", "position_ids"});
    // The refusal has to come at load time and name the input. If it came at the first run, the
    // engine would already have reported itself ready.
    Engine e(d.string(), neurale::carica);
    EXPECT_FALSE(e.carica_neurale());
    EXPECT_NE(e.errore_caricamento().value_or("").find("position_ids"), std::string::npos);
}

TEST_F(Neurale, EntitaPunteggiEPulizia) {
    RICHIEDI_PYTHON_ONNX();
    auto e = engine_caricato(crea_modello(t.percorso() / "m"));
    // Words without an entry in parole(), such as "cliente", have no label in the model's
    // description. "Bianconi" is split into "Bian" (I-FULLNAME) and "##coni" (O), so the model
    // alone would end the name in the middle of the word.
    const Testo testo =
        U"Il cliente Mario Rossi e la Signora Anna Neri hanno incontrato Costruzioni Bianchi e Edilnord a Milano.\n"
        U"Telefono 333 1234567, interno 12345, fax 02 - 12 - 34 - 56 - 78 - 90.\n"
        U"Abita in Via Garibaldi con Luca Bianconi. Presenti Dott. Avvocato e Della Sede.";
    // The comparison covers order and number as well as values: findings come in text order, and
    // an extra or repeated one fails the test just as a missing one does.
    EXPECT_EQ(e->nomi_neurali(testo), (std::vector<Candidato>{
                                          {U"Mario Rossi", "NOME"},
                                          {U"Anna Neri", "NOME"},                // title dropped
                                          {U"Costruzioni Bianchi", "DITTA"},     // exactly 0.75: kept
                                          {U"333 1234567", "TEL"},               // 5 digits and 27 characters: dropped
                                          {U"Via Garibaldi", "INDIRIZZO"},       // Edilnord (0.74) and Milano (CITY) ignored
                                          {U"Luca Bianconi", "NOME"},           // widened to the whole word
                                      }));                                       // "Dott. Avvocato", "Della Sede": dropped
}

TEST_F(Neurale, RaggruppamentoEMediaDeiPunteggi) {
    RICHIEDI_PYTHON_ONNX();
    // Calls the recogniser directly, before the filtering done by nomi_neurali(). That is why
    // "Edilnord" at 0.74 and the city show up here although the test above expects them to be left
    // out.
    neurale::OnnxNER ner(crea_modello(t.percorso() / "m"));
    //                       0         1         2         3
    //                       0123456789012345678901234567890123456789
    const auto ent = ner(U"Mario Rossi, Costruzioni Bianchi Edilnord Milano");
    // Fatal, because the lines below index the four entries.
    ASSERT_EQ(ent.size(), 4u);
    EXPECT_EQ(ent[0].entity_group, "FULLNAME");
    EXPECT_EQ(ent[0].tag, "NOME");
    EXPECT_EQ(ent[0].start, 0u);
    // The end is exclusive: "Mario Rossi" takes characters 0 to 10. The comma and the space
    // follow, so the next entity starts at 13.
    EXPECT_EQ(ent[0].end, 11u);
    EXPECT_EQ(ent[0].word, U"Mario Rossi");
    // An entity's score is the mean over its tokens, here (0.95 + 0.9) / 2 = 0.925. The tolerance
    // allows for rounding on the way through the model.
    EXPECT_NEAR(ent[0].score, (0.95 + 0.9) / 2, 1e-6);
    EXPECT_EQ(ent[1].word, U"Costruzioni Bianchi");
    EXPECT_EQ(ent[1].start, 13u);
    EXPECT_NEAR(ent[1].score, (1.0 + 0.5) / 2, 1e-6);
    // B- on a new word right after an entity of its group opens another one.
    EXPECT_EQ(ent[2].word, U"Edilnord");
    EXPECT_NEAR(ent[2].score, 0.74, 1e-6);
    EXPECT_EQ(ent[3].entity_group, "CITY");
    // An empty tag marks a group the program does not mask. The entity is still reported, with its
    // group.
    EXPECT_EQ(ent[3].tag, "");
    EXPECT_EQ(ent[3].word, U"Milano");
}

TEST(NeuraleRegole, EtichetteDegliSchemi) {
    using P = neurale::Posizione;
    struct Caso {
        const char* etichetta;
        const char* gruppo;
        const char* tag;
        P posizione;
    };
    // U and L are read like S and E, and case and the separator do not matter: "b_org" equals
    // "B-ORG". A label without a known prefix becomes the group whole, with position `dentro`, so
    // "X-PER" gets no tag while a bare "PER" still gives NOME. "O" and the empty label have no
    // group.
    const std::vector<Caso> casi = {
        {"B-PER", "PER", "NOME", P::inizio},           {"I-PER", "PER", "NOME", P::dentro},
        {"B-ORG", "ORG", "DITTA", P::inizio},          {"I-LOC", "LOC", "", P::dentro},
        {"B-MISC", "MISC", "", P::inizio},             {"S-PERSON", "PERSON", "NOME", P::singola},
        {"E-PERSON", "PERSON", "NOME", P::fine},       {"B-GIVENNAME", "GIVENNAME", "NOME", P::inizio},
        {"I-SURNAME", "SURNAME", "NOME", P::dentro},   {"U-ORG", "ORG", "DITTA", P::singola},
        {"L-ORG", "ORG", "DITTA", P::fine},            {"b_org", "ORG", "DITTA", P::inizio},
        {"PER", "PER", "NOME", P::dentro},             {"ORGANIZATION", "ORGANIZATION", "DITTA", P::dentro},
        {"B-FULLNAME", "FULLNAME", "NOME", P::inizio}, {"I-TELEPHONENUM", "TELEPHONENUM", "TEL", P::dentro},
        {"B-STREET", "STREET", "INDIRIZZO", P::inizio}, {"B-CITY", "CITY", "", P::inizio},
        {"X-PER", "X-PER", "", P::dentro},             {"O", "", "", P::dentro},
        {"", "", "", P::dentro},
    };
    for (const auto& c : casi) {
        const neurale::Etichetta e = neurale::leggi_etichetta(c.etichetta);
        EXPECT_EQ(e.gruppo, c.gruppo) << c.etichetta;
        EXPECT_EQ(e.tag, c.tag) << c.etichetta;
        EXPECT_EQ(e.posizione, c.posizione) << c.etichetta;
    }
}

// Real models' label schemes read from config.json's id2label: persons and
// firms reach the program's tags, places and other labels are ignored, and
// IOBES ends keep two adjacent entities apart.
TEST_F(Neurale, SchemiDiEtichetteDeiModelliVeri) {
    RICHIEDI_PYTHON_ONNX();
    const std::vector<std::string> vocabolario = {"Mario", "Rossi", "Costruzioni", "Bianchi", "Milano", "e", "Anna"};
    struct Caso {
        const char* nome;
        std::vector<std::string> etichette;
        // Runs parallel to `vocabolario`, so every case needs exactly seven labels, "O" included.
        std::vector<std::string> per_parola;  // the label of each vocabulary word
        std::vector<Candidato> attesi;
    };
    // "Anna Rossi Mario Rossi" puts two persons side by side with nothing between them, which is
    // where a scheme that loses the boundaries would merge them. The word "a" is not in the
    // vocabulary.
    const Testo testo = U"Mario Rossi e Costruzioni Bianchi a Milano e Anna Rossi Mario Rossi";
    // In the last case "Mario" and "Rossi" carry different groups, yet a given name followed by a
    // surname must come out as one name. A surname followed by a given name must not join, so
    // "Anna Rossi Mario Rossi" stays two. The firm is missing there because its words are labelled
    // O.
    const std::vector<Caso> casi = {
        {"PER/ORG/LOC/MISC (IOB2)",
         {"O", "B-MISC", "I-MISC", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC"},
         {"B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "O", "B-PER"},
         {{U"Mario Rossi", "NOME"}, {U"Costruzioni Bianchi", "DITTA"}, {U"Anna Rossi", "NOME"}, {U"Mario Rossi", "NOME"}}},
        {"PERSON in IOBES",
         {"O", "B-PERSON", "I-PERSON", "E-PERSON", "S-PERSON", "S-ORG", "B-ORG", "E-ORG", "S-LOC"},
         {"B-PERSON", "E-PERSON", "B-ORG", "E-ORG", "S-LOC", "O", "B-PERSON"},
         {{U"Mario Rossi", "NOME"}, {U"Costruzioni Bianchi", "DITTA"}, {U"Anna Rossi", "NOME"}, {U"Mario Rossi", "NOME"}}},
        {"GIVENNAME/SURNAME",
         {"O", "B-GIVENNAME", "I-GIVENNAME", "B-SURNAME", "I-SURNAME", "B-CITY"},
         {"B-GIVENNAME", "B-SURNAME", "O", "O", "B-CITY", "O", "B-GIVENNAME"},
         {{U"Mario Rossi", "NOME"}, {U"Anna Rossi", "NOME"}, {U"Mario Rossi", "NOME"}}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        json token = json::object();
        for (size_t i = 0; i < vocabolario.size(); ++i)
            token[std::to_string(5 + i)] = {{"etichetta", c.per_parola[i]}, {"score", 0.9}};
        // The slashes in some names make nested folders, which does no harm as long as no case's
        // path lies inside another's model.
        const fs::path d = t.percorso() / c.nome;
        prova::genera_modello(d, {{"etichette", c.etichette},
                                  {"vocabolario", 5 + vocabolario.size()},
                                  {"ingressi", {"input_ids", "attention_mask"}},
                                  {"token", token},
                                  {"config", json::object()}});
        prova::scrivi_json(d / "tokenizer.json", prova::tokenizer_wordpiece(vocabolario));
        auto e = engine_caricato(d);
        EXPECT_EQ(e->nomi_neurali(testo), c.attesi);
    }
}

TEST(NeuraleRegole, SenzaTitoli) {
    // Titles go from both ends, several in a row if need be, but one in the middle stays. Runs of
    // spaces and tabs shrink to one space, and a value made only of titles becomes empty, which
    // callers must be ready for.
    const std::vector<std::pair<Testo, Testo>> casi = {
        {U"Dott. Mario Rossi", U"Mario Rossi"},
        {U"Dott.ssa Anna Neri", U"Anna Neri"},
        {U"avv. Luigi Verdi notaio", U"Luigi Verdi"},
        {U"Sig.  Gino\tBianchi", U"Gino Bianchi"},
        {U"Dott. Avvocato", U""},
        {U"Mario Dott. Rossi", U"Mario Dott. Rossi"},
    };
    for (const auto& [in, atteso] : casi) EXPECT_EQ(neurale::senza_titoli(in), atteso) << a_utf8(in);
}

TEST(NeuraleRegole, ValoreNeuraleValido) {
    // Shows the limits: 60 characters pass and 61 do not, a single digit is enough to refuse, and
    // three letters ("Ugo", "di m") are too few while "Rossi" passes. "Della Sede" and "Notaio
    // Sede" are long enough but contain no word that counts as a name.
    const std::vector<std::pair<Testo, bool>> casi = {
        {U"Mario Rossi", true},   {U"Rossi", true},        {U"Ugo", false},          {U"di m", false},
        {U"Della Sede", false},   {U"Rossi 2", false},     {U"D'Angelo", true},      {U"A. B. C.", false},
        {U"----", false},         {U"Notaio Sede", false}, {U"Costruzioni Bianchi", true},
        {Testo(61, U'a'), false}, {Testo(60, U'a'), true},
    };
    for (const auto& [v, atteso] : casi) EXPECT_EQ(neurale::valore_neurale_valido(v), atteso) << a_utf8(v);
}

TEST(NeuraleRegole, PezziDaSeimilaCaratteriAllUltimoACapo) {
    using P = std::vector<std::pair<size_t, size_t>>;
    // Chunks are half-open ranges that follow one another without gaps. With no line break to use,
    // the cut falls at exactly 6000 characters; an empty text gives no chunk at all.
    EXPECT_EQ(neurale::pezzi(Testo(15000, U'a')), (P{{0, 6000}, {6000, 12000}, {12000, 15000}}));
    EXPECT_EQ(neurale::pezzi(U""), P{});
    // Traced: from 0 the reach is 6000 and the last break inside it is 5000, not 4000. From 5000
    // the reach is the end, 9000, and the last break is 7000. From 7000 only the break at the
    // start itself remains, so the chunk runs to the end.
    Testo t(9000, U'a');
    t[4000] = U'\n';
    t[5000] = U'\n';
    t[7000] = U'\n';
    // The line break begins the next chunk; the last one is cut at its own last break too.
    EXPECT_EQ(neurale::pezzi(t), (P{{0, 5000}, {5000, 7000}, {7000, 9000}}));
    Testo u(6000, U'a');
    // If this break counted, the chunk would be {0, 0} and the cutting would never move forward.
    u[0] = U'\n';  // a break at the current position does not count
    EXPECT_EQ(neurale::pezzi(u), (P{{0, 6000}}));
}

TEST_F(Neurale, PezziLontaniDallInizio) {
    RICHIEDI_PYTHON_ONNX();
    auto e = engine_caricato(crea_modello(t.percorso() / "m"));
    Testo testo;
    while (testo.size() < 15000) testo += U"parola ";
    // An exact length without line breaks puts the chunk boundaries at 6000 and 12000, which the
    // positions below rely on.
    testo.resize(15000);
    const Testo nome = U"Gino Rossi";
    // Each replacement is as long as what it covers, two spaces plus the name, so the length of
    // the text and the other positions do not move.
    for (size_t p : {100u, 6500u, 13000u}) testo.replace(p, nome.size() + 2, U" " + nome + U" ");
    // The leading space is at 5995, "Gino" fills 5996 to 5999 and the next chunk begins at the
    // space at 6000. Neither chunk holds the whole name, so two separate findings are expected.
    testo.replace(5995, nome.size() + 2, U" " + nome + U" ");  // across the first chunk boundary: two names
    const auto c = e->nomi_neurali(testo);
    EXPECT_EQ(c, (std::vector<Candidato>{
                     {nome, "NOME"}, {U"Gino", "NOME"}, {U"Rossi", "NOME"}, {nome, "NOME"}, {nome, "NOME"}}));
}

// ---------------------------------------------------------------------------
// Windows: a chunk with more tokens than the model takes.

TEST(NeuraleFinestre, CopronoTuttoSenzaSpezzareParole) {
    const auto tok = tokenizer::Tokenizer::da_json(prova::tokenizer_wordpiece(pezzi_vocabolario()));
    Testo testo;
    // Lines run from 4 to 16 words: one to five repeats of three words, then "fine". The last
    // stretch has no line break, so the cuts there have only spaces to fall on.
    for (int riga = 0; riga < 12; ++riga) {
        for (int k = 0; k <= riga % 5; ++k) testo += U"parola Mario Rossi ";
        testo += U"fine\n";
    }
    testo += U"parola parola parola parola parola parola parola parola parola parola parola parola parola parola";
    const size_t massimo = 16;
    const auto f = neurale::finestre(*tok, testo, massimo);
    ASSERT_GT(f.size(), 3u);
    size_t a_capo = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        // Each window starts where the one before it ended. Together with the check on the last
        // end below, this proves that no character is skipped or read twice.
        EXPECT_EQ(f[i].first, i == 0 ? 0 : f[i - 1].second);
        EXPECT_LT(f[i].first, f[i].second);
        // The window is encoded again on its own, because its token count is what the model will
        // have to take.
        EXPECT_LE(tok->codifica(VistaTesto(testo).substr(f[i].first, f[i].second - f[i].first)).size(), massimo);
        if (i > 0) {
            // A cut leaves the space or line break to the window that follows, so each window
            // after the first must begin with one.
            EXPECT_TRUE(e_spazio(testo[f[i].first])) << "finestra " << i << " inizia a metà parola";
            a_capo += testo[f[i].first] == U'\n';
        }
    }
    EXPECT_EQ(f.back().second, testo.size());
    EXPECT_GE(a_capo, f.size() / 2) << "i tagli preferiscono gli a capo";
    // A text that fits is one window, itself.
    EXPECT_EQ(neurale::finestre(*tok, U"parola Mario Rossi", massimo), (std::vector<std::pair<size_t, size_t>>{{0, 18}}));
}

TEST_F(Neurale, OgniNomeVistoUnaVoltaAncheOltreLaLunghezzaMassima) {
    RICHIEDI_PYTHON_ONNX();
    // The tokenizer truncates at 16 tokens: in one call the model would see
    // only the first names. Lines of different lengths, some windows without
    // a line break to cut at.
    Testo testo;
    // Counts the "Mario Rossi" in the text, 60 in all. The closing "Gino Rossi" is the one added
    // in the size check below.
    size_t nomi = 0;
    for (int riga = 0; riga < 60; ++riga) {
        for (int k = 0; k < riga % 4; ++k) testo += U"parola ";
        testo += U"parola Mario Rossi";
        ++nomi;
        testo += riga % 3 == 0 ? U", " : U"\n";
    }
    testo += U"parola parola parola parola parola parola parola parola parola parola parola parola Gino Rossi";
    // Three ways for a limit to arise. RoBERTa models keep two positions for themselves, so 18
    // position embeddings leave room for 16 tokens. All three models are generated before the
    // first pass of the loop.
    for (const auto& [nome, modello] : std::vector<std::pair<std::string, fs::path>>{
             {"troncamento del tokenizer", crea_modello(t.percorso() / "tronca", {"input_ids", "attention_mask"}, 16)},
             {"dimensione del modello", crea_modello(t.percorso() / "config", {"input_ids", "attention_mask"}, 0,
                                                     {{"max_position_embeddings", 18}, {"model_type", "roberta"}})},
             // Long enough for windows with context on either side: names
             // in the overlaps are still counted once.
             {"finestre sovrapposte", crea_modello(t.percorso() / "sovrapposte", {"input_ids", "attention_mask"}, 64)}}) {
        SCOPED_TRACE(nome);
        auto e = engine_caricato(modello);
        const auto c = e->nomi_neurali(testo);
        // The count catches both kinds of error: a name cut by a window edge or read in two
        // overlapping windows raises it, a truncated text lowers it.
        ASSERT_EQ(c.size(), nomi + 1);
        for (size_t i = 0; i < nomi; ++i) EXPECT_EQ(c[i], (Candidato{U"Mario Rossi", "NOME"}));
        EXPECT_EQ(c.back(), (Candidato{U"Gino Rossi", "NOME"}));
    }
}

// ---------------------------------------------------------------------------
// Stage 22 inside masking.

TEST_F(Neurale, OscuraConIlRiconoscitore) {
    RICHIEDI_PYTHON_ONNX();
    auto e = engine_caricato(crea_modello(t.percorso() / "m"));
    const Testo testo = U"Il cliente Mario Rossi di Costruzioni Bianchi ha firmato; Rossi paga.";
    const Risultato r = e->oscura(testo);
    EXPECT_TRUE(r.neural);
    // The lone "Rossi" is masked as well, but as a value of its own: it gets NOME_2 and not the
    // number of the full name.
    EXPECT_EQ(a_utf8(r.masked_text), "Il cliente [NOME_1] di [DITTA_1] ha firmato; [NOME_2] paga.");
    const Risultato senza = Engine().oscura(testo);
    EXPECT_FALSE(senza.neural);
    // The rules alone change nothing in this sentence, so every placeholder expected above is owed
    // to the recogniser.
    EXPECT_EQ(senza.masked_text, testo);

    // Requests run concurrently on the one engine; each model call takes the lock.
    std::vector<std::thread> fili;
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never reallocates under them.
    std::vector<Testo> esiti(8);
    for (size_t i = 0; i < esiti.size(); ++i)
        fili.emplace_back([&, i] {
            Testo lungo;
            for (int k = 0; k < 40; ++k) lungo += testo + U"\n";
            esiti[i] = e->oscura(lungo).masked_text;
        });
    for (auto& f : fili) f.join();
    for (const auto& x : esiti) EXPECT_EQ(x, esiti[0]);
    // Equal results alone could also mean that no thread masked anything; this rules that out.
    EXPECT_NE(a_utf8(esiti[0]).find("[DITTA_1]"), std::string::npos);
}

}  // namespace
}  // namespace velisca

namespace velisca {
namespace {

// Linux keeps one entry per thread of the process in this folder, so counting the entries counts
// the threads, including those started inside libraries.
size_t fili_del_processo() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST_F(Neurale, IlModelloTienePochiFili) {
    RICHIEDI_PYTHON_ONNX();
    // The runtime's thread pool would otherwise hold one thread per core for
    // the life of the process, idle between requests.
    const size_t prima = fili_del_processo();
    const auto e = engine_caricato(crea_modello(t.percorso() / "m"));
    // Runs the model once, so threads started only at the first call are counted too. `e` has to
    // stay alive until the count below, or its threads could already be gone.
    EXPECT_FALSE(e->nomi_neurali(U"Il cliente Mario Rossi di Milano").empty());
    EXPECT_LE(fili_del_processo(), prima + 4);
}

}  // namespace
}  // namespace velisca
