// Masking core: the elastic pattern, the always/never lists, manual entries,
// shared counters, leaks, entity records, document kind and manual labels.
#include <gtest/gtest.h>

#include "engine/engine.h"

namespace velisca {
namespace {

// Runs a default-constructed Engine on short texts and compares the placeholders, their numbers,
// the masked text and the leak list with exact expected values. The helpers convert literals from
// UTF-8 to Testo on the way in and back on the way out; the always and never lists are passed by
// pointer, so a test keeps them in a local that outlives the call. The later tests check, without
// masking, the pieces that masking relies on: the tag and profile tables, the tag made from a
// manual label and the document kind. The last one follows a result into its JSON form.
ListePersonali sempre(std::initializer_list<const char*> termini, std::initializer_list<const char*> mai = {}) {
    ListePersonali l;
    for (const char* t : termini) l.sempre.push_back(da_utf8(t));
    for (const char* t : mai) l.mai.push_back(da_utf8(t));
    return l;
}

// Comparing as UTF-8 lets expectations use plain literals and makes a failure print readable text
// instead of UTF-32 values.
std::string u8(const Testo& t) { return a_utf8(t); }

// One row of the pattern table: occorrenze is how many separate matches the pattern built from
// valore must find in testo.
struct CasoElastico {
    const char* valore;
    const char* testo;
    size_t occorrenze;
};

class PatternElastico : public ::testing::TestWithParam<CasoElastico> {};

TEST_P(PatternElastico, TrovaIlValoreComunqueSpaziato) {
    const auto& c = GetParam();
    auto re = Engine::pattern(da_utf8(c.valore));
    // The pattern pointer can be null, as for a blank value, so the test must stop here before it
    // is dereferenced.
    ASSERT_TRUE(re);
    EXPECT_EQ(re->conta(da_utf8(c.testo)), c.occorrenze) << c.valore << " in «" << c.testo << "»";
}

// A space in the value stands for any run of white space, and a match needs a non-word neighbour
// on a side where the value has a word character. For "12" in "112 12 ١12", the first candidate
// follows a 1 and the last an Arabic digit, so one match remains.
INSTANTIATE_TEST_SUITE_P(
    Casi, PatternElastico,
    ::testing::Values(
        CasoElastico{"Via Roma 10", "abita in via  roma\n10, scala B", 1},
        CasoElastico{"ROSSI", "GROSSISTA Rossi rossi_x ROSSI.", 2},      // no match inside words or before "_"
        CasoElastico{"S.p.A.", "ACME S.p.A.X e S.P.A.", 2},             // no boundary after a final period
        CasoElastico{"Müller", "MÜLLER e müller", 2},                   // Unicode case folding
        CasoElastico{"a+b (c)", "x a+b   (c) y", 1},                    // metacharacters are literal
        CasoElastico{"Ánna", "ánna Ánnà", 1},                           // boundary on Unicode letters
        CasoElastico{"12", "112 12 ١12", 1},                            // Unicode digits are word characters
        CasoElastico{"Rossi\u00a0Mario", "ROSSI \u2003 MARIO", 1}));    // any Unicode white space

// A value with nothing but white space gives a null pattern rather than an empty one, which would
// match at every position of the text.
TEST(PatternElastico, ValoreSoloSpaziNonHaPattern) {
    EXPECT_EQ(Engine::pattern(U"   \n"), nullptr);
    EXPECT_EQ(Engine::pattern(U""), nullptr);
}

// Also pins the defaults of the optional arguments: with no profile given the result reports
// "persona", and an engine with no recogniser reports neural as false.
TEST(Oscura, TestoVuoto) {
    const Risultato r = Engine{}.oscura(U"");
    EXPECT_EQ(r.masked_text, U"");
    EXPECT_TRUE(r.mapping.empty());
    EXPECT_TRUE(r.entities.empty());
    EXPECT_TRUE(r.leaks.empty());
    EXPECT_EQ(r.doc_type, "generico");
    EXPECT_EQ(r.profile, "persona");
    EXPECT_FALSE(r.neural);
}

TEST(Oscura, ListaSempreConSpaziDiversiStessoSegnaposto) {
    const ListePersonali l = sempre({"  Villa Serena  "});
    const Risultato r = Engine{}.oscura(U"Ricoverato a villa serena, poi VILLA\n  SERENA.", "persona", nullptr, &l);
    // Both spellings share one mapping entry, and their occurrences add up to 2 in the entity's
    // count. The size is asserted first because indexing an empty vector is undefined.
    ASSERT_EQ(r.mapping.size(), 1u);
    EXPECT_EQ(u8(r.mapping[0].first), "[PERSONALE_1]");
    EXPECT_EQ(u8(r.mapping[0].second), "Villa Serena");  // the term as typed, stripped
    EXPECT_EQ(u8(r.masked_text), "Ricoverato a [PERSONALE_1], poi [PERSONALE_1].");
    ASSERT_EQ(r.entities.size(), 1u);
    EXPECT_EQ(r.entities[0].count, 2u);
    EXPECT_EQ(r.entities[0].label, "Lista personale");
    EXPECT_EQ(r.entities[0].group, "persona");
    EXPECT_FALSE(r.entities[0].manual);
}

// A number is spent when a value is really found. "Villa Serena" is replaced first, "Serena" then
// has no occurrence left, and so Gamma receives 2 and not 3.
TEST(Oscura, ValoreInghiottitoDaUnoPiuLungoNonConsumaNumeri) {
    const ListePersonali l = sempre({"Serena", "Villa Serena", "Gamma"});
    const Risultato r = Engine{}.oscura(U"Villa Serena e Gamma", "persona", nullptr, &l);
    ASSERT_EQ(r.mapping.size(), 2u);
    EXPECT_EQ(u8(r.mapping[0].second), "Villa Serena");  // longest first
    EXPECT_EQ(u8(r.mapping[0].first), "[PERSONALE_1]");
    EXPECT_EQ(u8(r.mapping[1].second), "Gamma");
    EXPECT_EQ(u8(r.mapping[1].first), "[PERSONALE_2]");
}

TEST(Oscura, ListaMaiSopprimeQualunqueSpaziaturaEMaiuscole) {
    // The never entry matches the always entry although case and spacing differ. The blank never
    // entry must suppress nothing, or Verdi would stay readable too.
    const ListePersonali l = sempre({"Mario Rossi", "Verdi"}, {"  mario   ROSSI ", "   "});
    const Risultato r = Engine{}.oscura(U"Mario Rossi e Verdi", "persona", nullptr, &l);
    ASSERT_EQ(r.mapping.size(), 1u);
    EXPECT_EQ(u8(r.mapping[0].second), "Verdi");
    EXPECT_EQ(u8(r.masked_text), "Mario Rossi e [PERSONALE_1]");
}

TEST(Oscura, TagEsclusoRestaLeggibileAncheDallaListaSempre) {
    const ListePersonali l = sempre({"Verdi"});
    const std::vector<std::string> esclusi = {"PERSONALE"};
    // The profile "tutto" excludes nothing by itself, so the explicit exclusion list alone is what
    // keeps Verdi unmasked; it wins over the always list.
    const Risultato r = Engine{}.oscura(U"Verdi", "tutto", &esclusi, &l);
    EXPECT_TRUE(r.mapping.empty());
    EXPECT_EQ(u8(r.masked_text), "Verdi");
}

TEST(Oscura, VociManuali) {
    // Four of the seven entries must yield nothing: "123" leaves an empty tag, "assente" is not in
    // the text, one element is not an object and one has a null value. None of them may use up a
    // number or stop the entries after it.
    const nlohmann::json manuali = nlohmann::json::parse(R"([
        {"value": " Studio Alfa ", "name": "Perito di parte"},
        {"value": "Beta", "name": "Nome"},
        {"value": "Gamma", "name": "123"},
        {"value": "assente", "name": "Altro"},
        "non un record",
        {"value": null, "name": "Vuoto"},
        {"value": "Delta", "name": "Perito di parte"}
    ])");
    const ListePersonali l = sempre({"Epsilon"});
    const Risultato r = Engine{}.oscura(U"Studio  Alfa, Beta, Gamma, Delta, Epsilon", "persona", nullptr, &l, &manuali);
    // Manual values come before the always list and keep their array order instead of going
    // longest first: Beta, with four letters, precedes Delta, with five.
    ASSERT_EQ(r.mapping.size(), 4u);
    EXPECT_EQ(u8(r.mapping[0].first), "[PERITO_DI_PARTE_1]");
    EXPECT_EQ(u8(r.mapping[0].second), "Studio Alfa");
    EXPECT_EQ(u8(r.mapping[1].first), "[NOME_1]");
    EXPECT_EQ(u8(r.mapping[2].first), "[PERITO_DI_PARTE_2]");
    EXPECT_EQ(u8(r.mapping[3].first), "[PERSONALE_1]");
    EXPECT_EQ(u8(r.masked_text), "[PERITO_DI_PARTE_1], [NOME_1], Gamma, [PERITO_DI_PARTE_2], [PERSONALE_1]");

