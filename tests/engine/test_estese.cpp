// The extended recognition: what each of its rule families adds when the
// switch is on, the near misses that must stay readable, and that with the
// switch off detection is the standard one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bench/supporto/documento_realistico.h"
#include "engine/engine.h"
#include "engine/stadi.h"
#include "tests/engine/rilevati.h"

namespace {

using namespace velisca;
using prova::Valori;

// Lists that differ from the default ones in the switch alone, so a change in the results can come
// only from the extended layer.
ListePersonali con_esteso(bool acceso) {
    ListePersonali l;
    l.riconoscimento_esteso = acceso;
    return l;
}

// Values under `tag` with the layer on, sorted.
Valori estesi_sotto(const std::string& testo, const std::string& tag, const std::string& profilo = "persona") {
    const ListePersonali l = con_esteso(true);
    Valori v;
    for (const auto& c : prova::engine_di_prova().rileva(da_utf8(testo), profilo, &l))
        if (c.tag == tag) v.push_back(a_utf8(c.valore));
    // Detection orders by length; sorting gives failure messages a stable order.
    std::sort(v.begin(), v.end());
    return v;
}

// Whether `valore` is among the values under `tag`.
bool trovato(const std::string& testo, const std::string& tag, const std::string& valore) {
    // Compares whole values: "Rossi" is not found just because "Mario Rossi" is.
    const Valori v = estesi_sotto(testo, tag);
    return std::find(v.begin(), v.end(), valore) != v.end();
}

// A case passes when the expected values are among those found. Further values under the same tag
// are allowed, unlike in CasoTag, where the two lists must be equal.
struct Caso {
    std::string testo;
    std::string tag;
    std::vector<std::string> attesi;  // each must be found under the tag
};

// An empty `valore` is the stricter form: nothing at all may be found under the tag. A filled one
// forbids just that value, for texts where the tag may rightly appear on something else.
struct Mancato {
    std::string testo;
    std::string tag;
    std::string valore;  // must not be found under the tag
};

// Detection runs afresh for each expected value, and once more to print what was found, but only
// when a check fails.
void verifica(const std::vector<Caso>& casi) {
    for (const auto& c : casi)
        for (const auto& v : c.attesi)
            EXPECT_TRUE(trovato(c.testo, c.tag, v)) << c.tag << " \"" << v << "\" non trovato in \"" << c.testo
                                                     << "\"; trovati: " << ::testing::PrintToString(estesi_sotto(c.testo, c.tag));
}

// Shows the whole list found when nothing was allowed, or names the one value that should have
// been absent.
void verifica_mancati(const std::vector<Mancato>& casi) {
    for (const auto& c : casi) {
        const Valori v = estesi_sotto(c.testo, c.tag);
        if (c.valore.empty())
            EXPECT_TRUE(v.empty()) << c.tag << " in \"" << c.testo << "\": " << ::testing::PrintToString(v);
        else
            EXPECT_EQ(std::count(v.begin(), v.end(), c.valore), 0)
                << c.tag << " \"" << c.valore << "\" trovato in \"" << c.testo << "\"";
    }
}

// Here a cue stands near the name: a title, a form label, a closing formula or a birth clause.
// Where a surname has a particle, the bare part is expected as a value of its own, "Santis" beside
// "Luca De Santis", so that it is masked also where the text repeats it alone.
TEST(Estese, PersoneDopoTitoliEtichetteEFirme) {
    verifica({
        {"Si è presentato il sig. Mario Rossi per la firma.", "NOME", {"Mario Rossi", "Mario", "Rossi"}},
        {"la sig.ra Anna Maria Bianchi ha chiesto", "NOME", {"Anna Maria Bianchi"}},
        {"visitato dal dott. Luca De Santis in data odierna", "NOME", {"Luca De Santis", "Santis"}},
        {"a firma della dott.ssa Giulia D'Angelo", "NOME", {"Giulia D'Angelo", "Angelo"}},
        {"assistito dall'avv. Paolo Esposito del foro di Prato", "NOME", {"Paolo Esposito"}},
        {"Egregio Sig. Ferrari,\nle scriviamo", "NOME", {"Ferrari"}},
        {"Gentile Chiara Colombo,\ngrazie", "NOME", {"Chiara Colombo"}},
        {"avanti a me dott. Marco Rinaldi, notaio in Firenze", "NOME", {"Marco Rinaldi"}},
        {"Il sottoscritto Mario Rossi, nato a Roma il 1/1/1970", "NOME", {"Mario Rossi"}},
        {"La sottoscritta ROSSI ANNA dichiara", "NOME", {"ROSSI ANNA"}},
        {"Paziente: Rebecca Coppola\nEtà: 45", "NOME", {"Rebecca Coppola"}},
        {"Cognome e nome: FONTANA GIORGIO", "NOME", {"FONTANA GIORGIO"}},
        {"Nominativo: Bruno Lombardi", "NOME", {"Bruno Lombardi"}},
        {"Ordinante: Sara Moretti\nBeneficiario: Davide Caruso", "NOME", {"Sara Moretti", "Davide Caruso"}},
        {"Intestatario del conto: Elena Galli", "NOME", {"Elena Galli"}},
        {"Il Legale Rappresentante\nMarco Barbieri", "NOME", {"Marco Barbieri"}},
        {"Distinti saluti,\n\nAntonio Greco\n", "NOME", {"Antonio Greco"}},
        {"Carla Neri, nata a Pisa il 2/3/1980", "NOME", {"Carla Neri"}},
        {"VERDI GIUSEPPE, nato a Lucca", "NOME", {"VERDI GIUSEPPE"}},
        {"Spett.le Sig. Dell'Acqua Roberto", "NOME", {"Dell'Acqua Roberto"}},
    });
    // The same cues followed by something that is not a person: a role, a lower-case phrase, a
    // bracketed note. In "Spett.le Rossi S.r.l." the surname belongs to a company, so it must not
    // come out as NOME.
    verifica_mancati({
        {"Gentile Cliente, la informiamo", "NOME", ""},
        {"Egregio Direttore, con la presente", "NOME", ""},
        {"Il Legale Rappresentante\n(firma)", "NOME", ""},
        {"Paziente: in attesa di ricovero", "NOME", ""},
        {"residente a Borgo San Lorenzo, nato a Firenze", "NOME", ""},
        {"Il Titolare del trattamento dei dati", "NOME", ""},
        {"Spett.le Rossi S.r.l.\nVia Roma 1", "NOME", "Rossi"},
    });
}

// No title or label helps here, so the names must be recognised within running text, in either
// order: "Maria Grazia Cutuli" as well as "Esposito Gennaro".
TEST(Estese, PersoneNelTesto) {
    verifica({
        {"Ieri Giulia ha chiamato Rebecca Coppola per il contratto.", "NOME", {"Giulia", "Rebecca Coppola"}},
        {"Ho parlato con Francesco Totti e con Maria Grazia Cutuli.", "NOME",
         {"Francesco Totti", "Maria Grazia Cutuli"}},
        {"Elenco: ROSSI MARIO, BIANCHI ANNA", "NOME", {"ROSSI MARIO", "BIANCHI ANNA"}},
        {"lo ha confermato anche Esposito Gennaro in udienza", "NOME", {"Esposito Gennaro"}},
        {"Ne parlerò con Anna De Luca domani.", "NOME", {"Anna De Luca"}},
    });
    // Given names inside streets, hospitals, schools, companies and place names, or used as plain
    // words. "Domenica" is both a weekday and a name, and its case forbids that value alone,
    // leaving open what happens to "Viola" in the same sentence.
    verifica_mancati({
        {"La riunione si terrà in Piazza San Marco a Venezia.", "NOME", ""},
        {"ricoverato all'Ospedale Santa Maria Nuova", "NOME", ""},
        {"abita in Via Giuseppe Verdi 3", "NOME", ""},
        {"un mazzo di rose e una Rosa rossa", "NOME", ""},
        {"il conto presso Banca Monte dei Paschi di Siena", "NOME", ""},
        {"ricorso al Tribunale di Prato", "NOME", ""},
        {"Le parti convengono che il presente accordo ha efficacia immediata.", "NOME", ""},
        {"Domenica andremo al mare con Viola.", "NOME", "Domenica"},
        {"la sede di Marco Polo S.r.l. a Venezia", "NOME", "Marco Polo"},
        {"studente dell'Istituto Enrico Fermi", "NOME", ""},
        {"Marina di Pisa e Forte dei Marmi sono località balneari.", "NOME", ""},
        {"la filiale di Corso Vittorio Emanuele resta chiusa", "NOME", ""},
        {"La Vittoria alata è esposta al museo.", "NOME", ""},
    });
}

// A company is recognised by its legal form, in several spellings, or by an opening such as
// "Ditta" or "Studio Legale". The value ends with the legal form: from "Bianchi Impianti S.n.c. di
// Bianchi Luca" the expected part is "Bianchi Impianti S.n.c.".
TEST(Estese, Ditte) {
    verifica({
        {"fornitura di De Angelis s.r.l. del 2024", "DITTA", {"De Angelis s.r.l."}},
        {"ordine a Fontana-Basile SpA di Milano", "DITTA", {"Fontana-Basile SpA"}},
        {"contratto con Rossi & C. S.a.s. in data", "DITTA", {"Rossi & C. S.a.s."}},
        {"la D'ANGELO-NEGRI S.R.L., con sede", "DITTA", {"D'ANGELO-NEGRI S.R.L."}},
        {"Edilizia Verdi Srl\nVia Roma 1", "DITTA", {"Edilizia Verdi Srl"}},
        {"la Cooperativa Sociale Il Sole Soc. coop. ha", "DITTA", {"Cooperativa Sociale Il Sole Soc. coop."}},
        {"emessa da Bianchi Impianti S.n.c. di Bianchi Luca", "DITTA", {"Bianchi Impianti S.n.c."}},
        {"Spett.le Ditta Rossi Mario\n", "DITTA", {"Ditta Rossi Mario"}},
        {"presso lo Studio Legale Bianchi di Prato", "DITTA", {"Studio Legale Bianchi"}},
        {"Fratelli Neri S.c.a.r.l. Consorzio", "DITTA", {"Fratelli Neri S.c.a.r.l."}},
    });
    // Lookalikes of both cues: "S.S." is a road, "spa" in lower case a place to relax, and "Studio
    // Legale Associato" carries no name. Banks and courts must stay readable too.
    verifica_mancati({
        {"percorrere la S.S. 67 fino a Pontassieve", "DITTA", ""},
        {"lo Studio Legale Associato di Prato", "DITTA", ""},
        {"una giornata alla spa con le amiche", "DITTA", ""},
        {"il conto presso Banca Monte dei Paschi di Siena", "DITTA", ""},
        {"davanti al Tribunale di Prato", "DITTA", ""},
    });
}

// An address counts as a residence after words such as "residente" or "domicilio", or in the block
// under a recipient. In that block the postcode is expected under the same tag, as a value apart
// from the street.
TEST(Estese, Residenze) {
    verifica({
        {"residente a Prato in Via Roma 10, codice", "RESIDENZA", {"Via Roma 10"}},
        {"residente a Prato (PO), Via del Serraglio, 45", "RESIDENZA", {"Via del Serraglio, 45"}},
        {"Residenza: Piazzale Michelangelo 3\n", "RESIDENZA", {"Piazzale Michelangelo 3"}},
        {"domiciliato in Borgo San Frediano 12/B", "RESIDENZA", {"Borgo San Frediano 12/B"}},
        {"residente in Contrada Santa Lucia 5", "RESIDENZA", {"Contrada Santa Lucia 5"}},
        {"residente in Località Le Case 7, Vaiano", "RESIDENZA", {"Località Le Case 7"}},
        {"residente in Vicolo Stretto n. 3", "RESIDENZA", {"Vicolo Stretto n. 3"}},
        {"domicilio: Lungomare Caracciolo 88", "RESIDENZA", {"Lungomare Caracciolo 88"}},
        {"Egregio Sig. Mario Rossi\nVia Garibaldi 12\n59100 Prato (PO)\n", "RESIDENZA", {"Via Garibaldi 12", "59100"}},
        {"Gent.ma Anna Verdi\nTraversa Marina 4\n80100 Napoli\n", "RESIDENZA", {"Traversa Marina 4"}},
    });
    // A street with a number is not enough: "la sede in Via Roma 10" has no residence cue. Nor is
    // the cue enough when no address follows it.
    verifica_mancati({
        {"la sede in Via Roma 10 è aperta", "RESIDENZA", ""},
        {"vedi la Via Crucis di Pasqua", "RESIDENZA", ""},
        {"residente da molti anni in città", "RESIDENZA", ""},
    });
}

// The last digit is a check digit. For 0123456789 the digits in odd places add up to 20 and the
// doubled others, less 9 when above 9, to 23; 43 needs 7 to reach a multiple of ten, hence
// 01234567897.
TEST(Estese, PartitaIvaColPrefisso) {
    verifica({
        {"P.IVA IT01234567897 - e-fattura", "PIVA", {"IT01234567897"}},
        {"VAT IT01234567897", "PIVA", {"IT01234567897"}},
        {"Partita IVA it01234567897", "PIVA", {"it01234567897"}},
    });
    // In turn a wrong check digit, one digit too many, and a letter joined to the front of the
    // prefix.
    verifica_mancati({
        {"P.IVA IT01234567890 (errata)", "PIVA", ""},
        {"codice IT012345678970", "PIVA", ""},
        {"XIT01234567897", "PIVA", ""},
    });
    // Masking records the number as written, prefix included.
    const ListePersonali l = con_esteso(true);
    // Had the prefix been left out of the value, the text would read "IT[PIVA_1]" and restoring
    // from the mapping would depend on what stayed outside.
    const Risultato r = prova::engine_di_prova().oscura(U"Partita IVA IT01234567897.", "persona", nullptr, &l);
    EXPECT_EQ(a_utf8(r.masked_text), "Partita IVA [PIVA_1].");
    ASSERT_EQ(r.mapping.size(), 1u);
    EXPECT_EQ(a_utf8(r.mapping[0].second), "IT01234567897");
}

// A number is taken after a word such as "Cell." or "recapito", or on the strength of its
// international prefix, with spaces, dots or a slash between the groups. The prefix belongs to the
// value, brackets included: "(+39) 02 1234 5678".
TEST(Estese, Telefoni) {
    verifica({
        {"Cell. 347 123 4567", "TEL", {"347 123 4567"}},
        {"telefono 0574 123456", "TEL", {"0574 123456"}},
        {"recapito telefonico: 055/1234567", "TEL", {"055/1234567"}},
        {"Recapito: 333.12.34.567", "TEL", {"333.12.34.567"}},
        {"il suo numero è 3391234567", "TEL", {"3391234567"}},
        {"chiamare il +39 347 123 4567 dopo le 18", "TEL", {"+39 347 123 4567"}},
        {"WhatsApp +39 36 53413234", "TEL", {"+39 36 53413234"}},
        {"ufficio 0039 055 123 4567", "TEL", {"0039 055 123 4567"}},
        {"(+39) 02 1234 5678 centralino", "TEL", {"(+39) 02 1234 5678"}},
    });
    // The word "numero" also introduces invoices and protocol entries, and "Tel." may precede a
    // short extension, so the cue alone must not turn any digits into a telephone.
    verifica_mancati({
        {"fattura numero 12345 del mese", "TEL", ""},
        {"numero 3456 di protocollo", "TEL", ""},
        {"Tel. interno 2345", "TEL", ""},
        {"Cell. non disponibile", "TEL", ""},
    });
}

// A number after "Tel." longer than the standard rule takes was cut and then
// lost; with the layer on, all of it is masked.
TEST(Estese, NumeroTroppoLungoNonSparisce) {
    const Testo testo = U"Tel. 0574 123456 - 0574 654321 ore ufficio";
    const Risultato spento = prova::engine_di_prova().oscura(testo);
    // Fixes the standard behaviour as the term of comparison: with the layer off the second number
    // is still readable, so its absence below is due to the layer.
    EXPECT_NE(a_utf8(spento.masked_text).find("654321"), std::string::npos);
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(testo, "persona", nullptr, &l);
    // Looks for the digits rather than for an exact text, so the test holds whether the two
    // numbers share a placeholder or have one each.
    EXPECT_EQ(a_utf8(r.masked_text).find("654321"), std::string::npos) << a_utf8(r.masked_text);
    EXPECT_EQ(a_utf8(r.masked_text).find("123456"), std::string::npos) << a_utf8(r.masked_text);
}

// Place and date are separate entities, so the same sentence appears once for each tag. The
// province in brackets stays with the place, "Reggio nell'Emilia (RE)", and the ordinal sign with
// the day, "1° marzo 1985". The date may also come before the place.
TEST(Estese, DatiDiNascita) {
    verifica({
        {"nato a Pisa il 10 luglio 1999", "LUOGO_NASCITA", {"Pisa"}},
        {"nato a Pisa il 10 luglio 1999", "DATA_NASCITA", {"10 luglio 1999"}},
        {"nata a Reggio nell'Emilia (RE), il 1° marzo 1985", "LUOGO_NASCITA", {"Reggio nell'Emilia (RE)"}},
        {"nata a Reggio nell'Emilia (RE), il 1° marzo 1985", "DATA_NASCITA", {"1° marzo 1985"}},
        {"nato a San Giovanni in Persiceto il 3.4.1960", "LUOGO_NASCITA", {"San Giovanni in Persiceto"}},
        {"nato a San Giovanni in Persiceto il 3.4.1960", "DATA_NASCITA", {"3.4.1960"}},
        {"Luogo di nascita: Lucca\nData di nascita: 5 maggio 1977", "LUOGO_NASCITA", {"Lucca"}},
        {"Luogo di nascita: Lucca\nData di nascita: 5 maggio 1977", "DATA_NASCITA", {"5 maggio 1977"}},
        {"Luogo e data di nascita: Arezzo, 12/12/1950", "DATA_NASCITA", {"12/12/1950"}},
        {"nata il 3 marzo 1985 a Siena", "DATA_NASCITA", {"3 marzo 1985"}},
        {"nato in Germania nel 1970", "LUOGO_NASCITA", {"Germania"}},
    });
    // "nato a" may open an ordinary phrase, and a date followed by a town is no birth date without
    // a birth word.
    verifica_mancati({
        {"nato a seguito di un accordo", "LUOGO_NASCITA", ""},
        {"firmato il 10 luglio 1999 a Pisa", "DATA_NASCITA", ""},
    });
}

// Off, the standard rules alone: the same candidates as with no lists, on a
// realistic document and on the lines of the tables above.
TEST(Estese, SpentoComeLeRegoleStandard) {
    const ListePersonali spento = con_esteso(false);
    const Testo doc = banco::documento_realistico(200 << 10);
    // Whole candidate lists are compared, order included, because the order of the candidates
    // affects which values are masked and how they are numbered.
    EXPECT_EQ(prova::engine_di_prova().rileva(doc, "persona", &spento), prova::engine_di_prova().rileva(doc, "persona"));
    const Testo righe = U"il sig. Mario Rossi, nato a Pisa il 10 luglio 1999, residente a Prato in Via Roma 10.\n"
                        U"Cell. 347 123 4567 - P.IVA IT01234567897 - De Angelis s.r.l.";
    // The three calls on these lines share text and profile, so the switch is the only difference
    // between them.
    const auto standard = prova::engine_di_prova().rileva(righe, "tutto");
    EXPECT_EQ(prova::engine_di_prova().rileva(righe, "tutto", &spento), standard);
    const ListePersonali acceso = con_esteso(true);
    const auto estesi = prova::engine_di_prova().rileva(righe, "tutto", &acceso);
    // Without this check the loop below would also pass if the layer added nothing.
    EXPECT_GT(estesi.size(), standard.size());
    // The first stage still wins: every standard candidate keeps its tag.
    for (const auto& c : standard)
        EXPECT_NE(std::find(estesi.begin(), estesi.end(), c), estesi.end()) << a_utf8(c.valore) << " " << c.tag;
}

// A given name the text also uses as an ordinary word stays readable alone.
TEST(Estese, NomeSoloCheEAncheParolaComune) {
    // Masking ignores case, so a placeholder for "Giulia" would also replace the colour in "verde
    // giulia". The lower-case use is what keeps the name readable here; in PersoneNelTesto, where
    // it is missing, "Giulia" alone is detected.
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(U"Ho visto Giulia. Il verde giulia è un colore.", "persona",
                                                        nullptr, &l);
    EXPECT_EQ(a_utf8(r.masked_text), "Ho visto Giulia. Il verde giulia è un colore.");
}

// The size is a lower bound, so the list can grow without touching the test. Names are looked up
// in capitals with their accents, as in "NICCOLÒ".
TEST(Estese, ElencoDeiNomiPropri) {
    EXPECT_GE(stadi::numero_nomi_propri(), 1500u);
    for (const char32_t* n : {U"MARIO", U"GIUSEPPE", U"FRANCESCA", U"GIULIA", U"NICCOLÒ", U"ASSUNTA"})
        EXPECT_TRUE(stadi::nome_proprio(n)) << a_utf8(n);
    // A surname, a street word, an office and a town: entries like these in the list would make
    // ordinary capitalised text look like given names.
    for (const char32_t* n : {U"ROSSI", U"VIA", U"TRIBUNALE", U"PRATO"}) EXPECT_FALSE(stadi::nome_proprio(n)) << a_utf8(n);
}

}  // namespace
