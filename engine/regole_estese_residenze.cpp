// Residences of the extended recognition: after a residence cue, and the
// street line of a letter's address block.
#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

// ---------------------------------------------------------------------------
// Residence

// The street from its word to its house number ("Via Roma, 10", "Via Roma n. 5/B").
const Testo& via_con_civico() {
    static const Testo v = componi({U"(", alternanza(chiavi_vie()), U"(?![\\p{L}\\p{Nd}])[ \\t]*+[^,;\\n]{1,50}?(?:,[ \\t]*+)?(?:(?i:n\\.?|nr\\.?|civ\\.?)[ \\t]*+)?"
                                    U"\\p{Nd}++(?:[ \\t]*+[/\\-][ \\t]*+[A-Za-z0-9]++|[A-Za-z](?![\\p{L}\\p{Nd}]))?)"});
    return v;
}

const Regex& re_residenza_estesa() {
    static const Regex re(componi(
        {U"(?i:residente|residenti|residenza|domiciliat[oaie]|domicilio|abitante|dimorante|indirizzo[ \\t]+di[ \\t]+residenza)"
         U"(?:[ \\t]++(?i:anagrafica|fiscale|attuale|legale))?[ \\t]*+:?[ \\t]*+(?:\\n[ \\t]*+)?"
         U"(?:(?i:in|a|ad|presso|nel|nella|al|alla)[ \\t]++)?"
         U"(?:[", MAI, U"][\\p{L}'’\\-]*+(?:[ \\t]++(?:[", MAI, U"][\\p{L}'’\\-]*+|(?:di|del|della|sul|in)[ \\t]++[", MAI,
         U"][\\p{L}'’\\-]*+)){0,3}[ \\t]*+(?:\\([A-Z]{2}\\))?[ \\t]*+[,\\-]?[ \\t]*+(?:(?i:in|alla|al|nella|presso)[ \\t]++)?)?",
         via_con_civico()}));
    return re;
}

// A street line of a letter's address block: a street word at the start of
// the line, a house number, and the next line a postcode and a town. (A
// street with its postcode on one line is an address, an office's as often
// as a person's: it is left to the profile's street rule.)
const Regex& re_blocco_indirizzo() {
    static const Regex re(componi({U"[ \\t]*+", via_con_civico(), U"[^\\n]{0,40}\\n[ \\t]*+(\\p{Nd}{5})[ \\t]++[", MAI, U"]"}));
    return re;
}

}  // namespace

void residenze(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    applica_regola_tra(r, re_residenza_estesa(),
                       occorrenze(r.indice(), {"residen", "domicil", "abitante", "dimorante", "indirizzo di res"}),
                       "RESIDENZA", 1, true);
    // Letters' address blocks: tried at line starts whose first word is a street word.
    std::vector<size_t> inizi;
    for (const size_t p : posti(r, VIA)) {
        size_t i = p;
        while (i > 0 && blank(t[i - 1])) --i;
        if (i == 0 || t[i - 1] == U'\n') inizi.push_back(i);
    }
    Regex::Corrispondenza m;
    for (const size_t p : inizi)
        if (re_blocco_indirizzo().prova_qui(t, p, m)) {
            r.aggiungi(strip(m.gruppo(t, 1)), "RESIDENZA");
            r.aggiungi(m.gruppo(t, 2), "RESIDENZA");
        }
}

const std::vector<Testo>& chiavi_vie() {
    static const std::vector<Testo> v = espandi(
        {U"via", U"viale", U"v.le", U"piazza", U"p.zza", U"p.za", U"piazzale", U"p.le", U"piazzetta", U"corso",
         U"c.so", U"largo", U"borgo", U"contrada", U"c.da", U"localit{à,a'}", U"loc.", U"frazione", U"fraz.",
         U"vicolo", U"vico", U"strada", U"stradella", U"lungomare", U"lungarno", U"lungotevere", U"traversa",
         U"salita", U"discesa", U"viottolo", U"calle", U"rione", U"circonvallazione", U"galleria"});
    return v;
}

}  // namespace velisca::stadi::estese
