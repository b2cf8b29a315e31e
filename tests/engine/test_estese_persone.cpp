// The extended recognition of persons: after titles, labels and signatures,
// before "nato a", and in running prose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/stadi.h"
#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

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

TEST(Estese, PersoneNelTesto) {
    verifica({
        {"Ieri Giulia ha chiamato Rebecca Coppola per il contratto.", "NOME", {"Giulia", "Rebecca Coppola"}},
        {"Ho parlato con Francesco Totti e con Maria Grazia Cutuli.", "NOME",
         {"Francesco Totti", "Maria Grazia Cutuli"}},
        {"Elenco: ROSSI MARIO, BIANCHI ANNA", "NOME", {"ROSSI MARIO", "BIANCHI ANNA"}},
        {"lo ha confermato anche Esposito Gennaro in udienza", "NOME", {"Esposito Gennaro"}},
        {"Ne parlerò con Anna De Luca domani.", "NOME", {"Anna De Luca"}},
    });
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

// A given name the text also uses as an ordinary word stays readable alone.
TEST(Estese, NomeSoloCheEAncheParolaComune) {
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(U"Ho visto Giulia. Il verde giulia è un colore.", "persona",
                                                        nullptr, &l);
    EXPECT_EQ(a_utf8(r.masked_text), "Ho visto Giulia. Il verde giulia è un colore.");
}

// The given names come from the public list (less its ordinary words) and
// from the list of names of residents born abroad, with their own letters.
TEST(Estese, ElencoDeiNomiPropri) {
    EXPECT_GE(stadi::numero_nomi_propri(), 9000u);
    for (const char32_t* n : {U"MARIO", U"GIUSEPPE", U"FRANCESCA", U"GIULIA", U"NICCOLÒ", U"ASSUNTA", U"ABBONDIO",
                              U"ȘTEFAN", U"MAŁGORZATA", U"ÇAĞLA", U"MOHAMED", U"OKSANA", U"GURPREET"})
        EXPECT_TRUE(stadi::nome_proprio(n)) << a_utf8(n);
    for (const char32_t* n : {U"ROSSI", U"VIA", U"TRIBUNALE", U"PRATO", U"PRIMA", U"VITA", U"LUCCA", U"POPESCU"})
        EXPECT_FALSE(stadi::nome_proprio(n)) << a_utf8(n);
    EXPECT_TRUE(stadi::parola_comune(U"CASA"));
    EXPECT_FALSE(stadi::parola_comune(U"BRAMBILLA"));
    EXPECT_TRUE(stadi::cognome_noto(U"POPESCU"));
}

}  // namespace