    // In this result entities run parallel to mapping, so index 0 is "Studio Alfa" in both.
    const Entita& perito = r.entities[0];
    EXPECT_EQ(perito.tag, "PERITO_DI_PARTE");
    EXPECT_EQ(perito.label, "Perito di parte");
    EXPECT_EQ(perito.group, "manuale");
    EXPECT_TRUE(perito.manual);
    EXPECT_EQ(perito.count, 1u);
    // A manual label equal to a tag takes the catalogue's label and group.
    const Entita& nome = r.entities[1];
    EXPECT_EQ(nome.tag, "NOME");
    EXPECT_EQ(nome.label, "Nome persona");
    EXPECT_EQ(nome.group, "persona");
    EXPECT_TRUE(nome.manual);
    EXPECT_FALSE(r.entities[3].manual);
}

// The counter belongs to the tag, not to the source of the value. "personale" becomes PERSONALE
// and takes 1, so the list must go on from 2; otherwise two values would share one placeholder.
TEST(Oscura, EtichettaManualeContinuaLaNumerazioneDelTag) {
    const nlohmann::json manuali = nlohmann::json::parse(R"([{"value": "Alfa", "name": "personale"}])");
    const ListePersonali l = sempre({"Beta"});
    const Risultato r = Engine{}.oscura(U"Alfa Beta", "persona", nullptr, &l, &manuali);
    ASSERT_EQ(r.mapping.size(), 2u);
    EXPECT_EQ(u8(r.mapping[0].first), "[PERSONALE_1]");
    EXPECT_EQ(u8(r.mapping[1].first), "[PERSONALE_2]");
}

TEST(Oscura, PerditaQuandoUnSegnapostoSuccessivoRicreaIlValore) {
    // The manual value ends in "]", so it gets no boundary there and is found
    // again inside the placeholder that a later value receives.
    const nlohmann::json manuali = nlohmann::json::parse(R"([{"value": "PERSONALE_2]", "name": "Codice"}])");
    const ListePersonali l = sempre({"Bianchi", "Verdi"});
    const Risultato r =
        Engine{}.oscura(U"codice PERSONALE_2] per Verdi e Bianchi", "persona", nullptr, &l, &manuali);
    // The manual value is replaced first; then Bianchi, longer than Verdi, takes number 1 and
    // Verdi takes 2. The text "[PERSONALE_2]" now contains "PERSONALE_2]" again, which is reported
    // against [CODICE_1].
    EXPECT_EQ(u8(r.masked_text), "codice [CODICE_1] per [PERSONALE_2] e [PERSONALE_1]");
    ASSERT_EQ(r.leaks.size(), 1u);
    EXPECT_EQ(u8(r.leaks[0].ph), "[CODICE_1]");
    EXPECT_EQ(u8(r.leaks[0].value), "PERSONALE_2]");
}

