// The extended recognition of residences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/estese.h"
#include "tests/engine/estese_casi.h"

namespace {

using namespace velisca;
using namespace velisca::prova;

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
    verifica_mancati({
        {"la sede in Via Roma 10 è aperta", "RESIDENZA", ""},
        {"vedi la Via Crucis di Pasqua", "RESIDENZA", ""},
        {"residente da molti anni in città", "RESIDENZA", ""},
    });
}

}  // namespace

// The tables of the four families: each case with its profile where it matters.
namespace casi_estesi {

using velisca::prova::estese::mascherato;
using velisca::prova::estese::nulla_leggibile;
using velisca::prova::estese::sotto;
using velisca::prova::estese::verifica;
using velisca::prova::estese::verifica_mancati;

TEST(EsteseResidenze, ViaIntera) {
    verifica({
        // Unit details, postcode, town and province belong to the residence.
        {"residente in Via Roma 10, scala B, int. 5, 20121 Milano (MI).", "RESIDENZA",
         {"Via Roma 10, scala B, int. 5, 20121 Milano (MI)", "Via Roma 10"}},
        {"domiciliata in Viale dei Mille n. 4/A piano 2° app. 7 - 50100 Firenze FI\n", "RESIDENZA",
         {"Viale dei Mille n. 4/A piano 2° app. 7 - 50100 Firenze FI"}},
        {"Residenza: Corso Vittorio Emanuele II, 112 - CAP 80100 Napoli", "RESIDENZA",
         {"Corso Vittorio Emanuele II, 112 - CAP 80100 Napoli"}},
        // Regional designations.
        {"residente a Venezia, Calle dei Fabbri 4712", "RESIDENZA", {"Venezia, Calle dei Fabbri 4712"}},
        {"abitante in Salizada San Lio 5690/A, Venezia.", "RESIDENZA", {"Salizada San Lio 5690/A, Venezia"}},
        {"residente in Contrà Porti 12, 36100 Vicenza", "RESIDENZA", {"Contrà Porti 12, 36100 Vicenza"}},
        {"residente in Vocabolo Pian di Sale 3, Spoleto (PG)", "RESIDENZA", {"Vocabolo Pian di Sale 3, Spoleto (PG)"}},
        {"Indirizzo: Borgata Tetti Rossi 8, 10060 Pinasca (TO)\n", "RESIDENZA", {"Borgata Tetti Rossi 8, 10060 Pinasca (TO)"}},
        {"residente in Regione Prato Lungo snc, Ovada", "RESIDENZA", {"Regione Prato Lungo snc, Ovada"}},
        // After a cue, any capitalised street ending in a house number.
        {"residente in Calata San Marco 14, Napoli.", "RESIDENZA", {"Calata San Marco 14, Napoli"}},
        {"Residente in Rampa Brancaccio 7\n", "RESIDENZA", {"Rampa Brancaccio 7"}},
        {"residente a Bolzano in Museumstraße 12, 39100 Bolzano", "RESIDENZA", {"Bolzano in Museumstraße 12, 39100 Bolzano"}},
        {"residente in Hameau Chez Croux 3, Courmayeur", "RESIDENZA", {"Hameau Chez Croux 3, Courmayeur"}},
        // Town before the street, capitals, a line break inside.
        {"residente a Reggio nell'Emilia in via Emilia San Pietro 21", "RESIDENZA",
         {"Reggio nell'Emilia in via Emilia San Pietro 21"}},
        {"RESIDENTE IN VIA GARIBALDI 12 - 59100 PRATO (PO)", "RESIDENZA", {"VIA GARIBALDI 12 - 59100 PRATO (PO)"}},
        {"Indirizzo: Via Giuseppe\nMazzini 8, Lucca\n", "RESIDENZA", {"Via Giuseppe\nMazzini 8, Lucca"}},
        // A person's line above, a labelled line above, a name before it.
        {"Gent.ma Sig.ra Ioana Popescu\nVia delle Rose 3\n00100 Roma\n", "RESIDENZA", {"Via delle Rose 3\n00100 Roma"}},
        // A bare name line whose surname is also a word is still a person's.
        {"Ana Costa\nVia delle Rose 3\n00100 Roma\n", "RESIDENZA", {"Via delle Rose 3\n00100 Roma"}},
        {"Cessionario: Luca Sartori - C.F. MITNLJ51S25G766V\nVicolo dei Mille 9, 33537 Reggio nell'Emilia\n",
         "RESIDENZA", {"Vicolo dei Mille 9, 33537 Reggio nell'Emilia"}},
        {"Marco Bellini, Piazza Duomo 2, Pisa.", "RESIDENZA", {"Piazza Duomo 2, Pisa"}},
        // A municipality's name after the street belongs to it whatever follows.
        {"residente in Via Roma 10, Lucca, dichiara", "RESIDENZA", {"Via Roma 10, Lucca"}},
        {"residente in Via Roma 10, 52027 San Giovanni\nValdarno (AR), dichiara", "RESIDENZA",
         {"Via Roma 10, 52027 San Giovanni\nValdarno (AR)"}},
        // A residence column.
        {"Nome | Indirizzo | Telefono\nAnna Neri | Via Po 3, Torino | 011 123456\n", "RESIDENZA", {"Via Po 3, Torino"}},
    });
    // An office's address is an address, masked where the profile masks addresses.
    verifica({
        {"con sede in Milano, Via Torino 5, 20123 Milano", "INDIRIZZO", {"Milano, Via Torino 5, 20123 Milano"}, "tutto"},
        {"Rossi S.r.l.\nFondamenta Nove 5230, 30121 Venezia\n", "INDIRIZZO", {"Fondamenta Nove 5230, 30121 Venezia"}, "tutto"},
        {"Sede legale: Strada Statale Adriatica 45, 61032 Fano (PU)", "INDIRIZZO",
         {"Strada Statale Adriatica 45, 61032 Fano (PU)"}, "tutto"},
        // A ward's line of ordinary words above is an office's, not a person's.
        {"AZIENDA USL TOSCANA CENTRO\nU.O.C. Medicina Interna\nVia Suor Niccolina Infermiera 20/22, 59100 Prato\n",
         "INDIRIZZO", {"Via Suor Niccolina Infermiera 20/22, 59100 Prato"}, "tutto"},
        {"Ufficio Tecnico Comunale\nPiazza del Duomo 4, 59100 Prato\n", "INDIRIZZO",
         {"Piazza del Duomo 4, 59100 Prato"}, "tutto"},
    });
}

TEST(EsteseResidenze, ResteLeggibili) {
    verifica_mancati({
        {"la sede in Via Roma 10 è aperta", "RESIDENZA", ""},
        {"con sede in Milano, Via Torino 5", "INDIRIZZO", ""},  // "persona" leaves an office readable
        {"vedi la Via Crucis di Pasqua", "RESIDENZA", ""},
        {"residente da molti anni in città", "RESIDENZA", ""},
        {"residente in Pisa 3 anni fa", "RESIDENZA", ""},
        {"Piazza Affari 2 ha chiuso in rialzo", "RESIDENZA", ""},
        {"la Regione Toscana ha stanziato 5 milioni", "INDIRIZZO", "", "tutto"},
        {"alla Regione Lombardia 10.000 euro", "INDIRIZZO", "", "tutto"},
        {"residente in Via Roma 10, Mario Rossi ha", "RESIDENZA", "Via Roma 10, Mario Rossi"},
        // A capitalised word after the comma that is no municipality stays out.
        {"residente in Via Roma 10, Giovanni dichiara", "RESIDENZA", "Via Roma 10, Giovanni"},
        // The next line's words join the town only when they complete a municipality's name.
        {"residente in Via Roma 10, 50100 Firenze\nMario Rossi", "RESIDENZA", "Via Roma 10, 50100 Firenze\nMario"},
        {"U.O.C. Medicina Interna\nVia Suor Niccolina Infermiera 20/22, 59100 Prato\n", "RESIDENZA", ""},
        {"Ufficio Tecnico Comunale\nPiazza del Duomo 4, 59100 Prato\n", "RESIDENZA", ""},
    });
}

// What masking leaves: no part of a residence stands readable.
TEST(EsteseResidenze, NullaLeggibile) {
    nulla_leggibile({
        {"residente in Via Roma 10 int. 3, 20121 Milano (MI), ha dichiarato", "int. 3"},
        {"residente in Via Roma 10 int. 3, 20121 Milano (MI), ha dichiarato", "20121"},
        // Line breaks anywhere in the address, as wrapped letters and PDF lines leave them.
        {"residente in Via Roma,\n10 - 20100 Milano\nAltro", "Milano"},
        {"residente in Via Roma 10, 20100\nMilano\nAltro", "Milano"},
        {"residente in Corso Italia n.\n12, Torino\nAltro", "Torino"},
        {"residente in Via Roma 10, 20100 Milano\n(MI)\nAltro", "MI"},
        {"residente in Via\nRoma 10, Milano\nAltro", "Roma"},
        {"residente a Siena, in Via di Città 5", "Siena"},
        {"residente in Via Roma 3, 52027 San Giovanni\nValdarno, dichiara", "Valdarno"},
        {"residente in Piazza\nGaribaldi 3, Lucca, dichiara", "Lucca"},
        // Unit details that a wrapped line splits.
        {"residente in Via Roma 10, scala\nB, int. 5, 20121 Milano\nAltro", "int. 5"},
        {"residente in Via Roma 10 scala B,\ninterno 4, 20121 Milano\nAltro", "interno 4"},
        {"Egregio Sig. Paolo Neri\nLargo del Serraglio 58\n39537 San Giovanni Valdarno\n", "Valdarno"},
    });
}

// The designations are read from their data file: the national and the regional ones.
TEST(EsteseResidenze, ElencoDelleDesignazioni) {
    for (const char* via : {"Via", "Viale", "Piazzale", "Lungotevere", "Calle", "Campiello", "Fondamenta", "Salizada",
                            "Regione", "Vocabolo", "Borgata", "Contrà", "Baglio", "Trazzera", "Androna", "Crosa"}) {
        const std::string t = std::string("residente in ") + via + " Alta Bassa 7";
        const auto v = sotto(t, "RESIDENZA");
        EXPECT_NE(std::find(v.begin(), v.end(), std::string(via) + " Alta Bassa 7"), v.end()) << via;
    }
}

}  // namespace casi_estesi
