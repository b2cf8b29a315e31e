// The user's recognisers in the engine: what each kind finds (pattern with
// context, words, every check), the records refused and why, their place
// after the rules in a masking, the "mai" list, exclusion, a recogniser
// skipped at a limit, and restoring their placeholders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace velisca {
namespace {

using nlohmann::json;

// A malformed record makes this throw RiconoscitoreNonValido, which the refusal tests catch.
std::vector<RiconoscitoreUtente> leggi(json lista) { return riconoscitori_da_json(lista); }

// A valid record with chosen fields replaced or added. update() works on whole top-level keys, so
// a null value stays in the record as null instead of removing the key; the tests use that to
// switch off the expression when they give words.
json cliente(json altro = json::object()) {
    json r = {{"etichetta", "CLIENTE"}, {"nome", "Codice cliente"}, {"espressione", "CL-\\d{6}"}};
    r.update(altro);
    return r;
}

// Compiles one definition and returns the text of each match in order of appearance. The offsets
// count characters of the 32-bit text, so the cut is made there and converted afterwards; applied
// to the UTF-8 string they would go wrong at the first accented letter.
std::vector<std::string> trovati(const json& def, const std::string& testo) {
    const auto c = compila_riconoscitori(leggi(json::array({def})));
    const Testo t = da_utf8(testo);
    std::vector<std::string> out;
    for (const auto& x : trova_con((*c)[0], t)) out.push_back(a_utf8(VistaTesto(t).substr(x.inizio, x.fine - x.inizio)));
    return out;
}

struct CasoTrova {
    const char* nome;
    json def;
    std::string testo;
    std::vector<std::string> attesi;
};

TEST(RiconoscitoriUtente, OgniTipoTrovaCiòCheDeve) {
    // Neither expression nor words are set here, since a record may hold just one of the two and
    // each case adds its own.
    const json base = {{"etichetta", "PROVA"}, {"nome", "Prova"}};
    const auto con = [&](json r) {
        json d = base;
        d.update(r);
        return d;
    };
    // Each text mixes values to find with near misses. Four words stand between "cliente" and
    // CL-000001, which is found, and five before CL-000002, which is not. For the VAT number, the
    // digits 1234567890 call for the check digit 3, so 12345678903 passes, even with IT in front,
    // and 12345678904 does not. The digit case shows that \d leaves "٣٤٥" alone and \D accepts
    // "٣".
    const std::vector<CasoTrova> casi = {
        {"contesto entro cinque parole",
         con({{"espressione", "CL-\\d{6}"}, {"contesto", {"cliente"}}}),
         "Il cliente CL-004512 ha pagato. Codice CL-999999. cliente n. 1 del 2024 CL-000001; cliente a b c d e CL-000002",
         {"CL-004512", "CL-000001"}},
        {"contesto di due parole con spazi qualsiasi",
         con({{"espressione", "\\d{4}/\\d{4}"}, {"contesto", {"numero pratica"}}}),
         "numero  pratica 2024/0815; poi altre parole qui e anno 2023/0001, NUMERO\nPRATICA 2022/0002",
         {"2024/0815", "2022/0002"}},
        {"maiuscole ignorate", con({{"espressione", "prj-[a-z]{3}"}}), "PRJ-ABC e prj-xyz", {"PRJ-ABC", "prj-xyz"}},
        {"maiuscole contate con (?-i)", con({{"espressione", "(?-i)PRJ-[A-Z]{3}"}}), "PRJ-ABC e prj-abc", {"PRJ-ABC"}},
        {"parole intere, spazi qualsiasi",
         con({{"parole", {"Progetto Aurora", "Fenice"}}}), "Il progetto  aurora e FENICE, non i fenicei.",
         {"progetto  aurora", "FENICE"}},
        {"la parola più lunga prima", con({{"parole", {"Aurora", "Aurora Boreale"}}}), "Aurora Boreale e Aurora",
         {"Aurora Boreale", "Aurora"}},
        {"parole con punteggiatura ai bordi", con({{"parole", {"S.p.A.", "(interno)"}}}), "Beta S.p.A. e (interno)",
         {"S.p.A.", "(interno)"}},
        {"luhn", con({{"espressione", "\\b\\d{4}(?:[ -]?\\d{4}){3}\\b"}, {"controllo", "luhn"}}),
         "4111 1111 1111 1111, 4111111111111112 e 4111-1111-1111-1111", {"4111 1111 1111 1111", "4111-1111-1111-1111"}},
        {"iban", con({{"espressione", "\\bIT\\d{2}[A-Z](?: ?\\d){22}\\b"}, {"controllo", "iban"}}),
         "IT60X0542811101000000123456, IT60X0542811101000000123457 e IT60X 0542811101000000123456",
         {"IT60X0542811101000000123456", "IT60X 0542811101000000123456"}},
        {"cf", con({{"espressione", "\\b[A-Z0-9]{16}\\b"}, {"controllo", "cf"}}), "RSSMRA80A01H501U RSSMRA80A01H501X",
         {"RSSMRA80A01H501U"}},
        {"piva con IT davanti", con({{"espressione", "\\b(?:IT)?\\d{11}\\b"}, {"controllo", "piva"}}),
         "IT12345678903, 12345678904 e 01234567897", {"IT12345678903", "01234567897"}},
        {"nessun controllo", con({{"espressione", "\\b\\d{11}\\b"}, {"controllo", "nessuno"}}), "12345678904",
         {"12345678904"}},
        {"\\d per le cifre 0-9, anche in una classe; \\Q…\\E resta letterale",
         con({{"espressione", "\\b[\\d.]{3,}|\\Q\\d\\E-\\d|x\\D"}}), "1.2.3 e ٣٤٥, poi \\d-5, x٣ e xy",
         {"1.2.3", "\\d-5", "x٣", "xy"}},
        {"spazi ai bordi tolti", con({{"espressione", "\\s?CL-\\d+\\s?"}}), "a CL-1 b", {"CL-1"}},
    };
    // A non-fatal check lets the remaining cases run, and the name tells which one failed.
    for (const auto& c : casi) EXPECT_EQ(trovati(c.def, c.testo), c.attesi) << c.nome;
}

struct CasoRifiuto {
    json def;
    std::string atteso;  // part of the message
};

TEST(RiconoscitoriUtente, RecordMalFattiRifiutatiConIlMotivo) {
    json cinquantuno = json::array();
    // Labels run from CA to CZ and then from CAA to CYY, all different, so no duplicate can cause
    // the refusal. The sixth is CF, which belongs to a built-in type; the message expected for
    // this list therefore also requires the number of records to be checked before their labels.
    for (int i = 0; i < 51; ++i) cinquantuno.push_back(cliente({{"etichetta", "C" + std::string(size_t(i / 26 + 1), char('A' + i % 26))}}));
    // Each list has one defect, and the expected text is a fragment of the message. In the case
    // with the number among the words, the expression is null and counts as absent; otherwise the
    // complaint would be that both kinds were given. Records are numbered from 1 in the messages.
    const std::vector<std::pair<json, std::string>> casi = {
        {json::array({cliente({{"etichetta", "cliente"}})}), "l'etichetta deve avere da 2 a 30 caratteri"},
        {json::array({cliente({{"etichetta", "X"}})}), "l'etichetta deve avere da 2 a 30 caratteri"},
        {json::array({cliente({{"etichetta", "1CLIENTE"}})}), "cominciare con una lettera"},
        {json::array({cliente({{"etichetta", std::string(31, 'A')}})}), "da 2 a 30 caratteri"},
        {json::array({cliente({{"etichetta", "CF"}})}), "è già di un tipo di dato del programma"},
        {json::array({cliente(), cliente({{"nome", "Altro"}})}), "l'etichetta CLIENTE è già di «Codice cliente»"},
        {json::array({cliente({{"parole", {"a"}}})}), "non tutte e due"},
        {json::array({cliente({{"espressione", "  "}})}), "serve un'espressione o un elenco di parole"},
        {json::array({cliente({{"controllo", "mod11"}})}), "il controllo «mod11» non esiste"},
        {json::array({cliente({{"attivo", "sì"}})}), "\"attivo\" deve essere vero o falso"},
        {json::array({cliente({{"nome", ""}})}), "manca il nome"},
        {json::array({cliente({{"contesto", "cliente"}})}), "\"contesto\" deve essere una lista di testi"},
        {json::array({cliente({{"parole", {1}}, {"espressione", nullptr}})}), "\"parole\" deve contenere solo testi"},
        {json::array({"CL-\\d+"}), "il riconoscitore n. 1 deve essere un oggetto JSON"},
        {json::object(), "\"riconoscitori\" deve essere una lista"},
        {cinquantuno, "al massimo 50 riconoscitori"},
    };
    for (const auto& [lista, atteso] : casi) {
        try {
            leggi(lista);
            // Reached only when the list was accepted, which is the failure being looked for.
            ADD_FAILURE() << "accettato: " << lista.dump();
        } catch (const RiconoscitoreNonValido& e) {
            EXPECT_NE(std::string(e.what()).find(atteso), std::string::npos) << e.what();
        }
    }
}

TEST(RiconoscitoriUtente, EspressioniPericoloseRifiutatePrimaDelSalvataggio) {
    // Positions in the messages count from 1: in "CL-[9-0]" the reversed range is reported at the
    // 0, the seventh character. The slow expressions fail on a long run that is followed by
    // something else. "(a+)+$" can divide the run in exponentially many ways, while "\\s+$"
    // rescans it from every starting point.
    const std::vector<CasoRifiuto> casi = {
        {cliente({{"espressione", "CL-(\\d+"}}), "l'espressione non si compila alla fine: manca una parentesi chiusa"},
        {cliente({{"espressione", "CL)-\\d+"}}), "non si compila al carattere 3: una parentesi chiusa non ha la sua aperta"},
        {cliente({{"espressione", "CL-[9-0]"}}), "al carattere 7: intervallo rovesciato nella classe di caratteri"},
        {cliente({{"espressione", "(?P)"}}), "al carattere 4: errore di sintassi (unrecognized character after (?P)"},
        {cliente({{"espressione", "CL-[0-9"}}), "manca la «]» che chiude la classe di caratteri"},
        {cliente({{"espressione", "CL-\\d{6,2}"}}), "numeri in ordine inverso nel quantificatore"},
        {cliente({{"espressione", "a*"}}), "trova anche il testo vuoto"},
        {cliente({{"espressione", "(?=CL)"}}), "trova anche il testo vuoto"},
        {cliente({{"espressione", "\\b"}}), "trova anche il testo vuoto"},
        {cliente({{"espressione", "(a+)+$"}}), "rallenta più che in proporzione"},
        {cliente({{"espressione", "(x+x+)+y"}}), "rallenta più che in proporzione"},
        {cliente({{"espressione", "(\\w+\\s?)+$"}}), "rallenta più che in proporzione"},
        {cliente({{"espressione", "\\s+$"}}), "rallenta più che in proporzione"},
        {cliente({{"espressione", "[\\s\\S]+"}}), "troppo generica"},
        {cliente({{"espressione", "."}}), "troppo generica"},
        {cliente({{"espressione", "[a-z]+"}}), "troppo generica"},
    };
    for (const auto& c : casi) {
        // Reading stays outside the try block because these records are well formed. Their
        // expression is refused by the later verification, and an exception already here would
        // fail the test.
        const auto d = leggi(json::array({c.def}))[0];
        try {
            verifica_riconoscitore(d);
            ADD_FAILURE() << "accettata: " << c.def["espressione"];
        } catch (const RiconoscitoreNonValido& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(c.atteso), std::string::npos) << m;
            // Searching backwards from position 0 succeeds only when the message starts with this
            // text. The name and the label must both be there so that the user can tell which
            // recogniser is meant.
            EXPECT_EQ(m.rfind("il riconoscitore «Codice cliente» (CLIENTE): ", 0), 0u) << m;
            EXPECT_EQ(e.etichetta(), "CLIENTE");
        }
    }
    // What an office writes passes.
    for (const json& buono : {cliente(), cliente({{"espressione", "\\bPratica \\d{4}/\\d{4}\\b"}}),
                              cliente({{"espressione", "(?<![A-Z])[A-Z]{2}\\d{6}"}}),
                              cliente({{"espressione", "\\b[A-Z]{2,5}-\\d+\\b"}, {"contesto", {"cliente"}}}),
                              cliente({{"espressione", nullptr}, {"parole", {"Progetto Aurora", "Fenice", "S.p.A."}}})})
        EXPECT_NO_THROW(verifica_riconoscitore(leggi(json::array({buono}))[0])) << buono.dump();
}

