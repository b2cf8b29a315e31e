// The neural recogniser on a real hub model (dslim/distilbert-NER, English,
// exported to int8 ONNX by the test set-up, scripts/setup.sh): names in prose
// that the rules miss, and a document of many windows read like its parts.
#include <gtest/gtest.h>

#include <set>

#include "engine/engine.h"
#include "neurale/neurale.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;

fs::path cartella_vera() { return fs::path(VELISCA_MODELLO_VERO); }

#define RICHIEDI_MODELLO_VERO()                                                                        \
    if (!fs::exists(cartella_vera() / "model.onnx"))                                                   \
    GTEST_SKIP() << "modello vero assente in " << cartella_vera() << ": lo prepara ./scripts/setup.sh"

// An English-trained model knows these names; the sentences give the rules no
// title, role or list to go by.
const Testo LETTERA =
    U"Gentili signori,\n"
    U"come concordato ieri, Angela Merkel ha firmato la proposta. Secondo Emmanuel Macron la consegna resta a "
    U"carico di Microsoft, che ha già confermato le quantità.\n"
    U"Cordiali saluti\n";

TEST(ModelloVero, NomiInProsaTrovatiColModelloENonSenza) {
    RICHIEDI_MODELLO_VERO();
    Engine con(cartella_vera().string(), neurale::carica);
    ASSERT_TRUE(con.carica_neurale()) << con.errore_caricamento().value_or("");
    Engine senza;
    const Risultato r_con = con.oscura(LETTERA);
    const Risultato r_senza = senza.oscura(LETTERA);
    EXPECT_TRUE(r_con.neural);
    EXPECT_FALSE(r_senza.neural);
    for (const char* nome : {"Angela Merkel", "Emmanuel Macron", "Microsoft"}) {
        EXPECT_EQ(a_utf8(r_con.masked_text).find(nome), std::string::npos) << nome << "\n" << a_utf8(r_con.masked_text);
        EXPECT_NE(a_utf8(r_senza.masked_text).find(nome), std::string::npos) << nome << "\n" << a_utf8(r_senza.masked_text);
    }
    const std::vector<Candidato> trovati = con.nomi_neurali(LETTERA);
    const std::set<std::pair<Testo, std::string>> insieme = [&] {
        std::set<std::pair<Testo, std::string>> s;
        for (const auto& c : trovati) s.insert({c.valore, c.tag});
        return s;
    }();
    EXPECT_TRUE(insieme.count({U"Angela Merkel", "NOME"}));
    EXPECT_TRUE(insieme.count({U"Emmanuel Macron", "NOME"}));
    EXPECT_TRUE(insieme.count({U"Microsoft", "DITTA"}));
}

// A document of twenty windows and more, run in overlapping windows: the
// entities the model is sure of are those of its paragraphs read one by one,
// at their places, each once. English prose: the model's own language, so
// that what it finds does not hang on the paragraphs around.
TEST(ModelloVero, DocumentoDiVentiFinestreComeLeSueParti) {
    RICHIEDI_MODELLO_VERO();
    neurale::OnnxNER ner(cartella_vera());
    const std::vector<Testo> paragrafi = {
        U"Angela Merkel met the board of Siemens in Berlin to discuss the supply contract, and the meeting lasted "
        U"longer than planned because every item of the agenda was read aloud and argued over at length.",
        U"The technical report, prepared with care over the previous weeks, describes the load tests and the "
        U"measurements taken on site, with no names of people or companies, only numbers and remarks.",
        U"Barack Obama wrote to Microsoft asking for a signed copy of the agreement, to be kept in the archive "
        U"together with the invoices of the previous year and the minutes of the meetings.",
        U"In the afternoon Emmanuel Macron called the offices of Renault in Paris, where the engineers were still "
        U"working on the drawings that the contract requires before the end of the month.",
    };
    Testo documento;
    std::vector<std::pair<size_t, size_t>> parti;
    while (neurale::finestre(ner.tokenizer(), documento, ner.lunghezza_massima()).size() < 20)
        for (const auto& p : paragrafi) {
            parti.push_back({documento.size(), documento.size() + p.size()});
            documento += p;
            documento += U" ";
        }

    // What the model is sure of on one side is found, at the same place and
    // with the same label, on the other; a score may move with the context.
    using Trovata = std::tuple<size_t, size_t, std::string>;
    constexpr double SICURA = 0.9;
    std::set<Trovata> dalle_parti, sicure_parti, dal_tutto, sicure_tutto;
    for (const auto& [a, b] : parti)
        for (const auto& e : ner(VistaTesto(documento).substr(a, b - a))) {
            dalle_parti.insert({a + e.start, a + e.end, e.entity_group});
            if (e.score >= SICURA) sicure_parti.insert({a + e.start, a + e.end, e.entity_group});
        }
    size_t viste = 0;
    for (const auto& e : ner(documento)) {
        EXPECT_EQ(e.word, documento.substr(e.start, e.end - e.start));
        ++viste;
        dal_tutto.insert({e.start, e.end, e.entity_group});
        if (e.score >= SICURA) sicure_tutto.insert({e.start, e.end, e.entity_group});
    }
    EXPECT_EQ(viste, dal_tutto.size()) << "un'entità trovata due volte";
    EXPECT_GE(sicure_parti.size(), parti.size() * 2);
    for (const auto& t : sicure_parti) EXPECT_TRUE(dal_tutto.count(t)) << std::get<0>(t) << " " << std::get<2>(t);
    for (const auto& t : sicure_tutto) EXPECT_TRUE(dalle_parti.count(t)) << std::get<0>(t) << " " << std::get<2>(t);
}

}  // namespace
}  // namespace velisca
