// Stages 11-19 of detection: REA numbers, number plates, health cards,
// identity documents, birth dates after their keyword and the court-roll,
// repertory, social-security and e-invoicing references.
//
// As in the identifier rules, a whitespace run between a keyword and a value
// that cannot start with whitespace is crossed possessively (or inside an
// atomic group): the match is the same, and a long run of blanks after a
// keyword costs linear time instead of trying every way to split it.
#include <algorithm>
#include <cstring>

#include "engine/stadi.h"

namespace velisca::stadi {

namespace {

constexpr std::u32string_view C = classi::CONFINE;
constexpr std::u32string_view S = classi::SPAZIO;
constexpr std::u32string_view D = U"\\p{Nd}";  // any Unicode decimal digit

// The province and number may stand up to 80 characters (lines included)
// after the keyword; no boundary after the digits.
const Regex& re_rea() {
    static const Regex re(componi({C, U"REA", C, U".{0,80}?([A-Z]{2}", S, U"*+-", S, U"*+", D, U"{5,7})"}),
                          Regex::PUNTO_TUTTO);
    return re;
}

const Regex& re_targa() {
    static const Regex re(componi({C, U"[A-Z]{2}", S, U"?", D, U"{3}", S, U"?[A-Z]{2}", C}));
    return re;
}

const Regex& re_tessera() {
    static const Regex re(componi({C, U"8038", D, U"{16}", C}));
    return re;
}

// The keyword ignores case; the number must be in capitals on the same line.
const Regex& re_doc_id() {
    static const Regex re(
        componi({U"(?:carta", S, U"+d['\\x{2019}]identit(?:\\x{E0}|a)|", C, U"C\\.?", S, U"?I\\.?E?\\.?", S,
                 U"+n|passaporto|patente|documento)[^\\n]{0,25}?", C, U"((?-i:[A-Z]{2}", S, U"?", D, U"{5,7}(?:", S,
                 U"?[A-Z]{2})?|(?=[A-Z]*", D, U")[A-Z0-9]{8,10}))", C}),
        Regex::IGNORA_MAIUSCOLE);
    return re;
}

// "nato il" / "nata il", or "data di nascita" followed by ":" or a blank.
const Regex& re_nascita_solo_data() {
    static const Regex re(componi({U"(?:nat[oa]", S, U"+il|data", S, U"+di", S, U"+nascita(?>", S, U"*(?::|", S,
                                   U")))", S, U"*+(", D, U"{1,2}[/.\\-]", D, U"{1,2}[/.\\-]", D, U"{2,4})"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

// What stands between a reference keyword and its number: blanks, then
// optionally "n" or "n." and more blanks.
const Testo& dopo_chiave() {
    static const Testo t = componi({S, U"*+(?:n\\.?", S, U"*+)?"});
    return t;
}

const Regex& re_rg() {
    static const Regex re(componi({U"(?:R\\.?", S, U"?G\\.?|N\\.?", S, U"?R\\.?", S, U"?G\\.?|ruolo", S,
                                   U"+generale|procedimento)", dopo_chiave(), U"(", D,
                                   U"{1,6}/", D, U"{2,4})"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

const Regex& re_repertorio() {
    // Deeds often group the thousands with a period ("Rep. n. 24.517"): the
    // whole number is the value, not the digits before the first period.
    static const Regex re(componi({U"(?:repertorio|rep\\.|raccolta|racc\\.)", dopo_chiave(), U"(", D, U"{1,3}(?:\\.", D,
                                   U"{3})+(?!", D, U")(?:/", D, U"{2,4})?|", D, U"{1,7}(?:/", D, U"{2,4})?)"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

const Regex& re_matricola() {
    static const Regex re(componi({U"(?:matricola", S, U"+(?:INPS|aziendale)|posizione", S,
                                   U"+(?:INAIL|assicurativa|contributiva))", S, U"*+:?+", dopo_chiave(), U"(", D,
                                   U"{7,12})"}),
                          Regex::IGNORA_MAIUSCOLE);
    return re;
}

// Case-sensitive code in capitals after a keyword in any case.
const Regex& re_sdi() {
    static const Regex re(componi({U"(?i:codice", S, U"+(?:univoco|destinatario)|SDI)", S, U"*+:?+", S,
                                   U"*+([A-Z0-9]{6,7})", C}));
    return re;
}

// Where the patterns can start: at one of their keywords (found ignoring
// case in the folded text, which keeps every place where the keyword can
// match), or at a run of word characters of the right shape. The anchored
// attempts then decide exactly.

// "REA" between two boundaries is a whole run of three characters.
std::vector<size_t> inizi_rea(const Rilevazione& r) {
    std::vector<size_t> v;
    for (const auto& p : r.indice().parole())
        if (p.b - p.a == 3 && r.indice().piegato().substr(p.a, 3) == "rea") v.push_back(p.a);
    return v;
}

bool maiuscola_ascii(char32_t c) { return c >= U'A' && c <= U'Z'; }

// A plate starts a run with two capitals, then maybe a blank, then a digit.
std::vector<size_t> inizi_targa(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    std::vector<size_t> v;
    for (const auto& p : r.indice().parole()) {
        if (p.b - p.a < 2 || !maiuscola_ascii(t[p.a]) || !maiuscola_ascii(t[p.a + 1])) continue;
        size_t q = p.a + 2;
        if (q < t.size() && e_spazio(t[q])) ++q;
        if (q < t.size() && cifra_regex(t[q])) v.push_back(p.a);
    }
    return v;
}

// A health card is a whole run of 20 characters that begins with "8038".
std::vector<size_t> inizi_tessera(const Rilevazione& r) {
    std::vector<size_t> v;
    for (const size_t a : parole_di(r.indice(), 20))
        if (r.testo.substr(a, 4) == U"8038") v.push_back(a);
    return v;
}

// The identity-document keywords; "C.I. n" and its forms begin a run with "c"
// followed, maybe after a period and a blank, by "i".
std::vector<size_t> inizi_doc_id(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    const std::string_view f = ix.piegato();
    std::vector<size_t> v = occorrenze(ix, {"carta", "passaporto", "patente", "documento"});
    for (const auto& p : ix.parole()) {
        if (f[p.a] != 'c') continue;
        size_t q = p.a + 1;
        if (q < t.size() && t[q] == U'.') ++q;
        if (q < t.size() && e_spazio(t[q])) ++q;
        if (q < t.size() && f[q] == 'i') v.push_back(p.a);
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// "R.G." and "N.R.G." in their forms: each letter but the last followed by
// an optional period and an optional blank. Found from their "g" (a rarer
// letter), looking back at the places the "r" and then the "n" can stand.
std::vector<size_t> inizi_rg(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    const IndiceTesto& ix = r.indice();
    const std::string_view f = ix.piegato();
    const size_t n = t.size();
    // Whether, from the letter at q, an optional period and an optional blank lead exactly to `arrivo`.
    const auto porta = [&](size_t q, size_t arrivo) {
        size_t i = q + 1;
        if (i < n && t[i] == U'.') ++i;
        if (i < n && e_spazio(t[i])) ++i;
        return i == arrivo;
    };
    std::vector<size_t> v = occorrenze(ix, {"ruolo", "procedimento"});
    const char* h = f.data();
    for (const char* g = h; (g = static_cast<const char*>(std::memchr(g, 'g', n - static_cast<size_t>(g - h))));
         ++g) {
        const size_t pg = static_cast<size_t>(g - h);
        for (size_t d = 1; d <= 3 && d <= pg; ++d) {
            const size_t pr = pg - d;
            if (f[pr] != 'r' || !porta(pr, pg)) continue;
            v.push_back(pr);
            for (size_t e = 1; e <= 3 && e <= pr; ++e)
                if (f[pr - e] == 'n' && porta(pr - e, pr)) v.push_back(pr - e);
        }
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

void rea(Rilevazione& r) { applica_regola_tra(r, re_rea(), inizi_rea(r), "REA", 1); }
void targa(Rilevazione& r) { applica_regola_tra(r, re_targa(), inizi_targa(r), "TARGA"); }
void tessera(Rilevazione& r) { applica_regola_tra(r, re_tessera(), inizi_tessera(r), "TESSERA_SAN"); }
void doc_id(Rilevazione& r) { applica_regola_tra(r, re_doc_id(), inizi_doc_id(r), "DOC_ID", 1); }
void nascita_solo_data(Rilevazione& r) {
    applica_regola_tra(r, re_nascita_solo_data(), occorrenze(r.indice(), {"nat", "data"}), "DATA_NASCITA", 1);
}
void rg(Rilevazione& r) { applica_regola_tra(r, re_rg(), inizi_rg(r), "RG", 1); }
void repertorio(Rilevazione& r) {
    applica_regola_tra(r, re_repertorio(), occorrenze(r.indice(), {"rep", "racc"}), "REPERTORIO", 1);
}
void matricola(Rilevazione& r) {
    applica_regola_tra(r, re_matricola(), occorrenze(r.indice(), {"matricola", "posizione"}), "MATRICOLA", 1);
}
void sdi(Rilevazione& r) { applica_regola_tra(r, re_sdi(), occorrenze(r.indice(), {"codice", "sdi"}), "SDI", 1); }

}  // namespace

const std::vector<Stadio>& stadi_registro() {
    static const std::vector<Stadio> righe = {
        {11, "numero REA", &rea},
        {12, "targa", &targa},
        {13, "tessera sanitaria", &tessera},
        {14, "documento di identità", &doc_id},
        {15, "data di nascita dopo la parola chiave", &nascita_solo_data},
        {16, "numero di ruolo generale", &rg},
        {17, "repertorio / raccolta", &repertorio},
        {18, "matricola previdenziale", &matricola},
        {19, "codice destinatario SDI", &sdi},
    };
    return righe;
}

}  // namespace velisca::stadi
