// Stages 20-23 of detection: names of persons (gathered in the name list and
// then reported whole and by their distinctive words) and names of firms.
#include <unordered_set>

#include "engine/stadi.h"

namespace velisca::stadi {

namespace {

constexpr std::u32string_view S = classi::SPAZIO;

// Inside a class: capitals A-Z and À-Ù, small a-z and à-ù (the ranges run
// by code point, so × and ÷ fall inside).
constexpr std::u32string_view MAI = U"A-Z\\x{C0}-\\x{D9}";
constexpr std::u32string_view MIN = U"a-z\\x{E0}-\\x{F9}";

// The numbered holder line of a registry extract: "1. ROSSI Mario".
// The words of the name are joined by spaces and tabs only, so the name
// never runs on into the next line ("Legale Rappresentante", "Nato a ...").
const Regex& re_intestatario() {
    static const Regex re(componi({U"^", S, U"*\\p{Nd}+\\.", S, U"+(",
                                   U"(?:[", MAI, U"']{2,}[ \\t]+)+",
                                   U"[", MAI, U"][", MIN, U"']+",
                                   U"(?:[ \\t]+[", MAI, U"][", MIN, U"']+)*", U")"}),
                          Regex::MULTILINEA);
    return re;
}

// The person after "MORTE DI"; capital words may continue on following lines.
// Nothing follows the words, so the first way the greedy loop finds is the
// match: the loop is possessive, which keeps no stack per word (a long run of
// capital words would otherwise exhaust it).
const Regex& re_morte() {
    static const Regex re(
        componi({U"MORTE", S, U"+DI", S, U"+((?:[", MAI, U"']{2,}", S, U"*)++)"}));
    return re;
}

// A name of two or more capital words filling the rest of the line after a
// role, on the role's line or on the next one. Written as a word and then
// blank-word pairs, the words can only be taken whole, so the pairs' loop is
// possessive without changing what matches, and keeps no stack per word.
const Regex& re_nome_dopo_ruolo() {
    static const Regex re(
        componi({U"(?:Titolare(?:", S, U"+Firmatario)?|Firmatario|Amministratore", S, U"+Unico|Legale", S,
                 U"+Rappresentante|Socio)",
                 U"(?:[ \\t]+|[ \\t]*\\n[ \\t]*)",
                 U"([", MAI, U"']{2,}(?:[ \\t]+[", MAI, U"']{2,})++)", U"[ \\t]*$"}),
        Regex::MULTILINEA);
    return re;
}

// The whole start of the line before "Nato a" / "nata a".
const Regex& re_nome_prima_di_nato() {
    static const Regex re(componi({U"^([", MAI, U"'][", MAI, U"' ]{3,59}?)",
                                   U"(?:[ \\t]+|[ \\t]*\\n[ \\t]*)", U"Nat[oa]", S, U"+a"}),
                          Regex::MULTILINEA | Regex::IGNORA_MAIUSCOLE);
    return re;
}

// A firm with its company form in capitals: "ROSSI COSTRUZIONI S.R.L.".
const Regex& re_ditta() {
    static const Regex re(componi({classi::CONFINE, U"([", MAI, U"][", MAI, U"0-9&.' ]{2,60}?", S,
                                   U"+S\\.?", S, U"?(?:R\\.?", S, U"?L|P\\.?", S, U"?A|N\\.?", S, U"?C|A\\.?", S,
                                   U"?S)\\.?)(?=", S, U"|,|\\)|$)"}));
    return re;
}

bool senza_ruolo_firmatario(VistaTesto nome) {
    const Testo m = maiuscolo(nome);
    return m.find(U"FIRMATARIO") == Testo::npos && m.find(U"TITOLARE") == Testo::npos;
}

void aggiungi_nomi(Rilevazione& r, const Regex& re, bool (*accetta)(VistaTesto) = nullptr) {
    re.per_ogni(r.testo, [&](const Regex::Corrispondenza& m) {
        Testo nome = strip(m.gruppo(r.testo, 1));
        if (accetta && !accetta(nome)) return;
        r.nomi.push_back(std::move(nome));
    });
}

// Stage 20.
void nomi_persona(Rilevazione& r) {
    aggiungi_nomi(r, re_intestatario());
    aggiungi_nomi(r, re_morte());
    aggiungi_nomi(r, re_nome_dopo_ruolo());
    aggiungi_nomi(r, re_nome_prima_di_nato(), &senza_ruolo_firmatario);
}

// Stage 21.
void ditte(Rilevazione& r) { applica_regola(r, re_ditta(), "DITTA", 1, true); }

// Stage 22.
void nomi_neurali(Rilevazione& r) {
    for (Candidato& c : r.engine.nomi_neurali(r.testo)) {
        if (c.tag == "NOME")
            r.nomi.push_back(std::move(c.valore));
        else
            r.aggiungi(std::move(c.valore), c.tag);
    }
}

// Whether `p` stands in the text as a whole word: an occurrence, in exactly
// this case, with no word character right before or right after it.
class ParoleIntere {
public:
    explicit ParoleIntere(VistaTesto testo) : testo_(testo) {}

