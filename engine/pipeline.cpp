// `rileva`: the personal always-list, the rule families in stage order, then
// the never-list, de-duplication and ordering.
#include <algorithm>
#include <unordered_set>

#include "engine/stadi.h"

namespace velisca {
namespace stadi {

bool Rilevazione::profilo_esclude(std::string_view tag) const {
    return escludi_profilo(profilo).count(std::string(tag)) > 0;
}

void applica_regola(Rilevazione& r, const Regex& re, std::string_view tag, size_t gruppo, bool spoglia,
                    bool (*valida)(VistaTesto)) {
    re.per_ogni(r.testo, [&](const Regex::Corrispondenza& m) {
        if (!m.ha(gruppo)) return;
        Testo v = m.gruppo(r.testo, gruppo);
        if (spoglia) v = strip(v);
        if (valida && !valida(v)) return;
        r.aggiungi(std::move(v), tag);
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
        if (re && re->trova(r.testo)) r.aggiungi(std::move(t), "PERSONALE");
    }
}

const std::vector<Stadio> PERSONALI = {{1, "lista personale", &lista_sempre}};

std::vector<Stadio> costruisci_tabella() {
    std::vector<Stadio> t;
    for (const auto* famiglia :
         {&PERSONALI, &stadi_identificativi(), &stadi_registro(), &stadi_nomi(), &stadi_luoghi()})
        t.insert(t.end(), famiglia->begin(), famiglia->end());
    std::stable_sort(t.begin(), t.end(), [](const Stadio& a, const Stadio& b) { return a.numero < b.numero; });
    return t;
}

// Runs of whitespace count as one blank and surrounding whitespace as none, so
// " mario  rossi " in the never-list matches the candidate "MARIO ROSSI".
Testo chiave(VistaTesto v) {
    Testo k;
    for (const Testo& pezzo : dividi_spazi(v)) {
        if (!k.empty()) k.push_back(U' ');
        k.append(pezzo);
    }
    return maiuscolo(k);
}

}  // namespace

const std::vector<Stadio>& tabella() {
    static const std::vector<Stadio> t = costruisci_tabella();
    return t;
}

}  // namespace stadi

std::vector<Candidato> Engine::rileva(VistaTesto testo, std::string_view profilo,
                                      const ListePersonali* liste) const {
    if (testo.empty()) return {};
    stadi::Rilevazione r{testo, profilo, liste, *this, {}, {}};
    for (const auto& s : stadi::tabella()) s.esegui(r);

    // Stage 28: never-list, de-duplication (first stage wins), longest first.
    std::unordered_set<Testo> mai, visti;
    if (liste)
        for (const Testo& m : liste->mai)
            if (!strip(m).empty()) mai.insert(stadi::chiave(m));
    std::vector<Candidato> tenuti;
    for (auto& c : r.candidati) {
        Testo k = stadi::chiave(c.valore);
        if (k.empty() || visti.count(k) || mai.count(k)) continue;
        visti.insert(std::move(k));
        tenuti.push_back(std::move(c));
    }
    std::stable_sort(tenuti.begin(), tenuti.end(),
                     [](const Candidato& a, const Candidato& b) { return a.valore.size() > b.valore.size(); });
    return tenuti;
}

}  // namespace velisca
