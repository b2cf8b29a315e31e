// The extended recognition of firms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

// Runs short Italian phrases through the extended rules and checks which spans come out as firms.
// Tables of wanted spans alternate with tables of near misses, so loosening a pattern to satisfy
// one side tends to break the other. The first test covers names closed by a legal form or opened
// by a word such as Ditta or Studio; the second covers labels, letterheads, signatures and prose.
// One extra table there expects a person's tag where a person's name stands in a firm's place.
TEST(Estese, Ditte) {
    // The wanted value fixes both ends of the span. It takes in the final dot of the legal form
    // and stops there: "Bianchi Impianti S.n.c. di Bianchi Luca" gives "Bianchi Impianti S.n.c.".
    // The article before the name and the town after it stay out, so "lo Studio Legale Bianchi di
    // Prato" gives "Studio Legale Bianchi", while an opening "Ditta" belongs to the value.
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
    // Here the shape of a firm is present without its substance. "S.S. 67" has the dotted capitals
    // of a legal form but is a road, "spa" in small letters is an ordinary word, and "Studio
    // Legale Associato" is made of generic words with no name among them. Banks and courts are
    // institutions that must stay out of this tag even with capitalised names.
    verifica_mancati({
        {"percorrere la S.S. 67 fino a Pontassieve", "DITTA", ""},
        {"lo Studio Legale Associato di Prato", "DITTA", ""},
        {"una giornata alla spa con le amiche", "DITTA", ""},
        {"il conto presso Banca Monte dei Paschi di Siena", "DITTA", ""},
        {"davanti al Tribunale di Prato", "DITTA", ""},
    });
}