TEST(Oscura, ProfiloSconosciutoEchoEComePersona) {
    const Risultato r = Engine{}.oscura(U"testo qualunque", "inesistente");
    EXPECT_EQ(r.profile, "inesistente");
    // Compares addresses, not contents: an unknown profile must return a reference to the very set
    // that "persona" uses, while the result still echoes the name it was given.
    EXPECT_EQ(&escludi_profilo("inesistente"), &escludi_profilo("persona"));
}

TEST(Catalogo, TagEProfiliInOrdine) {
    ASSERT_EQ(TAGS.size(), 25u);
    EXPECT_EQ(TAGS.front().tag, "NOME");
    EXPECT_EQ(TAGS.back().tag, "CAP");
    std::vector<std::string> profili;
    for (const auto& p : PROFILI) profili.push_back(p.first);
    EXPECT_EQ(profili, (std::vector<std::string>{"persona", "legale", "commercialista", "medico", "notaio",
                                                  "lavoro", "tutto"}));
    EXPECT_TRUE(escludi_profilo("tutto").empty());
    EXPECT_EQ(escludi_profilo("medico"), (std::set<std::string>{"RG", "CATASTO", "REPERTORIO"}));
    // These sets hold the tags a profile leaves readable, so a count of zero means that "legale"
    // does mask RG.
    EXPECT_EQ(escludi_profilo("legale").count("RG"), 0u);
    EXPECT_EQ(escludi_profilo("notaio").count("REPERTORIO"), 0u);
    EXPECT_EQ(escludi_profilo("persona").size(), 6u);
    EXPECT_EQ(STOP.size(), 29u);
    EXPECT_EQ(TITOLI.size(), 20u);
    EXPECT_EQ(RUOLI.size(), 30u);
}

