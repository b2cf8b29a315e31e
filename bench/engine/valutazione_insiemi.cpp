// The report on an evaluation set annotated by position. Which characters of
// the original text were replaced is read by aligning the masked text with
// the original: outside placeholders the two are equal, and a placeholder
// stands for its value matched at that place as masking matches it (case
// folded, any run of whitespace for a blank).
#include "bench/engine/valutazione_insiemi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/stadi.h"

namespace velisca::banco {

namespace {

// Cue words: titles, labels, roles and the words of forms that stand before a
// value. Masking one is over-masking of its own kind, counted apart.
const std::set<std::string>& parole_spia() {
    // Entries are single runs of lower-case letters because the report looks up folded letter
    // runs, never whole abbreviations: "Dott.ssa" reaches the lookup as "dott" and then "ssa", so
    // both pieces are listed. An entry with a dot, a blank or a capital could never match.
    static const std::set<std::string> s = {
        "sig", "sigra", "ra", "na", "sigg", "ri", "signor", "signora", "signore", "signori", "signorina",
        "dott", "ssa", "dottor", "dottore", "dottoressa", "dr", "avv", "avvocato", "avvocata", "ing", "ingegnere",
        "arch", "architetto", "geom", "geometra", "rag", "ragioniere", "prof", "professore", "professoressa",
        "egr", "egregio", "egregia", "egregi", "gent", "gentile", "gentilissimo", "gentilissima", "mo", "ma",
        "spett", "le", "spettabile", "mons", "don", "suor", "notaio", "residente", "residenti", "domiciliato",
        "domiciliata", "domicilio", "residenza", "abitante", "nato", "nata", "tel", "telefono", "cell",
        "cellulare", "fax", "mobile", "recapito", "mail", "email", "pec", "sottoscritto", "sottoscritta",
        "cognome", "nome", "nominativo", "paziente", "titolare", "legale", "rappresentante", "direttore",
        "direttrice", "responsabile", "presidente", "amministratore", "unico", "delegato", "delegata",
        "dirigente", "medico", "indirizzo", "sede", "codice", "fiscale", "iban", "data", "nascita", "luogo",
        "mittente", "destinatario", "cliente", "fornitore", "ditta", "denominazione", "ragione", "sociale",
        "committente", "conduttore", "locatore", "datore", "lavoro", "intestatario", "intestataria",
        "beneficiario", "ordinante", "referente", "firma", "firmato", "da", "ca", "att", "attn", "partita",
        "iva", "piva", "cf", "mar", "brig", "app", "car", "questore", "prefetto", "comandante"};
    return s;
}

bool spazio(char32_t c) { return e_spazio(c); }

// A character whose lower case takes more than one character is kept as it is. Folding is thus one
// to one, and an offset into the folded text is also an offset into the original.
char32_t piega(char32_t c) {
    const Testo m = minuscolo(VistaTesto(&c, 1));
    return m.size() == 1 ? m[0] : c;
}

// Length of `valore` (folded) matched in `testo` (folded) at j, a blank of the
// value standing for any run of whitespace; npos when it does not match.
size_t combacia(const Testo& testo, size_t j, VistaTesto valore) {
    // i walks the value and k the text. Only the value is folded here, so the caller must pass
    // text that is already folded.
    size_t i = 0, k = j;
    while (i < valore.size()) {
        if (spazio(valore[i])) {
            while (i < valore.size() && spazio(valore[i])) ++i;
            // A blank in the value needs at least one whitespace character in the text; "Mario
            // Rossi" does not match "mariorossi".
            if (k >= testo.size() || !spazio(testo[k])) return Testo::npos;
            while (k < testo.size() && spazio(testo[k])) ++k;
            continue;
        }
        if (k >= testo.size() || testo[k] != piega(valore[i])) return Testo::npos;
        ++i;
        ++k;
    }
    // The length is counted in the text, so it can differ from the value's own: "Mario Rossi" has
    // 11 characters but yields 12 against "mario  rossi" with two spaces. An empty value would
    // yield 0, which is why the caller rules it out first.
    return k - j;
}

// Blanks at the ends of a value neither have to match nor count as replaced. The result is a view
// into the caller's text and lives no longer than that.
VistaTesto spoglia(VistaTesto v) {
    while (!v.empty() && spazio(v.front())) v.remove_prefix(1);
    while (!v.empty() && spazio(v.back())) v.remove_suffix(1);
    return v;
}

// The tags of the placeholders seen, by number (1 + index), for telling
// which kind of value replaced an ordinary word.
std::vector<std::string>& etichette() {
    // One list for the whole run. Tags are only ever appended, so a number stored in a coverage
    // vector keeps its meaning across documents and profiles.
    static std::vector<std::string> v;
    return v;
}

// Numbers start at 1 because 0 in a coverage vector means "not replaced". They are stored in a
// char, so the distinct tags must stay few enough to fit one.
char numero_etichetta(const std::string& tag) {
    auto& v = etichette();
    const auto it = std::find(v.begin(), v.end(), tag);
    if (it != v.end()) return static_cast<char>(1 + (it - v.begin()));
    v.push_back(tag);
    return static_cast<char>(v.size());
}

// Characters of `testo` replaced in `r` (by the number of the placeholder's
// tag), found by alignment; false when the two texts do not align (then
// nothing is marked).
bool coperture(const Testo& testo, const Testo& piegato, const Risultato& r, std::vector<char>& coperto) {
    coperto.assign(testo.size(), 0);
    const Testo& m = r.masked_text;
    // i advances in the masked text and j in the original. With key "[P]" for "Mario Rossi",
    // masked "a [P] b" and original "a Mario  Rossi b", the match at i = 2, j = 2 is 12 long:
    // characters 2 to 13 are marked, then i becomes 5 and j 14.
    size_t i = 0, j = 0;
    while (i < m.size()) {
        bool sostituito = false;
        // A bracket may also belong to the original text. When no key with a fitting value is
        // found here, it falls through to the plain comparison below.
        if (m[i] == U'[') {
            for (const auto& [chiave, valore] : r.mapping) {
                if (m.compare(i, chiave.size(), chiave) != 0) continue;
                const VistaTesto v = spoglia(valore);
                const size_t l = v.empty() ? Testo::npos : combacia(piegato, j, v);
                // A key that fits the masked text is not enough: its value must also stand at j,
                // otherwise the next key is tried.
                if (l == Testo::npos) continue;
                std::string tag = "?";
                for (const auto& e : r.entities)
                    if (e.ph == chiave) tag = e.tag;
                std::fill(coperto.begin() + static_cast<long>(j), coperto.begin() + static_cast<long>(j + l),
                          numero_etichetta(tag));
                i += chiave.size();
                j += l;
                sostituito = true;
                break;
            }
        }
        if (sostituito) continue;
        // Outside placeholders the comparison is exact, against the unfolded text, so even a
        // change of case ends the alignment.
        if (j >= testo.size() || m[i] != testo[j]) return false;
        ++i;
        ++j;
    }
    // The original must be used up too; text missing from the end of the masked version is a
    // failed alignment.
    return j == testo.size();
}

// The outcome for one annotated value, counted in its letters and digits.
struct Esito {
    size_t caratteri = 0, coperti = 0;
    bool cognome_altrove = false;  // a person whose surname stands readable elsewhere
    // One readable letter or digit is enough for a miss: 9 covered out of 10 is still read. A
    // value without letters or digits has nothing to read and counts as found, unless its surname
    // flag is set.
    bool letto() const { return coperti < caratteri || cognome_altrove; }
    bool in_parte() const { return coperti > 0 && coperti < caratteri; }
};

// Only letters and digits are weighed, so a blank or a comma left between two placeholders does
// not turn a masked value into a miss. `coperto` must have one entry per character of the
// document's text.
Esito esito(const DocumentoAnnotato& d, const ValoreAnnotato& v, const std::vector<char>& coperto) {
    Esito e;
    for (size_t k = v.inizio; k < v.fine && k < d.testo.size(); ++k)
        if (e_alfanumerico(d.testo[k])) {
            ++e.caratteri;
            e.coperti += coperto[k] ? 1 : 0;
        }
    // The surname must be non-empty and inside the text before it is cut out and searched for.
    if (v.con_cognome && v.cognome_fine > v.cognome_inizio && v.cognome_fine <= d.testo.size()) {
        const VistaTesto cg = VistaTesto(d.testo).substr(v.cognome_inizio, v.cognome_fine - v.cognome_inizio);
        const VistaTesto t = d.testo;
        // The search is case sensitive and runs over the whole document, stopping at the first
        // readable occurrence.
        for (size_t p = t.find(cg); p != VistaTesto::npos && !e.cognome_altrove; p = t.find(cg, p + 1)) {
            const size_t f = p + cg.size();
            // Only whole words count: "Rossi" inside "Rossini" says nothing about the person.
            if ((p > 0 && e_alfanumerico(t[p - 1])) || (f < t.size() && e_alfanumerico(t[f]))) continue;
            for (size_t k = p; k < f; ++k)
                if (e_alfanumerico(t[k]) && !coperto[k]) e.cognome_altrove = true;
        }
    }
    return e;
}

// A token of the context of a value: a word (lower case), one punctuation
// mark, "¶" for a line break, "#" for a number, or "<kind>" for a word of
// another value (a value of the set is never printed).
struct Contesto {
    // The three members are references, so a Contesto must not outlive the document and the
    // vectors it was built from.
    const Testo& t;
    const std::vector<int>& categoria;  // per character: index of the value's kind, or -1
    const std::vector<std::string>& nomi;

