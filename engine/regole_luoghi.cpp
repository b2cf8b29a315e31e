// Stages 24-27 of detection: birth place and date, residence (inline and as a
// block with its parts) and, by profile, cadastral data, street addresses,
// dates and postcodes.
#include "engine/stadi.h"

namespace velisca::stadi {

namespace {

constexpr std::u32string_view S = classi::SPAZIO;
constexpr std::u32string_view MAI = U"A-Z\\x{C0}-\\x{D9}";
constexpr std::u32string_view MIN = U"a-z\\x{E0}-\\x{F9}";

// "nata a Prato (PO) il 1/2/1990": the place (with its province) and the date.
const Regex& re_nascita() {
    static const Regex re(componi({U"nat[oa]", S, U"*a?", S, U"+([", MAI, U"' ]+?(?:", S, U"*\\([A-Z]{2}\\))?)",
                                   S, U"*il", S, U"*(\\p{Nd}{1,2}/\\p{Nd}{1,2}/\\p{Nd}{4})"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

constexpr std::u32string_view PAROLA_VIA = U"(?:VIA|VIALE|PIAZZA|CORSO|LARGO)";

// "residente in Via XX Settembre 5": street word, name, house number.
const Regex& re_residenza_inline() {
    static const Regex re(componi({U"(?:residente|domiciliat[oa])", S, U"+(?:in|a|presso)?", S, U"*(", PAROLA_VIA,
                                   S, U"+[^,;\\n]{2,50}?\\p{Nd}+[A-Z]?)"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

// The street line of a residence block: the first of the three lines after
// the keyword's line that begins, in its first column, with a street word.
const Regex& re_residenza() {
    static const Regex re(componi({U"residen(?:za|te)[^\\n]*\\n(?:[^\\n]*\\n){0,2}?",
                                   U"((?:VIA|VIALE|PIAZZA|CORSO|LARGO|LOC\\.?|FRAZ\\.?)[^\\n]*?)", S, U"*$"}),
                          Regex::MULTILINEA | Regex::IGNORA_MAIUSCOLE);
    return re;
}

// Where the postcode part of a street line begins.
const Regex& re_prima_del_cap() {
    static const Regex re(componi({S, U"*CAP", classi::CONFINE}), Regex::IGNORA_MAIUSCOLE);
    return re;
}

// The street without its house number, at the start of the street part.
const Regex& re_via_senza_civico() {
    static const Regex re(componi({U"([^\\n]+?)", S, U"+\\p{Nd}"}));
    return re;
}

const Regex& re_cap() {
    static const Regex re(componi({classi::CONFINE, U"\\p{Nd}{5}", classi::CONFINE}));
    return re;
}

const Regex& re_catasto() {
    static const Regex re(componi({U"(?:Foglio|Fogl\\.|Particella|Part\\.|Sub(?:alterno)?\\.?|mappale)", S,
                                   U"*(?:n\\.?", S, U"*)?\\p{Nd}+"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

// A street address whose name words begin with a capital: the street type and
// the linking words in any case, the rest as written.
const Regex& re_via() {
    static const Testo tipo = componi({U"(?i:v\\.?", S, U"?le|viale|via|p\\.?", S, U"?zza|piazza|c\\.?", S,
                                       U"?so|corso|largo|vicolo|strada)"});
    static const Testo legame = U"(?i:di|dei|del|della|dello|degli|delle|de|la|le|lo|il|d')";
    static const Testo nome = componi({U"[", MAI, U"][A-Za-z\\x{E0}-\\x{F9}'.]*"});
    static const Testo civico = componi({U"(?:", S, U"*,?", S, U"*(?:n\\.?", S, U"*)?\\p{Nd}+[A-Za-z]?(?:", S,
                                         U"*[/\\-]", S, U"*[A-Za-z0-9]+)?)?"});
    static const Regex re(componi({classi::CONFINE, tipo, S, U"+(?:", legame, S, U"+)*", nome, U"(?:", S, U"+(?:",
                                   nome, U"|[", MIN, U"]{1,4}'", nome, U"|", legame, U"))*", civico, U"(?=", S,
                                   U"|,|;|\\.|\\)|$)"}));
    return re;
}

const Regex& re_data() {
    static const Regex re(
        componi({classi::CONFINE, U"\\p{Nd}{1,2}[/.\\-]\\p{Nd}{1,2}[/.\\-]\\p{Nd}{4}", classi::CONFINE, U"|",
                 classi::CONFINE, U"\\p{Nd}{1,2}°?", S,
                 U"+(?:gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|"
                 U"dicembre)",
                 S, U"+\\p{Nd}{4}", classi::CONFINE}),
        Regex::IGNORA_MAIUSCOLE);
    return re;
}

// Stage 24.
void nascita(Rilevazione& r) {
    re_nascita().per_ogni(r.testo, [&](const Regex::Corrispondenza& m) {
        r.aggiungi(strip(m.gruppo(r.testo, 1)), "LUOGO_NASCITA");
        r.aggiungi(m.gruppo(r.testo, 2), "DATA_NASCITA");
    });
}

// Stage 25.
void residenza_inline(Rilevazione& r) { applica_regola(r, re_residenza_inline(), "RESIDENZA", 1, true); }

// Stage 26: the street line, then the shorter forms in which the same address
// may appear elsewhere: without the postcode part, without the house number,
// and the postcodes alone.
void residenza_blocco(Rilevazione& r) {
    re_residenza().per_ogni(r.testo, [&](const Regex::Corrispondenza& m) {
        const Testo riga = strip(m.gruppo(r.testo, 1));
        r.aggiungi(riga, "RESIDENZA");

        const auto cap = re_prima_del_cap().cerca(riga);
        const Testo via = strip(VistaTesto(riga).substr(0, cap ? cap->inizio() : riga.size()));
        if (!via.empty()) {
            r.aggiungi(via, "RESIDENZA");
            if (const auto senza = re_via_senza_civico().cerca_qui(via, 0))
                r.aggiungi(strip(senza->gruppo(via, 1)), "RESIDENZA");
        }
        re_cap().per_ogni(riga, [&](const Regex::Corrispondenza& c) { r.aggiungi(c.gruppo(riga), "RESIDENZA"); });
    });
}

// Stage 27: each generic rule only where the profile masks its tag.
void generiche(Rilevazione& r) {
    const std::pair<const char*, const Regex& (*)()> regole[] = {
        {"CATASTO", &re_catasto}, {"INDIRIZZO", &re_via}, {"DATA", &re_data}, {"CAP", &re_cap}};
    for (const auto& [tag, re] : regole)
        if (!r.profilo_esclude(tag)) applica_regola(r, re(), tag, 0, true);
}

}  // namespace

const std::vector<Stadio>& stadi_luoghi() {
    static const std::vector<Stadio> righe = {
        {24, "luogo e data di nascita", &nascita},
        {25, "residenza in linea", &residenza_inline},
        {26, "blocco di residenza", &residenza_blocco},
        {27, "regole generiche", &generiche},
    };
    return righe;
}

}  // namespace velisca::stadi
