// Residences and addresses of the extended recognition. An address is read
// from a street designation (the national and regional list in
// dati/designazioni_vie.txt) or, after a residence cue, from any capitalised
// sequence ending in a house number; its unit details, postcode, town and
// province go in the same value, and so does a town written before the
// street. Whose address it is decides the tag: a residence cue or a person's
// line above it make it a residence, anything else an
// address (which the profile may leave readable).
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/dati_incorporati.h"
#include "engine/regole_estese.h"

namespace velisca::stadi::estese {

namespace {

bool cifra(char32_t c) { return c >= U'0' && c <= U'9'; }
bool di_parola(VistaTesto t, size_t i) { return i < t.size() && parola_regex(t[i]); }
size_t salta_blank(VistaTesto t, size_t i) {
    while (i < t.size() && (blank(t[i]) || t[i] == U'\r')) ++i;
    return i;
}

// The designations by their first word (folded upper case); each form keeps
// its whole spelling, folded, longest first.
struct Designazioni {
    std::unordered_map<Testo, std::vector<Testo>, HashTesto, UgualeTesto> per_prima;
    // By length of the first word and its first letter: bits of its last
    // letter, so that most words are turned away unhashed (every word of a
    // text is asked).
    std::array<std::array<uint32_t, 32>, 21> filtro{};
    Designazioni() {
        dati::per_righe(dati::testo("designazioni_vie.txt"), [&](std::string_view r) {
            Testo forma;
            for (const char32_t c : da_utf8(r)) forma.push_back(apostrofo(c) ? U'\'' : su(c));
            size_t k = 0;
            while (k < forma.size() && lettera(forma[k])) ++k;
            auto& v = per_prima[forma.substr(0, k)];
            if (std::find(v.begin(), v.end(), forma) == v.end()) v.push_back(forma);
        });
        for (const auto& [prima, _] : per_prima)
            if (!prima.empty() && prima.size() < filtro.size() && prima[0] < 0x80)
                filtro[prima.size()][prima[0] & 31] |= prima.back() < 0x80 ? 1u << (prima.back() & 31) : 1u;
        for (auto& [_, v] : per_prima)
            std::stable_sort(v.begin(), v.end(), [](const Testo& x, const Testo& y) { return x.size() > y.size(); });
    }
};

const Designazioni& designazioni() {
    static const Designazioni d;
    return d;
}

// The end of a street designation at p (a word start), a blank or the
// abbreviation's period after it; p when there is none.
size_t designazione(VistaTesto t, size_t p) {
    if (p >= t.size() || !lettera(t[p]) || (p > 0 && parola_regex(t[p - 1]))) return p;
    size_t k = p;
    while (k < t.size() && lettera(t[k]) && k - p < 20) ++k;
    const Designazioni& d = designazioni();
    // A letter beyond ASCII may fold to an ASCII one ("ſ"): only ASCII ends are filtered.
    if (t[p] < 0x80 && (t[k - 1] < 0x80 ? !((d.filtro[k - p][su(t[p]) & 31] >> (su(t[k - 1]) & 31)) & 1)
                                         : d.filtro[k - p][su(t[p]) & 31] == 0))
        return p;
    const auto it = d.per_prima.find(VistaTesto(maiuscole_di(t.substr(p, k - p))));
    if (it == designazioni().per_prima.end()) return p;
    for (const Testo& forma : it->second) {
        size_t i = p, j = 0;
        while (j < forma.size() && i < t.size()) {
            if (forma[j] == U' ') {
                if (!blank(t[i])) break;
                i = salta_blank(t, i);
                ++j;
                continue;
            }
            const char32_t c = apostrofo(t[i]) ? U'\'' : su(t[i]);
            if (c != forma[j]) break;
            ++i;
            ++j;
        }
        if (j < forma.size()) continue;
        if (forma.back() == U'.' || forma.back() == U'\'') return i;
        if (i < t.size() && blank(t[i])) return i;
    }
    return p;
}

// Small words that link the words of a street or a town.
bool legame(VistaTesto w) {
    static const InsiemeTesti s = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"DI DE DEL DELLA DELLO DELLE DEI DEGLI DA DAL DALLA DAI DALLE AL ALLA ALLO AI ALLE "
                             U"AGLI A IN SUL SULLA SUI E ED LA LE LO IL I PER SOPRA SOTTO");
        return out;
    }();
    return in(s, w);
}

