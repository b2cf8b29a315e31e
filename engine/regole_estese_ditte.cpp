// Firms of the extended recognition: the name before a legal form in any
// spelling, and the name after "Ditta" or "Studio".
#include <vector>

#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

// ---------------------------------------------------------------------------
// Firms

bool connettivo_ditta(VistaTesto w) { return w == U"e" || w == U"&" || w == U"di" || w == U"de" || w == U"del" || w == U"della" || w == U"dei" || w == U"and"; }

// A word of a firm's name at p: letters or digits starting with a capital or a
// digit, with apostrophes, hyphens and inner periods ("F.lli"); its end or p.
size_t parola_ditta(VistaTesto t, size_t p) {
    const size_t n = t.size();
    if (p >= n || !(maiuscola(t[p]) || cifra_regex(t[p]))) return p;
    size_t i = p;
    while (i < n && i - p < 40) {
        if (parola_regex(t[i])) {
            ++i;
            continue;
        }
        if ((apostrofo(t[i]) || t[i] == U'-' || t[i] == U'.' || t[i] == U'+') && i + 1 < n &&
            parola_regex(t[i + 1])) {
            ++i;
            continue;
        }
        break;
    }
    return i;
}

const InsiemeTesti& inizi_non_ditta() {
    static const InsiemeTesti s = {
        U"LA", U"IL", U"LO", U"LE", U"I", U"GLI", U"L", U"UN", U"UNA", U"DELLA", U"DELLO", U"DEL", U"ALLA",
        U"ALLO", U"AL", U"DALLA", U"DAL", U"CON", U"PER", U"TRA", U"FRA", U"E", U"ED", U"DI", U"DA", U"IN", U"SU",
        U"SPETT", U"SPETT.LE", U"SPETTABILE", U"DITTA", U"SOCIETÀ", U"SOCIETA", U"SOCIETA'", U"CLIENTE",
        U"FORNITORE", U"CEDENTE", U"CESSIONARIO", U"PRESSO", U"TRAMITE", U"VERSO", U"DALLA", U"ALLA", U"OGGETTO",
        U"EGREGI", U"EGR", U"ALLA", U"SIG", U"DOTT", U"ING", U"AVV", U"VS", U"NS", U"VOSTRA", U"NOSTRA"};
    return s;
}

// The firm whose legal form starts at `forma`: the longest run of up to six
// name words on its line that reads exactly up to the form.
void ditta_prima_di(Rilevazione& r, size_t forma, size_t fine) {
    const VistaTesto t = r.testo;
    size_t a = forma;
    while (a > 0 && blank(t[a - 1])) --a;
    if (a == forma || a == 0) return;
    // Candidate starts: word starts within 100 characters back on the line.
    size_t limite = a > 100 ? a - 100 : 0;
    for (size_t i = a; i > limite; --i)
        if (t[i - 1] == U'\n') {
            limite = i;
            break;
        }
    std::vector<size_t> inizi;
    for (size_t i = limite; i < a; ++i)
        if ((maiuscola(t[i]) || cifra_regex(t[i])) && (i == 0 || !parola_regex(t[i - 1])))
            inizi.push_back(i);
    for (const size_t s : inizi) {
        Parole parole;
        size_t i = s;
        bool esatta = false;
        while (parole.size() < 8) {
            const size_t e = parola_ditta(t, i);
            if (e == i) break;
            parole.push_back({i, e});
            const size_t e2 = e < a && t[e] == U'.' ? e + 1 : e;  // "C.", "F.lli"
            if (e2 == a) {
                esatta = true;
                break;
            }
            size_t j = e2;
            while (j < a && blank(t[j])) ++j;
            if (j == e2) break;
            // Connectives between words.
            const size_t k = t[j] == U'&' ? 1 : parola_minuscola(t, j);
            if (k && connettivo_ditta(t.substr(j, k)) && j + k < a && blank(t[j + k])) {
                j += k;
                while (j < a && blank(t[j])) ++j;
            } else if (j + 1 < t.size() && t[j] == U'd' && apostrofo(t[j + 1])) {
                j += 2;
            }
            i = j;
        }
        if (!esatta) continue;
        // Leading articles, prepositions and forms of address are no part of the name.
        size_t da = 0;
        while (da < parole.size() && in(inizi_non_ditta(), t.substr(parole[da].a, parole[da].b - parole[da].a)))
            ++da;
        if (da == parole.size()) return;
        if (parole.size() - da > 6) da = parole.size() - 6;
        r.aggiungi(Testo(t.substr(parole[da].a, fine - parole[da].a)), "DITTA");
        return;
    }
}

