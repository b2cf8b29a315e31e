// The writer's matchers: each text tries only the values (or placeholders)
// whose first words (or tag) it holds.
#include "documenti/ooxml_regole.h"

#include <algorithm>
#include <iterator>

namespace velisca::documenti::ooxml {

namespace {

// The spans taken so far in one text, disjoint, by start: the overlap test
// stays logarithmic where a text holds a value thousands of times.
class Presi {
public:
    // Tells whether [a, b) touches no span taken. The spans are disjoint, so their ends rise with
    // their starts and the last one starting before b is the only one to test. With [5, 9) taken,
    // [9, 12) is free because 9 <= 9, while [7, 12) is not.
    bool liberi(size_t a, size_t b) const {
        auto it = fine_di_.lower_bound(b);  // the first span starting at b or later
        if (it == fine_di_.begin()) return true;
        return std::prev(it)->second <= a;  // the last one starting before b
    }
    // Call it only after liberi() accepted the same span: the lookup relies on the spans being
    // disjoint.
    void prendi(size_t a, size_t b) { fine_di_.emplace(a, b); }

private:
    std::map<size_t, size_t> fine_di_;
};

// Calls f(word, position) for each lower-cased word (run of letters, digits
// and "_") of a text.
template <class F>
void parole(VistaTesto t, F&& f) {
    Testo p;
    size_t inizio = 0;
    // Runs one step past the end so that a word closing the text is passed on too.
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && e_carattere_parola(t[i])) {
            if (p.empty()) inizio = i;
            p.push_back(t[i]);
        } else if (!p.empty()) {
            f(minuscolo(p), inizio);
            p.clear();
        }
    }
}

}  // namespace

// Builds the index that per_candidato() reads. A place in `voci_` is also a rank, so entries must
// be added in sorted order. The mapping is kept by reference and must outlive this object. Values
// of equal length keep the order of the mapping.
RegoleMaschera::RegoleMaschera(const Mappatura& m) : m_(m) {
    std::vector<size_t> ordine;
    for (size_t i = 0; i < m.size(); ++i) ordine.push_back(i);
    // Longest first; the rank decides between overlapping matches.
    std::stable_sort(ordine.begin(), ordine.end(),
                     [&](size_t a, size_t b) { return m[a].second.size() > m[b].second.size(); });
    for (const size_t i : ordine) {
        std::shared_ptr<const Regex> re = Engine::pattern(m[i].second);
        // A value without a pattern gets no entry, so neither trova() nor residui() looks for it.
        if (!re) continue;
        const Testo v = strip(m[i].second);
        Voce voce{i, std::move(re), 0};
        Testo prima;
        int quante = 0;
        parole(v, [&](Testo p, size_t pos) {
            // The key is the first word, or the first two joined by SEPARATORE; later words are
            // ignored. For "+39 055 12" it is "39" and "055", with `scarto` 1 for the "+".
            if (quante++ == 0) {
                prima = std::move(p);
                voce.scarto = pos;
            } else if (quante == 2) {
                prima += SEPARATORE + p;
            }
        });
        // A value with no word, or with a blank before its first word, has no dependable distance
        // from match start to word, so it is tried everywhere.
        const bool fisso = !prima.empty() && std::none_of(v.begin(), v.begin() + long(voce.scarto), e_spazio);
        voci_.push_back(std::move(voce));
        if (fisso) per_parola_[prima].push_back(voci_.size() - 1);
        else sempre_.push_back(voci_.size() - 1);
    }
}

template <class F>
void RegoleMaschera::per_candidato(VistaTesto t, F&& f) const {
    // Being ordered by rank, this map can be merged with `sempre_` below.
    std::map<size_t, std::vector<size_t>> inizi;  // value -> positions
    if (!per_parola_.empty()) {
        Testo precedente;
        size_t pos_precedente = 0;
        const auto cerca = [&](const Testo& chiave, size_t pos) {
            const auto it = per_parola_.find(chiave);
            if (it == per_parola_.end()) return;
            for (size_t k : it->second)
                if (pos >= voci_[k].scarto) inizi[k].push_back(pos - voci_[k].scarto);
        };
        parole(t, [&](Testo p, size_t pos) {
            cerca(p, pos);
            // A two-word key starts at its first word, hence the earlier position. For "via roma
            // 12" the lookups are "via", "roma", "via"+"roma" at 0, "12" and "roma"+"12" at 4.
            if (!precedente.empty()) cerca(precedente + SEPARATORE + p, pos_precedente);
            precedente = std::move(p);
            pos_precedente = pos;
        });
    }
    // The candidates in rank order (longest value first).
    auto a = inizi.begin();
    auto b = sempre_.begin();
    // Merges two rising sequences of ranks. A value is in one or the other, never in both, so `f`
    // gets it at most once.
    while (a != inizi.end() || b != sempre_.end()) {
        if (b == sempre_.end() || (a != inizi.end() && a->first < *b)) {
            f(voci_[a->first], &a->second);
            ++a;
        } else {
            f(voci_[*b], nullptr);
            ++b;
        }
    }
}