    // The kind is tested before the digits, so a number inside an annotated value comes out as its
    // kind and not as "#". The first character decides the kind for the whole token; `a` must be a
    // valid index.
    std::string parola(size_t a, size_t b) const {
        if (categoria[a] >= 0) return "<" + nomi[static_cast<size_t>(categoria[a])] + ">";
        if (std::any_of(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(b),
                        [](char32_t c) { return c >= U'0' && c <= U'9'; }))
            return "#";
        return a_utf8(minuscolo(VistaTesto(t).substr(a, b - a)));
    }
    // Reads the token that ends before p and moves p to its start, so repeated calls walk
    // backwards. In "il sig. Rossi" with p = 8, the first call returns "." and leaves p at 6, the
    // second returns "sig" and leaves p at 3.
    std::string prima(size_t& p) const {
        bool riga = false;
        while (p > 0 && spazio(t[p - 1])) {
            riga = riga || t[p - 1] == U'\n';
            --p;
        }
        // The whitespace is already behind p, so the next call returns the last token of the line
        // above.
        if (riga) return "¶";
        // At the start of the text p stays at 0, and further calls return the same mark.
        if (p == 0) return "^";
        if (!e_alfanumerico(t[p - 1])) {
            --p;
            return categoria[p] >= 0 ? parola(p, p + 1) : a_utf8(Testo(1, t[p]));
        }
        // A token is cut at 30 characters; what is left of a longer run is returned by the next
        // call.
        const size_t b = p;
        while (p > 0 && e_alfanumerico(t[p - 1]) && b - p < 30) --p;
        return parola(p, b);
    }
    // The mirror of `prima` for the right side, with p by value because a single token is asked
    // for. A line break is tested before the end of the text, so a final newline gives the break
    // mark and not "$".
    std::string dopo(size_t p) const {
        bool riga = false;
        while (p < t.size() && spazio(t[p])) {
            riga = riga || t[p] == U'\n';
            ++p;
        }
        if (riga) return "¶";
        if (p >= t.size()) return "$";
        if (!e_alfanumerico(t[p])) return categoria[p] >= 0 ? parola(p, p + 1) : a_utf8(Testo(1, t[p]));
        const size_t a = p;
        while (p < t.size() && e_alfanumerico(t[p]) && p - a < 30) ++p;
        return parola(a, p);
    }
};

// Tallies for one row of the report. `trovati` counts the values that nobody can read, even in
// part.
struct Conto {
    size_t valori = 0, trovati = 0, in_parte = 0, cognome_altrove = 0;
};

// Frequencies gathered from missed values only: what stands before them, what stands after, and
// their forms.
struct Contesti {
    std::map<std::string, size_t> prima, dopo, forme;
};

// An empty group gives 0 rather than a division by zero.
double quota(size_t a, size_t b) { return b ? 100.0 * double(a) / double(b) : 0.0; }

template <class M>
std::vector<std::pair<std::string, size_t>> primi(const M& m, size_t quanti) {
    std::vector<std::pair<std::string, size_t>> v(m.begin(), m.end());
    // The pairs arrive in the map's key order and the sort is stable, so equal counts stay in that
    // order and the output repeats from run to run.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (v.size() > quanti) v.resize(quanti);
    return v;
}

void stampa_primi(const char* titolo, const std::map<std::string, size_t>& m, size_t quanti) {
    std::printf("    %s:", titolo);
    for (const auto& [w, n] : primi(m, quanti)) std::printf(" %s(%zu)", w.c_str(), n);
    std::printf("\n");
}

// (stage, value) of each candidate detection reports for `testo`, cached
// for the last text asked.
const std::vector<std::pair<std::string, Testo>>& stadi_di(const Testo& testo, const Engine& engine,
                                                          const ListePersonali& liste) {
    // The text alone is the key, so calls for the same text are expected to come with the same
    // engine and lists. The returned reference shows new contents once another text is asked for.
    static Testo ultimo;
    static std::vector<std::pair<std::string, Testo>> v;
    if (testo == ultimo && !v.empty()) return v;
    ultimo = testo;
    v.clear();
    // A single object goes through all the stages in table order, so each stage works on what the
    // earlier ones left in it.
    stadi::Rilevazione r{testo, "persona", &liste, engine, {}, {}};
    for (const auto& st : stadi::tabella()) {
        // Whatever lies beyond the sizes taken before a stage ran is credited to that stage.
        const size_t prima = r.candidati.size(), prima_nomi = r.nomi_estesi.size();
        st.esegui(r);
        for (size_t i = prima; i < r.candidati.size(); ++i) v.emplace_back(st.nome, r.candidati[i].valore);
        for (size_t i = prima_nomi; i < r.nomi_estesi.size(); ++i) v.emplace_back(st.nome, r.nomi_estesi[i]);
    }
    return v;
}

}  // namespace

// Reads one JSON object per line. A file that cannot be opened or a line that is not valid JSON of
// the expected shape ends the reading with an exception; no partial set is returned.
std::vector<DocumentoAnnotato> leggi_insieme(const std::string& percorso) {
    std::ifstream in(percorso);
    if (!in) throw std::runtime_error("insieme non leggibile: " + percorso);
    std::vector<DocumentoAnnotato> out;
    std::string riga;
    size_t numero = 0;
    while (std::getline(in, riga)) {
        // Blank lines are counted as well, so the number in an error message is the line in the
        // file.
        ++numero;
        if (riga.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            const auto j = nlohmann::json::parse(riga);
            DocumentoAnnotato d;
            // `id` and `tipo` may be absent and become empty; `testo` and `valori` are required,
            // since `at` throws without them.
            d.id = j.value("id", std::string());
            d.tipo = j.value("tipo", std::string());
            // Annotated offsets index the decoded text, not its UTF-8 bytes: an "è" before a value
            // shifts it by one, not two.
            d.testo = da_utf8(j.at("testo").get<std::string>());
            for (const auto& v : j.at("valori")) {
                ValoreAnnotato a;
                a.categoria = v.at("categoria").get<std::string>();
                a.forma = v.value("forma", std::string());
                a.inizio = v.at("inizio").get<size_t>();
                a.fine = v.at("fine").get<size_t>();
                // A value with bounds outside the text is dropped here, and the loops of the
                // report index by these bounds without checking them again.
                if (a.fine > d.testo.size() || a.inizio > a.fine) continue;
                if (v.contains("cognome") && v["cognome"].is_array() && v["cognome"].size() == 2) {
                    size_t i = v["cognome"][0].get<size_t>(), f = v["cognome"][1].get<size_t>();
                    // Offsets into the text, or into the value when they fit only there.
                    if (!(i >= a.inizio && f <= a.fine && i < f) && f <= a.fine - a.inizio) {
                        // For a value at 100 to 111 with surname [6, 11], the pair does not lie
                        // within the value's bounds but fits its length of 11, so it becomes 106
                        // to 111.
                        i += a.inizio;
                        f += a.inizio;
                    }
                    // A surname that still falls outside the value is ignored; the value itself is
                    // kept.
                    if (i >= a.inizio && f <= a.fine && i < f) {
                        a.con_cognome = true;
                        a.cognome_inizio = i;
                        a.cognome_fine = f;
                    }
                }
                d.valori.push_back(std::move(a));
            }
            out.push_back(std::move(d));
        } catch (const nlohmann::json::exception& e) {
            throw std::runtime_error(percorso + ":" + std::to_string(numero) + ": " + e.what());
        }
    }
    return out;
}

// Each document is masked under the needed settings, every masking is turned into a coverage
// vector, and values and ordinary words are tallied against those vectors. Printing of the tables
// waits until all documents are done.
void stampa_rapporto(const std::string& nome, const std::vector<DocumentoAnnotato>& documenti, const Engine& engine) {
    ListePersonali liste;
    liste.riconoscimento_esteso = true;
    // Left at its defaults: the masking made with it supplies the last column of the table, to
    // compare with the extended recognition.
    ListePersonali spente;
    std::map<std::string, Conto> per_categoria, per_categoria_off;
    std::map<std::pair<std::string, std::string>, Conto> per_forma;
    std::map<std::string, Contesti> contesti;
    std::map<std::pair<std::string, std::string>, std::map<std::string, size_t>> prima_per_forma;
    std::map<std::string, size_t> comuni_oscurate, spia_oscurate;
    std::map<std::string, std::map<std::string, size_t>> per_etichetta;  // tag -> ordinary word -> times
    std::map<std::string, size_t> per_stadio;  // stage whose candidates hold an ordinary word masked
    size_t parole = 0, oscurate = 0, spia = 0, spia_osc = 0, non_allineati = 0;
    std::set<std::string> tipi;
    std::vector<std::string> nomi_categorie;
    for (const auto& d : documenti) {
        tipi.insert(d.tipo);
        // Folded character by character, so it has the same length as the text and shares its
        // offsets.
        const Testo piegato = [&] {
            Testo p = d.testo;
            for (auto& c : p) c = piega(c);
            return p;
        }();
        std::vector<char> persona, tutto, persona_off;
        const auto copri = [&](std::string_view profilo, const ListePersonali& l, std::vector<char>& c) {
            // Counted per masking, not per document: one document can add up to three.
            if (!coperture(d.testo, piegato, engine.oscura(d.testo, profilo, nullptr, &l), c)) ++non_allineati;
        };
        copri("persona", liste, persona);
        copri("persona", spente, persona_off);
        const bool indirizzi = std::any_of(d.valori.begin(), d.valori.end(),
                                           [](const ValoreAnnotato& v) { return v.categoria == "indirizzo"; });
        // Without an address `tutto` stays empty; it is read only for values of that kind.
        if (indirizzi) copri("tutto", liste, tutto);
        std::vector<char> in_valore(d.testo.size(), 0);
        std::vector<int> categoria_di(d.testo.size(), -1);
        std::set<Testo> parole_di_valori;
        for (const auto& v : d.valori) {
            const auto it = std::find(nomi_categorie.begin(), nomi_categorie.end(), v.categoria);
            // For a new kind the search ends at the current size, which is exactly the index the
            // push below gives it.
            const int k = static_cast<int>(it - nomi_categorie.begin());
            if (it == nomi_categorie.end()) nomi_categorie.push_back(v.categoria);
            // Where two values overlap, the later one sets the kind.
            for (size_t i = v.inizio; i < v.fine; ++i) {
                in_valore[i] = 1;
                categoria_di[i] = k;
            }
        }
        // Built only after the loop above has marked every value, because the words around one
        // value may belong to another that comes later in the list.
        const Contesto contesto{d.testo, categoria_di, nomi_categorie};
        for (const auto& v : d.valori) {
            // Values are split into folded letter runs, the same unit used for ordinary words
            // below: "Mario Rossi" gives "mario" and "rossi".
            for (size_t i = v.inizio; i < v.fine;) {
                size_t j = i;
                while (j < v.fine && e_lettera(d.testo[j])) ++j;
                if (j > i) parole_di_valori.insert(Testo(VistaTesto(piegato).substr(i, j - i)));
                i = j + 1;
            }
            const bool sotto_tutto = v.categoria == "indirizzo";
            const Esito e = esito(d, v, sotto_tutto ? tutto : persona);
            const std::string categoria = sotto_tutto ? "indirizzo (tutto)" : v.categoria;
            // The same outcome goes into the row of the kind and into the row of the kind with its
            // form.
            for (Conto* c : {&per_categoria[categoria], &per_forma[{categoria, v.forma}]}) {
                ++c->valori;
                c->trovati += e.letto() ? 0 : 1;
                c->in_parte += e.in_parte() ? 1 : 0;
                // A value masked in part is counted under that heading alone, so the two columns
                // do not overlap.
                c->cognome_altrove += (!e.in_parte() && e.cognome_altrove) ? 1 : 0;
            }
            // Addresses are judged under the other profile and have no masking without the
            // extension to compare with.
            if (!sotto_tutto) {
                Conto& off = per_categoria_off[categoria];
                ++off.valori;
                off.trovati += esito(d, v, persona_off).letto() ? 0 : 1;
            }
            if (e.letto()) {
                // Set A is written here: its values may be shown (VELISCA_VALUTAZIONE_DETTAGLI), no other set's.
                if (nome == "A" && std::getenv("VELISCA_VALUTAZIONE_DETTAGLI"))
                    std::printf("mancato A %s [%s]: %s\n", d.tipo.c_str(), categoria.c_str(),
                                a_utf8(VistaTesto(d.testo).substr(v.inizio, v.fine - v.inizio)).c_str());
                Contesti& c = contesti[categoria];
                size_t p = v.inizio;
                // The order of the two calls matters: the first moves p, so the second reads the
                // token further left. The key joins them in reading order.
                const std::string w1 = contesto.prima(p);
                const std::string w2 = contesto.prima(p);
                ++c.prima[w2 + " " + w1];
                ++c.dopo[contesto.dopo(v.fine)];
                ++c.forme[v.forma + (e.in_parte() ? " (in parte)" : "")];
                ++prima_per_forma[{categoria, v.forma}][w2 + " " + w1];
            }
        }
        // Ordinary words: runs of two or more letters outside every value and
        // unlike any word of the document's values.
        for (size_t i = 0; i < d.testo.size();) {
            if (!e_lettera(d.testo[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            bool fuori = true, sostituita = false;
            char etichetta = 0;
            while (j < d.testo.size() && e_lettera(d.testo[j])) {
                fuori = fuori && !in_valore[j];
                sostituita = sostituita || persona[j];
                // A nonzero entry is the tag's number. If a word is covered by several
                // placeholders, the last one names it.
                if (persona[j]) etichetta = persona[j];
                ++j;
            }
            const Testo w(VistaTesto(piegato).substr(i, j - i));
            // A word equal to part of some value is left out wherever it stands: with "Mario
            // Rossi" annotated, masking another "rossi" is not over-masking. Single letters are
            // skipped.
            if (j - i >= 2 && fuori && !parole_di_valori.count(w)) {
                const std::string s = a_utf8(w);
                // Cue words have their own total and do not enter the count of ordinary words, so
                // the two percentages have separate denominators.
                if (parole_spia().count(s)) {
                    ++spia;
                    if (sostituita) ++spia_osc, ++spia_oscurate[s];
                } else {
                    ++parole;
                    if (sostituita) {
                        ++oscurate, ++comuni_oscurate[s];
                        // `etichetta` is set under the same condition as `sostituita`, so it is at
                        // least 1 here and the index is valid.
                        ++per_etichetta[etichette()[static_cast<size_t>(etichetta - 1)]][s];
                        // The word is sought anywhere inside a candidate, so "lina" also matches
                        // "carolina". Each matching candidate adds one, and the totals per stage
                        // can exceed the number of masked words.
                        for (const auto& st : stadi_di(d.testo, engine, liste))
                            if (minuscolo(st.second).find(w) != Testo::npos) ++per_stadio[st.first];
                    }
                }
            }
            i = j;
        }
    }
    std::printf("\n=== Insieme %s: %zu documenti di %zu tipi (profilo \"persona\"; indirizzi con \"tutto\")\n",
                nome.c_str(), documenti.size(), tipi.size());
    if (non_allineati) std::printf("(testi non allineati: %zu)\n", non_allineati);
    std::printf("%-28s %7s %9s %9s %10s %9s\n", "categoria", "valori", "recall", "in parte", "cogn.altr.", "esteso off");
    for (const auto& [c, n] : per_categoria) {
        const auto off = per_categoria_off.find(c);
        // The dash stays for kinds that have no tally without the extension.
        char off_s[16] = "-";
        if (off != per_categoria_off.end()) std::snprintf(off_s, sizeof off_s, "%.1f%%", quota(off->second.trovati, off->second.valori));
        // Recall is the share of values fully hidden: 3 found out of 4 prints 75.0%.
        std::printf("%-28s %7zu %8.1f%% %8.1f%% %10zu %9s\n", c.c_str(), n.valori, quota(n.trovati, n.valori),
                    quota(n.in_parte, n.valori), n.cognome_altrove, off_s);
    }
    std::printf("parole comuni oscurate: %zu su %zu (%.2f%%); parole-spia oscurate: %zu su %zu (%.2f%%)\n", oscurate,
                parole, quota(oscurate, parole), spia_osc, spia, quota(spia_osc, spia));
    stampa_primi("parole comuni oscurate", comuni_oscurate, 40);
    stampa_primi("parole-spia oscurate", spia_oscurate, 20);
    for (const auto& [tag, parole_tag] : per_etichetta) {
        // The total covers all the words under the tag, while the list after it stops at 25.
        size_t n = 0;
        for (const auto& [w, k] : parole_tag) n += k;
        std::printf("    come %s: %zu:", tag.c_str(), n);
        for (const auto& [w, k] : primi(parole_tag, 25)) std::printf(" %s(%zu)", w.c_str(), k);
        std::printf("\n");
    }
    stampa_primi("stadi che le hanno tra i valori", per_stadio, 20);
    std::printf("per forma:\n");
    for (const auto& [k, n] : per_forma)
        std::printf("  %-22s %-34s %5zu %7.1f%% %7.1f%%\n", k.first.c_str(), k.second.c_str(), n.valori,
                    quota(n.trovati, n.valori), quota(n.in_parte, n.valori));
    std::printf("contesto dei mancati (due prima | una dopo | forme):\n");
    // A kind appears here only if at least one of its values was missed.
    for (const auto& [c, x] : contesti) {
        std::printf("  %s\n", c.c_str());
        stampa_primi("prima", x.prima, 25);
        stampa_primi("dopo", x.dopo, 15);
        stampa_primi("forme", x.forme, 15);
    }
    std::printf("contesto dei mancati per forma (due prima):\n");
    for (const auto& [k, m] : prima_per_forma) {
        std::printf("  %s / %s\n", k.first.c_str(), k.second.c_str());
        stampa_primi("prima", m, 8);
    }
}

}  // namespace velisca::banco