// A capitalised word of a street or town name at p: a capital, then letters,
// apostrophes, hyphens and inner periods ("S.Maria"); an elided small link
// glued before it ("d'Azeglio", "dell'Orto"). Returns its end, or p.
size_t parola_luogo(VistaTesto t, size_t p) {
    size_t i = p;
    if (i < t.size() && minuscola(t[i])) {
        size_t j = i;
        while (j < t.size() && minuscola(t[j]) && j - i < 6) ++j;
        if (j < t.size() && apostrofo(t[j])) i = j + 1;
    }
    if (i >= t.size() || !maiuscola(t[i])) return p;
    size_t j = i + 1;
    while (j < t.size() && j - i < PAROLA_MASSIMA &&
           (lettera(t[j]) || (t[j] > 0xFF && parola_regex(t[j])) ||
            ((apostrofo(t[j]) || t[j] == U'-' || t[j] == U'.') && j + 1 < t.size() && lettera(t[j + 1]))))
        ++j;
    if (j < t.size() && t[j] == U'.' && j - i <= 3) ++j;  // "S. Maria", "G. Verdi"
    if (di_parola(t, j)) return p;
    return j;
}

// The small link word at p, its end or p.
size_t parola_legame(VistaTesto t, size_t p) {
    size_t j = p;
    while (j < t.size() && minuscola(t[j]) && j - p < 6) ++j;
    if (j == p) return p;
    if (j < t.size() && apostrofo(t[j])) return p;  // an elided link is part of the next word
    if (di_parola(t, j) || !legame(t.substr(p, j - p))) return p;
    return j;
}

// A house number at p: up to four digits, then "/B", "-14", "bis" or one
// letter; "snc" and "s.n.c." too. Returns its end, or p.
size_t civico(VistaTesto t, size_t p) {
    const size_t n = t.size();
    if (p + 3 <= n && (su(t[p]) == U'S' && su(t[p + 1]) == U'N' && su(t[p + 2]) == U'C') && !di_parola(t, p + 3))
        return p + 3;
    if (p + 6 <= n && t.substr(p, 6) == U"s.n.c.") return p + 6;
    size_t i = p;
    while (i < n && cifra(t[i]) && i - p < 5) ++i;
    if (i == p || i - p > 4) return p;
    if (i < n && (t[i] == U'/' || t[i] == U'-') && i + 1 < n && parola_regex(t[i + 1])) {
        size_t j = i + 1;
        while (j < n && parola_regex(t[j]) && j - i <= 4) ++j;
        if (!di_parola(t, j)) i = j;
    } else if (i < n && lettera(t[i])) {
        size_t j = i;
        while (j < n && lettera(t[j]) && j - i < 4) ++j;
        const Maiuscole m = maiuscole_di(t.substr(i, j - i));
        if (di_parola(t, j) || !(j - i == 1 || VistaTesto(m) == U"BIS" || VistaTesto(m) == U"TER")) return p;
        i = j;
    } else if (i + 2 < n && blank(t[i]) && maiuscola(t[i + 1]) && !di_parola(t, i + 2)) {
        i += 2;  // "12 B"
    } else if (i + 4 < n && blank(t[i]) && (t.substr(i + 1, 3) == U"bis" || t.substr(i + 1, 3) == U"ter") &&
               !di_parola(t, i + 4)) {
        i += 4;
    }
    if (di_parola(t, i)) return p;
    if (i + 1 < n && (t[i] == U'.' || t[i] == U',') && cifra(t[i + 1])) return p;  // an amount, not a number
    return i;
}

// "n.", "nr.", "n°", "civ.", "civico", "num." before a house number: its end (blanks after included), or p.
size_t prima_del_civico(VistaTesto t, size_t p) {
    size_t j = p;
    while (j < t.size() && lettera(t[j]) && j - p < 6) ++j;
    const Maiuscole m = maiuscole_di(t.substr(p, j - p));
    const VistaTesto w = m;
    if (!(w == U"N" || w == U"NR" || w == U"NUM" || w == U"CIV" || w == U"CIVICO")) return p;
    if (j < t.size() && (t[j] == U'.' || t[j] == 0xB0 || t[j] == 0xBA)) ++j;
    else if (w == U"N" || w == U"NR" || w == U"CIV" || w == U"NUM") {
        if (!(j < t.size() && (blank(t[j]) || t[j] == U'\n'))) return p;
    }
    return salta_blank(t, j);
}

