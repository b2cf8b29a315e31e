// Person and firm names: the four person rules, the firm rule and the
// expansion of every name into its distinctive words.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/rilevati.h"

namespace velisca {
namespace {

using prova::Trovati;

// Feeds short texts to prova::rilevati for chosen tags and compares the full list of values and
// tags, order included. Most tests are tables of Caso rows handed to verifica, which pairs the
// expected values with one tag. Values come longest first; at equal length firms precede names,
// and names keep the order in which the rules produced them. A name is followed by its distinctive
// words, and one test checks that choice of words on generated documents against a direct search.
// There the comparison uses sets, so order is left to the tables.
struct Caso {
    const char* cosa;
    std::string testo;
    std::vector<std::string> attesi;  // values, in rileva order
};

// Asking for a single tag keeps values of other tags out of the list, and an empty attesi means
// that nothing with this tag may be found. EXPECT lets the remaining rows run after a failure, and
// the trace names the row.
void verifica(const std::vector<Caso>& casi, const std::string& tag) {
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        Trovati attesi;
        for (const auto& v : c.attesi) attesi.emplace_back(v, tag);
        EXPECT_EQ(prova::rilevati(c.testo, {tag}), attesi) << "testo: " << c.testo;
    }
}

// The rule wants a number with a period at the start of the line, a surname in capitals and then a
// first name that has lower-case letters. The name is split at white space, apostrophes and
// hyphens; pieces under three characters and words in STOP or RUOLI are not reported alone.
TEST(NomiIntestatario, RigaNumerataDelRegistro) {
    // In "DE LUCA Anna Maria" the piece DE is too short. Maria has five letters and goes first;
    // LUCA and Anna both have four and keep their order in the text.
    verifica(
        {
            {"cognome e nome, poi le parole", "1. ROSSI Mario\n", {"ROSSI Mario", "ROSSI", "Mario"}},
            {"cognome di due parole e due nomi",
             "2. DE LUCA Anna Maria\n",
             {"DE LUCA Anna Maria", "Maria", "LUCA", "Anna"}},
            {"rientro e tabulazione prima del numero", "  \t12.\tVERDI Carla\n", {"VERDI Carla", "VERDI", "Carla"}},
            {"apostrofo: il pezzo D è troppo corto",
             "1. D'ANGELO Anna\n",
             {"D'ANGELO Anna", "ANGELO", "Anna"}},
            {"cognome accentato", "3. NICOLÒ Sara\n", {"NICOLÒ Sara", "NICOLÒ", "Sara"}},
            {"cognome col trattino: niente", "1. ROSSI-BIANCHI Mario\n", {}},
            {"senza nome in minuscole: niente", "1. ROSSI MARIO\n", {}},
            {"non a inizio riga: niente", "vedi 1. ROSSI Mario\n", {}},
            {"senza punto dopo il numero: niente", "1 ROSSI Mario\n", {}},
            {"un ruolo non è mai un pezzo", "1. NOTAIO Mario\n", {"NOTAIO Mario", "Mario"}},
        },
        "NOME");
}

// The holder's name stays on its line: the words below it are not part of it.
TEST(NomiIntestatario, IlNomeNonPassaAllaRigaSeguente) {
    // In the second row the name has no lower-case letters, so "Nato" would be taken as the first
    // name if the white space could cross the line end. The rule for text before "nato" stays
    // silent as well, because the line holds a digit and a period. In the last row the value keeps
    // its spaces and tabs exactly as written.
    verifica(
        {
            {"ruolo sulla riga sotto",
             "1. ROSSI Mario\nLegale Rappresentante\n",
             {"ROSSI Mario", "ROSSI", "Mario"}},
            {"riga di nascita sotto un nome tutto maiuscolo", "1. ROSSI MARIO\nNato a Roma\n", {}},
            {"riga di nascita sotto il nome", "1. ROSSI Mario\nNato a Roma\n", {"ROSSI Mario", "ROSSI", "Mario"}},
            {"spazi e tabulazioni tra le parole restano",
             "1. DE  LUCA\tAnna   Maria\n",
             {"DE  LUCA\tAnna   Maria", "Maria", "LUCA", "Anna"}},
        },
        "NOME");
}

// Here the name is a run of capitalised words that may cross a line end; a lower-case word, a
// digit or a lone initial closes it. With "ROSSI M." the name is the single word ROSSI, which is
// also its own piece and must be listed once.
TEST(NomiMorte, NomeDopoMorteDi) {
    verifica(
        {
            {"nome seguito da minuscole", "MORTE DI ROSSI MARIO del 1990", {"ROSSI MARIO", "ROSSI", "MARIO"}},
            {"DE corto e in STOP", "MORTE DI DE LUCA GIUSEPPE del 1990", {"DE LUCA GIUSEPPE", "GIUSEPPE", "LUCA"}},
            {"continua sulla riga seguente",
             "MORTE DI ROSSI MARIO\nBIANCHI LUCA\n5",
             {"ROSSI MARIO\nBIANCHI LUCA", "BIANCHI", "ROSSI", "MARIO", "LUCA"}},
            {"una sola maiuscola chiude", "MORTE DI ROSSI M. del 1990", {"ROSSI"}},
            {"minuscole: niente", "morte di ROSSI MARIO", {}},
            {"a capo tra le parole chiave", "MORTE\nDI  VERDI ALDO.", {"VERDI ALDO", "VERDI", "ALDO"}},
        },
        "NOME");
}

// The name may stand on the role's line or on the next one, needs at least two words and must
// reach the end of its line. Trailing spaces and tabs are allowed, but a carriage return is not,
// so a line ending in CR LF gives no name.
TEST(NomiDopoRuolo, NomeCheRiempieLaRiga) {
    verifica(
        {
            {"nome sulla riga dopo il ruolo",
             "Legale Rappresentante\nBIANCHI ANNA MARIA\n",
             {"BIANCHI ANNA MARIA", "BIANCHI", "MARIA", "ANNA"}},
            {"titolare firmatario a fine riga",
             "Titolare Firmatario ROSSI MARIO\n",
             {"ROSSI MARIO", "ROSSI", "MARIO"}},
            {"amministratore unico con spazi dopo il nome",
             "Amministratore Unico  VERDI PAOLO \t\nSede",
             {"VERDI PAOLO", "VERDI", "PAOLO"}},
            {"firmatario", "Firmatario\n  NERI LUIGI", {"NERI LUIGI", "LUIGI", "NERI"}},
            {"socio con altro dopo il nome: niente", "Socio ROSSI MARIO (quota 50%)\n", {}},
            {"riga che finisce con CR: niente", "Socio ROSSI MARIO\r\nQuota", {}},
            {"una sola parola: niente", "Socio ROSSI\n", {}},
            {"nome due righe sotto: niente", "Socio\n\nROSSI MARIO\n", {}},
            {"ruolo in minuscole: niente", "socio ROSSI MARIO\n", {}},
        },
        "NOME");
}

// The whole start of the line becomes the name, so it may hold letters and white space but no
// digit, comma or period. In "Il sottoscritto Mario Rossi" the piece "Il" is too short and
// "sottoscritto" already stands in the text in lower case, so neither is reported alone, while the
// full phrase is.
TEST(NomiPrimaDiNato, InizioDellaRigaPrimaDiNato) {
    verifica(
        {
            {"riga sopra nato a", "ROSSI MARIO\nNato a Roma", {"ROSSI MARIO", "ROSSI", "MARIO"}},
            {"stessa riga, nato ad", "Mario Rossi nato ad Ancona", {"Mario Rossi", "Mario", "Rossi"}},
            {"inizio di frase: le parole del testo restano",
             "Il sottoscritto Mario Rossi nato a Roma",
             {"Il sottoscritto Mario Rossi", "Mario", "Rossi"}},
            {"virgola prima di nato: niente", "ROSSI MARIO, nato a Roma", {}},
            {"cifra nella riga: niente", "ROSSI MARIO 2 nato a Roma", {}},
            {"punto nella riga: niente", "Sig. Rossi nato a Roma", {}},
            {"meno di quattro lettere: niente", "Rex nato a Roma", {}},
            {"filtro del ruolo: firmatario", "Titolare Firmatario ROSSI MARIO nato a Roma", {}},
            {"filtro del ruolo: titolare", "La titolare Anna Neri nata a Pisa", {}},
            {"nata, maiuscole", "VERDI ANNA NATA A FIRENZE", {"VERDI ANNA", "VERDI", "ANNA"}},
        },
        "NOME");
}

// A piece is dropped when its lower-case form occurs in the text as a whole word; the full name is
// still reported. "rossi2 mario" shows both outcomes: the digit keeps "rossi" from being a whole
// word, so ROSSI stays, while "mario" stands free and Mario is dropped. For a piece holding × or
// ÷, what counts is the characters next to the piece, not those inside it.
TEST(NomiParole, UnaParolaComuneDelTestoNonVieneMascherataDaSola) {
    verifica(
        {
            {"la porta minuscola", "2. PORTA Anna\nChiudere la porta.", {"PORTA Anna", "Anna"}},
            {"Porta maiuscola non conta", "2. PORTA Anna\nLa Porta di casa.", {"PORTA Anna", "PORTA", "Anna"}},
            {"dentro una parola più lunga non conta", "2. PORTA Anna\nil portale", {"PORTA Anna", "PORTA", "Anna"}},
            {"dopo un apostrofo è parola intera", "1. D'ANGELO Anna\nl'angelo custode", {"D'ANGELO Anna", "Anna"}},
            {"il trattino basso è carattere di parola",
             "1. ROSSI Mario\nfile_rossi",
             {"ROSSI Mario", "ROSSI", "Mario"}},
            {"cifra attaccata", "1. ROSSI Mario\nrossi2 mario", {"ROSSI Mario", "ROSSI"}},
            {"minuscole accentate", "3. NICOLÒ Sara\nil piccolo nicolò", {"NICOLÒ Sara", "Sara"}},
            // Pieces holding a character that is not a word character.
            {"× dentro il pezzo, parola intera", "1. ROSS× Mario\nla ross× qui", {"ROSS× Mario", "Mario"}},
            {"× dentro il pezzo, seguito da lettera", "1. ROSS× Mario\nla ross×a", {"ROSS× Mario", "ROSS×", "Mario"}},
            {"÷ nel nome", "1. ROSSI Ma÷rio\nvedi ma÷rio.", {"ROSSI Ma÷rio", "ROSSI"}},
            {"÷ nel nome, non intero", "1. ROSSI Ma÷rio\nvedi ma÷rioo", {"ROSSI Ma÷rio", "Ma÷rio", "ROSSI"}},
        },
        "NOME");
}

// The word test on generated documents, against a direct search of the
// lower-cased piece with no word character on either side.
TEST(NomiParole, ComeLaRicercaDirettaDiParolaIntera) {
    const std::vector<std::string> cognomi = {"ROSSI", "ROSS×", "D'ANGELO", "NICOLÒ", "PORTA", "DE LUCA",
                                              "FERRO", "ÀLVARO"};
    const std::vector<std::string> nomi = {"Mario", "Ma÷rio", "Anna", "Nicolò", "Luca", "Verdi"};
    const std::vector<std::string> parole = {
        "rossi",  "Rossi",   "rossi_x", "rossi2",  "_rossi", "ross×", "ross×a", "ma÷rio", "ma÷rioo",
        "l'angelo", "angelo", "nicolò", "nicolo\u0300", "porta", "portale", "anna", "luca.", "(verdi)",
        "ferro", "àlvaro", "mario", "ÀLVARO", "e", "la", "casa", "×", "÷"};
    const std::vector<std::string> separatori = {" ", "  ", "\n", ", ", ".", "-", "'", "\t"};
    // Folds case and spacing so that two spellings of the same value, such as Nicolò and NICOLÒ,
    // count as one element in both sets.
    const auto chiave = [](const std::string& v) { return a_utf8(maiuscolo(comprimi_spazi(da_utf8(v)))); };
    // The search is case-sensitive on purpose: it receives the lower-cased piece, and a
    // capitalised occurrence must not count as a common word.
    const auto parola_intera = [](const Testo& testo, const Testo& p) {
        const Regex re(componi({U"(?<!", classi::PAROLA, U")", escape_regex(p), U"(?!", classi::PAROLA, U")"}));
        return re.trova(testo);
    };

    // The fixed seed makes a run repeatable, so a failing document comes back at the same
    // iteration.
    std::mt19937 rng(11);
    // Returns an index from 0 to n - 1. It needs n above zero, because n - 1 would wrap around
    // otherwise.
    const auto tra = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (int prova = 0; prova < 300; ++prova) {
        std::string doc;
        std::vector<std::string> inseriti;
        for (int riga = 0, righe = 1 + static_cast<int>(tra(6)); riga < righe; ++riga) {
            const std::string nome = cognomi[tra(cognomi.size())] + " " + nomi[tra(nomi.size())];
            inseriti.push_back(nome);
            // The leading newline puts the number at the start of a line even when the previous
            // round ended in loose words, and the trailing one keeps the following words out of
            // the name.
            doc += "\n" + std::to_string(riga + 1) + ". " + nome + "\n";
            for (size_t i = 0, n = tra(12); i < n; ++i) doc += parole[tra(parole.size())] + separatori[tra(separatori.size())];
        }
        const Testo testo = da_utf8(doc);
        std::set<std::string> attese;
        for (const std::string& nome : inseriti) {
            attese.insert(chiave(nome));
            const Testo n = da_utf8(nome);
            size_t a = 0;
            // Runs one step past the last character so that the end of the name closes the final
            // piece. For "D'ANGELO Anna", 13 characters long, pieces close at 1, 8 and 13: D,
            // ANGELO and Anna.
            for (size_t i = 0; i <= n.size(); ++i) {
                if (i < n.size() && !e_spazio(n[i]) && n[i] != U'\'' && n[i] != U'-') continue;
                const Testo pezzo = n.substr(a, i - a);
                a = i + 1;
                // Sizes are in code points because Testo is UTF-32, so an accented letter counts
                // once. The size test also drops the empty pieces that two adjacent separators
                // would give.
                if (pezzo.size() < 3 || STOP.count(maiuscolo(pezzo)) || RUOLI.count(maiuscolo(pezzo))) continue;
                // The search covers the whole document, so a word added by a later round can
                // remove a piece of an earlier name.
                if (!parola_intera(testo, minuscolo(pezzo))) attese.insert(chiave(a_utf8(pezzo)));
            }
        }
        std::set<std::string> ottenute;
        // The loop counter called prova does not hide the namespace here: a name before :: is
        // looked up among namespaces and types, not variables.
        for (const auto& [v, tag] : prova::rilevati(doc, {"NOME"})) ottenute.insert(chiave(v));
        ASSERT_EQ(ottenute, attese) << "documento:\n" << doc;
    }
}

TEST(NomiParole, ParolePiuNomiInOrdine) {
    // All four person rules in one text: the names in rule order, each
    // followed by its words; equal lengths keep that order.
    const std::string testo =
        "1. ROSSI Mario\n"
        "MORTE DI VERDI LUIGI del 1990\n"
        "Legale Rappresentante\n"
        "NERI PAOLO\n"
        "BIANCHI ANNA\n"
        "nata a Prato\n";
    // Stage order is ROSSI Mario, ROSSI, Mario, VERDI LUIGI, VERDI, LUIGI,
    // NERI PAOLO, NERI, PAOLO, BIANCHI ANNA, BIANCHI, ANNA; longest first keeps
    // it among equal lengths.
    const std::vector<std::string> attesi = {"BIANCHI ANNA", "ROSSI Mario", "VERDI LUIGI", "NERI PAOLO",
                                             "BIANCHI",      "ROSSI",       "Mario",       "VERDI",
                                             "LUIGI",        "PAOLO",       "NERI",        "ANNA"};
    Trovati attesi_nome;
    for (const auto& v : attesi) attesi_nome.emplace_back(v, "NOME");
    // The lengths run 12, 11, 11, 10, 7, then five values of 5 and two of 4. NERI comes before
    // ANNA because its rule runs earlier, although both have four letters.
    EXPECT_EQ(prova::rilevati(testo, {"NOME"}), attesi_nome);
}

// The value extends back over the capitals, digits and signs before the legal form, so "LA DITTA"
// is included while a lower-case "la" is not. The form itself must be in capitals, may contain
// spaces or follow a line end, and keeps a final period. A hyphen right after it prevents the
// match.
TEST(Ditte, FormaSocietariaInMaiuscole) {
    verifica(
        {
            {"srl puntata con virgola", "la ROSSI COSTRUZIONI S.R.L., con sede", {"ROSSI COSTRUZIONI S.R.L."}},
            {"s.r.l. in minuscole: niente", "la ROSSI S.r.l. con sede", {}},
            {"SRLS: niente", "la ROSSI SRLS con sede", {}},
            {"le maiuscole prima fanno parte", "LA DITTA ROSSI SRL e altri", {"LA DITTA ROSSI SRL"}},
            {"apostrofo", "SOCIETA' ROSSI COSTRUZIONI SRL", {"SOCIETA' ROSSI COSTRUZIONI SRL"}},
            {"spazi nella forma", "BIANCHI S. P. A. in liquidazione", {"BIANCHI S. P. A."}},
            {"snc prima di parentesi", "(VERDI E FIGLI SNC)", {"VERDI E FIGLI SNC"}},
            {"sas a fine testo", "socio di NERI & C. S.A.S.", {"NERI & C. S.A.S."}},
            {"cifre e punto finale", "EDIL 2000 SRL.", {"EDIL 2000 SRL."}},
            {"a capo prima della forma", "ROSSI COSTRUZIONI\nSRL, Prato", {"ROSSI COSTRUZIONI\nSRL"}},
            {"trattino dopo la forma: niente", "ROSSI SRL-Prato", {}},
            {"nome troppo corto: niente", "AB SRL", {}},
        },
        "DITTA");
}

// Firms are reported before every name, even the name of equal length.
TEST(Ditte, PrimaDiOgniNome) {
    // "ABC SRL" and "BIANCHI" both have seven characters, so this pair shows the tie going to the
    // firm. "BIANCHI Mario" is longer and still leads.
    const Trovati attesi = {
        {"BIANCHI Mario", "NOME"}, {"ABC SRL", "DITTA"}, {"BIANCHI", "NOME"}, {"Mario", "NOME"}};
    EXPECT_EQ(prova::rilevati("1. BIANCHI Mario\nABC SRL\n", {"NOME", "DITTA"}), attesi);
}

TEST(NomiNeurali, SenzaRiconoscitoreSoloLeRegole) {
    const Engine engine;
    // A precondition for the rest: with a recogniser loaded, "Mario Bianchi" in the first sentence
    // could be found too. No rule covers that position, so the expected list holds just the
    // numbered name and its words.
    ASSERT_FALSE(engine.neural_ready());
    const Testo testo = da_utf8("Il paziente Mario Bianchi si presenta oggi.\n1. ROSSI Mario\n");
    EXPECT_TRUE(engine.nomi_neurali(testo).empty());
    const Trovati attesi = {{"ROSSI Mario", "NOME"}, {"ROSSI", "NOME"}, {"Mario", "NOME"}};
    EXPECT_EQ(prova::rilevati(a_utf8(testo), {"NOME", "DITTA", "TEL", "INDIRIZZO"}), attesi);
}

}  // namespace
}  // namespace velisca
