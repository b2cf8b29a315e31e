// Three realistic documents (a registry extract, a notarial deed, a medical
// letter) masked through POST /api/mask of the real service: persons, firms,
// birth places, residences and, as the profile asks, addresses, dates,
// postcodes and cadastral data disappear; ordinary words that share a
// surname stay readable. People, firms and codes are invented.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;
using prova::ServizioDiProva;

// The same names return in several guises: LANA is a holder and "lana" the yarn, BALDINI and FALCO
// stand both in the firm's name and in persons' names, and Lorenzo comes back in capitals below
// "Legale Rappresentante". The second holder has an extra line between "Residenza:" and the
// address. Keep the line breaks: the test searches for some of them.
const char* const VISURA = R"(Camera di Commercio Industria Artigianato e Agricoltura di PRATO
REGISTRO IMPRESE - VISURA ORDINARIA SOCIETA' DI CAPITALE

TESSITURA BALDINI & FALCO S.R.L.

DATI ANAGRAFICI
Indirizzo Sede legale: PRATO (PO) VIA PISTOIESE 155 CAP 59100
Numero REA: PO - 512345
Forma giuridica: societa' a responsabilita' limitata
Data atto di costituzione: 12/01/1998

Attivita' prevalente
tessitura di filati di lana cardata e pettinata per conto terzi, con
finissaggio dei tessuti e commercio all'ingrosso di filati.

Amministratori

1. BALDINI Lorenzo
Nato a Prato (PO) il 14/05/1961
Residenza:
VIA DEI GELSI 8 CAP 59100 PRATO (PO)
Carica: Amministratore Unico dal 03/06/2015
Rappresentante dell'impresa

Soci e titolari di diritti su azioni e quote

2. LANA Margherita Elena
Nata a Firenze (FI) il 22/12/1966
Residenza:
Domicilio digitale non indicato
VIALE DELLA REPUBBLICA 271 CAP 59100 PRATO (PO)
Quota di nominali 5.000,00 Euro, proprieta'

Legale Rappresentante
BALDINI LORENZO

Trasferimenti d'azienda, fusioni, scissioni, subentri
Atto di successione in MORTE DI FALCO ERMINIO
del 1990, ramo d'azienda conferito alla TESSITURA BALDINI & FALCO S.R.L.
)";

// SERRA and COSTA are surnames in capitals, while "serra" and "costa" in Art. 1 are a greenhouse
// and the coast. Cecina is both a birthplace and the town of the flat being sold, so masking it
// also touches an address that is nobody's residence.
const char* const ATTO = R"(Repertorio n. 24517                                    Raccolta n. 9881
COMPRAVENDITA
REPUBBLICA ITALIANA
L'anno duemilaventiquattro, il giorno dodici del mese di marzo,
in Livorno, nel mio studio in Via Grande n. 112.
Innanzi a me, Notaio in Livorno, iscritto nel Collegio Notarile di Livorno,
sono presenti:
da una parte
SERRA ALBERTO
nato a Cecina il 21/09/1958, residente in Via Garibaldi 41, Cecina,
il quale dichiara di essere coniugato in regime di separazione dei beni;
dall'altra parte
la società IMMOBILIARE COSTA S.R.L., con sede in Pisa, Piazza dei Cavalieri 9,
iscritta al Registro delle Imprese di Pisa, in persona del Legale Rappresentante
COSTA GIULIA
nata a Pisa il 02/02/1970, domiciliata per la carica presso la sede sociale.
Detti comparenti, della cui identità personale io Notaio sono certo, mi chiedono
di ricevere il presente atto, con il quale convengono e stipulano quanto segue:
Art. 1 - Il signor SERRA ALBERTO vende alla società IMMOBILIARE COSTA S.R.L.,
che acquista, la piena proprietà dell'appartamento posto in Cecina, Via del Mare 7,
al piano primo, composto di tre vani oltre accessori, con annessa serra sul
terrazzo e vista sulla costa, censito al Catasto Fabbricati del Comune di
Cecina al Foglio 12, Particella 345, Sub. 6, categoria A/2.
Art. 2 - Provenienza: quanto in oggetto è pervenuto alla parte venditrice per
successione in MORTE DI SERRA ERNESTO
del 3/4/1990, denuncia registrata a Livorno il 10/10/1990 al n. 118.
Art. 3 - Il prezzo è stato convenuto in Euro 185.000,00 che la parte venditrice
dichiara di aver ricevuto prima d'ora.
)";