// Lists that hold nothing but compiled recognisers. The records are read and compiled without the
// verification step, which lets a later test bring in an expression that would be refused when
// saving.
ListePersonali con(json lista) {
    ListePersonali l;
    l.riconoscitori = compila_riconoscitori(leggi(std::move(lista)));
    return l;
}

// Sorted by placeholder, so that comparisons do not depend on the order in which the engine stores
// its mapping.
std::map<std::string, std::string> mappa(const Risultato& r) {
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : r.mapping) m[a_utf8(k)] = a_utf8(v);
    return m;
}

TEST(RiconoscitoriUtente, NellOscuramentoDopoLeRegoleSottoOgniProfilo) {
    Engine e;
    // The second recogniser describes the shape of a fiscal code, 6+2+1+2+1+3+1 = 16 characters,
    // and so competes with the built-in rule for the same value.
    ListePersonali l = con(json::array({cliente(), cliente({{"etichetta", "CF_UFFICIO"}, {"nome", "Codici"},
                                                           {"espressione", "\\b[A-Z]{6}\\d{2}[A-Z]\\d{2}[A-Z]\\d{3}[A-Z]\\b"}})}));
    // Written in lower case while the text has capitals, to show that this list ignores case for
    // recognisers too.
    l.mai = {U"cl-000000"};
    const Testo testo = U"Cliente CL-004512, cf RSSMRA80A01H501U; di nuovo CL-004512 e CL-000000.";
    // The expected result is the same under every profile: none of them switches the recognisers
    // off.
    for (const auto& [profilo, esclusi] : PROFILI) {
        const Risultato r = e.oscura(testo, profilo, nullptr, &l);
        // The rule's tag wins for the fiscal code; "mai" wins over the recogniser.
        EXPECT_EQ(mappa(r), (std::map<std::string, std::string>{{"[CLIENTE_1]", "CL-004512"}, {"[CF_1]", "RSSMRA80A01H501U"}}))
            << profilo;
        // Both occurrences of CL-004512 share one placeholder, and the value on the "mai" list
        // stays readable.
        EXPECT_EQ(a_utf8(r.masked_text), "Cliente [CLIENTE_1], cf [CF_1]; di nuovo [CLIENTE_1] e CL-000000.") << profilo;
    }
    const Risultato r = e.oscura(testo, "persona", nullptr, &l);
    const auto ent = std::find_if(r.entities.begin(), r.entities.end(), [](const Entita& x) { return x.tag == "CLIENTE"; });
    // A fatal check, because the following lines dereference the iterator.
    ASSERT_NE(ent, r.entities.end());
    // The label shown to the user is the recogniser's name, while its etichetta becomes the tag
    // and the placeholder.
    EXPECT_EQ(ent->label, "Codice cliente");
    EXPECT_EQ(ent->group, "riconoscitore");
    // Counts occurrences in the text, not distinct values: CL-004512 appears twice.
    EXPECT_EQ(ent->count, 2u);
    EXPECT_FALSE(ent->manual);
    // The key is left out altogether when nothing was skipped, not written as an empty list.
    EXPECT_FALSE(risultato_json(r).contains("riconoscitori_saltati"));

    // Excluded like any type, and switched off.
    const std::vector<std::string> fuori = {"CLIENTE"};
    EXPECT_EQ(mappa(e.oscura(testo, "persona", &fuori, &l)).count("[CLIENTE_1]"), 0u);
    ListePersonali spento = con(json::array({cliente({{"attivo", false}})}));
    EXPECT_EQ(mappa(e.oscura(testo, "persona", nullptr, &spento)).count("[CLIENTE_1]"), 0u);
}