// The unit details after a house number ("scala B", "int. 5", "piano 2°",
// "app. 3", "lotto 4", "palazzina C", "edificio 2"): their end, or p.
size_t dettagli(VistaTesto t, size_t p) {
    static const InsiemeTesti parole = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"SCALA SC INTERNO INT PIANO P APPARTAMENTO APP APPART APT LOTTO PALAZZINA PAL "
                             U"EDIFICIO ED BLOCCO TORRE ISOLATO IS CORPO FABBRICATO FABB VILLINO SCALETTA");
        return out;
    }();
    size_t fine = p;
    for (int k = 0; k < 5; ++k) {
        // A wrapped line may fall after the separator or after the detail's word ("scala\nB").
        const auto oltre_riga = [&](size_t x) {
            x = salta_blank(t, x);
            return x < t.size() && t[x] == U'\n' ? salta_blank(t, x + 1) : x;
        };
        size_t i = salta_blank(t, fine);
        if (i < t.size() && (t[i] == U',' || t[i] == U'-' || t[i] == U'/')) i = oltre_riga(i + 1);
        size_t j = i;
        while (j < t.size() && lettera(t[j]) && j - i < 14) ++j;
        if (j == i || di_parola(t, j) || !in(parole, t.substr(i, j - i))) break;
        if (j < t.size() && t[j] == U'.') ++j;
        // "Scala: A  Piano: 2": a form's own fields, their labels left readable.
        if (j < t.size() && t[j] == U':') break;
        j = oltre_riga(j);
        if (const size_t q = prima_del_civico(t, j); q != j) j = q;
        size_t e = j;
        while (e < t.size() && (parola_regex(t[e]) || t[e] == 0xB0 || t[e] == 0xBA) && e - j < 10) ++e;
        if (e == j || di_parola(t, e)) break;
        fine = e;
    }
    return fine;
}

// Whether [a, b) names an Italian municipality (words joined by one blank, any case, any line break).
bool comune_noto(VistaTesto t, size_t a, size_t b) {
    Testo c;
    for (size_t i = a; i < b && c.size() < 60; ++i) {
        if (e_spazio(t[i]) || t[i] == U'\n' || t[i] == U'\r') {
            if (!c.empty() && c.back() != U' ') c.push_back(U' ');
        } else {
            c.push_back(apostrofo(t[i]) ? U'\'' : su(t[i]));
        }
    }
    while (!c.empty() && c.back() == U' ') c.pop_back();
    return !c.empty() && comune_italiano(c);
}

size_t comune_su_una_riga(VistaTesto t, size_t p);

// Town words from p: capitalised words and their links, at most four; a
// municipality's name that a line break splits ("San Giovanni\nValdarno") whole.
size_t comune_da(VistaTesto t, size_t p) {
    const size_t fine = comune_su_una_riga(t, p);
    if (fine == p) return p;
    size_t q = salta_blank(t, fine);
    if (q < t.size() && t[q] == U'\n') {
        q = salta_blank(t, q + 1);
        const size_t e = comune_su_una_riga(t, q);
        if (e != q && !comune_noto(t, p, fine)) {
            // Only the words of the next line that complete the town's name.
            for (size_t k = e; k > q; --k)
                if ((k == e || !parola_regex(t[k])) && parola_regex(t[k - 1]) && comune_noto(t, p, k)) return k;
        }
    }
    return fine;
}

size_t comune_su_una_riga(VistaTesto t, size_t p) {
    size_t fine = p, i = p;
    for (int parole = 0; parole < 4;) {
        if (parole > 0 && designazione(t, i) != i) break;  // a street begins: the town ended before it
        const size_t e = parola_luogo(t, i);
        if (e != i) {
            fine = e;
            ++parole;
        } else if (parole > 0) {
            const size_t l = parola_legame(t, i);
            if (l == i) break;
            // "Cassano a Mare", "Reggio nell'Emilia": a link counts only with a word after it.
            const size_t k = salta_blank(t, l);
            if (k == l || parola_luogo(t, k) == k) break;
            i = k;
            continue;
        } else {
            break;
        }
        if (!(fine < t.size() && blank(t[fine]))) break;
        i = salta_blank(t, fine);
    }
    return fine;
}

// The province after a town: "(MI)", " MI", "(Milano)". Its end, or p.
size_t provincia(VistaTesto t, size_t p) {
    size_t i = salta_blank(t, p);
    // "Milano\n(MI)": a bracketed province on the next line.
    if (i < t.size() && t[i] == U'\n' && salta_blank(t, i + 1) < t.size() && t[salta_blank(t, i + 1)] == U'(')
        i = salta_blank(t, i + 1);
    if (i < t.size() && t[i] == U'(') {
        size_t j = i + 1;
        while (j < t.size() && lettera(t[j]) && j - i < 24) ++j;
        if (j > i + 2 && j < t.size() && t[j] == U')') return j + 1;
        return p;
    }
    if (i > p && i + 2 <= t.size() && maiuscola(t[i]) && maiuscola(t[i + 1]) && t[i] < 0x80 && t[i + 1] < 0x80 &&
        !di_parola(t, i + 2))
        return i + 2;
    return p;
}