// FERRO is the patient's surname and "ferro" the mineral; her first name also occurs alone, in "la
// signora Anna". Her residence is written twice, in running text and in capitals below a bare
// "Residenza" line, while the hospital and the clinic add addresses that are not hers.
const char* const LETTERA = R"(AZIENDA USL TOSCANA CENTRO
Presidio Ospedaliero Santo Stefano
U.O.C. Medicina Interna
Via Suor Niccolina Infermiera 20/22, 59100 Prato

Prato, 18 settembre 2024

Al Medico Curante

LETTERA DI DIMISSIONE

Dimettiamo in data odierna la paziente
FERRO ANNA
nata a Empoli il 07/11/1947, residente in Via del Ponte 12, 50053 Empoli,
ricoverata presso il nostro reparto dal 10/09/2024 al 18/09/2024.

Motivo del ricovero: astenia marcata e dispnea da sforzo.

Anamnesi: ipertensione arteriosa in trattamento; pregressa colecistectomia
(2009). Riferisce da alcuni mesi stanchezza e pallore.

Esami: emoglobina 8,9 g/dl, ferritina 6 ng/ml, sideremia ridotta. Il quadro è
compatibile con anemia sideropenica da carenza di ferro. EGDS del 13/09/2024:
gastrite cronica, senza lesioni sanguinanti.

Durante la degenza la signora Anna ha ben tollerato la terapia marziale
endovenosa.

Terapia alla dimissione: ferro solfato 105 mg una compressa al giorno lontano
dai pasti; prosegue la terapia antipertensiva in atto.

Controllo ambulatoriale con emocromo e ferritina il 15/10/2024 presso
l'ambulatorio di Via Roma 5, Empoli.

Recapito della paziente per comunicazioni:
Residenza
VIA DEL PONTE 12 CAP 50053 EMPOLI (FI)

Cordiali saluti.
Il Medico di reparto
)";

// Filled by position in braces: nascosti and leggibili have the same type, so swapping them still
// compiles and reverses the checks. Their texts are matched as exact substrings, capitals
// included.
struct Atteso {
    std::vector<std::pair<std::string, std::string>> entita;  // (value, tag) that must be mapped
    std::vector<std::string> nascosti;                        // must not appear in the masked text
    std::vector<std::string> leggibili;                       // must still appear in it
};

class DocumentiReali : public prova::ConServizio<DocumentiReali> {
protected:

    // It returns a value, so it cannot use ASSERT_TRUE, which needs a void function: without a
    // response it records the failure and returns a null json, on which verifica stops.
    static json maschera(const std::string& testo, const std::string& profilo) {
        const json richiesta = {{"text", testo}, {"profile", profilo}};
        auto r = s().client().Post("/api/mask", richiesta.dump(), "application/json");
        EXPECT_TRUE(r);
        if (!r) return json();
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->body);
    }

    // A null answer ends only this call, so a test that calls it twice still tries the second
    // profile.
    static void verifica(const std::string& testo, const std::string& profilo, const Atteso& atteso) {
        SCOPED_TRACE(profilo);
        const json j = maschera(testo, profilo);
        ASSERT_TRUE(j.is_object());
        const std::string m = j.at("masked_text").get<std::string>();
        // The expected pairs need only be among those returned: order, repeats and further
        // entities make no difference.
        std::set<std::pair<std::string, std::string>> entita;
        for (const auto& e : j.at("entities")) entita.emplace(e.at("value"), e.at("tag"));
        for (const auto& e : atteso.entita)
            EXPECT_TRUE(entita.count(e)) << "manca " << e.second << " " << e.first;
        // The search covers the whole text, so one occurrence left anywhere fails. It tells
        // capitals apart, which is why the extract lists both "Prato (PO)" and "PRATO (PO)".
        for (const auto& s : atteso.nascosti) EXPECT_EQ(m.find(s), std::string::npos) << "ancora leggibile: " << s;
        for (const auto& s : atteso.leggibili) EXPECT_NE(m.find(s), std::string::npos) << "sparito: " << s;
        EXPECT_TRUE(j.at("leaks").empty()) << j.at("leaks").dump();
        EXPECT_EQ(j.at("profile"), profilo);
        // Comes last so that the long text is printed once per call, and only after a failure.
        // HasFailure looks at the whole test: if the first of two calls failed, the second prints
        // its text even when its own checks pass.
        if (HasFailure()) ADD_FAILURE() << "testo mascherato:\n" << m;
    }

};