// Accents are removed, letters become capitals, and each run of other characters, digits included,
// turns into one underscore. The ends are trimmed before the cut at 24 characters, which is why
// the last case can keep its final underscore: 23 letters plus one.
TEST(TagManuale, Casi) {
    const std::vector<std::pair<const char*, const char*>> casi = {
        {"Perito di parte", "PERITO_DI_PARTE"},
        {"Proprietà", "PROPRIETA"},
        {"  --n° 2 conto!!  ", "N_CONTO"},
        {"123", ""},
        {"", ""},
        {"ﬁle", "FILE"},  // compatibility ligature decomposed
        {"Responsabile del trattamento dati", "RESPONSABILE_DEL_TRATTAM"},
        {"abcdefghijklmnopqrstuvw xyz", "ABCDEFGHIJKLMNOPQRSTUVW_"},  // the cut may leave a trailing "_"
    };
    for (const auto& [nome, atteso] : casi) EXPECT_EQ(tag_manuale(nome), atteso) << nome;
}

// Case is ignored, and "catasto" alone is not enough for a land registry document. In the long
// case the phrase starts at index 4001, after 4000 letters and a space, so it lies outside the
// part that is examined.
TEST(TipoDocumento, Casi) {
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"VISURA - Registro Imprese di Roma", "visura_camerale"},
        {"CCIAA di Prato", "visura_camerale"},
        {"area edificabile presso la camera di commercio", "visura_camerale"},
        {"Catasto Fabbricati, Foglio 12", "visura_catastale"},
        {"catasto terreni particella 4", "visura_catastale"},
        {"catasto senza altro", "generico"},
        {std::string(4000, 'x') + " registro imprese", "generico"},  // only the first 4000 characters
        {"", "generico"},
    };
    for (const auto& [testo, atteso] : casi) EXPECT_EQ(tipo_documento(da_utf8(testo)), atteso) << testo;
}

TEST(RisultatoJson, CampiDellaRisposta) {
    const ListePersonali l = sempre({"Verdi"});
    // The mapping, a sequence of pairs in the result, becomes an object keyed by placeholder.
    // Since j is const, operator[] cannot create a missing key, so the keys read below must exist.
    // The leaks field must be an array even when there are none.
    const nlohmann::json j = risultato_json(Engine{}.oscura(U"Verdi", "legale", nullptr, &l));
    EXPECT_EQ(j["masked_text"], "[PERSONALE_1]");
    EXPECT_EQ(j["mapping"]["[PERSONALE_1]"], "Verdi");
    EXPECT_EQ(j["entities"][0]["ph"], "[PERSONALE_1]");
    EXPECT_EQ(j["entities"][0]["count"], 1);
    EXPECT_EQ(j["profile"], "legale");
    EXPECT_EQ(j["doc_type"], "generico");
    EXPECT_EQ(j["neural"], false);
    EXPECT_TRUE(j["leaks"].is_array());
}

}  // namespace
}  // namespace velisca