TEST(RiconoscitoriUtente, UnoAlLimiteÈSaltatoEDetto) {
    Engine e;
    // Saved by hand, past the tests: it defeats the match limit on this text.
    const ListePersonali l = con(json::array({cliente(), cliente({{"etichetta", "LENTO"}, {"nome", "Lento"},
                                                                  {"espressione", "(a+)+$"}})}));
    // The final "!" makes "$" fail after the 40 letters, and a run of 40 can be divided into
    // groups in 2^39 ways, so the search hits the match limit long before it could finish.
    const Testo testo = U"Cliente CL-004512, codice fiscale RSSMRA80A01H501U " + Testo(40, U'a') + U"!";
    const Risultato r = e.oscura(testo, "persona", nullptr, &l);
    // The recogniser that gave up takes nothing else down with it: the other one and the built-in
    // rules still mask their values.
    EXPECT_EQ(mappa(r), (std::map<std::string, std::string>{{"[CLIENTE_1]", "CL-004512"}, {"[CF_1]", "RSSMRA80A01H501U"}}));
    ASSERT_EQ(r.riconoscitori_saltati.size(), 1u);
    EXPECT_EQ(r.riconoscitori_saltati[0].etichetta, "LENTO");
    EXPECT_EQ(r.riconoscitori_saltati[0].nome, "Lento");
    // The reason is copied from the result, so this checks that it is carried into the JSON
    // without fixing its wording.
    const json atteso = json::array({{{"etichetta", "LENTO"}, {"nome", "Lento"}, {"motivo", r.riconoscitori_saltati[0].motivo}}});
    EXPECT_EQ(risultato_json(r)["riconoscitori_saltati"], atteso);
    // The response is serialised by a second function, which must report the skipped recogniser in
    // the same form.
    EXPECT_EQ(json::parse(risultato_json_risposta(r))["riconoscitori_saltati"], atteso);
}

