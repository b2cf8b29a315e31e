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

// Checks how people's names are found from titles, labels, signatures, chat senders and e-mail
// headers, and from known given names in prose. Detection tables set the wanted spans against
// places, institutions, firms and roles that look like names. Other tests mask whole texts, to
// show that a name found once is hidden wherever it returns while its cue stays readable. The last
// test queries the word lists directly. The masking tests share one pattern: build the lists with
// the extended switch on, then pass their address to the engine.
TEST(Estese, PersoneDopoTitoliEtichetteEFirme) {
    // A full name also gives its parts, so that a later mention by surname alone can be matched:
    // "Mario Rossi" yields "Mario" and "Rossi" too. The part drops the particle, hence "Santis"
    // from "De Santis" and "Angelo" from "D'Angelo".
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
        // A title after a street's name elsewhere on the line still names someone.
        {"in Via Roma ha parlato don Luigi Bianchi", "NOME", {"Luigi Bianchi"}},
        // The same given names before a surname still name a person.
        {"Ne ho parlato con Martina Franchi ieri.", "NOME", {"Martina Franchi"}},
    });
    // A cue is not enough by itself. "Gentile" and "Egregio" are often followed by a role,
    // "Paziente:" by a phrase, and "nato a" by way of a comma can follow a town as easily as a
    // person. "Rossi" after "Spett.le" is part of a firm's name when "S.r.l." closes it.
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
    // With no title or label, either order must work: "Rebecca Coppola" and "Esposito Gennaro". In
    // the list in capitals, the comma separates two people and must not merge them.
    verifica({
        {"Ieri Giulia ha chiamato Rebecca Coppola per il contratto.", "NOME", {"Giulia", "Rebecca Coppola"}},
        {"Ho parlato con Francesco Totti e con Maria Grazia Cutuli.", "NOME",
         {"Francesco Totti", "Maria Grazia Cutuli"}},
        {"Elenco: ROSSI MARIO, BIANCHI ANNA", "NOME", {"ROSSI MARIO", "BIANCHI ANNA"}},
        {"lo ha confermato anche Esposito Gennaro in udienza", "NOME", {"Esposito Gennaro"}},
        {"Ne parlerò con Anna De Luca domani.", "NOME", {"Anna De Luca"}},
    });
    // Streets, hospitals, schools, banks and firms are often named after people, so the word in
    // front overrides the name. One letter separates the town "Martina Franca" from the person
    // "Martina Franchi" wanted earlier. In the "Domenica" row just the day of the week is
    // rejected; "Viola" is left open.
    verifica_mancati({
        {"La riunione si terrà in Piazza San Marco a Venezia.", "NOME", ""},
        {"ricoverato all'Ospedale Santa Maria Nuova", "NOME", ""},
        {"abita in Via Giuseppe Verdi 3", "NOME", ""},
        // A title inside a street's name names the street, not someone present.
        {"U.O.C. Medicina Interna\nVia Suor Niccolina Infermiera 20/22, 59100 Prato", "NOME", ""},
        {"l'ufficio in Piazza Don Minzoni 4", "NOME", ""},
        {"l'ufficio in P.zza Don Minzoni 4", "NOME", ""},
        // Given names that together name a town (ISTAT's list of municipalities).
        {"Il convegno si terrà a Martina Franca in maggio.", "NOME", ""},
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
// The whole name after a cue, whatever its parts: ordinary and saints' words,
// particles in any case, letters of other scripts, a line break inside it.
TEST(Estese, NomeInteroDopoUnSegnale) {
    // After a cue, words that would be too ordinary in prose, such as "Santo Gentile" or "Domenica
    // Sabato", are accepted as names. A name broken across lines keeps the line break inside its
    // value, "Giulia\nBianchi", and its surname is wanted by itself as well. A particle in small
    // letters can open the name, as in "de Luca Mario", or stand within it, as in "Anna della
    // Valle".
    verifica({
        {"Il sig. Santo Gentile e la sig.ra Rosa Bella Fortunato", "NOME", {"Santo Gentile", "Rosa Bella Fortunato"}},
        {"con la dott.ssa Domenica Sabato", "NOME", {"Domenica Sabato"}},
        {"il sig. de Luca Mario e la sig.ra Maria Di stefano", "NOME", {"de Luca Mario", "Maria Di stefano"}},
        {"il dott. DE LUCA GIORGIO, la sig.ra Anna della Valle", "NOME", {"DE LUCA GIORGIO", "Anna della Valle"}},
        {"la sig.ra Giulia\nBianchi, nata a Prato", "NOME", {"Giulia\nBianchi", "Bianchi"}},
        {"Paziente: Maria Grazia\nDe Santis\nEtà: 40", "NOME", {"Maria Grazia\nDe Santis"}},
        {"il sig. Ștefan Popescu e la sig.ra Małgorzata Wiśniewska", "NOME", {"Ștefan Popescu", "Małgorzata Wiśniewska"}},
        {"Gent.mo Gian Maria Volpe,", "NOME", {"Gian Maria Volpe"}},
        {"Il Mar. Rossi e il Brig. Ferri hanno redatto il verbale.", "NOME", {"Rossi", "Ferri"}},
        {"Avv. Maria Teresa Lo Giudice, alla cortese attenzione del dott. Brambilla", "NOME",
         {"Maria Teresa Lo Giudice", "Brambilla"}},
        {"ieri mio fratello Luca e il collega Brambilla", "NOME", {"Luca", "Brambilla"}},
        {"Un saluto,\nLurdo Brambilla\n", "NOME", {"Lurdo Brambilla"}},
        {"Firma del richiedente\n\n______________\nLurdo Brambilla\n", "NOME", {"Lurdo Brambilla"}},
        {"F.to Lurdo Brambilla", "NOME", {"Lurdo Brambilla"}},
    });
    // These rows limit the line break allowed above: when the next line opens with a street, a
    // field label or a heading, the name ends at the break. A role after the name ends it too, so
    // "Direttore" stays out of "Mario Rossi". A full stop cuts the cue off, which keeps "Sindaco."
    // from reaching "La Corte d'Appello".
    verifica_mancati({
        {"la sig.ra Giulia\nVia Roma 1", "NOME", "Giulia\nVia"},
        {"Ordinante: Elena Marino\nIBAN ordinante: IT60X0542811101000000123456", "NOME", "Elena Marino\nIBAN"},
        {"Medico curante: dott. Francesca Moretti\nEsame obiettivo nella norma.", "NOME", "Francesca Moretti\nEsame"},
        {"Spett.le Comune di Prato\nUfficio Tributi", "NOME", ""},
        {"Il Questore di Roma ha disposto il rinnovo.", "NOME", ""},
        {"CONTRATTO DI LAVORO A TEMPO DETERMINATO", "NOME", ""},
        {"il sig. Mario Rossi Direttore della filiale", "NOME", "Mario Rossi Direttore"},
        {"disse il Sindaco. La Corte d'Appello ha confermato", "NOME", "La Corte d'Appello"},
        {"la sentenza del giudice di Pace", "NOME", ""},
    });
}

// The cue stays readable, the name goes wherever it stands again, alone or in
// part, after punctuation or at a line start.
TEST(Estese, SegnaleLeggibileNomeOvunque) {
    // Must outlive the calls below, because the lambda captures it by reference and hands its
    // address to the engine.
    const ListePersonali l = con_esteso(true);
    const auto oscura = [&](const char32_t* t) {
        return a_utf8(engine_di_prova().oscura(t, "persona", nullptr, &l).masked_text);
    };
    // Numbering runs separately for each tag, so the three values are all number 1. The name has
    // to end before "nata" without the help of a comma.
    EXPECT_EQ(oscura(U"Il sottoscritto Ilaria Rossi nata a Bologna il 01/04/1994."),
              "Il sottoscritto [NOME_1] nata a [LUOGO_NASCITA_1] il [DATA_NASCITA_1].");
    EXPECT_EQ(oscura(U"Il Legale Rappresentante\nMarco Barbieri\n"), "Il Legale Rappresentante\n[NOME_1]\n");
    // The names return at a line start, inside brackets, straight after a comma with no space, and
    // before a semicolon.
    const std::string t = oscura(U"La sig.ra Giulia\nBianchi firma.\nBianchi ha letto. (Bianchi) e,Bianchi; Giulia no.");
    // Searching for leftovers, instead of comparing the whole text, leaves the numbering of the
    // partial names free.
    EXPECT_EQ(t.find("Bianchi"), std::string::npos) << t;
    EXPECT_EQ(t.find("Giulia"), std::string::npos) << t;
    EXPECT_NE(t.find("La sig.ra ["), std::string::npos) << t;
    // A surname with its particle goes whole when it stands alone again.
    EXPECT_EQ(oscura(U"La sig.ra Anna De Luca ha chiamato. De Luca verrà."),
              "La sig.ra [NOME_1] ha chiamato. [NOME_2] verrà.");
}

// The sender of a chat line and the people of an e-mail's headers.
TEST(Estese, Mittenti) {
    // A time in front marks a sender in two export styles, "[10:32]" and "12/03/24, 10:32 -".
    // Without a time, a known given name before the colon is enough. "Zefiro" has neither, so what
    // supports it is that it opens two lines of the same chat.
    verifica({
        {"[10:32] Giulia Ferri: ci vediamo domani\n[10:33] Marco: ok", "NOME", {"Giulia Ferri", "Marco"}},
        {"12/03/24, 10:32 - Luca Verdi: arrivo\n", "NOME", {"Luca Verdi"}},
        {"Anna: hai il contratto?\nPaolo: sì\n", "NOME", {"Anna", "Paolo"}},
        {"Da: Luca Verdi <luca@esempio.it>\nA: Anna Neri\nCc: Paolo Gialli\nOggetto: riunione", "NOME",
         {"Luca Verdi", "Anna Neri", "Paolo Gialli"}},
        {"From: Oksana Kovalenko\n", "NOME", {"Oksana Kovalenko"}},
        // A sender without a time or a known name, who opens two lines of the chat.
        {"Zefiro: ci sei?\nAnna: sì\nZefiro: arrivo\n", "NOME", {"Zefiro"}},
    });
    // Form labels and warnings share the "word, colon, text" shape of a chat line. "Perfetto"
    // comes after the sender, or after "sono", and is an ordinary reply in both cases. "nato a:
    // Roma" ends like the "A:" header of an e-mail but introduces a town.
    verifica_mancati({
        {"Oggetto: riunione del 3 marzo\nTotale: 30 euro\nNota: vedi sotto", "NOME", ""},
        {"Attenzione: il termine scade domani", "NOME", ""},
        {"Importante: portare i documenti", "NOME", ""},
        {"[10:33] Operatore: Perfetto, grazie\nOperatore: Perfetto", "NOME", "Perfetto"},
        {"Ciao Anna, sono Perfetto.", "NOME", "Perfetto"},
        {"nato a: Roma", "NOME", ""},
    });
}

// A name alone on the last line of a message, and particles in prose.
TEST(Estese, FirmeSoleEParticelleNelTesto) {
    // Position replaces the cue here. A name may stand on the last line, above a telephone number,
    // under its label, next to a tax code, or on the lines after "TRA" and "E" in a contract.
    // Surname and given name in separate fields remain separate values, "Gallo" and "Rosa", while
    // "Conti Luca" in a single field is one.
    verifica({
        {"Ci sentiamo domani?\nLuca Brambilla\n", "NOME", {"Luca Brambilla"}},
        {"Grazie mille per la disponibilità.\nGiulia\n347 1234567\n", "NOME", {"Giulia"}},
        {"Ho parlato con Anna di Stefano e con Marco de Santis.", "NOME", {"Anna di Stefano", "Marco de Santis"}},
        {"TRA\nLurdo Brambilla, nato a Pisa\nE\nZefiro Quaglia, nato a Lucca", "NOME",
         {"Lurdo Brambilla", "Zefiro Quaglia"}},
        {"i miei figli Lurdo e Luca Brambilla", "NOME", {"Lurdo", "Luca Brambilla"}},
        {"Buongiorno Lurdo,\nti scrivo", "NOME", {"Lurdo"}},
        {"Cognome e nome\nLurdo Brambilla\nCodice fiscale\nBRMLRD80A01H501U", "NOME", {"Lurdo Brambilla"}},
        {"BRMLRD80A01H501U\nLurdo Brambilla\n", "NOME", {"Lurdo Brambilla"}},
        {"Il 3 gen 2024 alle 10:32 Lurdo Brambilla <lurdo@esempio.it> ha scritto:", "NOME", {"Lurdo Brambilla"}},
        {"Cognome: Gallo\nNome: Rosa\nNominativo: Conti Luca", "NOME", {"Gallo", "Rosa", "Conti Luca"}},
        {"Cognome* Brambilla\nParte B: Zefiro Quaglia\nFirma del dichiarante Lurdo Brambilla", "NOME",
         {"Brambilla", "Zefiro Quaglia", "Lurdo Brambilla"}},
    });
    // What follows "di" matters: "Anna di Stefano" is a name, but "Mario di Roma" is a person and
    // a town, and "Mario Rossi di Udine" must not swallow the town either. "Da compilare" sits
    // where a name is expected and opens like a particle, yet it is an instruction. A final line
    // that runs on as a sentence is not a signature.
    verifica_mancati({
        {"Vi aspetto.\nRoma Capitale\n", "NOME", ""},
        {"Cognome e nome\nDa compilare in stampatello\n", "NOME", ""},
        {"Ci vediamo alle nove.\nGiulia e Marco porteranno i documenti a casa.\n", "NOME", "Giulia e Marco"},
        {"La gita a Marina di Pisa e a Vibo Valentia.", "NOME", "Marina di Pisa"},
        {"il viaggio di Mario di Roma", "NOME", "Mario di Roma"},
        {"la Renault Clio e l'Alfa Romeo Giulietta", "NOME", ""},
        {"alla Scuola Primaria Gianni Rodari", "NOME", ""},
        {"avv. Mario Rossi di Udine", "NOME", "Mario Rossi di Udine"},
    });
}

TEST(Estese, NomeSoloCheEAncheParolaComune) {
    const ListePersonali l = con_esteso(true);
    const Risultato r = prova::engine_di_prova().oscura(U"Ho visto Giulia. Il verde giulia è un colore.", "persona",
                                                        nullptr, &l);
    // The small-letter "giulia" is the evidence of ordinary use, and it leaves the capitalised one
    // readable too. In the prose table a lone "Giulia" is wanted, because nothing in that text
    // contradicts it.
    EXPECT_EQ(a_utf8(r.masked_text), "Ho visto Giulia. Il verde giulia è un colore.");
}

// The given names come from the public list (less its ordinary words) and
// from the list of names of residents born abroad, with their own letters.
TEST(Estese, ElencoDeiNomiPropri) {
    // A lower bound lets the list change a little, while a list that is lost or cut short still
    // fails.
    EXPECT_GE(stadi::numero_nomi_propri(), 9000u);
    // The words are looked up in capitals with their accents and foreign letters intact, so a list
    // or a comparison reduced to plain letters would miss "NICCOLÒ" or "MAŁGORZATA".
    for (const char32_t* n : {U"MARIO", U"GIUSEPPE", U"FRANCESCA", U"GIULIA", U"NICCOLÒ", U"ASSUNTA", U"ABBONDIO",
                              U"ȘTEFAN", U"MAŁGORZATA", U"ÇAĞLA", U"MOHAMED", U"OKSANA", U"GURPREET"})
        EXPECT_TRUE(stadi::nome_proprio(n)) << a_utf8(n);
    // Surnames, towns and ordinary words must stay out of the given names, since prose detection
    // leans on them: with "PRIMA" or "LUCCA" in the list, common sentences could produce people.
    for (const char32_t* n : {U"ROSSI", U"VIA", U"TRIBUNALE", U"PRATO", U"PRIMA", U"VITA", U"LUCCA", U"POPESCU"})
        EXPECT_FALSE(stadi::nome_proprio(n)) << a_utf8(n);
    EXPECT_TRUE(stadi::parola_comune(U"CASA"));
    EXPECT_FALSE(stadi::parola_comune(U"BRAMBILLA"));
    // "POPESCU" was refused as a given name just above and is accepted here, which shows that
    // surnames have a look-up of their own.
    EXPECT_TRUE(stadi::cognome_noto(U"POPESCU"));
}

}  // namespace