// The postcode, town and province after an address, on its line or the next
// ("Via Roma 10, 20100 Milano (MI)", "Via Roma 10\n20100 MILANO MI"): the end
// of what belongs to the address, or p.
size_t coda_comune(VistaTesto t, size_t p) {
    size_t i = salta_blank(t, p);
    bool separato = false;
    if (i < t.size() && (t[i] == U',' || t[i] == U'-' || t[i] == 0x2013)) {
        i = salta_blank(t, i + 1);
        separato = true;
    }
    if (i < t.size() && t[i] == U'\n') {
        i = salta_blank(t, i + 1);
        separato = true;
    }
    if (i + 3 < t.size() && su(t[i]) == U'C' && su(t[i + 1]) == U'A' && su(t[i + 2]) == U'P' && !di_parola(t, i + 3)) {
        i += 3;
        if (i < t.size() && (t[i] == U'.' || t[i] == U':')) ++i;
        i = salta_blank(t, i);
    }
    size_t cap = i;
    while (cap < t.size() && cifra(t[cap]) && cap - i < 6) ++cap;
    const bool con_cap = cap - i == 5 && !di_parola(t, cap);
    if (con_cap) {
        size_t q = salta_blank(t, cap);
        if (q < t.size() && t[q] == U'\n') q = salta_blank(t, q + 1);  // "20100\nMilano"
        const size_t e = q > cap ? comune_da(t, q) : q;
        if (e == q) return cap;
        return std::max(provincia(t, e), e);
    }
    // A town without a postcode only after a separator, and closed by its
    // province or by the end of the line or the sentence.
    if (!separato) return p;
    const size_t e = comune_da(t, i);
    if (e == i) return p;
    const size_t pr = provincia(t, e);
    if (pr != e) return pr;
    const size_t k = salta_blank(t, e);
    if (k >= t.size() || t[k] == U'\n' || t[k] == U'.' || t[k] == U';' || t[k] == U'|' || t[k] == U')')
        return e;
    // "Via Roma 3, Lucca, dichiaro": a municipality's name is the town whatever follows.
    if (comune_noto(t, i, e)) return e;
    return p;
}

// The street from p to the end of its house number and unit details: its
// designation (unless `senza_designazione`: then two capitalised words at
// least), the name's words, the number. Returns {end of the number, end of
// the details}, or {p, p}.
std::pair<size_t, size_t> leggi_via(VistaTesto t, size_t p, bool senza_designazione) {
    const size_t n = t.size();
    size_t i = designazione(t, p);
    if (i == p && !senza_designazione) return {p, p};
    i = salta_blank(t, i);
    size_t parole = 0, nomi = 0;
    bool a_capo = false, strada_tedesca = false;
    if (i < n && t[i] == U'\n' && i > p) {  // "Via\nRoma 10": the designation at a line's end
        a_capo = true;
        i = salta_blank(t, i + 1);
    }
    for (int k = 0; k < 9 && i < n; ++k) {
        if (parole > 0) {
            size_t q = i;
            if (t[q] == U',') q = salta_blank(t, q + 1);
            if (q < n && t[q] == U'\n' && !a_capo) q = salta_blank(t, q + 1);  // "Via Roma,\n10"
            q = prima_del_civico(t, q);
            if (q < n && t[q] == U'\n' && !a_capo) q = salta_blank(t, q + 1);  // "Corso Italia n.\n12"
            if (const size_t e = civico(t, q); e != q && (nomi >= (senza_designazione ? 2u : 1u) || strada_tedesca))
                return {e, dettagli(t, e)};
            if (t[i] == U',') return {p, p};
        }
        if (const size_t e = parola_luogo(t, i); e != i) {
            // South Tyrol's streets carry their designation at the end: "Museumstraße 12", "Laubengasse 3".
            const Maiuscole m = maiuscole_di(t.substr(i, e - i));
            const VistaTesto w = m;
            for (const VistaTesto fine : {VistaTesto(U"STRASSE"), VistaTesto(U"STRAßE"), VistaTesto(U"GASSE"),
                                          VistaTesto(U"PLATZ"), VistaTesto(U"WEG"), VistaTesto(U"PROMENADE")})
                if (w.size() > fine.size() + 2 && w.substr(w.size() - fine.size()) == fine) strada_tedesca = true;
            ++nomi;
            i = e;
        } else if (const size_t l = parola_legame(t, i); l != i) {
            i = l;
        } else if (parole == 0 && cifra(t[i])) {
            // "Via 4 Novembre", "Piazza 1° Maggio": digits, then a capitalised word.
            size_t e = i;
            while (e < n && cifra(t[e]) && e - i < 3) ++e;
            if (e < n && (t[e] == 0xB0 || t[e] == 0xBA)) ++e;
            const size_t dopo = salta_blank(t, e);
            if (dopo == e || parola_luogo(t, dopo) == dopo) return {p, p};
            i = e;
        } else {
            return {p, p};
        }
        ++parole;
        if (i < n && t[i] == U',') continue;
        // One line break inside the street, as a wrapped line or a PDF's text leaves it.
        const size_t b = salta_blank(t, i);
        if (b < n && t[b] == U'\n' && !a_capo) {
            a_capo = true;
            i = salta_blank(t, b + 1);
            continue;
        }
        if (i >= n || !blank(t[i])) return {p, p};
        i = b;
    }
    return {p, p};
}

