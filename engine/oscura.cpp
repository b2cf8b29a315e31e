// The elastic pattern, `oscura` and the small helpers of the engine result.
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include <unicode/uchar.h>

#include "engine/engine.h"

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

std::string tag_di(const Testo& ph) {
    const std::string s = a_utf8(ph);
    const size_t u = s.rfind('_');
    return s.substr(1, (u == std::string::npos ? s.size() : u) - 1);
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

// The same result without rescanning the text for every value. Every match a
// value can have in the working text is one of its matches in the original
// text that touches no replaced span (the values here cannot match placeholder
// text, and a placeholder's brackets look like the non-word characters that
// the boundary checks already required). So the matches of all values are
// found once in the original text, starting only where the value's first word
// stands, and replacement only marks spans.
class SostituzioneIndicizzata {
public:
    SostituzioneIndicizzata(VistaTesto testo, const std::vector<Voce>& voci) : testo_(testo), coperto_(testo.size(), 0) {
        piegato_.resize(testo.size());
        for (size_t i = 0; i < testo.size(); ++i) piegato_[i] = piega(testo[i]);
        // First words of the values that start with a letter or digit.
        std::unordered_map<VistaTesto, std::vector<size_t>*> cercate;
        for (const auto& v : voci) {
            const Testo w = prima_parola(v.valore);
            if (w.empty() || indice_.count(w)) continue;
            auto& lista = indice_[w];
            cercate.emplace(VistaTesto(indice_.find(w)->first), &lista);
        }
        const VistaTesto f(piegato_);
        for (size_t i = 0; i < testo.size();) {
            if (!e_carattere_parola(testo[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < testo.size() && e_carattere_parola(testo[j])) ++j;
            if (auto it = cercate.find(f.substr(i, j - i)); it != cercate.end()) it->second->push_back(i);
            i = j;
        }
    }

    template <class CreaSegnaposto>
    size_t applica(const Voce& v, CreaSegnaposto&& crea) {
        std::vector<std::pair<size_t, size_t>> scelte;
        std::vector<Testo> pezzi = dividi_spazi(v.valore);
        for (auto& p : pezzi) p = piegato(p);
        const Testo vs = strip(v.valore);
        const bool confine_prima = e_alfanumerico(vs.front()), confine_dopo = e_alfanumerico(vs.back());
        size_t pos = 0;
        const auto prova = [&](size_t p) {
            if (p < pos) return;
            // The elastic pattern's own test, on the folded text: pieces equal
            // after Unicode case folding, runs of whitespace between them, no
            // word character beside an alphanumeric end.
            const auto fine = confronta(p, pezzi, confine_prima, confine_dopo);
            if (!fine || !libero(p, *fine)) return;
            scelte.emplace_back(p, *fine);
            pos = *fine;
        };
        for (size_t p : posizioni(pezzi, v.valore)) prova(p);
        if (scelte.empty()) return 0;
        Testo ph = crea();
        for (const auto& [a, b] : scelte) {
            std::fill(coperto_.begin() + static_cast<std::ptrdiff_t>(a), coperto_.begin() + static_cast<std::ptrdiff_t>(b), 1);
            spans_.push_back({a, b, ph});
        }
        return scelte.size();
    }

    Testo finale() {
        std::sort(spans_.begin(), spans_.end(), [](const Span& x, const Span& y) { return x.a < y.a; });
        Testo out;
        out.reserve(testo_.size());
        size_t ultimo = 0;
        for (const auto& s : spans_) {
            out.append(testo_.substr(ultimo, s.a - ultimo));
            out.append(s.ph);
            ultimo = s.b;
        }
        out.append(testo_.substr(ultimo));
        return out;
    }

private:
    struct Span {
        size_t a, b;
        Testo ph;
    };

    static Testo piegato(VistaTesto s) {
        Testo out(s);
        for (auto& c : out) c = piega(c);
        return out;
    }
    // Folded leading run of word characters of a value that starts with a letter or digit.
    static Testo prima_parola(VistaTesto valore) {
        const Testo v = strip(valore);
        if (v.empty() || !e_alfanumerico(v.front())) return Testo();
        size_t j = 0;
        while (j < v.size() && e_carattere_parola(v[j])) ++j;
        return piegato(VistaTesto(v).substr(0, j));
    }
    // Places where the value's first one or two pieces stand, found once for
    // all the values that share them (many names share a surname, many dates a day).
    const std::vector<size_t>& posizioni(const std::vector<Testo>& pezzi, VistaTesto valore) {
        Testo chiave = pezzi[0];
        if (pezzi.size() > 1) chiave.append(U" ").append(pezzi[1]);
        auto [it, nuovo] = posizioni_.try_emplace(chiave);
        if (!nuovo) return it->second;
        const std::vector<Testo> testa(pezzi.begin(), pezzi.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, pezzi.size())));
        const auto sta = [&](size_t p) { return confronta(p, testa, false, false).has_value(); };
        const VistaTesto f(piegato_);
        const Testo w = prima_parola(valore);
        if (!w.empty()) {
            for (size_t p : indice_.at(w))
                if (sta(p)) it->second.push_back(p);
        } else {
            // Values that begin with punctuation: every place their folded text stands.
            for (size_t p = f.find(pezzi[0]); p != Testo::npos; p = f.find(pezzi[0], p + 1))
                if (sta(p)) it->second.push_back(p);
        }
        return it->second;
    }

    // End of the elastic match of the folded pieces at p, if there is one.
    std::optional<size_t> confronta(size_t p, const std::vector<Testo>& pezzi, bool confine_prima,
                                    bool confine_dopo) const {
        if (confine_prima && p > 0 && e_carattere_parola(testo_[p - 1])) return std::nullopt;
        const VistaTesto f(piegato_);
        size_t i = p;
        for (size_t k = 0; k < pezzi.size(); ++k) {
            if (k > 0) {
                if (i >= testo_.size() || !e_spazio(testo_[i])) return std::nullopt;
                while (i < testo_.size() && e_spazio(testo_[i])) ++i;
            }
            if (f.substr(i, pezzi[k].size()) != pezzi[k]) return std::nullopt;
            i += pezzi[k].size();
        }
        if (confine_dopo && i < testo_.size() && e_carattere_parola(testo_[i])) return std::nullopt;
        return i;
    }
    bool libero(size_t a, size_t b) const {
        for (size_t i = a; i < b; ++i)
            if (coperto_[i]) return false;
        return true;
    }

    VistaTesto testo_;
    Testo piegato_;
    std::vector<uint8_t> coperto_;
    std::unordered_map<Testo, std::vector<size_t>> indice_;
    std::unordered_map<Testo, std::vector<size_t>> posizioni_;
    std::vector<Span> spans_;
};

}  // namespace

