// Stages 11-19 of detection: REA numbers, number plates, health cards,
// identity documents, birth dates after their keyword and the court-roll,
// repertory, social-security and e-invoicing references.
//
// As in the identifier rules, a whitespace run between a keyword and a value
// that cannot start with whitespace is crossed possessively (or inside an
// atomic group): the match is the same, and a long run of blanks after a
// keyword costs linear time instead of trying every way to split it.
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

void rea(Rilevazione& r) { applica_regola(r, re_rea(), "REA", 1); }
void targa(Rilevazione& r) { applica_regola(r, re_targa(), "TARGA"); }
void tessera(Rilevazione& r) { applica_regola(r, re_tessera(), "TESSERA_SAN"); }
void doc_id(Rilevazione& r) { applica_regola(r, re_doc_id(), "DOC_ID", 1); }
void nascita_solo_data(Rilevazione& r) { applica_regola(r, re_nascita_solo_data(), "DATA_NASCITA", 1); }
void rg(Rilevazione& r) { applica_regola(r, re_rg(), "RG", 1); }
void repertorio(Rilevazione& r) { applica_regola(r, re_repertorio(), "REPERTORIO", 1); }
void matricola(Rilevazione& r) { applica_regola(r, re_matricola(), "MATRICOLA", 1); }
void sdi(Rilevazione& r) { applica_regola(r, re_sdi(), "SDI", 1); }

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