// The start of the word that ends at b (letters, apostrophes, hyphens), or b.
size_t inizio_parola(VistaTesto t, size_t b) {
    size_t j = b;
    while (j > 0 && (lettera(t[j - 1]) || apostrofo(t[j - 1]) || t[j - 1] == U'-') && b - j < PAROLA_MASSIMA) --j;
    return j;
}

// A town written before the street ("Milano, Via Roma 10", "20100 Milano -
// Via Roma 10", "a Milano in Via Roma 10"): where it starts, or a.
size_t comune_prima(VistaTesto t, size_t a) {
    size_t i = a;
    bool separato = false;
    // A comma or a dash, a link ("in", "alla"), or both ("Milano, in Via Roma").
    for (int k = 0; k < 2; ++k) {
        while (i > 0 && blank(t[i - 1])) --i;
        if (i > 0 && (t[i - 1] == U',' || t[i - 1] == U'-' || t[i - 1] == 0x2013)) {
            --i;
            separato = true;
            continue;
        }
        const size_t j = inizio_parola(t, i);
        const VistaTesto w = t.substr(j, i - j);
        if (k == 0 && j < i && j > 0 && blank(t[j - 1]) &&
            (w == U"in" || w == U"alla" || w == U"al" || w == U"nella" || w == U"nel")) {
            i = j;
            separato = true;
            continue;
        }
        break;
    }
    if (!separato) return a;
    while (i > 0 && blank(t[i - 1])) --i;
    // An optional province, then up to four town words and their links.
    if (i > 0 && t[i - 1] == U')') {
        size_t j = i - 1;
        while (j > 0 && lettera(t[j - 1]) && i - j < 24) --j;
        if (j == 0 || t[j - 1] != U'(') return a;
        i = j - 1;
        while (i > 0 && blank(t[i - 1])) --i;
    }
    size_t inizio = a, cur = i;
    for (int k = 0; k < 5 && cur > 0; ++k) {
        const size_t j = inizio_parola(t, cur);
        if (j == cur) break;
        if (parola_luogo(t, j) == cur && !non_nome(t, {j, cur})) {
            inizio = j;
        } else if (!(inizio != a && parola_legame(t, j) == cur)) {
            break;
        }
        cur = j;
        while (cur > 0 && blank(t[cur - 1])) --cur;
        if (cur == j) break;
    }
    if (inizio == a) return a;
    // A postcode before the town.
    size_t h = inizio;
    while (h > 0 && blank(t[h - 1])) --h;
    if (h < inizio && h >= 5 &&
        std::all_of(t.begin() + static_cast<long>(h - 5), t.begin() + static_cast<long>(h), cifra) &&
        (h == 5 || !parola_regex(t[h - 6])))
        inizio = h - 5;
    // What stands before the town: a line start, a label's colon, a cell, or a residence or address cue word.
    size_t d = inizio;
    while (d > 0 && blank(t[d - 1])) --d;
    if (d == 0 || t[d - 1] == U'\n' || t[d - 1] == U':' || t[d - 1] == U'|' || t[d - 1] == U',' ||
        t[d - 1] == U'-' || t[d - 1] == 0x2013)
        return inizio;
    size_t c = d;
    while (c > 0 && lettera(t[c - 1]) && d - c < 16) --c;
    static const InsiemeTesti prima = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"A AD IN DI RESIDENTE RESIDENTI DOMICILIATO DOMICILIATA DOMICILIATI ABITANTE ABITA "
                             U"SEDE SITO SITA SITI UBICATO UBICATA PRESSO DIMORANTE");
        return out;
    }();
    return c < d && in(prima, t.substr(c, d - c)) ? inizio : a;
}