TEST(RiconoscitoriUtente, SegnapostoConCifreContinuanoLaMappaESiRipristinano) {
    Engine e;
    const ListePersonali l = con(json::array({{{"etichetta", "PRJ2"}, {"nome", "Progetti"}, {"espressione", "PRJ-[A-Z]{3}"}}}));
    // The label ends in a digit, so the counter has to be read after the underscore. The known
    // value keeps its number 3, and the new one gets 4, following the highest in use rather than
    // starting again at 1.
    const Mappatura base = {{U"[PRJ2_3]", U"PRJ-AAA"}};
    const Risultato r = e.oscura(U"PRJ-AAA e PRJ-BBB", "persona", nullptr, &l, nullptr, &base);
    EXPECT_EQ(a_utf8(r.masked_text), "[PRJ2_3] e [PRJ2_4]");

    // [PRJ2_1] is also the beginning of [PRJ2_12] once the bracket is gone, so the shorter
    // placeholder must not be replaced inside the longer one.
    const Mappatura m = {{U"[CLIENTE_1]", U"CL-004512"}, {U"[PRJ2_1]", U"PRJ-AAA"}, {U"[PRJ2_12]", U"PRJ-ZZZ"}};
    // Markdown marks, escaping backslashes and blanks added around the parts are absorbed with the
    // placeholder, while round brackets and a final full stop stay. A letter attached to the
    // number, or a label in lower case, means it is not a placeholder and the text is left
    // unchanged.
    const std::vector<std::pair<std::string, std::string>> casi = {
        {"[CLIENTE_1]", "CL-004512"},        {"**[CLIENTE_1]**", "CL-004512"}, {"*[PRJ2_1]*", "PRJ-AAA"},
        {"`[CLIENTE_1]`", "CL-004512"},      {"\\[PRJ2_1\\]", "PRJ-AAA"},      {"[ CLIENTE _ 1 ]", "CL-004512"},
        {"[PRJ2 _1]", "PRJ-AAA"},            {"(CLIENTE_1)", "(CL-004512)"},   {"PRJ2_1.", "PRJ-AAA."},
        {"[PRJ2_12]", "PRJ-ZZZ"},            {"PRJ2_12", "PRJ-ZZZ"},           {"PRJ2_1X", "PRJ2_1X"},
        {"[cliente_1]", "[cliente_1]"},
    };
    for (const auto& [dentro, fuori] : casi) EXPECT_EQ(a_utf8(Engine::ripristina(da_utf8(dentro), m)), fuori) << dentro;
    // Altered forms are reported as the exact keys of the mapping, and here in the mapping's
    // order: the text mentions PRJ2 first, yet CLIENTE comes first in the result.
    EXPECT_EQ(segnaposti_presenti(U"vedi **PRJ2_1** e [ CLIENTE_1 ]", m), (std::vector<Testo>{U"[CLIENTE_1]", U"[PRJ2_1]"}));
}

TEST(RiconoscitoriUtente, ListaCompilataUnaVolta) {
    const auto lista = leggi(json::array({cliente()}));
    const auto a = compila_riconoscitori(lista);
    // The results are compared as returned, without dereferencing them. A list with equal content
    // must give back an equal result, and a change in the "attivo" switch alone must give a
    // different one.
    EXPECT_EQ(a, compila_riconoscitori(lista));
    EXPECT_NE(a, compila_riconoscitori(leggi(json::array({cliente({{"attivo", false}})}))));
    // Back to the record as the file keeps it.
    EXPECT_EQ(leggi(json::parse(riconoscitori_json(lista).dump())), lista);
}

}  // namespace
}  // namespace velisca