TEST_F(DocumentiReali, VisuraCamerale) {
    // 59100 is expected as a RESIDENZA value of its own and must vanish from the whole extract, so
    // the line of the seat loses its postcode while "VIA PISTOIESE 155" stays. Likewise the birth
    // dates go, but the dates of incorporation and of the office stay.
    verifica(VISURA, "persona",
             {
                 {{"TESSITURA BALDINI & FALCO S.R.L.", "DITTA"},
                  {"BALDINI Lorenzo", "NOME"},
                  {"LANA Margherita Elena", "NOME"},
                  {"FALCO ERMINIO", "NOME"},
                  {"Prato (PO)", "LUOGO_NASCITA"},
                  {"14/05/1961", "DATA_NASCITA"},
                  {"Firenze (FI)", "LUOGO_NASCITA"},
                  {"VIA DEI GELSI 8 CAP 59100 PRATO (PO)", "RESIDENZA"},
                  {"59100", "RESIDENZA"}},
                 {"BALDINI", "Lorenzo", "LORENZO", "LANA Margherita", "Margherita", "Elena", "FALCO", "ERMINIO",
                  "Prato (PO)", "PRATO (PO)", "Firenze (FI)", "14/05/1961", "22/12/1966", "GELSI",
                  "REPUBBLICA 271", "59100"},
                 // The surname that is also a word, the words below the holder
                 // lines, and what the profile leaves readable (dates, the seat).
                 {"filati di lana cardata", "\nNato a [LUOGO_NASCITA_", "\nNata a [LUOGO_NASCITA_",
                  "Legale Rappresentante\n[NOME_", "Data atto di costituzione: 12/01/1998",
                  "Amministratore Unico dal 03/06/2015", "VIA PISTOIESE 155", "Rappresentante dell'impresa"},
             });
}