// Words before an address that make it a person's residence, and those that
// make it an office's or a property's.
enum class Di { NESSUNO, PERSONA, ALTRO };

Di cue_prima(Rilevazione& r, size_t a) {
    static const std::unordered_set<std::string_view> persona = {
        "residente", "residenti", "residenza", "residenze", "domicilio", "domiciliato", "domiciliata",
        "domiciliati", "domiciliate", "abitante", "abitanti", "abita", "abitano", "abito", "abitazione",
        "dimora", "dimorante", "indirizzo", "recapito", "vive", "vivo", "trasferito", "trasferita", "trasferiti",
        "reperibile", "reperibilita", "sposi", "coniugi", "famiglia", "casa", "fornitura", "fatturazione",
        "spedizione", "consegna", "intestatario", "intestataria", "nato", "nata"};
    static const std::unordered_set<std::string_view> altro = {
        "sede", "sedi", "sito", "sita", "siti", "site", "ubicato", "ubicata", "ubicati", "stabilimento",
        "magazzino", "negozio", "ufficio", "uffici", "filiale", "studio", "ambulatorio", "poliambulatorio",
        "cantiere", "immobile", "fabbricato", "unita", "locale", "locali", "punto", "showroom", "deposito",
        "laboratorio", "officina", "agenzia", "succursale", "operativa", "legale", "destinazione", "ritiro",
        "condominio", "esercizio", "struttura", "azienda", "ditta", "societa"};
    // By length: bits of the first letters of both lists' words; most words
    // before a street are turned away unhashed.
    static const std::array<uint32_t, 21> filtro = [] {
        std::array<uint32_t, 21> out{};
        for (const auto* l : {&persona, &altro})
            for (const std::string_view w : *l)
                if (w.size() < out.size()) out[w.size()] |= 1u << (static_cast<unsigned char>(w[0]) & 31);
        out[6] |= 1u << ('p' & 31);  // "piazza" of a form's "Via/Piazza"
        return out;
    }();
    const VistaTesto t = r.testo;
    const std::string_view f = r.indice().piegato();
    size_t i = a, righe = 0;
    while (i > 0 && a - i < 120) {
        const char32_t c = t[i - 1];
        if (c == U'\n' && ++righe > 2) break;
        if (c == U'|') break;
        if (!lettera(c)) {
            --i;
            continue;
        }
        size_t j = i;
        while (j > 0 && lettera(t[j - 1]) && i - j < 20) --j;
        std::array<char, 20> b;  // on the stack: asked for the words before every street
        for (size_t k = j; k < i; ++k)
            b[k - j] = static_cast<unsigned char>(f[k]) == 0x80 ? 'a' : f[k];  // "unità", "società", "reperibilità"
        const std::string_view w(b.data(), i - j);
        if (!((filtro[w.size()] >> (static_cast<unsigned char>(w[0]) & 31)) & 1)) {
            i = j;
            continue;
        }
        if (persona.count(w)) return Di::PERSONA;
        if (w == "piazza" && j > 0 && t[j - 1] == U'/') return Di::PERSONA;  // a form's "Via/Piazza" field
        if (altro.count(w)) return Di::ALTRO;
        i = j;
    }
    return Di::NESSUNO;
}

