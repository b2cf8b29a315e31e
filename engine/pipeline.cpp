// `rileva`: the personal always-list, the rule families in stage order, then
// the never-list, de-duplication and ordering.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <stdexcept>

#include "engine/stadi.h"

namespace velisca {
namespace stadi {

namespace {

// ASCII folded as in IndiceTesto::piegato(), and the ASCII word characters.
constexpr auto PIEGA_ASCII = [] {
    std::array<char, 128> t{};
    for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
}();
constexpr auto PAROLA_ASCII = [] {
    std::array<bool, 128> t{};
    for (int c = 0; c < 128; ++c) t[c] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return t;
}();

// The long s (U+017F) and the Kelvin sign (U+212A) fold to ASCII letters. Any other character
// outside ASCII becomes the single byte 0x80, so the folded text keeps one byte per character and
// a place in it is the same place in the original text.
char piega_altro(char32_t c) { return static_cast<char>(c == 0x17F ? 's' : c == 0x212A ? 'k' : 0x80); }

}  // namespace

// Fills the folded text, the word runs and the line starts in one pass. Two inner loops take
// turns: the first stops on a word character, the second on the first character after the run.
IndiceTesto::IndiceTesto(VistaTesto t) {
    const size_t n = t.size();
    // Word bounds are stored as uint32_t, so a longer text is refused before anything is
    // allocated.
    if (n >= UINT32_MAX) throw std::length_error("testo troppo lungo per l'analisi");
    piegato_.resize(n);
    char* f = piegato_.data();
    parole_.reserve(n / 6 + 16);
    // Even an empty text has a first line at 0, and a text that ends in a line feed gets a last
    // line start equal to its length.
    righe_.push_back(0);
    size_t i = 0;
    while (i < n) {
        // Up to the next word character...
        for (; i < n; ++i) {
            const char32_t c = t[i];
            if (c < 0x80) {
                f[i] = PIEGA_ASCII[c];
                if (c == U'\n') righe_.push_back(i + 1);
                if (PAROLA_ASCII[c]) break;
            } else {
                f[i] = piega_altro(c);
                if (parola_regex(c)) break;
            }
        }
        // Without this exit, a text ending outside a word would gain a run beginning at n.
        if (i == n) break;
        // ...and through its run (no line feed inside).
        const size_t a = i++;
        for (; i < n; ++i) {
            const char32_t c = t[i];
            if (c < 0x80) {
                // Leaves i on the character that ended the run, not yet folded; the first loop of
                // the next round folds it and notes a line feed there.
                if (!PAROLA_ASCII[c]) break;
                f[i] = PIEGA_ASCII[c];
            } else {
                if (!parola_regex(c)) break;
                f[i] = piega_altro(c);
            }
        }
        parole_.push_back({static_cast<uint32_t>(a), static_cast<uint32_t>(i)});
    }
}

std::string piega_come_indice(VistaTesto t) {
    std::string out(t.size(), '\0');
    for (size_t i = 0; i < t.size(); ++i) out[i] = t[i] < 0x80 ? PIEGA_ASCII[t[i]] : piega_altro(t[i]);
    return out;
}

// Starts of the words exactly n characters long, gathered once per length and then kept. piva_it
// asks for 13: two letters and eleven digits.
const std::vector<size_t>& IndiceTesto::parole_di(size_t n) const {
    for (const auto& [k, v] : per_lunghezza_)
        if (k == n) return v;
    std::vector<size_t> v;
    for (const auto& p : parole_)
        if (p.b - p.a == n) v.push_back(p.a);
    per_lunghezza_.emplace_back(n, std::move(v));
    return per_lunghezza_.back().second;
}

namespace {

// The keywords the rules look for, all found in one walk over the folded text
// at the first question; a keyword missing here is still found, by a walk of
// its own.
constexpr std::string_view PAROLE_CHIAVE[] = {
    "bic", "swift", "+39", "0039", "tel", "cell", "fax", "recapito", "numero", "fisso", "chiamami", "all",
    "carta", "passaporto", "patente", "documento", "nat", "data", "ruolo", "procedimento", "rep", "racc",
    "matricola", "posizione", "codice", "sdi", "morte", "titolare", "firmatario", "amministratore", "legale",
    "socio", "residente", "domiciliat", "residen", "fogl", "part", "sub", "mappale",
    // the extended recognition's
    "& c.", "e c.", "soc. coop", "societ", "domicil", "abitante", "dimorante", "indirizzo di res", "luogo",
    "comune di nascita", "(+39", "nascita",
};

// Packs three bytes into 24 bits, first byte highest, so "tel" gives 0x74656C. The casts keep the
// byte 0x80 from being sign-extended into the other bits.
uint32_t trigramma(const char* p) {
    return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 | static_cast<unsigned char>(p[2]);
}
// Keeps the top 12 bits of the 32-bit product, giving 0 to 4095: one bucket of per_filtro, or one
// bit of the 64 words of filtro.
uint32_t filtro_di(uint32_t tri) { return (tri * 0x9E3779B1u) >> 20; }  // 12 bits

}  // namespace

const std::vector<size_t>& IndiceTesto::occorrenze(std::string_view chiave) const {
    const auto cerca = [&]() -> const std::vector<size_t>* {
        for (const auto& [k, v] : trovate_)
            if (k == chiave) return &v;
        return nullptr;
    };
    if (trovate_.empty()) {
        // Every listed keyword at once: a 12-bit hash of the three bytes at
        // each place, tested against those of the keywords' first three.
        for (auto k : PAROLE_CHIAVE) trovate_.emplace_back(std::string(k), std::vector<size_t>());
        // The hashes of the listed keywords, built once: not 4096 lists per text.
        struct Filtro {
            uint64_t bit[64] = {};
            std::vector<std::vector<std::pair<uint32_t, size_t>>> per_filtro;  // (first three bytes, keyword)
            Filtro() : per_filtro(4096) {
                for (size_t i = 0; i < std::size(PAROLE_CHIAVE); ++i) {
                    const uint32_t t = trigramma(PAROLE_CHIAVE[i].data());
                    per_filtro[filtro_di(t)].emplace_back(t, i);
                    bit[filtro_di(t) >> 6] |= uint64_t{1} << (filtro_di(t) & 63);
                }
            }
        };
        static const Filtro tabella;
        const auto& filtro = tabella.bit;
        const auto& per_filtro = tabella.per_filtro;
        const char* h = piegato_.data();
        const size_t n = piegato_.size();
        uint32_t tri = 0;
        for (size_t i = 0; i < n; ++i) {
            tri = (tri << 8 | static_cast<unsigned char>(h[i])) & 0xFFFFFF;
            if (i < 2) continue;
            const uint32_t f = filtro_di(tri);
            if (!((filtro[f >> 6] >> (f & 63)) & 1)) continue;
            const size_t a = i - 2;
            for (const auto& [t, k] : per_filtro[f]) {
                const std::string& parola = trovate_[k].first;
                if (t == tri && a + parola.size() <= n && std::memcmp(h + a, parola.data(), parola.size()) == 0)
                    trovate_[k].second.push_back(a);
            }
        }
    }
    if (const auto* v = cerca()) return *v;
    std::vector<size_t> v;
    const char* h = piegato_.data();
    const size_t n = piegato_.size(), k = chiave.size();
    for (size_t p = 0; k > 0 && p + k <= n;) {
        const void* q = std::memchr(h + p, chiave[0], n - k + 1 - p);
        if (!q) break;
        const size_t i = static_cast<size_t>(static_cast<const char*>(q) - h);
        if (std::memcmp(h + i + 1, chiave.data() + 1, k - 1) == 0) v.push_back(i);
        p = i + 1;
    }
    trovate_.emplace_back(std::string(chiave), std::move(v));
    return trovate_.back().second;
}

std::vector<size_t> occorrenze(const IndiceTesto& indice, std::initializer_list<std::string_view> chiavi) {
    std::vector<size_t> v;
    for (auto k : chiavi) {
        const auto& o = indice.occorrenze(k);
        v.insert(v.end(), o.begin(), o.end());
    }
    std::sort(v.begin(), v.end());
    // One place can come from two keywords when one begins the other; it is kept once.
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

const std::vector<size_t>& parole_di(const IndiceTesto& indice, size_t n) { return indice.parole_di(n); }

bool Rilevazione::profilo_esclude(std::string_view tag) const {
    return escludi_profilo(profilo).count(std::string(tag)) > 0;
}

void applica_regola(Rilevazione& r, const Regex& re, std::string_view tag, size_t gruppo, bool spoglia,
                    bool (*valida)(VistaTesto)) {
    re.per_ogni(r.testo, [&](const Regex::Corrispondenza& m) {
        if (!m.ha(gruppo)) return;
        Testo v = m.gruppo(r.testo, gruppo);
        if (spoglia) v = strip(v);
        // The check sees the value after stripping, so `valida` need not allow for surrounding
        // whitespace.
        if (valida && !valida(v)) return;
        r.aggiungi(std::move(v), tag);
    });
}

void applica_regola_tra(Rilevazione& r, const Regex& re, const std::vector<size_t>& inizi, std::string_view tag,
                        size_t gruppo, bool spoglia, bool (*valida)(VistaTesto)) {
    re.per_ogni_tra(r.testo, inizi, [&](const Regex::Corrispondenza& m) {
        if (!m.ha(gruppo)) return;
        // Works on a view and copies it only once `valida` has accepted it, so a rejected match
        // builds no string.
        VistaTesto v = r.testo.substr(m.gruppi[gruppo].first, m.gruppi[gruppo].second - m.gruppi[gruppo].first);
        if (spoglia) {
            while (!v.empty() && e_spazio(v.front())) v.remove_prefix(1);
            while (!v.empty() && e_spazio(v.back())) v.remove_suffix(1);
        }
        if (valida && !valida(v)) return;
        r.aggiungi(Testo(v), tag);
    });
}

namespace {

// Stage 1: terms of the always-list that occur anywhere, as typed.
void lista_sempre(Rilevazione& r) {
    if (!r.liste) return;
    for (const Testo& termine : r.liste->sempre) {
        Testo t = strip(termine);
        if (t.empty()) continue;
        auto re = Engine::pattern(t);
        // Adds one candidate per term, however often the term occurs.
        if (re && re->trova(r.testo)) r.aggiungi(std::move(t), "PERSONALE");
    }
}

const std::vector<Stadio> PERSONALI = {{1, "lista personale", &lista_sempre}};

std::vector<Stadio> costruisci_tabella() {
    std::vector<Stadio> t;
    for (const auto* famiglia :
         {&PERSONALI, &stadi_identificativi(), &stadi_registro(), &stadi_nomi(), &stadi_luoghi(), &stadi_estesi(),
          &stadi_utente()})
        t.insert(t.end(), famiglia->begin(), famiglia->end());
    std::stable_sort(t.begin(), t.end(), [](const Stadio& a, const Stadio& b) { return a.numero < b.numero; });
    return t;
}

// Runs of whitespace count as one blank and surrounding whitespace as none, so
// " mario  rossi " in the never-list matches the candidate "MARIO ROSSI".
// Appended to `k`.
void chiave(VistaTesto v, Testo& k) {
    // `k` may already hold earlier keys, so blanks and the rewrite below are judged from this
    // point, not from the start of `k`.
    const size_t inizio = k.size();
    bool spazio = false, ascii = true;
    for (char32_t c : v) {
        if (c < 0x80 ? (c == U' ' || (c >= U'\t' && c <= U'\r')) : e_spazio(c)) {
            // A blank is only remembered here and written before the next character, which drops
            // leading and trailing whitespace.
            spazio = k.size() > inizio;
            continue;
        }
        if (spazio) k.push_back(U' ');
        spazio = false;
        ascii = ascii && c < 0x80;
        k.push_back(c >= U'a' && c <= U'z' ? c - 32 : c);
    }
    if (!ascii) {
        // Full case mapping of the original letters ("ß" becomes "SS").
        Testo originale;
        spazio = false;
        for (char32_t c : v) {
            if (e_spazio(c)) {
                spazio = !originale.empty();
                continue;
            }
            if (spazio) originale.push_back(U' ');
            spazio = false;
            originale.push_back(c);
        }
        // The key is rebuilt from the original letters because full mapping can change its length;
        // the first attempt is cut off and earlier keys stay.
        k.resize(inizio);
        k.append(maiuscolo(originale));
    }
}

}  // namespace

const std::vector<Stadio>& tabella() {
    static const std::vector<Stadio> t = costruisci_tabella();
    return t;
}

}  // namespace stadi

Testo chiave_valore(VistaTesto valore) {
    Testo k;
    stadi::chiave(valore, k);
    return k;
}

std::vector<Candidato> Engine::rileva(VistaTesto testo, std::string_view profilo,
                                      const ListePersonali* liste) const {
    return stadi::rileva(*this, testo, profilo, liste, nullptr);
}

bool stadi::dentro_mai(const SpaziMai& spazi, size_t a, size_t b) {
    // The last span starting at or before a is the only one that can hold
    // [a, b) whole: spans of different terms may overlap, so look back over
    // those that start earlier too.
    auto it = std::upper_bound(spazi.begin(), spazi.end(), std::pair<size_t, size_t>(a, SIZE_MAX));
    while (it != spazi.begin()) {
        --it;
        if (it->second >= b) return true;
    }
    return false;
}

std::vector<Candidato> stadi::rileva(const Engine& engine, VistaTesto testo, std::string_view profilo,
                                     const ListePersonali* liste, std::shared_ptr<const IndiceTesto>* indice,
                                     std::vector<RiconoscitoreSaltato>* saltati) {
    if (testo.empty()) return {};
    stadi::Rilevazione r{testo, profilo, liste, engine, {}, {}};
    r.saltati = saltati;
    for (const auto& s : stadi::tabella()) s.esegui(r);
    if (indice) *indice = r.indice_;

    // Stage 28: never-list, de-duplication (first stage wins), longest first.
    // The keys are laid end to end in one buffer and found again through an
    // open table of their hashes.
    std::set<Testo, std::less<>> mai;
    Testo k;
    // Where the never-list's terms stand in this text: a value found only
    // inside such places (a firm's name within the studio's full name) is
    // part of what the user wants readable. One found elsewhere too is
    // masked everywhere: a person is not left readable for a term's sake.
    SpaziMai spazi;
    if (liste)
        for (const Testo& m : liste->mai)
            if (!strip(m).empty()) {
                k.clear();
                stadi::chiave(m, k);
                if (const auto re = Engine::pattern(m))
                    re->per_ogni(testo, [&](const Regex::Corrispondenza& c) { spazi.emplace_back(c.inizio(), c.fine()); });
                mai.insert(k);
            }
    std::sort(spazi.begin(), spazi.end());
    // Only a value whose key is part of a term's key can lie inside one of its places.
    const auto solo_dentro_mai = [&](const Candidato& c, VistaTesto chiave) {
        if (spazi.empty()) return false;
        if (std::none_of(mai.begin(), mai.end(), [&](const Testo& m) { return m.find(chiave) != Testo::npos; }))
            return false;
        const auto re = Engine::pattern(c.valore);
        if (!re) return false;
        bool fuori = false, visto = false;
        re->per_ogni(testo, [&](const Regex::Corrispondenza& m) {
            visto = true;
            fuori = fuori || !dentro_mai(spazi, m.inizio(), m.fine());
        });
        return visto && !fuori;
    };
    Testo chiavi;
    size_t totale = 0;
    for (const auto& c : r.candidati) totale += c.valore.size();
    chiavi.reserve(totale + 16);
    struct Vista {
        size_t inizio, lunghezza;
    };
    std::vector<Vista> viste;
    size_t posti = 16;
    while (posti < 2 * r.candidati.size()) posti *= 2;
    std::vector<int32_t> tabella(posti, -1);
    std::vector<Candidato> tenuti;
    tenuti.reserve(r.candidati.size());
    for (auto& c : r.candidati) {
        const size_t inizio = chiavi.size();
        stadi::chiave(c.valore, chiavi);
        const VistaTesto chiave = VistaTesto(chiavi).substr(inizio);
        if (chiave.empty() || (!mai.empty() && (mai.find(chiave) != mai.end() || solo_dentro_mai(c, chiave)))) {
            chiavi.resize(inizio);
            continue;
        }
        size_t i = stadi::hash_testo(chiave) & (posti - 1);
        bool visto = false;
        for (; tabella[i] >= 0; i = (i + 1) & (posti - 1)) {
            const Vista& v = viste[static_cast<size_t>(tabella[i])];
            if (VistaTesto(chiavi).substr(v.inizio, v.lunghezza) == chiave) {
                visto = true;
                break;
            }
        }
        if (visto) {
            chiavi.resize(inizio);
            continue;
        }
        tabella[i] = static_cast<int32_t>(viste.size());
        viste.push_back({inizio, chiave.size()});
        tenuti.push_back(std::move(c));
    }
    // Longest first, equal lengths in stage order: a counting sort by length.
    size_t massima = 0;
    for (const auto& c : tenuti) massima = std::max(massima, c.valore.size());
    std::vector<size_t> da(massima + 2, 0);
    for (const auto& c : tenuti) ++da[massima - c.valore.size() + 1];
    for (size_t l = 1; l < da.size(); ++l) da[l] += da[l - 1];
    std::vector<Candidato> ordinati(tenuti.size());
    for (auto& c : tenuti) ordinati[da[massima - c.valore.size()]++] = std::move(c);
    return ordinati;
}

}  // namespace velisca
