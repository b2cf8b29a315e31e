// Birth data of the extended recognition: places with their links, endings
// and province or country, dates in digits, in words as deeds write them and
// with "1°"/"1º", after "nato a" and after labels with colons.
#include <algorithm>
#include <string_view>
#include <vector>

#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

// ---------------------------------------------------------------------------
// Birth data

constexpr std::u32string_view MESI =
    U"(?i:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre|"
    U"(?:gen|feb|mar|apr|mag|giu|lug|ago|sett|set|ott|nov|dic)\\.?(?![\\p{L}]))";

// A day and a year in words: "tre", "ventuno", "primo"; "millenovecentosettantacinque", "duemilauno".
constexpr std::u32string_view GIORNO_IN_LETTERE =
    U"(?i:primo|uno|due|tre|quattro|cinque|sei|sette|otto|nove|dieci|undici|dodici|tredici|quattordici|quindici|"
    U"sedici|diciassette|diciotto|diciannove|venti|ventuno|ventidue|ventitr[eé]|ventiquattro|venticinque|ventisei|"
    U"ventisette|ventotto|ventinove|trenta|trentuno)";
constexpr std::u32string_view ANNO_IN_LETTERE = U"(?i:(?:mille|duemila)[a-zàèéìòù]{0,40}+)";

const Testo& data_estesa() {
    static const Testo d = componi(
        {U"(?:(?i:giorno)[ \\t\\n]++)?(\\p{Nd}{1,2}[ \\t]?[/.\\-][ \\t]?\\p{Nd}{1,2}[ \\t]?[/.\\-][ \\t]?(?:\\p{Nd}{4}|\\p{Nd}{2})(?!\\p{Nd})|"
         U"(?:\\p{Nd}{1,2}|(?i:primo))[°º]?[ \\t\\n]++",
         MESI, U"[ \\t\\n]++(?:\\p{Nd}{4}|['’]\\p{Nd}{2})(?!\\p{Nd})|",
         // "(giorno) tre (del mese di) marzo (dell'anno) millenovecentosettantacinque": "giorno" stays
         // readable; a date in words may run over a line break
         GIORNO_IN_LETTERE, U"(?:[ \\t\\n]++(?i:del[ \\t\\n]++mese[ \\t\\n]++di|di))?[ \\t\\n]++",
         MESI, U"(?:[ \\t\\n]++(?i:dell['’][ \\t]?anno|del|anno))?[ \\t\\n]++(?:", ANNO_IN_LETTERE, U"|\\p{Nd}{4}(?!\\p{Nd})))"});
    return d;
}

// A town or country: capitalised words with their small links and endings
// ("Reggio nell'Emilia", "San Giovanni in Persiceto", "Cassano a Mare"),
// then a province or a country in brackets.
const Testo& luogo_esteso() {
    static const Testo l = componi(
        {U"([", MAI, U"][\\p{L}'’\\-.]*+(?:[ \\t]++(?:[", MAI,
         U"][\\p{L}'’\\-.]*+|(?:di|de|de'|del|della|dei|delle|degli|sul|sulla|sulle|sui|in|nel|nei|nelle|negli|al|a|allo|alla|alle|ai|agli|da|dal|dalla|sotto|sopra|e)[ \\t]++[",
         MAI, U"][\\p{L}'’\\-.]*+|(?:nell|dell|sull|all)['’][\\p{L}]++|d['’][\\p{L}]++)){0,5}(?:[ \\t]*+\\([^()\\n]{2,30}\\)|[ \\t]*+[,\\-][ \\t]*+(?:[A-Z]{2}(?![\\p{L}\\p{Nd}])|[", MAI,
         U"][\\p{L}]++)(?=[ \\t]*+,?[ \\t]*+(?i:il|in[ \\t]+data)[ \\t:]))?)"});
    return l;
}

