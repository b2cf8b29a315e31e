// Stages 20-23 of detection: names of persons (gathered in the name list and
// then reported whole and by their distinctive words) and names of firms.
#include <algorithm>
#include <array>
#include <unordered_map>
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

void aggiungi_nomi(Rilevazione& r, const Regex& re, const std::vector<size_t>& inizi,
                   bool (*accetta)(VistaTesto) = nullptr) {
    re.per_ogni_tra(r.testo, inizi, [&](const Regex::Corrispondenza& m) {
        Testo nome = strip(m.gruppo(r.testo, 1));
        if (accetta && !accetta(nome)) return;
        r.nomi.push_back(std::move(nome));
    });
}

// Where the patterns can start (the anchored attempts then decide exactly).

// A holder line: a line start whose first character after any whitespace
// (line feeds included) is a digit.
std::vector<size_t> inizi_intestatario(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    std::vector<size_t> v;
    // First non-whitespace position at or after the last line start looked at;
    // line starts inside one run of whitespace share it.
    size_t oltre = 0;
    bool calcolato = false;
    for (const size_t a : r.indice().inizi_riga()) {
        if (!calcolato || oltre < a) {
            calcolato = true;
            oltre = a;
            while (oltre < t.size() && e_spazio(t[oltre])) ++oltre;
        }
        if (oltre < t.size() && cifra_regex(t[oltre])) v.push_back(a);
    }
    return v;
}

// A name before "Nato a": the start of the keyword's line or of the line
// before it (the name and the separator hold at most one line feed).
std::vector<size_t> inizi_prima_di_nato(const Rilevazione& r) {
    const std::vector<size_t>& righe = r.indice().inizi_riga();
    std::vector<size_t> v;
    for (const size_t q : r.indice().occorrenze("nat")) {
        const auto it = std::upper_bound(righe.begin(), righe.end(), q) - 1;  // righe[0] == 0 <= q
        if (it != righe.begin()) v.push_back(*(it - 1));
        v.push_back(*it);
    }
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Stage 20.
void nomi_persona(Rilevazione& r) {
    const IndiceTesto& ix = r.indice();
    aggiungi_nomi(r, re_intestatario(), inizi_intestatario(r));
    aggiungi_nomi(r, re_morte(), ix.occorrenze("morte"));
    aggiungi_nomi(r, re_nome_dopo_ruolo(),
                  occorrenze(ix, {"titolare", "firmatario", "amministratore", "legale", "socio"}));
    aggiungi_nomi(r, re_nome_prima_di_nato(), inizi_prima_di_nato(r), &senza_ruolo_firmatario);
}

bool maiuscola_nome(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xD9); }

// A firm ends with its company form: an "S" after whitespace, then maybe a
// period and a blank, then "R", "P", "N" or "A". The name before the
// whitespace is 3 to 61 characters, none of them a line feed, and begins at a
// boundary with a capital; so every match starts in the 61 characters before
// the whitespace run that precedes the form's "S".
std::vector<size_t> inizi_ditta(const Rilevazione& r) {
    const VistaTesto t = r.testo;
    const size_t n = t.size();
    std::vector<size_t> v;
    size_t fatto = 0;  // candidates before this were already looked at
    for (const auto& w : r.indice().parole()) {
        // The form's "S" follows whitespace, so it starts a run.
        const size_t f = w.a;
        if (t[f] != U'S' || f == 0 || !e_spazio(t[f - 1])) continue;
        size_t q = f + 1;
        if (q < n && t[q] == U'.') ++q;
        if (q < n && e_spazio(t[q])) ++q;
        if (q >= n || (t[q] != U'R' && t[q] != U'P' && t[q] != U'N' && t[q] != U'A')) continue;
        size_t a = f - 1;
        while (a > 0 && e_spazio(t[a - 1])) --a;
        for (size_t p = std::max(fatto, a >= 61 ? a - 61 : 0); p + 3 < f; ++p) {
            if (!maiuscola_nome(t[p])) continue;
            // The boundary before the capital (× is no word character).
            const bool prima = p > 0 && parola_regex(t[p - 1]);
            if (prima != parola_regex(t[p])) v.push_back(p);
        }
        fatto = std::max(fatto, f >= 3 ? f - 3 : 0);
    }
    return v;
}

// Stage 21.
void ditte(Rilevazione& r) { applica_regola_tra(r, re_ditta(), inizi_ditta(r), "DITTA", 1, true); }

// Stage 22.
void nomi_neurali(Rilevazione& r) {
    for (Candidato& c : r.engine.nomi_neurali(r.testo)) {
        if (c.tag == "NOME")
            r.nomi.push_back(std::move(c.valore));
        else
            r.aggiungi(std::move(c.valore), c.tag);
    }
}

// Whether lower-case pieces stand in the text as whole words: an occurrence,
// in exactly this case, with no word character right before or right after
// it. The pieces are asked all at once: one made only of word characters is a
// whole word exactly when it equals one of the text's runs of word
// characters, so one walk over the runs answers all of them.
class ParoleIntere {
public:
    ParoleIntere(VistaTesto testo, const IndiceTesto& indice) : testo_(testo), indice_(indice) {}

    void chiedi(Testo p) { risposte_.emplace(std::move(p), false); }