// Whether the line before `a` (the start of a line) names a person: a title,
// or a given name among two to five capitalised words, no digit and no legal form.
bool persona_sopra(Rilevazione& r, size_t a) {
    const VistaTesto t = r.testo;
    if (a < 2 || t[a - 1] != U'\n') return false;
    size_t b = a - 1;
    while (b > 0 && e_spazio(t[b - 1]) && t[b - 1] != U'\n') --b;
    size_t s = b;
    while (s > 0 && t[s - 1] != U'\n' && b - s < 70) --s;
    if (s > 0 && t[s - 1] != U'\n') return false;
    static const InsiemeTesti titoli = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"SIG SIGRA SIGNOR SIGNORA SIGNORINA SIGG EGR EGREGIO EGREGIA GENT GENTILE GENTMA GENTMO "
                             U"GENTILISSIMO GENTILISSIMA DOTT DOTTSSA DOTTOR DOTTORESSA DR AVV PROF ING ARCH GEOM RAG "
                             U"ALLA ALLATTENZIONE CO");
        return out;
    }();
    static const InsiemeTesti etichette = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"CESSIONARIO COMMITTENTE CLIENTE DESTINATARIO INTESTATARIO INTESTATARIA PAZIENTE "
                             U"NOMINATIVO CONDUTTORE LOCATORE ACQUIRENTE ASSISTITO ASSISTITA DICHIARANTE RICHIEDENTE");
        return out;
    }();
    size_t parole = 0, capitali = 0, lunghe = 0, comuni = 0;
    bool titolo = false, nome = false, cifre = false, ordinaria = false;
    for (size_t i = s; i < b;) {
        if (cifra(t[i])) {
            cifre = true;
            ++i;
            continue;
        }
        if (!lettera(t[i])) {
            ++i;
            continue;
        }
        if (forma_societaria(t, i) != i) return false;
        size_t j = i;
        while (j < b && (lettera(t[j]) || apostrofo(t[j])) && j - i < PAROLA_MASSIMA) ++j;
        const VistaTesto w = t.substr(i, j - i);
        const Maiuscole m = maiuscole_di(w);
        if (parole == 0 && (in(titoli, w) || in(etichette, w))) titolo = true;
        else if (maiuscola(w[0])) {
            nome = nome || nome_proprio(m);
            ++capitali;
            ordinaria = ordinaria || non_nome(t, {i, j});
            if (j - i >= 2) {
                ++lunghe;
                comuni += parola_comune(m) && !nome_proprio(m) && !cognome_noto(m);
            }
        } else
            ordinaria = true;
        ++parole;
        i = j;
        while (i < b && (t[i] == U'.' || blank(t[i]))) ++i;
    }
    // A labelled line ("Cessionario: Luca Sartori - C.F. ...") may carry numbers; a bare name line has none.
    if (titolo) return parole >= 2 && parole <= 12;
    // An office's line ("U.O.C. Medicina Interna") is mostly ordinary words; a name may hold one ("Ana Costa").
    ordinaria = ordinaria || comuni * 2 > lunghe;
    return !cifre && parole >= 2 && parole <= 5 && (nome || (capitali == parole && !ordinaria));
}

// Whether the street at `a` follows a person's name on its line ("Mario Rossi, Via Roma 10").
bool persona_prima(Rilevazione& r, size_t a) {
    const VistaTesto t = r.testo;
    size_t i = a;
    while (i > 0 && blank(t[i - 1])) --i;
    if (i == 0 || !(t[i - 1] == U',' || t[i - 1] == U'-')) return false;
    --i;
    while (i > 0 && blank(t[i - 1])) --i;
    // Two or three capitalised words, one of them a given name.
    bool nome = false;
    for (int k = 0; k < 3 && i > 0; ++k) {
        size_t j = i;
        while (j > 0 && (lettera(t[j - 1]) || apostrofo(t[j - 1])) && i - j < PAROLA_MASSIMA) --j;
        if (j == i || !maiuscola(t[j])) break;
        nome = nome || nome_proprio(maiuscole_di(t.substr(j, i - j)));
        i = j;
        while (i > 0 && blank(t[i - 1])) --i;
    }
    return nome;
}

}  // namespace