TEST_F(DocumentiReali, AttoNotarile) {
    const std::vector<std::pair<std::string, std::string>> entita = {
        {"IMMOBILIARE COSTA S.R.L.", "DITTA"}, {"SERRA ALBERTO", "NOME"},   {"COSTA GIULIA", "NOME"},
        {"SERRA ERNESTO", "NOME"},             {"Cecina", "LUOGO_NASCITA"},
        {"Pisa", "LUOGO_NASCITA"},             {"21/09/1958", "DATA_NASCITA"}, {"Via Garibaldi 41, Cecina", "RESIDENZA"},
    };
    // With Cecina here and "Via del Mare 7" among the readable texts for "notaio", the flat's
    // address must lose its town and keep its street.
    const std::vector<std::string> persone = {"SERRA", "ALBERTO", "COSTA GIULIA", "GIULIA", "ERNESTO",
                                              "IMMOBILIARE",   "Cecina",  "Pisa",         "21/09/1958",
                                              "02/02/1970",    "Via Garibaldi 41"};
    // One list serves both runs, as readable texts for "notaio" and as hidden ones for "tutto", so
    // an entry added here is checked in both directions.
    const std::vector<std::string> generici = {"Foglio 12", "Particella 345", "Sub. 6", "3/4/1990",
                                               "10/10/1990", "Via Grande n. 112", "Via del Mare 7",
                                               "Piazza dei Cavalieri 9"};
    // The notary's profile leaves addresses, dates and cadastral data readable.
    std::vector<std::string> leggibili = {"annessa serra sul", "vista sulla costa", "Notaio in Livorno"};
    // A copy, because leggibili is used again for "tutto": adding generici to it directly would
    // require the same texts to be both readable and hidden in that run.
    std::vector<std::string> leggibili_notaio = leggibili;
    leggibili_notaio.insert(leggibili_notaio.end(), generici.begin(), generici.end());
    verifica(ATTO, "notaio", {entita, persone, leggibili_notaio});

    // "tutto" masks them as well.
    std::vector<std::string> nascosti = persone;
    nascosti.insert(nascosti.end(), generici.begin(), generici.end());
    auto entita_tutto = entita;
    // Under "tutto" the town joins the street in one INDIRIZZO value, "Cecina, Via del Mare 7".
    // Particella 345 has no pair here and is checked only through the hidden texts.
    entita_tutto.insert(entita_tutto.end(), {{"Foglio 12", "CATASTO"},
                                             {"Sub. 6", "CATASTO"},
                                             {"Cecina, Via del Mare 7", "INDIRIZZO"},
                                             {"3/4/1990", "DATA"}});
    verifica(ATTO, "tutto", {entita_tutto, nascosti, leggibili});
}

// The two profiles part on "18 settembre 2024" and the hospital's address, hidden for "medico" and
// readable for "persona"; the birth date 07/11/1947 is hidden in both. For "persona" 59100 stays
// here, unlike in the extract, because it belongs to the hospital and not to a residence.
TEST_F(DocumentiReali, LetteraDiDimissione) {
    // The last readable text spans three lines: it shows that line breaks survive and that name,
    // birthplace and birth date each get number 1 of their own tag. "ferritina il" stands right
    // before the masked 15/10/2024, so the masking must not eat into the words ahead of a date.
    verifica(LETTERA, "medico",
             {
                 {{"FERRO ANNA", "NOME"},
                  {"ANNA", "NOME"},
                  {"Empoli", "LUOGO_NASCITA"},
                  {"07/11/1947", "DATA_NASCITA"},
                  {"Via del Ponte 12, 50053 Empoli", "RESIDENZA"},
                  {"VIA DEL PONTE 12 CAP 50053 EMPOLI (FI)", "RESIDENZA"},
                  {"18 settembre 2024", "DATA"},
                  {"Via Suor Niccolina Infermiera 20/22, 59100 Prato", "INDIRIZZO"}},
                 {"FERRO ANNA", "ANNA", "Empoli", "EMPOLI", "07/11/1947", "Via del Ponte", "VIA DEL PONTE", "50053",
                  "59100", "18 settembre 2024", "10/09/2024", "18/09/2024", "13/09/2024", "15/10/2024",
                  "Niccolina", "Via Roma 5"},
                 {"carenza di ferro", "ferro solfato", "ferritina il", "Presidio Ospedaliero Santo Stefano",
                  "la paziente\n[NOME_1]\nnata a [LUOGO_NASCITA_1] il [DATA_NASCITA_1]"},
             });
    // A person's words stay masked under any profile, the generic ones only
    // where the profile asks for them.
    verifica(LETTERA, "persona",
             {{{"FERRO ANNA", "NOME"}, {"Via del Ponte 12, 50053 Empoli", "RESIDENZA"}},
              {"FERRO ANNA", "07/11/1947", "Via del Ponte 12", "50053"},
              {"carenza di ferro", "18 settembre 2024", "Via Roma 5", "Via Suor Niccolina Infermiera 20/22, 59100 Prato"}});
}

}  // namespace
}  // namespace velisca