// Firms without a legal form, or with more than one name: the shapes letters,
// invoices and forms give them, in any case, after labels and in prose.
TEST(Estese, DitteInOgniForma) {
    // Context decides how much of the name is taken. Commas and "e" may join surnames before one
    // legal form, as in "Rossi, Bianchi e Verdi S.r.l.", whereas "F.lli Neri e a Fratelli Gallo"
    // gives two firms. "Ristorante Da Gino" yields "Da Gino", yet "Trattoria da Gino" is kept
    // whole. In the signature block, "Edilnord Costruzioni" counts although a person and an office
    // stand between it and the greeting.
    verifica({
        {"Fornitore: Rossi, Bianchi e Verdi S.r.l.; consegna", "DITTA", {"Rossi, Bianchi e Verdi S.r.l."}},
        {"ordine a F.lli Neri e a Fratelli Gallo", "DITTA", {"F.lli Neri", "Fratelli Gallo"}},
        {"gruppo Barilla Group, Verdi Holding, Ferrero Industries", "DITTA",
         {"Barilla Group", "Verdi Holding", "Ferrero Industries"}},
        {"da Rossi e Figli, da Bianchi & Associati", "DITTA", {"Rossi e Figli", "Bianchi & Associati"}},
        {"fattura di Di Stefano S.r.l. e di LO RUSSO-MARCHETTI & C. S.A.S.", "DITTA",
         {"Di Stefano S.r.l.", "LO RUSSO-MARCHETTI & C. S.A.S."}},
        {"Spett.le\nROSSI COSTRUZIONI\nVia Roma 1", "DITTA", {"ROSSI COSTRUZIONI"}},
        {"Spett.le Termoidraulica Neri\n", "DITTA", {"Termoidraulica Neri"}},
        {"Ragione sociale: Alfa Beta\nDatore di lavoro: Gamma Logistica\n", "DITTA", {"Alfa Beta", "Gamma Logistica"}},
        {"Fornitore: Termoidraulica Neri, via Po 3", "DITTA", {"Termoidraulica Neri"}},
        {"Mario lavora presso Edilnord da tre anni, è dipendente di Costruzioni Verdi e opera per conto di Alfa "
         "Servizi.",
         "DITTA", {"Edilnord", "Costruzioni Verdi", "Alfa Servizi"}},
        {"la ASD Polisportiva Prato e l'Associazione Amici del Cuore", "DITTA",
         {"ASD Polisportiva Prato", "Associazione Amici del Cuore"}},
        // A trade's word tells what the firm does: the name is what follows.
        {"lo Studio Associato Rossi Bianchi e il Ristorante Da Gino", "DITTA",
         {"Studio Associato Rossi Bianchi", "Da Gino"}},
        {"la Fondazione Il Girasole onlus", "DITTA", {"Fondazione Il Girasole"}},
        {"la fornitura di Edilnord, P.IVA 01234567897, e di Alfa Beta con sede in Prato", "DITTA",
         {"Edilnord", "Alfa Beta"}},
        {"ricoverato presso Edilnord e la carrozzeria di Lurdo Brambilla", "DITTA", {"Edilnord", "Lurdo Brambilla"}},
        {"Titolare del trattamento: Edil Gamma", "DITTA", {"Edil Gamma"}},
        {"cena alla Trattoria da Gino, poi la ditta di Lurdo Brambilla", "DITTA",
         {"Trattoria da Gino", "Lurdo Brambilla"}},
        {"gli amici presso La Bottega del Pane", "DITTA", {"La Bottega del Pane"}},
        // An article before an ordinary word stays out; a particle before a surname opens it.
        {"Lo Studio Legale Verdi & Associati S.r.l. assiste il cliente.", "DITTA",
         {"Studio Legale Verdi & Associati S.r.l."}},
        {"fattura di La Rosa S.r.l. e di Lo Presti S.n.c.", "DITTA", {"La Rosa S.r.l.", "Lo Presti S.n.c."}},
        {"Cordiali saluti\nLurdo Brambilla\nUfficio acquisti\nEdilnord Costruzioni\nTel. 0574 123456\n", "DITTA",
         {"Edilnord Costruzioni"}},
        {"EDILNORD COSTRUZIONI\nVia Roma 1 - 59100 Prato\nP.IVA 01234567897\n\nOggetto: preventivo", "DITTA",
         {"EDILNORD COSTRUZIONI"}},
    });
    // A person's name in a firm's place is a person.
    verifica({
        {"Lurdo Brambilla\nVia Garibaldi 3\nC.F. BRMLRD80A01H501U\n\nGentile cliente,", "NOME", {"Lurdo Brambilla"}},
        {"consulenza di Lurdo Brambilla, P.IVA 01234567897.", "NOME", {"Lurdo Brambilla"}},
    });
    // Several rows are twins of wanted ones with a single element changed. "CURRICULUM VITAE"
    // above a street has the layout of the "EDILNORD COSTRUZIONI" letterhead but is a document
    // heading, and "Edilnord Costruzioni" above a telephone number is not taken when no greeting
    // comes before it. A value in the last field rejects that exact span: "La Bottega del Pane" is
    // wanted from the same sentence that must not give "Pane", and "Marco, poi Verdi S.r.l." must
    // not be joined as a list of partners.
    verifica_mancati({
        {"Spett.le Comune di Prato\nUfficio Tributi", "DITTA", ""},
        {"Spett.le Sig. Mario Rossi", "DITTA", ""},
        {"Cliente: Mario Rossi\n", "DITTA", ""},
        {"lavora presso il Comune di Prato", "DITTA", ""},
        {"Roma, Milano e Napoli sono città.", "DITTA", ""},
        {"ha incontrato Marco, poi Verdi S.r.l. ha risposto", "DITTA", "Marco, poi Verdi S.r.l."},
        {"soci e associati dell'ente", "DITTA", ""},
        {"l'Associazione Culturale e la Polisportiva", "DITTA", ""},
        {"DICHIARAZIONE SOSTITUTIVA DI CERTIFICAZIONE\nIl sottoscritto, residente in Via Roma 1", "DITTA", ""},
        {"CURRICULUM VITAE\nVia Roma 1\nTel. 0574 123456", "DITTA", ""},
        {"TESTAMENTO OLOGRAFO\nIo sottoscritto, residente in Via Roma 1", "DITTA", ""},
        {"Cliente: Perfetto, procediamo.", "DITTA", ""},
        {"Vettore: Automezzo targa AB123CD", "DITTA", ""},
        {"Cordiali saluti\nLurdo Brambilla\nUfficio Acquisti\nTel. 0574 123456\n", "DITTA", ""},
        {"Lurdo Brambilla\nVia Roma 1\nFirenze\nTel. 0574 123456\n", "DITTA", ""},
        {"Ne parliamo domani.\nEdilnord Costruzioni\nTel. 0574 123456\n", "DITTA", ""},
        {"gli amici presso La Bottega del Pane", "DITTA", "Pane"},
        {"Lo Studio Legale Verdi & Associati S.r.l. assiste il cliente.", "DITTA",
         "Lo Studio Legale Verdi & Associati S.r.l."},
        {"La Società Agricola Neri S.r.l. vende", "DITTA", "La Società Agricola Neri S.r.l."},
        {"conto presso Intesa Sanpaolo, polizza presso Reale Mutua, visita presso il Poliambulatorio Verdi", "DITTA", ""},
        {"Spett.le\nVia Roma 1", "DITTA", ""},
        {"importo 300 euro, P.IVA 01234567897", "DITTA", ""},
    });
}

}  // namespace