std::vector<Sostituto> RegoleMaschera::trova(VistaTesto t) const {
    std::vector<Sostituto> out;
    Presi presi;
    per_candidato(t, [&](const Voce& v, const std::vector<size_t>* inizi) {
        const auto prendi = [&](const Regex::Corrispondenza& c) {
            // Candidates come longest first, so the longer value keeps a contested span: in "via
            // Roma 12" that value takes [0, 11) and a mapped "Roma" at [4, 8) is refused. Empty
            // matches are dropped.
            if (c.fine() <= c.inizio() || !presi.liberi(c.inizio(), c.fine())) return;
            presi.prendi(c.inizio(), c.fine());
            out.push_back({c.inizio(), c.fine(), m_[v.indice].first});
        };
        if (inizi) v.re->per_ogni_tra(t, *inizi, prendi);
        else v.re->per_ogni(t, prendi);
    });
    // The spans were found in rank order, but applica() needs them in text order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.inizio < b.inizio; });
    return out;
}

// Unlike trova(), it does not test for overlaps: a value lying inside a longer one is counted for
// both. Counts are keyed by position in the mapping, which sets the order of the result.
std::vector<ResiduoDocumento> RegoleMaschera::residui(VistaTesto t) const {
    std::map<size_t, size_t> conteggi;
    per_candidato(t, [&](const Voce& v, const std::vector<size_t>* inizi) {
        if (m_[v.indice].second.size() < 3) return;
        size_t n = 0;
        if (inizi) v.re->per_ogni_tra(t, *inizi, [&](const Regex::Corrispondenza&) { ++n; });
        else n = v.re->conta(t);
        if (n) conteggi[v.indice] += n;
    });
    std::vector<ResiduoDocumento> out;
    for (const auto& [i, n] : conteggi) out.push_back({m_[i].first, n});
    return out;
}

RegoleRipristino::RegoleRipristino(const Mappatura& m, size_t limite) : limite_(limite) {
    std::vector<const std::pair<Testo, Testo>*> chiavi;
    for (const auto& v : m) chiavi.push_back(&v);
    std::stable_sort(chiavi.begin(), chiavi.end(),
                     [](const auto* a, const auto* b) { return a->first.size() > b->first.size(); });
    for (const auto* v : chiavi) {
        auto [decorata, nuda] = Engine::pattern_ripristino(v->first);
        // The key without its first and last character, split at the last underscore:
        // "[DATA_NASCITA_12]" gives tag "DATA_NASCITA" and number "12".
        const Testo centro = v->first.substr(1, v->first.size() - 2);
        const size_t u = centro.rfind(U'_');
        Testo tag = centro.substr(0, u);
        // Takes the index that the entry will have once it is appended below.
        if (!tag.empty()) per_tag_[tag].push_back(voci_.size());
        else sempre_.push_back(voci_.size());
        voci_.push_back({std::move(tag), centro.substr(u + 1), std::move(decorata), std::move(nuda), v->second});
    }
}

std::vector<Sostituto> RegoleRipristino::trova(VistaTesto t) const {
    std::vector<Sostituto> out;
    // Cheap way out for the many texts without an underscore. The tag and number tests below are
    // filters too; the patterns decide.
    if (t.find(U'_') == VistaTesto::npos) return out;
    std::vector<size_t> candidati = sempre_;
    for (const auto& [tag, voci] : per_tag_)
        if (t.find(tag) != VistaTesto::npos)
            for (size_t k : voci)
                if (t.find(voci_[k].numero) != VistaTesto::npos) candidati.push_back(k);
    // The tags were visited in alphabetical order; sorting the indices restores longest key first,
    // which settles overlaps.
    std::sort(candidati.begin(), candidati.end());
    Presi presi;
    for (size_t k : candidati) {
        const Voce& v = voci_[k];
        // The decorated form goes first, so that a bare match inside it finds its span already
        // taken.
        for (const Regex* re : {v.decorata.get(), v.nuda.get()})
            re->per_ogni(t, [&](const Regex::Corrispondenza& c) {
                if (c.fine() <= c.inizio() || !presi.liberi(c.inizio(), c.fine())) return;
                presi.prendi(c.inizio(), c.fine());
                out.push_back({c.inizio(), c.fine(), v.valore});
            });
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.inizio < b.inizio; });
    if (!out.empty()) {
        size_t lunghezza = t.size();
        for (const auto& x : out) {
            // Counts growth only, giving an upper bound on the new length: in a text of 100, 9
            // characters replaced by 20 make 111, while 9 replaced by 4 leave 100.
            lunghezza += x.con.size() - std::min(x.con.size(), x.fine - x.inizio);
            if (lunghezza > limite_ || prodotti_ + lunghezza > limite_) throw RisultatoTroppoGrande::oltre(limite_);
        }
        // Kept across calls, so each call that finds something uses up budget, even for a text
        // already seen.
        prodotti_ += lunghezza;
    }
    return out;
}

// Needs the spans sorted and disjoint, as trova() returns them; otherwise `x.inizio - da` would
// wrap. Replacing [2, 7) of "a [N_1] b" with "xy" copies "a ", adds "xy" and ends with " b".
Testo applica(VistaTesto t, const std::vector<Sostituto>& s) {
    Testo out;
    size_t da = 0;
    for (const auto& x : s) {
        out.append(t.substr(da, x.inizio - da));
        out += x.con;
        da = x.fine;
    }
    out.append(t.substr(da));
    return out;
}

}  // namespace velisca::documenti::ooxml