// "nato a Pisa il 10 luglio 1999", "nata a Prato (PO), il 1.2.80", "nato in Germania", "Nato a: Pisa il: 3/4/1980".
const Regex& re_nascita_estesa() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?|nati)[ \\t]*+(?:\\n[ \\t]*+)?(?i:a|ad|in|a[ \\t]*+:|in[ \\t]*+:)[ \\t\\n]++",
                                   luogo_esteso(),
                                   U"(?:[ \\t]*+,?[ \\t\\n]*+(?i:il|in[ \\t]+data|in[ \\t]+data[ \\t]+del|in[ \\t]+data[ \\t]+di)?[ \\t]*+:?[ \\t\\n]*+",
                                   data_estesa(), U")?"}));
    return re;
}

// "nata il 3 marzo 1985", "Data di nascita*: 10 luglio 1999", "Data nascita 01.02.1980".
const Regex& re_data_nascita_estesa() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?[ \\t]++il|data[ \\t]+(?:di[ \\t]+)?nascita|nascita[ \\t]+il)"
                                   U"(?:[ \\t]*+\\([^)\\n]{0,20}\\))?[ \\t]*+\\*?[ \\t]*+:?[ \\t\\n]*+",
                                   data_estesa()}));
    return re;
}

// "Luogo di nascita: Pisa", "Luogo e data di nascita: Pisa, 10/07/1999".
const Regex& re_luogo_nascita() {
    static const Regex re(componi({U"(?i:luogo[ \\t]+(?:di[ \\t]+)?nascita|comune[ \\t]+di[ \\t]+nascita|luogo[ \\t]+e[ \\t]+data[ \\t]+di[ \\t]+nascita|"
                                   U"(?:citt[àa]|stato|paese|nazione)[ \\t]+di[ \\t]+nascita)"
                                   U"[ \\t]*+\\*?[ \\t]*+:?[ \\t]*+",
                                   luogo_esteso(), U"(?:[ \\t]*+,?[ \\t]*+(?i:il[ \\t]+)?", data_estesa(), U")?"}));
    return re;
}

// "nato il 3 marzo 1980 a Pisa": the date first, then the place.
const Regex& re_data_poi_luogo() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?)[ \\t]++(?i:il)[ \\t]*+:?[ \\t]*+", data_estesa(),
                                   U"[ \\t]*+,?[ \\t]*+(?i:a|ad|in)(?![\\p{L}\\p{Nd}])[ \\t]*+:?[ \\t]*+", luogo_esteso()}));
    return re;
}

// "Mario Rossi (12/03/1985)", "(n. 3.4.80)": a date alone in brackets after a name.
const Regex& re_data_tra_parentesi() {
    static const Regex re(componi({U"\\((?i:n\\.|nato|nata|nat[oa][ \\t]++il|classe)?[ \\t]*+", data_estesa(), U"[ \\t]*+\\)"}));
    return re;
}

// The place after a birth date: "3/4/1980 a Pisa".
const Regex& re_luogo_dopo_data() {
    static const Regex re(componi({U"[ \\t]*+,?[ \\t]*+(?i:a|ad|in)(?![\\p{L}\\p{Nd}])[ \\t]*+:?[ \\t]*+", luogo_esteso()}));
    return re;
}

// "il 3 marzo 1980", "il: 3/4/80" after a birth cue on the same line.
const Regex& re_il_data() {
    static const Regex re(componi({U"(?i:il)[ \\t]*+:?[ \\t\\n]*+", data_estesa()}));
    return re;
}

}  // namespace