    bool contiene(VistaTesto p) {
        if (p.empty()) return false;
        for (char32_t c : p)
            if (!e_carattere_parola(c)) return cerca_esatta(p);
        // Made only of word characters, `p` is a whole word exactly when it
        // equals one of the text's maximal runs of word characters.
        if (!raccolte_) raccogli();
        return parole_.count(p) > 0;
    }

private:
    void raccogli() {
        raccolte_ = true;
        const size_t n = testo_.size();
        size_t i = 0;
        while (i < n) {
            while (i < n && !e_carattere_parola(testo_[i])) ++i;
            const size_t a = i;
            while (i < n && e_carattere_parola(testo_[i])) ++i;
            if (i > a) parole_.insert(testo_.substr(a, i - a));
        }
    }

    bool cerca_esatta(VistaTesto p) const {
        for (size_t i = testo_.find(p); i != VistaTesto::npos; i = testo_.find(p, i + 1)) {
            const size_t f = i + p.size();
            const bool prima = i > 0 && e_carattere_parola(testo_[i - 1]);
            const bool dopo = f < testo_.size() && e_carattere_parola(testo_[f]);
            if (!prima && !dopo) return true;
        }
        return false;
    }

    VistaTesto testo_;
    bool raccolte_ = false;
    std::unordered_set<VistaTesto> parole_;
};

bool separa_pezzi(char32_t c) { return e_spazio(c) || c == U'\'' || c == U'-'; }

// Stage 23: every name, then its pieces that are neither grammar words nor
// roles nor ordinary lower-case words of the text (masking replaces a value
// in any case, so such a piece would hide the ordinary word everywhere).
void nomi_e_pezzi(Rilevazione& r) {
    ParoleIntere parole(r.testo);
    for (const Testo& nome : r.nomi) {
        r.aggiungi(nome, "NOME");
        size_t a = 0;
        for (size_t i = 0; i <= nome.size(); ++i) {
            if (i < nome.size() && !separa_pezzi(nome[i])) continue;
            const VistaTesto pezzo = VistaTesto(nome).substr(a, i - a);
            a = i + 1;
            if (pezzo.size() < 3) continue;
            const Testo m = maiuscolo(pezzo);
            if (STOP.count(m) || RUOLI.count(m)) continue;
            if (parole.contiene(minuscolo(pezzo))) continue;
            r.aggiungi(Testo(pezzo), "NOME");
        }
    }
}

}  // namespace

const std::vector<Stadio>& stadi_nomi() {
    static const std::vector<Stadio> righe = {
        {20, "nomi di persona", &nomi_persona},
        {21, "ditte", &ditte},
        {22, "riconoscitore neurale", &nomi_neurali},
        {23, "nomi e loro parole", &nomi_e_pezzi},
    };
    return righe;
}

}  // namespace velisca::stadi
