// The elastic pattern, `oscura` and the small helpers of the engine result.
#include <unordered_map>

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
    return std::make_shared<const Regex>(sorgente, Regex::IGNORA_MAIUSCOLE);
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

Risultato Engine::oscura(VistaTesto testo, std::string_view profilo, const std::vector<std::string>* exclude_tags,
                         const ListePersonali* liste, const nlohmann::json* manuali) const {
    std::set<std::string> esclusi = escludi_profilo(profilo);
    if (exclude_tags) esclusi.insert(exclude_tags->begin(), exclude_tags->end());

    std::vector<Candidato> candidati = rileva(testo, profilo, liste);

    Risultato r;
    r.profile = std::string(profilo);
    std::unordered_map<std::string, size_t> contatori;
    std::unordered_map<Testo, size_t> conteggi;
    std::unordered_map<std::string, std::string> nomi_manuali;
    std::set<Testo> ph_manuali;
    Testo lavoro(testo);
    std::vector<std::shared_ptr<const Regex>> pattern_mappa;

    const auto sostituisci = [&](const Testo& valore, const std::string& label,
                                 std::shared_ptr<const Regex> re) -> std::optional<Testo> {
        if (!re) return std::nullopt;
        const size_t n = re->conta(lavoro);
        if (n == 0) return std::nullopt;
        const size_t numero = ++contatori[label];
        Testo ph = da_utf8("[" + label + "_" + std::to_string(numero) + "]");
        r.mapping.emplace_back(ph, valore);
        pattern_mappa.push_back(re);
        conteggi[ph] = n;
        lavoro = re->sostituisci(lavoro, ph);
        return ph;
    };

    if (manuali && manuali->is_array()) {
        for (const auto& voce : *manuali) {
            if (!voce.is_object()) continue;
            const auto v = voce.find("value");
            const auto n = voce.find("name");
            if (v == voce.end() || !v->is_string() || n == voce.end() || !n->is_string()) continue;
            const Testo valore = strip(da_utf8(v->get_ref<const std::string&>()));
            const std::string label = tag_manuale(n->get_ref<const std::string&>());
            if (valore.empty() || label.empty()) continue;
            auto ph = sostituisci(valore, label, pattern(valore));
            if (!ph) continue;
            nomi_manuali[label] = a_utf8(strip(da_utf8(n->get_ref<const std::string&>())));
            ph_manuali.insert(*ph);
        }
    }

    for (const auto& c : candidati) {
        if (esclusi.count(c.tag)) continue;
        sostituisci(c.valore, c.tag, pattern(c.valore));
    }

    for (size_t i = 0; i < r.mapping.size(); ++i) {
        const auto& [ph, valore] = r.mapping[i];
        if (valore.size() >= 3 && pattern_mappa[i]->trova(lavoro)) r.leaks.push_back({ph, valore});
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

    r.masked_text = std::move(lavoro);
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
