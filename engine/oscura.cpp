// The elastic pattern, `oscura` and the small helpers of the engine result.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <cctype>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include "engine/engine.h"
#include "engine/stadi.h"

namespace velisca {

Testo Engine::pattern_sorgente(VistaTesto valore) {
    const std::vector<Testo> pezzi = dividi_spazi(valore);
    if (pezzi.empty()) return Testo();
    Testo p;
    const Testo v = strip(valore);
    if (e_alfanumerico(v.front())) p.append(U"(?<!").append(classi::PAROLA).append(U")");
    for (size_t i = 0; i < pezzi.size(); ++i) {
        if (i) p.append(classi::SPAZIO).append(U"+");
        p.append(escape_regex(pezzi[i]));
    }
    if (e_alfanumerico(v.back())) p.append(U"(?!").append(classi::PAROLA).append(U")");
    return p;
}

std::shared_ptr<const Regex> Engine::pattern(VistaTesto valore) {
    Testo sorgente = pattern_sorgente(valore);
    if (sorgente.empty()) return nullptr;
    return std::make_shared<const Regex>(sorgente, Regex::IGNORA_MAIUSCOLE | Regex::SENZA_JIT);
}

std::string tag_manuale(std::string_view nome_utf8) {
    const Testo decomposto = nfkd(da_utf8(nome_utf8));
    std::string ascii;
    for (char32_t c : decomposto)
        if (c < 0x80) ascii.push_back(static_cast<char>(c));
    std::string sostituito;
    bool in_corsa = false;
    for (char c : ascii) {
        const bool lettera = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (lettera) {
            sostituito.push_back(c);
            in_corsa = false;
        } else if (!in_corsa) {
            sostituito.push_back('_');
            in_corsa = true;
        }
    }
    size_t a = 0, b = sostituito.size();
    while (a < b && sostituito[a] == '_') ++a;
    while (b > a && sostituito[b - 1] == '_') --b;
    std::string out;
    for (size_t i = a; i < b; ++i) {
        char c = sostituito[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c == '_' && !out.empty() && out.back() == '_') continue;
        out.push_back(c);
    }
    if (out.size() > 24) out.resize(24);
    return out;
}

std::string tipo_documento(VistaTesto testo) {
    const Testo t = minuscolo(testo.substr(0, 4000));
    const auto ha = [&](VistaTesto s) { return t.find(s) != Testo::npos; };
    if (ha(U"registro imprese") || ha(U"cciaa") || (ha(U"rea") && ha(U"camera di commercio")))
        return "visura_camerale";
    if (ha(U"catasto") && (ha(U"foglio") || ha(U"particella"))) return "visura_catastale";
    return "generico";
}

namespace {

// "PERITO_DI_PARTE" -> "Perito Di Parte", for a manual label with no recorded name.
std::string etichetta_da_tag(const std::string& tag) {
    std::string out;
    bool inizio = true;
    for (char c : tag) {
        if (c == '_') c = ' ';
        if (c == ' ') {
            out.push_back(c);
            inizio = true;
            continue;
        }
        if (inizio && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (!inizio && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        out.push_back(c);
        inizio = false;
    }
    return out;
}

}  // namespace

namespace {

// One value to replace, in replacement order: manual entries, then candidates.
struct Voce {
    Testo valore;
    std::string label;
    std::optional<std::string> nome_manuale;  // display name, for manual entries
    std::shared_ptr<const Regex> re;  // compiled only for the sequential path
};

// A value that could match inside or across a placeholder "[LABEL_N]", or whose
// edge is a word character without a boundary check ("_"), can behave
// differently once placeholders are in the text: such maskings take the
// sequential path, which works on the evolving text itself.
bool tocca_segnaposti(VistaTesto v) {
    if (v.empty()) return false;
    if (v.front() == U'_' || v.back() == U'_') return true;
    bool trattino = false, solo_alfabeto = true;
    for (char32_t c : v) {
        if (c == U'[' || c == U']') return true;
        if (c == U'_') trattino = true;
        const bool alfabeto = (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '_')) || c == 0x17F || c == 0x212A;
        if (!alfabeto) solo_alfabeto = false;
    }
    return trattino && solo_alfabeto;
}

// Sequential replacement on the working text: each value is searched in the
// text as the earlier replacements left it.
class SostituzioneSequenziale {
public:
    explicit SostituzioneSequenziale(VistaTesto testo) : lavoro_(testo) {}

    template <class CreaSegnaposto>
    size_t applica(const Regex& re, CreaSegnaposto&& crea) {
        const size_t n = re.conta(lavoro_);
        if (n) lavoro_ = re.sostituisci(lavoro_, crea());
        return n;
    }
    Testo finale() { return std::move(lavoro_); }
    const Testo& attuale() const { return lavoro_; }

private:
    Testo lavoro_;
};

char32_t piega(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// The folded forms whose characters are not all word characters, or all not
// (U+0345, a combining mark, folds to the letter iota): a value with such a
// character cannot count on the text's runs of word characters to line up
// with its own.
const std::set<char32_t>& piegature_miste() {
    static const std::set<char32_t> s = [] {
        std::set<char32_t> out;
        UErrorCode err = U_ZERO_ERROR;
        const icu::UnicodeSet cambiano(icu::UnicodeString(u"[:Changes_When_Casefolded:]"), err);
        if (U_FAILURE(err)) throw std::runtime_error("proprietà Unicode non disponibile");
        for (int32_t r = 0; r < cambiano.getRangeCount(); ++r)
            for (UChar32 c = cambiano.getRangeStart(r); c <= cambiano.getRangeEnd(r); ++c) {
                const char32_t f = piega(static_cast<char32_t>(c));
                if (parola_regex(static_cast<char32_t>(c)) != parola_regex(f)) out.insert(f);
            }
        return out;
    }();
    return s;
}
bool piegatura_mista(char32_t c) { return c >= 0x80 && piegature_miste().count(piega(c)) > 0; }

// Hashes of folded texts: polynomials modulo 2^64. Equal hashes only point
// at places to compare; every match is compared in full, so a collision costs
// a comparison and never changes a result.
constexpr uint64_t BASE = 0x9E3779B97F4A7C15ULL;
uint64_t estendi(uint64_t h, char32_t c) { return h * BASE + c + 1; }
// The low bits of such a hash depend only on the low bits of the characters:
// tables index by its mixed high bits.
inline size_t sparpaglia(uint64_t h) { return static_cast<size_t>((h * 0xD6E8FEB86659FD93ULL) >> 32 ^ h >> 17); }

// ASCII classes: bit 0 word character, bit 1 whitespace.
constexpr auto CLASSI_ASCII = [] {
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
        t[c] = ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') ? 1 : 0;
        if (c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r' || c == ' ') t[c] |= 2;
    }
    return t;
}();
inline bool spazio(char32_t c) { return c < 0x80 ? (CLASSI_ASCII[c] & 2) != 0 : e_spazio(c); }
inline char32_t piega_veloce(char32_t c) { return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : piega(c); }
// The value without surrounding whitespace, as a view.
VistaTesto spoglia(VistaTesto v) {
    while (!v.empty() && spazio(v.front())) v.remove_prefix(1);
    while (!v.empty() && spazio(v.back())) v.remove_suffix(1);
    return v;
}

// The same result without rescanning the text for every value. Every match a
// value can have in the working text is one of its matches in the original
// text that touches no replaced span (the values here cannot match placeholder
// text, and a placeholder's brackets look like the non-word characters that
// the boundary checks already required). So the matches of all values are
// found once in the original text, and replacement only marks spans.
//
// An elastic match is the value's pieces, equal after case folding, with a
// whole run of whitespace between each two: the value's "normal" form (folded,
// pieces joined by one blank) read against the text, where a blank stands for
// a whole run of whitespace, with the boundary checks on the characters
// beside it. Where a value may start: a value that starts with a word
// character at a run of word characters equal to its first word; any other
// value at its first character. The values are grouped by that first word or
// character (their "anchor"), and the anchor's places in the text found in
// one walk. Then, for each anchor, every value is compared at every place;
// or, where values and places are many, the text is read on from each place,
// in normal form, only as long as what was read begins one of the anchor's
// values (known by the hashes of their beginnings), and compared where it
// makes a whole one.
class SostituzioneIndicizzata {
public:
    SostituzioneIndicizzata(VistaTesto testo, const stadi::IndiceTesto& indice, const std::vector<Voce>& voci)
        : testo_(testo), coperto_((testo.size() + 63) / 64, 0), voci_(voci.size()) {
        // Each value's normal form and anchor.
        parole_.reserve(voci.size());
        ancore_.reserve(voci.size());
        for (size_t k = 0; k < voci.size(); ++k) {
            ValoreNormale& vn = voci_[k];
            const VistaTesto vs = spoglia(voci[k].valore);
            vn.confine_prima = e_alfanumerico(vs.front());
            vn.confine_dopo = e_alfanumerico(vs.back());
            vn.normale.reserve(vs.size());
            bool in_spazio = false;
            for (char32_t c : vs) {
                if (spazio(c)) {
                    in_spazio = true;
                    continue;
                }
                if (in_spazio) vn.normale.push_back(U' ');
                in_spazio = false;
                vn.normale.push_back(piega_veloce(c));
            }
            Testo w = prima_parola(vs);
            if (!w.empty()) {
                const auto [it, nuova] = parole_.try_emplace(std::move(w), ancore_.size());
                if (nuova) {
                    uint64_t h = 0;
                    for (char32_t c : it->first) h = estendi(h, c);
                    segna_filtro(it->first.size(), it->first[0]);
                    ancore_.push_back({h, it->first.size(), {}, {}});
                }
                vn.ancora = it->second;
            } else {
                const char32_t c0 = vn.normale[0];
                const auto [it, nuova] = caratteri_.try_emplace(c0, ancore_.size());
                if (nuova) ancore_.push_back({estendi(0, c0), 1, {}, {}});
                vn.ancora = it->second;
            }
            ancore_[vn.ancora].valori.push_back(static_cast<uint32_t>(k));
        }
        // The places of the anchors: runs of word characters equal to a first
        // word (equal hashes; a collision only adds places the comparison
        // rejects), and the places of the first characters.
        size_t posti_parole = 16;
        while (posti_parole < 2 * parole_.size()) posti_parole *= 2;
        std::vector<int32_t> tabella(posti_parole, -1);
        for (const auto& [w, id] : parole_) {
            size_t i = sparpaglia(ancore_[id].hash) & (posti_parole - 1);
            while (tabella[i] >= 0) i = (i + 1) & (posti_parole - 1);
            tabella[i] = static_cast<int32_t>(id);
        }
        // The index's folded bytes are the folded characters wherever they are
        // ASCII (0x80 stands for any other).
        const std::string_view piegato = indice.piegato();
        for (const auto& w : indice.parole()) {
            const size_t l = w.b - w.a;
            const unsigned char b0 = static_cast<unsigned char>(piegato[w.a]);
            if (!nel_filtro(l, b0 < 0x80 ? b0 : piega_veloce(testo[w.a]))) continue;
            uint64_t h = 0;
            bool ascii = true;
            for (size_t i = w.a; i < w.b; ++i) {
                const unsigned char b = static_cast<unsigned char>(piegato[i]);
                ascii = ascii && b < 0x80;
                h = estendi(h, b);
            }
            if (!ascii) {
                h = 0;
                for (size_t i = w.a; i < w.b; ++i) h = estendi(h, piega_veloce(testo[i]));
            }
            for (size_t t = sparpaglia(h) & (posti_parole - 1); tabella[t] >= 0; t = (t + 1) & (posti_parole - 1)) {
                Ancora& an = ancore_[static_cast<size_t>(tabella[t])];
                if (an.hash == h && an.lunghezza == l) an.posti.push_back(static_cast<uint32_t>(w.a));
            }
        }
        for (const auto& [c, id] : caratteri_) {
            auto& posti = ancore_[id].posti;
            if (c < 0x80) {
                // Folded to one byte, the characters that fold to an ASCII one stand as it.
                const char* h = piegato.data();
                for (const char* q = h; (q = static_cast<const char*>(std::memchr(
                                             q, static_cast<int>(c), piegato.size() - static_cast<size_t>(q - h))));
                     ++q)
                    posti.push_back(static_cast<uint32_t>(q - h));
            } else {
                for (size_t p = 0; p < testo.size(); ++p)
                    if (piega_veloce(testo[p]) == c) posti.push_back(static_cast<uint32_t>(p));
            }
        }
        // The matches, anchor by anchor, then by value and place.
        for (size_t id = 0; id < ancore_.size(); ++id) trova(ancore_[id]);
        // By value, by a counting sort that keeps their order: each value's
        // places were tried in ascending order, all within its anchor.
        inizio_.assign(voci.size() + 1, 0);
        for (const auto& t : trovate_) ++inizio_[t.voce + 1];
        for (size_t k = 0; k < voci.size(); ++k) inizio_[k + 1] += inizio_[k];
        std::vector<Trovata> ordinate(trovate_.size());
        std::vector<size_t> prossimo(inizio_.begin(), inizio_.end() - 1);
        for (const auto& t : trovate_) ordinate[prossimo[t.voce]++] = t;
        trovate_ = std::move(ordinate);
    }

    // `k` is the value's place among the values the index was built for.
    template <class CreaSegnaposto>
    size_t applica(const Voce&, size_t k, CreaSegnaposto&& crea) {
        scelte_.clear();
        size_t pos = 0;
        for (size_t i = inizio_[k]; i < inizio_[k + 1]; ++i) {
            const size_t a = trovate_[i].a, b = trovate_[i].b;
            if (a < pos || !libero(a, b)) continue;
            scelte_.emplace_back(a, b);
            pos = b;
        }
        if (scelte_.empty()) return 0;
        segnaposti_.push_back(crea());
        for (const auto& [a, b] : scelte_) {
            for (size_t i = a; i < b; ++i) coperto_[i / 64] |= uint64_t{1} << (i % 64);
            spans_.push_back({a, b, segnaposti_.size() - 1});
        }
        return scelte_.size();
    }

    Testo finale() {
        ordina_per_inizio(spans_);
        Testo out;
        out.reserve(testo_.size());
        size_t ultimo = 0;
        for (const auto& s : spans_) {
            out.append(testo_.substr(ultimo, s.a - ultimo));
            out.append(segnaposti_[s.ph]);
            ultimo = s.b;
        }
        out.append(testo_.substr(ultimo));
        return out;
    }

private:
    static constexpr size_t NESSUNA = static_cast<size_t>(-1);

    struct Span {
        size_t a, b, ph;  // [a, b) and the index of its placeholder
    };
    struct ValoreNormale {
        Testo normale;
        bool confine_prima = false, confine_dopo = false;
        size_t ancora = 0;
    };
    // A first word (or first character) some values begin with.
    struct Ancora {
        uint64_t hash;     // of its normal characters
        size_t lunghezza;  // how many
        std::vector<uint32_t> valori, posti;
    };
    struct Trovata {
        uint32_t voce, a, b;  // a match [a, b) of value `voce`
    };

    // Spans by their start: replaced spans never overlap, so starts are
    // distinct. A radix sort on the 32-bit starts, 16 bits at a time.
    static void ordina_per_inizio(std::vector<Span>& v) {
        // Few spans (most documents): a comparison sort, without the radix
        // sort's two tables of 65,536 counters to clear.
        if (v.size() < 4096) {
            std::sort(v.begin(), v.end(), [](const Span& x, const Span& y) { return x.a < y.a; });
            return;
        }
        std::vector<Span> altro(v.size());
        for (unsigned spostamento = 0; spostamento < 32; spostamento += 16) {
            std::vector<size_t> conta((1 << 16) + 1, 0);
            for (const Span& s : v) ++conta[((s.a >> spostamento) & 0xFFFF) + 1];
            if (conta[1] == v.size()) continue;  // every start shares these bits
            for (size_t i = 1; i < conta.size(); ++i) conta[i] += conta[i - 1];
            for (const Span& s : v) altro[conta[(s.a >> spostamento) & 0xFFFF]++] = s;
            v.swap(altro);
        }
    }

    // The anchor's matches, by comparing each value at each place when that
    // is little work, otherwise by reading on from each place.
    void trova(const Ancora& an) {
        if (an.posti.empty()) return;
        if (an.valori.size() * an.posti.size() <= 8 * (an.valori.size() + an.posti.size()) + 64) {
            for (const uint32_t k : an.valori)
                for (const uint32_t p : an.posti) prova(k, p);
            return;
        }
        // The beginnings of the anchor's values, past the anchor, in an open
        // table: hash -> the first value it makes whole (or -1); values whose
        // normal forms hash alike follow one another in `altro`.
        size_t voci_tabella = 0;
        for (const uint32_t k : an.valori) voci_tabella += voci_[k].normale.size() - an.lunghezza + 1;
        size_t posti = 16;
        while (posti < 2 * voci_tabella) posti *= 2;
        std::vector<std::pair<uint64_t, int32_t>> tabella(posti, {0, -2});
        altro_.resize(voci_.size(), -1);
        const auto posto = [&](uint64_t h) {
            size_t i = sparpaglia(h) & (posti - 1);
            while (tabella[i].second != -2 && tabella[i].first != h) i = (i + 1) & (posti - 1);
            return i;
        };
        size_t massimo = 0;
        for (const uint32_t k : an.valori) {
            const Testo& nf = voci_[k].normale;
            massimo = std::max(massimo, nf.size());
            uint64_t h = an.hash;
            for (size_t i = an.lunghezza;; ++i) {
                auto& e = tabella[posto(h)];
                if (e.second == -2) e = {h, -1};
                if (i == nf.size()) {
                    altro_[k] = e.second;
                    e.second = static_cast<int32_t>(k);
                    break;
                }
                h = estendi(h, nf[i]);
            }
        }
        const size_t n = testo_.size();
        for (const uint32_t a : an.posti) {
            uint64_t h = an.hash;
            size_t p = a + an.lunghezza;
            for (size_t l = an.lunghezza;; ++l) {
                const auto& e = tabella[posto(h)];
                if (e.second == -2) break;
                for (int32_t k = e.second; k >= 0; k = altro_[static_cast<size_t>(k)]) prova(static_cast<uint32_t>(k), a);
                if (l == massimo || p >= n) break;
                const char32_t c = testo_[p];
                if (spazio(c)) {
                    h = estendi(h, U' ');
                    while (p < n && spazio(testo_[p])) ++p;
                } else {
                    h = estendi(h, piega_veloce(c));
                    ++p;
                }
            }
        }
    }
    // Records a match of value k at a if it stands there with its boundaries.
    void prova(uint32_t k, uint32_t a) {
        const ValoreNormale& vn = voci_[k];
        const size_t b = confronta(vn.normale, a);
        if (b == NESSUNA) return;
        if (vn.confine_prima && a > 0 && parola_regex(testo_[a - 1])) return;
        if (vn.confine_dopo && b < testo_.size() && parola_regex(testo_[b])) return;
        trovate_.push_back({k, a, static_cast<uint32_t>(b)});
    }

    // First words by length and folded first character: bit (length, character)
    // with lengths from 63 and characters beyond ASCII sharing the last row and column.
    void segna_filtro(size_t l, char32_t c) {
        const size_t i = std::min<size_t>(l, 63) * 128 + std::min<char32_t>(c, 127);
        filtro_[i / 64] |= uint64_t{1} << (i % 64);
    }
    bool nel_filtro(size_t l, char32_t c) const {
        const size_t i = std::min<size_t>(l, 63) * 128 + std::min<char32_t>(c, 127);
        return (filtro_[i / 64] >> (i % 64)) & 1;
    }

    // The folded leading run of word characters of a value that starts with
    // a letter or digit: such a value starts where a run of the text starts
    // (the boundary before it), and the run is exactly that word (after it
    // comes a character the run cannot hold, or the boundary after the value).
    static Testo prima_parola(VistaTesto v) {
        if (v.empty() || !e_alfanumerico(v.front()) || !parola_regex(v.front())) return Testo();
        if (std::any_of(v.begin(), v.end(), piegatura_mista)) return Testo();
        size_t j = 0;
        while (j < v.size() && parola_regex(v[j])) ++j;
        // A word that ends the value ends the text's run only through the boundary after it.
        if (j == v.size() && !e_alfanumerico(v.back())) return Testo();
        Testo w(v.substr(0, j));
        for (auto& c : w) c = piega(c);
        return w;
    }
    // End of `normale` read against the text from p, or NESSUNA.
    size_t confronta(const Testo& normale, size_t p) const {
        const size_t n = testo_.size();
        for (const char32_t c : normale) {
            if (p >= n) return NESSUNA;
            if (c == U' ') {
                if (!spazio(testo_[p])) return NESSUNA;
                while (p < n && spazio(testo_[p])) ++p;
            } else {
                if (piega_veloce(testo_[p]) != c) return NESSUNA;
                ++p;
            }
        }
        return p;
    }
    bool libero(size_t a, size_t b) const {
        for (size_t i = a; i < b; ++i)
            if ((coperto_[i / 64] >> (i % 64)) & 1) return false;
        return true;
    }

    VistaTesto testo_;
    std::vector<uint64_t> coperto_;  // one bit per character of the text
    std::vector<ValoreNormale> voci_;
    std::unordered_map<Testo, size_t> parole_;  // first word -> its anchor
    std::map<char32_t, size_t> caratteri_;      // first character -> its anchor
    std::vector<Ancora> ancore_;
    uint64_t filtro_[64 * 128 / 64] = {};
    std::vector<int32_t> altro_;
    std::vector<Trovata> trovate_;   // sorted by value, then place
    std::vector<size_t> inizio_;     // value k's matches: trovate_[inizio_[k], inizio_[k + 1])
    std::vector<std::pair<size_t, size_t>> scelte_;
    std::vector<Testo> segnaposti_;
    std::vector<Span> spans_;
};

}  // namespace

namespace {

// "[LABEL_N]" split into its label and number; nullopt for a key of any other
// shape (a label outside A-Z, 0-9 and "_", a number that is not 1-9 digits).
std::optional<std::pair<std::string, size_t>> parti_segnaposto(VistaTesto k) {
    if (k.size() < 4 || k.front() != U'[' || k.back() != U']') return std::nullopt;
    const VistaTesto centro = k.substr(1, k.size() - 2);
    const size_t u = centro.rfind(U'_');
    if (u == VistaTesto::npos || u == 0 || u + 1 == centro.size() || centro.size() - u - 1 > 9) return std::nullopt;
    std::string label;
    for (char32_t c : centro.substr(0, u)) {
        if (!((c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_')) return std::nullopt;
        label.push_back(static_cast<char>(c));
    }
    size_t n = 0;
    for (char32_t c : centro.substr(u + 1)) {
        if (c < U'0' || c > U'9') return std::nullopt;
        n = n * 10 + (c - U'0');
    }
    return std::make_pair(std::move(label), n);
}

// What a masking continues from: the placeholder each known value has, by the
// value's de-duplication key, and every placeholder already taken. The
// placeholders are views of the base mapping's (which outlives the masking)
// and of `nuovi`: a base of a hundred thousand entries is not copied twice.
struct Continuazione {
    std::unordered_map<Testo, VistaTesto> per_chiave;
    std::unordered_set<VistaTesto> presi;
    std::deque<Testo> nuovi;  // placeholders given out by this masking (stable addresses)
    VistaTesto prendi(const Testo& ph) {
        nuovi.push_back(ph);
        presi.insert(nuovi.back());
        return nuovi.back();
    }
};

}  // namespace

Risultato Engine::oscura(VistaTesto testo, std::string_view profilo, const std::vector<std::string>* exclude_tags,
                         const ListePersonali* liste, const nlohmann::json* manuali, const Mappatura* base) const {
    std::set<std::string> esclusi = escludi_profilo(profilo);
    if (exclude_tags) esclusi.insert(exclude_tags->begin(), exclude_tags->end());

    // Manual entries first, in the order given, then the kept candidates.
    std::vector<Voce> voci;
    if (manuali && manuali->is_array()) {
        for (const auto& voce : *manuali) {
            if (!voce.is_object()) continue;
            const auto v = voce.find("value");
            const auto n = voce.find("name");
            if (v == voce.end() || !v->is_string() || n == voce.end() || !n->is_string()) continue;
            Testo valore = strip(da_utf8(v->get_ref<const std::string&>()));
            std::string label = tag_manuale(n->get_ref<const std::string&>());
            if (valore.empty() || label.empty()) continue;
            voci.push_back({std::move(valore), std::move(label),
                            a_utf8(strip(da_utf8(n->get_ref<const std::string&>()))), nullptr});
        }
    }
    std::shared_ptr<const stadi::IndiceTesto> indice;
    std::vector<RiconoscitoreSaltato> saltati;
    for (auto& c : stadi::rileva(*this, testo, profilo, liste, &indice, &saltati)) {
        if (esclusi.count(c.tag)) continue;
        if (std::any_of(c.valore.begin(), c.valore.end(), [](char32_t x) { return !spazio(x); }))
            voci.push_back({std::move(c.valore), std::move(c.tag), std::nullopt, nullptr});
    }

    Risultato r;
    r.profile = std::string(profilo);
    r.riconoscitori_saltati = std::move(saltati);
    std::unordered_map<std::string, size_t> contatori;
    std::unordered_map<std::string, std::string> nomi_manuali;
    // By mapping entry: the value it came from and how many occurrences it replaced.
    std::vector<const Voce*> voci_mappa;
    std::vector<size_t> conteggi;

    // Continuing a mapping: its values keep their placeholders, and each
    // label numbers on after the highest number it has there.
    std::optional<Continuazione> continua;
    std::unordered_map<Testo, size_t> posto_in_mappa;  // placeholder -> mapping entry, when continuing
    if (base) {
        continua.emplace();
        continua->presi.reserve(base->size());
        continua->per_chiave.reserve(base->size());
        Testo k;
        for (const auto& [ph, valore] : *base) {
            continua->presi.insert(ph);
            const auto parti = parti_segnaposto(ph);
            if (!parti) continue;
            size_t& c = contatori[parti->first];
            c = std::max(c, parti->second);
            k = chiave_valore(valore);
            if (!k.empty()) continua->per_chiave.try_emplace(std::move(k), ph);
        }
    }

    const auto esegui = [&](auto& strategia, auto&& applica) {
        for (size_t k = 0; k < voci.size(); ++k) {
            const Voce& v = voci[k];
            Testo ph;
            Testo chiave;
            const size_t n = applica(strategia, v, k, [&] {
                if (continua) {
                    chiave = chiave_valore(v.valore);
                    const auto noto = continua->per_chiave.find(chiave);
                    if (noto != continua->per_chiave.end()) return ph = noto->second;
                }
                do {
                    const std::string numero = std::to_string(++contatori[v.label]);
                    ph.clear();
                    ph.reserve(v.label.size() + numero.size() + 3);
                    ph.push_back(U'[');
                    for (char c : v.label) ph.push_back(static_cast<unsigned char>(c));  // labels are ASCII
                    ph.push_back(U'_');
                    for (char c : numero) ph.push_back(static_cast<unsigned char>(c));
                    ph.push_back(U']');
                } while (continua && continua->presi.count(ph));
                if (continua) continua->per_chiave.try_emplace(chiave, continua->prendi(ph));
                return ph;
            });
            if (n == 0) continue;
            if (continua) {
                // A value met again in this masking (a manual entry and a
                // finding of one value) adds to its entry.
                const auto [p, nuovo] = posto_in_mappa.try_emplace(ph, r.mapping.size());
                if (!nuovo) {
                    conteggi[p->second] += n;
                    continue;
                }
            }
            r.mapping.emplace_back(std::move(ph), v.valore);
            voci_mappa.push_back(&v);
            conteggi.push_back(n);
            if (v.nome_manuale) nomi_manuali[v.label] = *v.nome_manuale;
        }
    };

    bool sequenziale = false;
    for (const auto& v : voci) sequenziale = sequenziale || tocca_segnaposti(v.valore);
    // The index keeps positions in 32 bits.
    sequenziale = sequenziale || testo.size() >= UINT32_MAX;
    if (sequenziale) {
        for (auto& v : voci) v.re = pattern(v.valore);
        SostituzioneSequenziale s(testo);
        esegui(s, [](SostituzioneSequenziale& st, const Voce& v, size_t, auto&& crea) { return st.applica(*v.re, crea); });
        // Leaks: mapped values still findable in the final text.
        for (size_t i = 0; i < r.mapping.size(); ++i) {
            const auto& [ph, valore] = r.mapping[i];
            if (valore.size() >= 3 && voci_mappa[i]->re->trova(s.attuale())) r.leaks.push_back({ph, valore});
        }
        r.masked_text = s.finale();
    } else {
        // Every match of a value was replaced and none can reappear, so there are no leaks.
        if (!indice) indice = std::make_shared<const stadi::IndiceTesto>(testo);
        SostituzioneIndicizzata s(testo, *indice, voci);
        esegui(s, [](SostituzioneIndicizzata& st, const Voce& v, size_t k, auto&& crea) { return st.applica(v, k, crea); });
        r.masked_text = s.finale();
    }

    r.entities.reserve(r.mapping.size());
    // Thousands of entities share a few tags: each tag's catalogue entry looked up once.
    std::unordered_map<std::string, const InfoTag*> catalogo;
    // The user's recognisers are shown under their own names.
    std::unordered_map<std::string, std::string> nomi_utente;
    if (liste && liste->riconoscitori)
        for (const auto& c : *liste->riconoscitori) nomi_utente.emplace(c.def.etichetta, c.def.nome);
    for (size_t i = 0; i < r.mapping.size(); ++i) {
        const auto& [ph, valore] = r.mapping[i];
        Entita e;
        e.ph = ph;
        e.tag = voci_mappa[i]->label;  // the placeholder less "[" and from its last "_" on
        // A known value keeps its placeholder, whose label may be another one.
        if (continua)
            if (const auto parti = parti_segnaposto(ph)) e.tag = parti->first;
        e.value = valore;
        const auto voce = catalogo.try_emplace(e.tag, nullptr);
        if (voce.second) voce.first->second = info_tag(e.tag);
        if (const InfoTag* info = voce.first->second) {
            e.label = std::string(info->label);
            e.group = std::string(info->group);
        } else if (const auto u = nomi_utente.find(e.tag); u != nomi_utente.end()) {
            e.label = u->second;
            e.group = "riconoscitore";
        } else {
            const auto it = nomi_manuali.find(e.tag);
            e.label = it != nomi_manuali.end() && !it->second.empty() ? it->second : etichetta_da_tag(e.tag);
            e.group = "manuale";
        }
        e.count = conteggi[i];
        e.manual = voci_mappa[i]->nome_manuale.has_value();
        r.entities.push_back(std::move(e));
    }

    r.doc_type = tipo_documento(testo);
    r.neural = neural_ready();
    return r;
}

nlohmann::ordered_json mappatura_json(const Mappatura& m) {
    // The object is built as its list of members: looking each key up in an
    // ordered map is a linear search, quadratic over thousands of
    // placeholders. A repeated key keeps its first place and takes its last
    // value, as assigning it would.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    auto& membri = *j.get_ptr<nlohmann::ordered_json::object_t*>();
    membri.reserve(m.size());
    std::unordered_map<std::string, size_t> posto;
    posto.reserve(m.size());
    for (const auto& [k, v] : m) {
        std::string chiave = a_utf8(k);
        const auto esito = posto.try_emplace(chiave, membri.size());
        if (esito.second)
            membri.emplace_back(std::move(chiave), a_utf8(v));
        else
            (membri.begin() + static_cast<std::ptrdiff_t>(esito.first->second))->second = a_utf8(v);
    }
    return j;
}

namespace {
template <class J>
Mappatura leggi_mappatura(const J& j) {
    if (!j.is_object()) throw std::invalid_argument("la mappa non è un oggetto");
    Mappatura m;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == CHIAVE_ANTEPRIMA) continue;
        if (!it.value().is_string()) throw std::invalid_argument("valore della mappa non testuale");
        m.emplace_back(da_utf8(it.key()), da_utf8(it.value().template get_ref<const std::string&>()));
    }
    return m;
}
}  // namespace

Mappatura mappatura_da_json(const nlohmann::ordered_json& j) { return leggi_mappatura(j); }
Mappatura mappatura_da_json(const nlohmann::json& j) { return leggi_mappatura(j); }

namespace {

// JSON strings as json_risposta writes them: ASCII only, the rest as \uXXXX
// (a surrogate pair beyond the first plane), control characters escaped.
// Answers carry a megabyte of text: its length is counted first, then it is
// written in place.
inline char32_t carattere_valido(char32_t c) {
    // What a_utf8 writes for a code point that is no character.
    return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? 0xFFFD : c;
}
inline size_t lunghezza_json(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return c == U'"' || c == U'\\' ? 2 : 1;
    if (c == U'\b' || c == U'\f' || c == U'\n' || c == U'\r' || c == U'\t') return 2;
    return c < 0x10000 ? 6 : 12;
}
inline char* esadecimale(char* p, uint32_t c) {
    static constexpr char CIFRE[] = "0123456789abcdef";
    *p++ = '\\';
    *p++ = 'u';
    for (int s = 12; s >= 0; s -= 4) *p++ = CIFRE[(c >> s) & 0xF];
    return p;
}
inline char* carattere_json(char* p, char32_t c) {
    if (c >= 0x20 && c < 0x7F && c != U'"' && c != U'\\') {
        *p++ = static_cast<char>(c);
        return p;
    }
    char breve = 0;
    switch (c) {
        case U'"': breve = '"'; break;
        case U'\\': breve = '\\'; break;
        case U'\b': breve = 'b'; break;
        case U'\f': breve = 'f'; break;
        case U'\n': breve = 'n'; break;
        case U'\r': breve = 'r'; break;
        case U'\t': breve = 't'; break;
        default: break;
    }
    if (breve) {
        *p++ = '\\';
        *p++ = breve;
        return p;
    }
    if (c < 0x10000) return esadecimale(p, c);
    p = esadecimale(p, 0xD800 + ((c - 0x10000) >> 10));
    return esadecimale(p, 0xDC00 + ((c - 0x10000) & 0x3FF));
}
// Printable ASCII other than the quote and the backslash: written as it is.
// Tested on the raw unit, before any mapping: nothing that maps stands here.
inline bool semplice(char32_t c) { return c >= 0x20 && c < 0x7F && c != U'"' && c != U'\\'; }
inline char32_t unita(char32_t c) { return c; }
inline char32_t unita(char c) { return static_cast<unsigned char>(c); }
template <class Sequenza, class Carattere>
void stringa_json_di(std::string& out, const Sequenza& s, Carattere&& carattere) {
    size_t n = 2;
    for (auto c : s) n += semplice(unita(c)) ? 1 : lunghezza_json(carattere(c));
    const size_t inizio = out.size();
    if (out.capacity() < inizio + n) out.reserve(std::max(inizio + n, 2 * out.capacity()));
    out.resize(inizio + n);
    char* p = out.data() + inizio;
    *p++ = '"';
    for (auto c : s) {
        if (semplice(unita(c)))
            *p++ = static_cast<char>(c);
        else
            p = carattere_json(p, carattere(c));
    }
    *p = '"';
}

void stringa_json(std::string& out, VistaTesto s) {
    stringa_json_di(out, s, [](char32_t c) { return carattere_valido(c); });
}
// A UTF-8 text: plain ASCII written here, anything else by the JSON library
// itself (with its handling of malformed bytes).
void stringa_json(std::string& out, const std::string& s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        stringa_json_di(out, s, [](char c) { return static_cast<char32_t>(static_cast<unsigned char>(c)); });
        return;
    }
    out += json_risposta(nlohmann::json(s));
}

}  // namespace

nlohmann::json saltati_json(const std::vector<RiconoscitoreSaltato>& v) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& s : v) a.push_back({{"etichetta", s.etichetta}, {"nome", s.nome}, {"motivo", s.motivo}});
    return a;
}

std::string risultato_json_risposta(const Risultato& r, const nlohmann::json& extra) {
    // The members, by key; an extra one replaces a result's member of the same key.
    std::map<std::string, std::function<void(std::string&)>> membri;
    membri["masked_text"] = [&](std::string& o) { stringa_json(o, r.masked_text); };
    membri["mapping"] = [&](std::string& o) {
        // Keys in the byte order of their UTF-8, a repeated one with its last
        // value (as in a JSON object). UTF-8 keeps the order of code points,
        // so keys made only of characters are compared as they are.
        std::vector<size_t> ordine(r.mapping.size());
        for (size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
        const bool caratteri = std::all_of(r.mapping.begin(), r.mapping.end(), [](const auto& kv) {
            return std::none_of(kv.first.begin(), kv.first.end(),
                                [](char32_t c) { return (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF; });
        });
        std::vector<std::string> utf8;
        if (!caratteri)
            for (const auto& kv : r.mapping) utf8.push_back(a_utf8(kv.first));
        const auto minore = [&](size_t x, size_t y) {
            return caratteri ? r.mapping[x].first < r.mapping[y].first : utf8[x] < utf8[y];
        };
        std::stable_sort(ordine.begin(), ordine.end(), minore);
        o.push_back('{');
        bool primo = true;
        for (size_t i = 0; i < ordine.size(); ++i) {
            // Of equal keys the last one counts.
            if (i + 1 < ordine.size() && !minore(ordine[i], ordine[i + 1])) continue;
            if (!primo) o.push_back(',');
            primo = false;
            stringa_json(o, r.mapping[ordine[i]].first);
            o.push_back(':');
            stringa_json(o, r.mapping[ordine[i]].second);
        }
        o.push_back('}');
    };
    membri["entities"] = [&](std::string& o) {
        o.push_back('[');
        for (size_t i = 0; i < r.entities.size(); ++i) {
            const Entita& e = r.entities[i];
            if (i) o.push_back(',');
            o += "{\"count\":";
            o += std::to_string(e.count);
            o += ",\"group\":";
            stringa_json(o, e.group);
            o += ",\"label\":";
            stringa_json(o, e.label);
            o += e.manual ? ",\"manual\":true,\"ph\":" : ",\"manual\":false,\"ph\":";
            stringa_json(o, e.ph);
            o += ",\"tag\":";
            stringa_json(o, e.tag);
            o += ",\"value\":";
            stringa_json(o, e.value);
            o.push_back('}');
        }
        o.push_back(']');
    };
    membri["leaks"] = [&](std::string& o) {
        o.push_back('[');
        for (size_t i = 0; i < r.leaks.size(); ++i) {
            if (i) o.push_back(',');
            o += "{\"ph\":";
            stringa_json(o, r.leaks[i].ph);
            o += ",\"value\":";
            stringa_json(o, r.leaks[i].value);
            o.push_back('}');
        }
        o.push_back(']');
    };
    membri["doc_type"] = [&](std::string& o) { stringa_json(o, r.doc_type); };
    membri["profile"] = [&](std::string& o) { stringa_json(o, r.profile); };
    membri["neural"] = [&](std::string& o) { o += r.neural ? "true" : "false"; };
    const nlohmann::json saltati = saltati_json(r.riconoscitori_saltati);
    if (!r.riconoscitori_saltati.empty())
        membri["riconoscitori_saltati"] = [&](std::string& o) { o += json_risposta(saltati); };
    if (extra.is_object())
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            const nlohmann::json* valore = &it.value();
            membri[it.key()] = [valore](std::string& o) { o += json_risposta(*valore); };
        }
    std::string out;
    // About what an entity and a mapping entry take, so the answer seldom grows.
    out.reserve(r.masked_text.size() + r.masked_text.size() / 8 + 160 * r.entities.size() + 64 * r.mapping.size() + 256);
    out.push_back('{');
    bool primo = true;
    for (const auto& [k, scrivi] : membri) {
        if (!primo) out.push_back(',');
        primo = false;
        stringa_json(out, k);
        out.push_back(':');
        scrivi(out);
    }
    out.push_back('}');
    return out;
}

nlohmann::json risultato_json(const Risultato& r) {
    nlohmann::json j;
    j["masked_text"] = a_utf8(r.masked_text);
    nlohmann::json mapping = nlohmann::json::object();
    for (const auto& [k, v] : r.mapping) mapping[a_utf8(k)] = a_utf8(v);
    j["mapping"] = std::move(mapping);
    nlohmann::json ent = nlohmann::json::array();
    for (const auto& e : r.entities)
        ent.push_back({{"ph", a_utf8(e.ph)},
                       {"tag", e.tag},
                       {"label", e.label},
                       {"group", e.group},
                       {"value", a_utf8(e.value)},
                       {"count", e.count},
                       {"manual", e.manual}});
    j["entities"] = std::move(ent);
    nlohmann::json leaks = nlohmann::json::array();
    for (const auto& l : r.leaks) leaks.push_back({{"ph", a_utf8(l.ph)}, {"value", a_utf8(l.value)}});
    j["leaks"] = std::move(leaks);
    j["doc_type"] = r.doc_type;
    j["profile"] = r.profile;
    j["neural"] = r.neural;
    if (!r.riconoscitori_saltati.empty()) j["riconoscitori_saltati"] = saltati_json(r.riconoscitori_saltati);
    return j;
}

}  // namespace velisca
