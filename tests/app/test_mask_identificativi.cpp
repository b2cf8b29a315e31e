// The real service masks every identifier, contact, registry and reference
// value of a realistic invoice and registry extract through POST /api/mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/supporto/prova.h"

namespace velisca {
namespace {

using nlohmann::json;

// Each valore in ATTESI must occur here character for character, because the test finds it in the
// mapping by exact equality. Changing the spacing of the IBAN or of the card number here means
// changing it there too.
const char* const DOCUMENTO = R"(FATTURA N. 2024/117 del 15 marzo 2024

Fornitore: Costruzioni Bianchi s.r.l., partita IVA 01234567897,
iscritta al registro delle imprese, Numero REA: PO - 123456.
Codice destinatario: M5UXCR1 - PEC amministrazione@costruzionibianchi.it
Tel. 0574 123456 — Fax 0574 654321
Referente commerciale, cellulare: +39 333 1234567

Cliente: sig. Mario Rossi, codice fiscale RSSMRA80A01H501U, nato il 01/01/1980,
documento: carta d’identità n. CA12345AB rilasciata dal Comune di Prato.
Codice fiscale della coniuge (omocodico): BNCGNN75C45F20RP.
Tessera sanitaria 80380009876543210123.
Matricola INPS: 1234567890; posizione INAIL n. 87654321.

Pagamento a mezzo bonifico su IBAN IT60 X054 2811 1010 0000 0123 456 EUR,
BIC/SWIFT: BCITITMM, oppure con la carta 4532 0151 1283 0366 del cliente.
Veicolo consegnato in officina: targa AB 123 CD.

Riferimenti: causa R.G. n. 1234/2023 presso il Tribunale di Prato;
atto del notaio Rep. n. 12345/6789, Racc. n. 4321.
)";

struct Atteso {
    const char* valore;  // UTF-8, as written in the document
    // Bare kind, without bracket or number: "PIVA" stands for placeholders that begin with
    // "[PIVA_".
    const char* tag;
};

// Some values lie inside others: "4321" is also the tail of "87654321" and of "0574 654321", so
// its check fails if any of the three stays in the text. The people's names in the document are
// not listed, so nothing here is claimed about them.
const std::vector<Atteso> ATTESI = {
    {"01234567897", "PIVA"},
    {"PO - 123456", "REA"},
    {"M5UXCR1", "SDI"},
    {"amministrazione@costruzionibianchi.it", "EMAIL"},
    {"0574 123456", "TEL"},
    {"0574 654321", "TEL"},
    {"+39 333 1234567", "TEL"},
    {"RSSMRA80A01H501U", "CF"},
    {"01/01/1980", "DATA_NASCITA"},
    {"CA12345AB", "DOC_ID"},
    {"BNCGNN75C45F20RP", "CF"},
    {"80380009876543210123", "TESSERA_SAN"},
    {"1234567890", "MATRICOLA"},
    {"87654321", "MATRICOLA"},
    {"IT60 X054 2811 1010 0000 0123 456", "IBAN"},
    {"BCITITMM", "BIC"},
    {"4532 0151 1283 0366", "CARTA"},
    {"AB 123 CD", "TARGA"},
    {"1234/2023", "RG"},
    {"12345/6789", "REPERTORIO"},
    {"4321", "REPERTORIO"},
};

TEST(MascheraIdentificativi, OgniValoreSostituitoEMappato) {
    prova::ServizioDiProva servizio;
    const json richiesta = {{"text", DOCUMENTO}, {"profile", "tutto"}};
    auto r = servizio.client().Post("/api/mask", richiesta.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const json j = json::parse(r->body);
    const std::string mascherato = j.at("masked_text").get<std::string>();
    const json& mappa = j.at("mapping");

    for (const auto& a : ATTESI) {
        EXPECT_EQ(mascherato.find(a.valore), std::string::npos) << a.valore << " ancora leggibile";
        const std::string prefisso = std::string("[") + a.tag + "_";
        std::string segnaposto;
        // The mapping goes from placeholder to original value, hence the search through its
        // values. If two placeholders held the same value, the last one visited would be taken.
        for (const auto& [ph, v] : mappa.items())
            if (v == a.valore) segnaposto = ph;
        // The test stops here when a value is missing, because the later search for an empty
        // placeholder would succeed at position 0 and prove nothing.
        ASSERT_FALSE(segnaposto.empty()) << a.valore << " manca nella mappa";
        // With position 0, rfind can match only at the start, so a tag found further inside the
        // placeholder does not count.
        EXPECT_EQ(segnaposto.rfind(prefisso, 0), 0u) << a.valore << " mappato come " << segnaposto;
        EXPECT_NE(mascherato.find(segnaposto), std::string::npos) << segnaposto << " non compare nel testo";
    }
    // The text around the values is untouched.
    EXPECT_NE(mascherato.find("Pagamento a mezzo bonifico su IBAN ["), std::string::npos) << mascherato;
    // The document has EUR right after the IBAN, so this shows that the match ended at the last
    // digit group and did not take the currency with it.
    EXPECT_NE(mascherato.find("] EUR,"), std::string::npos) << mascherato;
    EXPECT_TRUE(j.at("leaks").empty()) << j.at("leaks").dump();
}

}  // namespace
}  // namespace velisca
