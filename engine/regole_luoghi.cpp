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

// Where the patterns can start: at their keywords (found ignoring case in
// the folded text, which keeps every place where a keyword can match), or at
// runs of word characters of the right shape. The anchored attempts then
// decide exactly.

// A street type at the start of a run, followed by whitespace.
std::vector<size_t> inizi_via(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    const std::string_view f = r.indice().piegato();
    const size_t n = t.size();
    const auto spazio = [&](size_t e) { return e < n && e_spazio(t[e]); };
    const auto intera = [&](size_t a, std::string_view w) { return f.substr(a, w.size()) == w && spazio(a + w.size()); };
    // "v.le", "p.zza", "c.so" and their forms: the letter, an optional period, an optional blank, the rest.
    const auto abbreviata = [&](size_t a, char iniziale, std::string_view resto) {
        if (f[a] != iniziale) return false;
        size_t q = a + 1;
        if (q < n && t[q] == U'.') ++q;
        if (spazio(q)) ++q;
        return intera(q, resto);
    };
    std::vector<size_t> v;
    for (const auto& w : r.indice().parole()) {
        const size_t a = w.a;
        if (abbreviata(a, 'v', "le") || abbreviata(a, 'p', "zza") || abbreviata(a, 'c', "so") ||
            intera(a, "viale") || intera(a, "via") || intera(a, "piazza") || intera(a, "corso") ||
            intera(a, "largo") || intera(a, "vicolo") || intera(a, "strada"))
            v.push_back(a);
    }
    return v;
}

// A date starts with a run of one or two digits followed by a separator, a
// degree sign or whitespace.
std::vector<size_t> inizi_data(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    std::vector<size_t> v;
    for (const auto& w : r.indice().parole()) {
        if (w.b - w.a > 2 || !cifra_regex(t[w.a]) || w.b >= t.size()) continue;
        const char32_t c = t[w.b];
        if (c == U'/' || c == U'.' || c == U'-' || c == U'°' || e_spazio(c)) v.push_back(w.a);
    }
    return v;
}

// Stage 24.
void nascita(Rilevazione& r) {
    re_nascita().per_ogni_tra(r.testo, r.indice().occorrenze("nat"), [&](const Regex::Corrispondenza& m) {
        r.aggiungi(strip(m.gruppo(r.testo, 1)), "LUOGO_NASCITA");
        r.aggiungi(m.gruppo(r.testo, 2), "DATA_NASCITA");
    });
}

// Stage 25.
void residenza_inline(Rilevazione& r) {
    applica_regola_tra(r, re_residenza_inline(), occorrenze(r.indice(), {"residente", "domiciliat"}), "RESIDENZA", 1,
                       true);
}

// Stage 26: the street line, then the shorter forms in which the same address
// may appear elsewhere: without the postcode part, without the house number,
// and the postcodes alone.
void residenza_blocco(Rilevazione& r) {
    re_residenza().per_ogni_tra(r.testo, r.indice().occorrenze("residen"), [&](const Regex::Corrispondenza& m) {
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
    if (!r.profilo_esclude("CATASTO"))
        applica_regola_tra(r, re_catasto(), occorrenze(r.indice(), {"fogl", "part", "sub", "mappale"}), "CATASTO", 0,
                           true);
    if (!r.profilo_esclude("INDIRIZZO")) applica_regola_tra(r, re_via(), inizi_via(r), "INDIRIZZO", 0, true);
    if (!r.profilo_esclude("DATA")) applica_regola_tra(r, re_data(), inizi_data(r), "DATA", 0, true);
    if (!r.profilo_esclude("CAP")) applica_regola_tra(r, re_cap(), parole_di(r.indice(), 5), "CAP", 0, true);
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