void nascite(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    std::vector<size_t> fini_date;  // where the birth dates found end
    const auto data = [&](const Regex::Corrispondenza& m, size_t g) {
        r.aggiungi(strip(m.gruppo(t, g)), "DATA_NASCITA");
        fini_date.push_back(m.gruppi[g].second);
    };
    const auto luogo_e_data = [&](const Regex::Corrispondenza& m) {
        if (m.ha(1)) r.aggiungi(strip(m.gruppo(t, 1)), "LUOGO_NASCITA");
        if (m.ha(2)) data(m, 2);
    };
    // "nato" as a word, not inside one ("consegnata a").
    std::vector<size_t> nato;
    for (const size_t q : ix.occorrenze("nat"))
        if (q == 0 || !parola_regex(t[q - 1])) nato.push_back(q);
    re_nascita_estesa().per_ogni_tra(t, nato, luogo_e_data);
    re_data_nascita_estesa().per_ogni_tra(t, occorrenze(ix, {"nat", "data", "nascita"}),
                                          [&](const Regex::Corrispondenza& m) { data(m, 1); });
    // "il <date>" after "nato", "nata" or "nascita" earlier on its line (a place the rules above cut short
    // between): the "il" within 90 characters after each such cue.
    const std::string_view f = ix.piegato();
    std::vector<size_t> dopo_il;
    for (const size_t q : occorrenze(ix, {"nat", "nascita"})) {
        // Within the line and 90 characters: the search never runs past the window.
        std::string_view finestra = f.substr(q, 90);
        finestra = finestra.substr(0, std::min(finestra.size(), finestra.find('\n')));
        for (size_t d = finestra.find("il", 3); d != std::string_view::npos; d = finestra.find("il", d + 2)) {
            const size_t k = q + d;
            if ((k > 0 && parola_regex(t[k - 1])) || (k + 2 < t.size() && parola_regex(t[k + 2]))) continue;
            if (dopo_il.empty() || dopo_il.back() < k) dopo_il.push_back(k);
        }
    }
    std::sort(dopo_il.begin(), dopo_il.end());
    dopo_il.erase(std::unique(dopo_il.begin(), dopo_il.end()), dopo_il.end());
    re_il_data().per_ogni_tra(t, dopo_il, [&](const Regex::Corrispondenza& m) { data(m, 1); });
    re_data_poi_luogo().per_ogni_tra(t, nato, [&](const Regex::Corrispondenza& m) {
        r.aggiungi(strip(m.gruppo(t, 1)), "DATA_NASCITA");
        r.aggiungi(strip(m.gruppo(t, 2)), "LUOGO_NASCITA");
    });
    // A date in brackets is a birth date right after a name with a given name in it.
    for (const auto& w : ix.parole()) {
        if (w.a == 0 || !cifra_regex(t[w.a]) || t[w.a - 1] != U'(') continue;
        const size_t q = w.a - 1;
        size_t b = q;
        while (b > 0 && blank(t[b - 1])) --b;
        bool nome = false;
        for (int k = 0; k < 3 && b > 0 && lettera(t[b - 1]); ++k) {
            size_t a = b;
            while (a > 0 && (lettera(t[a - 1]) || apostrofo(t[a - 1])) && b - a < PAROLA_MASSIMA) --a;
            if (!maiuscola(t[a])) break;
            nome = nome || nome_proprio(maiuscole_di(t.substr(a, b - a)));
            b = a;
            while (b > 0 && blank(t[b - 1])) --b;
        }
        Regex::Corrispondenza m;
        if (nome && re_data_tra_parentesi().prova_qui(t, q, m)) r.aggiungi(strip(m.gruppo(t, 1)), "DATA_NASCITA");
    }
    // The labels of a birth place end in "nascita": tried at the word starts up to 25 characters before it.
    std::vector<size_t> etichette;
    for (const size_t q : occorrenze(ix, {"nascita"}))
        for (size_t i = q > 25 ? q - 25 : 0; i < q; ++i)
            if (lettera(t[i]) && (i == 0 || !parola_regex(t[i - 1])) && (etichette.empty() || etichette.back() < i))
                etichette.push_back(i);
    re_luogo_nascita().per_ogni_tra(t, etichette, luogo_e_data);
    std::sort(fini_date.begin(), fini_date.end());
    fini_date.erase(std::unique(fini_date.begin(), fini_date.end()), fini_date.end());
    re_luogo_dopo_data().per_ogni_tra(t, fini_date, [&](const Regex::Corrispondenza& m) {
        r.aggiungi(strip(m.gruppo(t, 1)), "LUOGO_NASCITA");
    });
}

}  // namespace velisca::stadi::estese
