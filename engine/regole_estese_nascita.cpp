// Birth data of the extended recognition: places with their links, dates
// in digits and in words.

#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

// ---------------------------------------------------------------------------
// Birth data

constexpr std::u32string_view MESI =
    U"(?i:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre)";

const Testo& data_estesa() {
    static const Testo d = componi({U"(\\p{Nd}{1,2}[/.\\-]\\p{Nd}{1,2}[/.\\-](?:\\p{Nd}{4}|\\p{Nd}{2})(?!\\p{Nd})|"
                                    U"(?:\\p{Nd}{1,2}|(?i:primo))°?[ \\t]++", MESI, U"[ \\t]++\\p{Nd}{4}(?!\\p{Nd}))"});
    return d;
}

const Testo& luogo_esteso() {
    static const Testo l = componi({U"([", MAI, U"][\\p{L}'’\\-]*+(?:[ \\t]++(?:[", MAI, U"][\\p{L}'’\\-]*+|(?:di|de|del|della|dei|sul|sulla|in|nel|al)[ \\t]++[",
                                    MAI, U"][\\p{L}'’\\-]*+|nell['’][\\p{L}]++|d['’][\\p{L}]++)){0,4}(?:[ \\t]*+\\([A-Z]{2}\\))?)"});
    return l;
}

// "nato a Pisa il 10 luglio 1999", "nata a Prato (PO), il 1.2.80", "nato in Germania".
const Regex& re_nascita_estesa() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?)[ \\t]*+(?:\\n[ \\t]*+)?(?i:a|ad|in)[ \\t\\n]++", luogo_esteso(),
                                   U"(?:[ \\t]*+,?[ \\t]*+(?i:il|in[ \\t]+data|in[ \\t]+data[ \\t]+del)[ \\t:]*+", data_estesa(),
                                   U")?"}));
    return re;
}

// "nata il 3 marzo 1985", "Data di nascita: 10 luglio 1999", "Data nascita 01.02.1980".
const Regex& re_data_nascita_estesa() {
    static const Regex re(componi({U"(?i:nat[oa](?:/[ao])?[ \\t]++il|data[ \\t]+(?:di[ \\t]+)?nascita)[ \\t]*+:?[ \\t]*+",
                                   data_estesa()}));
    return re;
}

// "Luogo di nascita: Pisa", "Luogo e data di nascita: Pisa, 10/07/1999".
const Regex& re_luogo_nascita() {
    static const Regex re(componi({U"(?i:luogo[ \\t]+(?:di[ \\t]+)?nascita|comune[ \\t]+di[ \\t]+nascita|luogo[ \\t]+e[ \\t]+data[ \\t]+di[ \\t]+nascita)"
                                   U"[ \\t]*+:[ \\t]*+",
                                   luogo_esteso(), U"(?:[ \\t]*+,?[ \\t]*+(?i:il[ \\t]+)?", data_estesa(), U")?"}));
    return re;
}

}  // namespace

void nascite(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    const auto luogo_e_data = [&](const Regex::Corrispondenza& m) {
        if (m.ha(1)) r.aggiungi(strip(m.gruppo(t, 1)), "LUOGO_NASCITA");
        if (m.ha(2)) r.aggiungi(m.gruppo(t, 2), "DATA_NASCITA");
    };
    // "nato" as a word, not inside one ("consegnata a").
    std::vector<size_t> nato;
    for (const size_t q : ix.occorrenze("nat"))
        if (q == 0 || !parola_regex(t[q - 1])) nato.push_back(q);
    re_nascita_estesa().per_ogni_tra(t, nato, luogo_e_data);
    applica_regola_tra(r, re_data_nascita_estesa(), occorrenze(ix, {"nat", "data"}), "DATA_NASCITA", 1);
    re_luogo_nascita().per_ogni_tra(t, occorrenze(ix, {"luogo", "comune di nascita"}), luogo_e_data);
}

}  // namespace velisca::stadi::estese