// "Ditta Rossi Mario", "Società Agricola Verdi", "Studio Legale Bianchi":
// the keyword and the name words after it.
const InsiemeTesti& parole_generiche_studio() {
    static const InsiemeTesti s = {
        U"LEGALE", U"TECNICO", U"ASSOCIATO", U"NOTARILE", U"MEDICO", U"DENTISTICO", U"COMMERCIALE",
        U"PROFESSIONALE", U"ARCHITETTURA", U"INGEGNERIA", U"CONSULENZA", U"ODONTOIATRICO", U"FISIOTERAPICO",
        U"AGRICOLA", U"COOPERATIVA", U"SPORTIVA", U"DILETTANTISTICA", U"SEMPLICE", U"IMMOBILIARE", U"EDILE",
        U"INDIVIDUALE", U"TRIBUTARIO", U"CONTABILE", U"ASSOCIATI", U"GRAFICO", U"FOTOGRAFICO"};
    return s;
}

}  // namespace

void ditte(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const auto& parole = r.indice().parole();
    const std::string_view f = r.indice().piegato();
    for (const auto& w : parole) {
        const char c = f[w.a];
        // A form is one letter "s" before a period, or a run of three to five letters.
        const size_t l = w.b - w.a;
        if (c == 's' && ((l == 1 && w.b < t.size() && t[w.b] == U'.') || (l >= 3 && l <= 5))) {
            const size_t e = forma_societaria(t, w.a);
            if (e != w.a) ditta_prima_di(r, w.a, e);
        }
    }
    // Società in the folded text is "societ" then 0x80 for "à": found by its ASCII part.
    for (const size_t q : occorrenze(r.indice(), {"& c.", "e c.", "soc. coop", "societ"})) {
        if (q > 0 && parola_regex(t[q - 1])) continue;
        const size_t e = forma_in_parole(t, q);
        if (e != q) ditta_prima_di(r, q, e);
    }
    for (const size_t p : posti(r, DITTA)) {
        if (!maiuscola(t[p])) continue;
        size_t i = p;
        while (i < t.size() && lettera(t[i])) ++i;
        Parole nome;
        bool proprio = false;
        while (nome.size() < 5) {
            size_t j = i;
            if (j >= t.size() || !blank(t[j])) break;
            while (j < t.size() && blank(t[j])) ++j;
            const size_t e = parola_ditta(t, j);
            if (e == j || !maiuscola(t[j])) break;
            const VistaTesto w = t.substr(j, e - j);
            if (in(non_nomi(), w) && !in(parole_generiche_studio(), w)) break;
            proprio = proprio || !in(parole_generiche_studio(), w);
            nome.push_back({j, e});
            i = e;
        }
        while (!nome.empty() && in(parole_generiche_studio(), t.substr(nome.back().a, nome.back().b - nome.back().a)))
            nome.pop_back();
        if (!proprio || nome.empty()) continue;
        r.aggiungi(Testo(t.substr(p, nome.back().b - p)), "DITTA");
    }
}

const std::vector<Testo>& chiavi_ditte() {
    static const std::vector<Testo> v = espandi({U"ditta", U"studio"});
    return v;
}

}  // namespace velisca::stadi::estese