    void rispondi() {
        std::unordered_set<VistaTesto> parole;
        uint64_t lunghezze = 0;         // bit n: some word of n characters (n < 64) is asked
        bool lunghe = false;            // some of 64 or more
        bool iniziali[128] = {};        // ASCII first characters asked
        bool iniziali_altre = false;    // some first character beyond ASCII
        for (auto& [p, c] : risposte_) {
            if (p.empty()) continue;
            if (!std::all_of(p.begin(), p.end(), parola_regex)) {
                c = cerca_esatta(p);
                continue;
            }
            parole.insert(p);
            if (p.size() < 64)
                lunghezze |= uint64_t{1} << p.size();
            else
                lunghe = true;
            if (p[0] < 128)
                iniziali[p[0]] = true;
            else
                iniziali_altre = true;
        }
        for (const auto& w : indice_.parole()) {
            if (parole.empty()) break;
            const size_t n = w.b - w.a;
            if (n < 64 ? !((lunghezze >> n) & 1) : !lunghe) continue;
            const char32_t c0 = testo_[w.a];
            if (c0 < 128 ? !iniziali[c0] : !iniziali_altre) continue;
            const auto it = parole.find(testo_.substr(w.a, n));
            if (it == parole.end()) continue;
            risposte_.find(Testo(*it))->second = true;
            parole.erase(it);
        }
    }

    bool contiene(const Testo& p) const { return risposte_.at(p); }

private:
    bool cerca_esatta(VistaTesto p) const {
        for (size_t i = testo_.find(p); i != VistaTesto::npos; i = testo_.find(p, i + 1)) {
            const size_t f = i + p.size();
            const bool prima = i > 0 && parola_regex(testo_[i - 1]);
            const bool dopo = f < testo_.size() && parola_regex(testo_[f]);
            if (!prima && !dopo) return true;
        }
        return false;
    }

    VistaTesto testo_;
    const IndiceTesto& indice_;
    std::unordered_map<Testo, bool> risposte_;
};

bool separa_pezzi(char32_t c) { return e_spazio(c) || c == U'\'' || c == U'-'; }

// The pieces of a name that may be reported alone: split at whitespace,
// apostrophes and hyphens, at least 3 characters, neither grammar words nor
// roles; with their lower-case form for the word test.
// Whether a piece is a grammar word or a role: every piece of every name is
// asked, so an ASCII piece is put in upper case on the stack and looked up
// in one hashed set, not copied and searched in two ordered ones.
bool parola_grammaticale_o_ruolo(VistaTesto pezzo) {
    static const std::unordered_set<Testo, HashTesto, std::equal_to<>> s = [] {
        std::unordered_set<Testo, HashTesto, std::equal_to<>> out(STOP.begin(), STOP.end());
        out.insert(RUOLI.begin(), RUOLI.end());
        return out;
    }();
    std::array<char32_t, 32> su;
    if (pezzo.size() <= su.size() && std::all_of(pezzo.begin(), pezzo.end(), [](char32_t c) { return c < 0x80; })) {
        for (size_t i = 0; i < pezzo.size(); ++i) su[i] = pezzo[i] >= U'a' && pezzo[i] <= U'z' ? pezzo[i] - 32 : pezzo[i];
        return s.find(VistaTesto(su.data(), pezzo.size())) != s.end();
    }
    return s.find(maiuscolo(pezzo)) != s.end();
}

template <class F>
void pezzi_candidati(const Testo& nome, F&& f) {
    size_t a = 0;
    for (size_t i = 0; i <= nome.size(); ++i) {
        if (i < nome.size() && !separa_pezzi(nome[i])) continue;
        const VistaTesto pezzo = VistaTesto(nome).substr(a, i - a);
        a = i + 1;
        if (pezzo.size() < 3) continue;
        if (parola_grammaticale_o_ruolo(pezzo)) continue;
        f(pezzo, minuscolo(pezzo));
    }
}

// Stage 23: every name, then its pieces that are neither grammar words nor
// roles nor ordinary lower-case words of the text (masking replaces a value
// in any case, so such a piece would hide the ordinary word everywhere).
// A name often stands in the list many times: its pieces are worked out once.
void nomi_e_pezzi(Rilevazione& r) { nomi_e_pezzi_di(r, r.nomi, false); }

}  // namespace

void nomi_e_pezzi_di(Rilevazione& r, const std::vector<Testo>& nomi, bool parola_sola_controllata) {
    if (nomi.empty()) return;
    ParoleIntere parole(r.testo, r.indice());
    // Per distinct name, its pieces with their lower-case forms.
    std::unordered_map<Testo, std::vector<std::pair<Testo, Testo>>> pezzi;
    std::unordered_map<Testo, Testo> soli;  // one-word names, by their lower-case form
    for (const Testo& nome : nomi) {
        const auto esito = pezzi.try_emplace(nome);
        if (!esito.second) continue;
        auto& suoi = esito.first->second;
        pezzi_candidati(nome, [&](VistaTesto pezzo, Testo minuscolo) {
            parole.chiedi(minuscolo);
            suoi.emplace_back(Testo(pezzo), std::move(minuscolo));
        });
        if (parola_sola_controllata && std::none_of(nome.begin(), nome.end(), separa_pezzi)) {
            Testo m = minuscolo(nome);
            parole.chiedi(m);
            soli.emplace(nome, std::move(m));
        }
    }
    parole.rispondi();
    for (const Testo& nome : nomi) {
        if (const auto s = soli.find(nome); s != soli.end() && parole.contiene(s->second)) continue;
        r.aggiungi(nome, "NOME");
        for (const auto& [pezzo, minuscolo] : pezzi.at(nome))
            if (!parole.contiene(minuscolo)) r.aggiungi(pezzo, "NOME");
    }
}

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