void residenze(Rilevazione& r) {
    if (!r.esteso()) return;
    const VistaTesto t = r.testo;
    const bool indirizzi = !r.profilo_esclude("INDIRIZZO");
    std::vector<std::pair<size_t, size_t>> prese;  // spans taken, to try each place once
    const auto prendi = [&](size_t p, bool senza_designazione, Di chi) {
        const auto [civ, det] = leggi_via(t, p, senza_designazione);
        if (civ == p) return false;
        const size_t fine = std::max(det, coda_comune(t, det));
        // A name before the street is a person's, not a town ("Marco Bellini, Piazza Duomo 2").
        const bool dopo_persona = persona_prima(r, p);
        const size_t inizio = dopo_persona ? p : comune_prima(t, p);
        if (dopo_persona && chi == Di::NESSUNO) chi = Di::PERSONA;
        if (chi == Di::NESSUNO) chi = cue_prima(r, inizio);
        if (chi == Di::NESSUNO) {
            size_t l = inizio;
            while (l > 0 && blank(t[l - 1])) --l;
            if ((l > 0 && t[l - 1] == U'\n' && persona_sopra(r, l)) || persona_prima(r, inizio)) chi = Di::PERSONA;
        }
        const char* tag = chi == Di::PERSONA ? "RESIDENZA" : "INDIRIZZO";
        if (chi != Di::PERSONA && !indirizzi) return true;
        prese.push_back({inizio, fine});
        r.aggiungi(Testo(t.substr(inizio, fine - inizio)), tag);
        if (fine != civ || inizio != p) r.aggiungi(Testo(t.substr(p, civ - p)), tag);
        // The postcode alone, as it may stand elsewhere.
        for (size_t k = civ; k + 5 <= fine; ++k)
            if (cifra(t[k]) && !parola_regex(t[k - 1]) &&
                std::all_of(t.begin() + static_cast<long>(k), t.begin() + static_cast<long>(k + 5),
                            [](char32_t c) { return c >= U'0' && c <= U'9'; }) &&
                !di_parola(t, k + 5)) {
                r.aggiungi(Testo(t.substr(k, 5)), tag);
                break;
            }
        return true;
    };
    static const InsiemeTesti dopo_indizio = [] {
        InsiemeTesti out;
        aggiungi_parole(out, U"IN A AD PRESSO NEL NELLA AL ALLA DI DEL DELLA RESIDENZA LEGALE FISCALE ANAGRAFICA "
                             U"ATTUALE ABITUALE NUOVO NUOVA È E' COMPLETO");
        return out;
    }();
    // A residence cue, its small words and label, then the address whatever its first word.
    const std::string_view f = r.indice().piegato();
    const auto indizio = [&](const IndiceTesto::Parola& w) {
        const std::string_view p = f.substr(w.a, w.b - w.a);
        for (const std::string_view k : {"residen", "domicil", "abitante", "dimorante", "indirizzo"})
            if (p.substr(0, k.size()) == k) return true;
        return p == "abita";
    };
    for (const auto& w : r.indice().parole()) {
        if (!(f[w.a] == 'r' || f[w.a] == 'd' || f[w.a] == 'a' || f[w.a] == 'i') || !indizio(w)) continue;
        const size_t q = w.a;
        size_t i = q;
        while (i < t.size() && lettera(t[i])) ++i;
        for (int k = 0; k < 6 && i < t.size(); ++k) {
            i = salta_blank(t, i);
            if (i < t.size() && (t[i] == U':' || t[i] == U'\n' || t[i] == U'-')) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < t.size() && lettera(t[j]) && j - i < 14) ++j;
            if (j == i || di_parola(t, j)) break;
            // Small words in any case ("RESIDENTE IN VIA ..."), a capitalised one only if it is a link or a label's.
            if (!minuscola(t[i]) && !in(dopo_indizio, t.substr(i, j - i))) break;
            i = j;
        }
        // "residente a Milano in Via Roma 10": the town is read back from the street.
        size_t p = i;
        const size_t e = comune_da(t, p);
        if (e != p) {
            size_t s = salta_blank(t, provincia(t, e));
            if (s < t.size() && (t[s] == U',' || t[s] == U'-' || t[s] == 0x2013)) s = salta_blank(t, s + 1);
            size_t l = s;
            while (l < t.size() && minuscola(t[l]) && l - s < 6) ++l;
            if (l > s && parola_legame(t, s) == l) s = salta_blank(t, l);
            if (designazione(t, s) != s) p = s;
        }
        prendi(p, designazione(t, p) == p, Di::NESSUNO);
    }
    std::sort(prese.begin(), prese.end());
    size_t k = 0, fine_ultima = 0;
    // Every street designation: an address, a residence when its cue or its person says so.
    for (const auto& w : r.indice().parole()) {
        const size_t a = w.a;
        if (!lettera(t[a])) continue;
        while (k < prese.size() && prese[k].second <= a) ++k;
        if ((k < prese.size() && prese[k].first <= a) || a < fine_ultima) continue;
        if (designazione(t, a) == a) continue;
        // A form's "Via/Piazza:" label: the street after it, whatever its first word.
        if (a > 0 && t[a - 1] == U'/') {
            size_t p = designazione(t, a);
            while (p < t.size() && (blank(t[p]) || t[p] == U':')) ++p;
            if (p < t.size() && lettera(t[p])) prendi(p, designazione(t, p) == p, Di::NESSUNO);
            continue;
        }
        // In lower case only after a cue ("residente in via Roma 3").
        if (minuscola(t[a]) && cue_prima(r, a) == Di::NESSUNO) continue;
        const size_t prima = prese.size();
        if (prendi(a, false, Di::NESSUNO) && prese.size() > prima) fine_ultima = prese.back().second;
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