Risultato Engine::oscura(VistaTesto testo, std::string_view profilo, const std::vector<std::string>* exclude_tags,
                         const ListePersonali* liste, const nlohmann::json* manuali) const {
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
    for (auto& c : rileva(testo, profilo, liste)) {
        if (esclusi.count(c.tag)) continue;
        if (!strip(c.valore).empty()) voci.push_back({std::move(c.valore), std::move(c.tag), std::nullopt, nullptr});
    }

    Risultato r;
    r.profile = std::string(profilo);
    std::unordered_map<std::string, size_t> contatori;
    std::unordered_map<Testo, size_t> conteggi;
    std::unordered_map<std::string, std::string> nomi_manuali;
    std::set<Testo> ph_manuali;
    std::vector<const Voce*> voci_mappa;

    const auto esegui = [&](auto& strategia, auto&& applica) {
        for (const auto& v : voci) {
            Testo ph;
            const size_t n = applica(strategia, v, [&] {
                ph = da_utf8("[" + v.label + "_" + std::to_string(++contatori[v.label]) + "]");
                return ph;
            });
            if (n == 0) continue;
            r.mapping.emplace_back(ph, v.valore);
            voci_mappa.push_back(&v);
            conteggi[ph] = n;
            if (v.nome_manuale) {
                nomi_manuali[v.label] = *v.nome_manuale;
                ph_manuali.insert(ph);
            }
        }
    };

    bool sequenziale = false;
    for (const auto& v : voci) sequenziale = sequenziale || tocca_segnaposti(v.valore);
    if (sequenziale) {
        for (auto& v : voci) v.re = pattern(v.valore);
        SostituzioneSequenziale s(testo);
        esegui(s, [](SostituzioneSequenziale& st, const Voce& v, auto&& crea) { return st.applica(*v.re, crea); });
        // Leaks: mapped values still findable in the final text.
        for (size_t i = 0; i < r.mapping.size(); ++i) {
            const auto& [ph, valore] = r.mapping[i];
            if (valore.size() >= 3 && voci_mappa[i]->re->trova(s.attuale())) r.leaks.push_back({ph, valore});
        }
        r.masked_text = s.finale();
    } else {
        // Every match of a value was replaced and none can reappear, so there are no leaks.
        SostituzioneIndicizzata s(testo, voci);
        esegui(s, [](SostituzioneIndicizzata& st, const Voce& v, auto&& crea) { return st.applica(v, crea); });
        r.masked_text = s.finale();
    }

    for (const auto& [ph, valore] : r.mapping) {
        Entita e;
        e.ph = ph;
        e.tag = tag_di(ph);
        e.value = valore;
        if (const InfoTag* info = info_tag(e.tag)) {
            e.label = std::string(info->label);
            e.group = std::string(info->group);
        } else {
            const auto it = nomi_manuali.find(e.tag);
            e.label = it != nomi_manuali.end() && !it->second.empty() ? it->second : etichetta_da_tag(e.tag);
            e.group = "manuale";
        }
        const auto c = conteggi.find(ph);
        e.count = c == conteggi.end() ? 0 : c->second;
        e.manual = ph_manuali.count(ph) > 0;
        r.entities.push_back(std::move(e));
    }

    r.doc_type = tipo_documento(testo);
    r.neural = neural_ready();
    return r;
}

nlohmann::ordered_json mappatura_json(const Mappatura& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [k, v] : m) j[a_utf8(k)] = a_utf8(v);
    return j;
}

namespace {
template <class J>
Mappatura leggi_mappatura(const J& j) {
    if (!j.is_object()) throw std::invalid_argument("la mappa non è un oggetto");
    Mappatura m;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (!it.value().is_string()) throw std::invalid_argument("valore della mappa non testuale");
        m.emplace_back(da_utf8(it.key()), da_utf8(it.value().template get_ref<const std::string&>()));
    }
    return m;
}
}  // namespace

Mappatura mappatura_da_json(const nlohmann::ordered_json& j) { return leggi_mappatura(j); }
Mappatura mappatura_da_json(const nlohmann::json& j) { return leggi_mappatura(j); }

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
    return j;
}

}  // namespace velisca
