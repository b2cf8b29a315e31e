// How the name, place and generic stages meet: the first stage to report a
// value decides its tag, an excluded tag keeps a value readable even when a
// later stage would mask it under another tag, and the never-list, the
// always-list and masking see the names and their words.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace velisca {
namespace {

using Trovati = std::vector<std::pair<std::string, std::string>>;

const Engine& motore() {
    static const Engine engine;
    return engine;
}

Trovati trovati(const std::string& testo, const std::string& profilo = "persona",
                const ListePersonali* liste = nullptr) {
    Trovati out;
    for (const Candidato& c : motore().rileva(da_utf8(testo), profilo, liste))
        out.emplace_back(a_utf8(c.valore), c.tag);
    return out;
}

std::string tag_di(const Trovati& t, const std::string& valore) {
    for (const auto& [v, tag] : t)
        if (v == valore) return tag;
    return "";
}

bool contiene(const Risultato& r, const std::string& s) { return a_utf8(r.masked_text).find(s) != std::string::npos; }

// A value several stages report keeps the tag of the earliest stage.
TEST(Interazioni, LaPrimaFaseDecideIlTag) {
    struct Caso {
        const char* cosa;
        std::string testo, profilo, valore, tag;
    };
    const std::vector<Caso> casi = {
        // Gathered as a name in stage 20, but stage 21 reports firms first.
        {"ditta raccolta anche come nome", "Legale Rappresentante\nROSSI COSTRUZIONI SRL\n", "persona",
         "ROSSI COSTRUZIONI SRL", "DITTA"},
        {"data di nascita prima della data generica", "nata a Prato il 1/2/1990.", "tutto", "1/2/1990",
         "DATA_NASCITA"},
        {"via di residenza prima dell'indirizzo", "Residenza:\nVIA ROMA 10 CAP 59100 PRATO (PO)\n", "tutto",
         "VIA ROMA 10", "RESIDENZA"},
        {"cap di residenza prima del cap", "Residenza:\nVIA ROMA 10 CAP 59100 PRATO (PO)\n", "tutto", "59100",
         "RESIDENZA"},
        {"residenza in linea prima dell'indirizzo", "residente in Via Verdi 3, Siena", "medico", "Via Verdi 3",
         "RESIDENZA"},
        // Stage 1 comes before every rule.
        {"lista sempre prima del nome", "1. ROSSI Mario\n", "persona", "rossi mario", "PERSONALE"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        ListePersonali liste;
        if (c.tag == "PERSONALE") liste.sempre = {da_utf8(c.valore)};
        const Trovati t = trovati(c.testo, c.profilo, &liste);
        EXPECT_EQ(tag_di(t, c.valore), c.tag);
        size_t volte = 0;
        for (const auto& [v, tag] : t)
            if (a_utf8(maiuscolo(da_utf8(v))) == a_utf8(maiuscolo(da_utf8(c.valore)))) ++volte;
        EXPECT_EQ(volte, 1u) << "il valore compare una volta sola";
    }
}

// The value is reported once under the excluded tag and so stays readable,
// although the generic rule of the profile would have masked it.
TEST(Interazioni, UnTagEsclusoBloccaAncheLeSegnalazioniSuccessive) {
    const Testo testo = da_utf8(
        "La paziente, nata a Prato il 1/2/1990, è stata visitata il 3/4/2024.\n"
        "Residenza:\nVIA ROMA 10 CAP 59100 PRATO (PO)\n"
        "Si ricorda l'ambulatorio di VIA ROMA 10 e il CAP 59100.\n");
    const std::vector<std::string> esclusi = {"RESIDENZA", "DATA_NASCITA"};
    const Risultato r = motore().oscura(testo, "tutto", &esclusi);
    EXPECT_TRUE(contiene(r, "il 1/2/1990")) << a_utf8(r.masked_text);
    EXPECT_TRUE(contiene(r, "di VIA ROMA 10 e il CAP 59100.")) << a_utf8(r.masked_text);
    // What is not excluded is masked as usual.
    EXPECT_FALSE(contiene(r, "3/4/2024"));
    EXPECT_TRUE(contiene(r, "[DATA_1]"));
    EXPECT_FALSE(contiene(r, "Prato il"));

    // Without the exclusions the same text hides both.
    const Risultato pieno = motore().oscura(testo, "tutto");
    EXPECT_FALSE(contiene(pieno, "1/2/1990"));
    EXPECT_FALSE(contiene(pieno, "VIA ROMA 10"));
    EXPECT_FALSE(contiene(pieno, "59100"));
}

// The never-list drops the whole name and the words that stage 23 adds where
// they stand only inside it; a word found again elsewhere is masked everywhere.
TEST(Interazioni, ListaMaiSopprimeIlNomeELeSueParoleDentroDiEsso) {
    ListePersonali liste;
    liste.mai = {U"mario   rossi"};
    EXPECT_EQ(trovati("Legale Rappresentante\nMARIO ROSSI\n", "persona", &liste), Trovati{});

    const Risultato r = motore().oscura(U"Legale Rappresentante\nMARIO ROSSI\nfirma: Rossi", "persona", nullptr, &liste);
    EXPECT_EQ(a_utf8(r.masked_text), "Legale Rappresentante\nMARIO [NOME_1]\nfirma: [NOME_1]");
}

// A value a stage finds only inside occurrences of a never-list term stays
// readable; one that also stands elsewhere is masked as usual.
TEST(Interazioni, ValoriDentroUnTermineMaiRestanoLeggibili) {
    struct Caso {
        const char* mai;
        const char* testo;
        const char* atteso;  // the masked text
    };
    const Caso casi[] = {
        // A firm's name inside the studio's full name.
        {"Studio Legale Verdi & Associati S.r.l.",
         "Lo Studio Legale Verdi & Associati S.r.l. assiste il cliente.",
         "Lo Studio Legale Verdi & Associati S.r.l. assiste il cliente."},
        // Typed with other case and blanks than in the text.
        {"studio legale verdi  &  associati s.r.l.",
         "Mandato allo STUDIO LEGALE VERDI & ASSOCIATI S.R.L. di Milano.",
         "Mandato allo STUDIO LEGALE VERDI & ASSOCIATI S.R.L. di Milano."},
        // A foundation named after a person: found outside it too, the name
        // is masked everywhere rather than left readable.
        {"Fondazione Mario Rossi",
         "La Fondazione Mario Rossi ringrazia il signor Mario Rossi per la donazione.",
         "La Fondazione [NOME_1] ringrazia il signor [NOME_1] per la donazione."},
        // A value reaching beyond the term is no part of it: masked whole.
        {"Verdi", "Il perito Giuseppe Verdi firma.", "Il perito [NOME_1] firma."},
    };
    for (const Caso& c : casi) {
        ListePersonali liste;
        liste.mai = {da_utf8(c.mai)};
        liste.riconoscimento_esteso = true;
        const Risultato r = motore().oscura(da_utf8(c.testo), "persona", nullptr, &liste);
        EXPECT_EQ(a_utf8(r.masked_text), c.atteso) << c.mai;
        EXPECT_TRUE(r.leaks.empty()) << c.mai;
    }

    // Without the list the same texts lose the studio's name.
    ListePersonali senza;
    senza.riconoscimento_esteso = true;
    for (const Caso& c : {casi[0], casi[1]})
        EXPECT_NE(a_utf8(motore().oscura(da_utf8(c.testo), "persona", nullptr, &senza).masked_text), c.atteso);
}

// A surname that is also an ordinary word is masked only inside the whole
// name; the given name alone is masked everywhere.
TEST(Interazioni, ParolaComuneResta) {
    const Risultato r = motore().oscura(U"2. PORTA Anna\nAnna chiude la porta. La PORTA Anna è uscita.");
    EXPECT_EQ(a_utf8(r.masked_text), "2. [NOME_1]\n[NOME_2] chiude la porta. La [NOME_1] è uscita.");
    ASSERT_EQ(r.mapping.size(), 2u);
    EXPECT_EQ(a_utf8(r.mapping[0].second), "PORTA Anna");
    EXPECT_EQ(a_utf8(r.mapping[1].second), "Anna");
    EXPECT_TRUE(r.leaks.empty());
}

// A firm and a person sharing a surname: the firm goes whole first, then the
// name, then the surname wherever it stands alone.
TEST(Interazioni, DittaENomeConLoStessoCognome) {
    const Risultato r = motore().oscura(
        U"1. ROSSI Mario\nSocio della ROSSI COSTRUZIONI S.R.L., con sede in Prato.\nFirmato: ROSSI.");
    EXPECT_EQ(a_utf8(r.masked_text),
              "1. [NOME_1]\nSocio della [DITTA_1], con sede in Prato.\nFirmato: [NOME_2].");
    ASSERT_EQ(r.mapping.size(), 3u);
    EXPECT_EQ(a_utf8(r.mapping[0].second), "ROSSI COSTRUZIONI S.R.L.");
    EXPECT_EQ(a_utf8(r.mapping[1].second), "ROSSI Mario");
    EXPECT_EQ(a_utf8(r.mapping[2].second), "ROSSI");
}

// The residence block's parts mask the shorter mentions of the same address.
TEST(Interazioni, LePartiDellaResidenzaCopronoLeMenzioniBrevi) {
    const Risultato r = motore().oscura(
        U"Residenza:\nVIA DEI MILLE 7 CAP 50100 FIRENZE (FI)\n"
        U"Recapito: via dei Mille 7. Consegna in Via dei Mille, CAP 50100.");
    EXPECT_EQ(a_utf8(r.masked_text),
              "Residenza:\n[RESIDENZA_1]\nRecapito: [RESIDENZA_2]. Consegna in [RESIDENZA_3], CAP [RESIDENZA_4].");
}

}  // namespace
}  // namespace velisca
