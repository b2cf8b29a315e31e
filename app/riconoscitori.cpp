// The user's recognisers as the service keeps them in "config.json": read
// back for every masking, checked before they are saved, and tried on a
// sample text for the page's preview.
#include <httplib.h>

#include "app/interno.h"

namespace velisca::app {

std::vector<RiconoscitoreUtente> riconoscitori_salvati(const nlohmann::json& config) {
    const auto it = config.find("riconoscitori");
    if (it == config.end() || !it->is_array()) return {};
    try {
        return riconoscitori_da_json(*it);
    } catch (const RiconoscitoreNonValido&) {
        // A file edited by hand: each record that still reads is kept, so one
        // bad record does not switch off all the others.
    }
    std::vector<RiconoscitoreUtente> out;
    for (const auto& r : *it) {
        if (out.size() == MAX_RICONOSCITORI) break;
        try {
            auto uno = riconoscitori_da_json(nlohmann::json::array({r}));
            const bool doppio = std::any_of(out.begin(), out.end(), [&](const auto& d) { return d.etichetta == uno[0].etichetta; });
            if (!doppio) out.push_back(std::move(uno[0]));
        } catch (const RiconoscitoreNonValido&) {
        }
    }
    return out;
}

std::vector<RiconoscitoreUtente> riconoscitori_da_salvare(const nlohmann::json& lista,
                                                          const std::vector<RiconoscitoreUtente>& salvati) {
    std::vector<RiconoscitoreUtente> nuovi = riconoscitori_da_json(lista);
    // One saved before passed the tests already.
    for (const auto& d : nuovi)
        if (std::find(salvati.begin(), salvati.end(), d) == salvati.end()) verifica_riconoscitore(d);
    return nuovi;
}

void rispondi_rifiuto(httplib::Response& res, const RiconoscitoreNonValido& e) {
    rispondi_json(res, {{"error", e.what()}, {"etichetta", e.etichetta()}}, 400);
}

namespace {

// The preview of a recogniser being written: what it would find in a sample
// text, as the pieces of that text, each found or not. Tag and name may
// still be missing while the user types.
nlohmann::json anteprima(const nlohmann::json& corpo) {
    const auto r = corpo.find("riconoscitore");
    if (r == corpo.end() || !r->is_object()) throw RichiestaNonValida(400, "manca il riconoscitore da provare");
    nlohmann::json def = *r;
    if (!def.contains("etichetta") || def["etichetta"] == "") def["etichetta"] = "PROVA";
    if (!def.contains("nome") || def["nome"] == "") def["nome"] = "prova";
    const RiconoscitoreUtente d = riconoscitori_da_json(nlohmann::json::array({def}))[0];
    verifica_riconoscitore(d);
    const auto compilato = compila_riconoscitori({d});
    const Testo testo = da_utf8(campo_testo(corpo, "testo"));
    std::vector<Trovato> trovati;
    try {
        trovati = trova_con((*compilato)[0], testo);
    } catch (const ErroreRegex& e) {
        throw RiconoscitoreNonValido(d.etichetta, std::string("il testo di prova è troppo complesso: ") + e.what());
    }
    nlohmann::json pezzi = nlohmann::json::array();
    nlohmann::json valori = nlohmann::json::array();
    size_t fatto = 0;
    for (const auto& t : trovati) {
        if (t.inizio > fatto) pezzi.push_back({{"testo", a_utf8(VistaTesto(testo).substr(fatto, t.inizio - fatto))}});
        const std::string v = a_utf8(VistaTesto(testo).substr(t.inizio, t.fine - t.inizio));
        pezzi.push_back({{"testo", v}, {"trovato", true}});
        valori.push_back(v);
        fatto = t.fine;
    }
    if (fatto < testo.size()) pezzi.push_back({{"testo", a_utf8(VistaTesto(testo).substr(fatto))}});
    return {{"etichetta", d.etichetta}, {"pezzi", std::move(pezzi)}, {"trovati", std::move(valori)}};
}

}  // namespace

void registra_rotte_riconoscitori(httplib::Server& s, Stato&) {
    s.Post("/api/riconoscitori/prova", [](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json corpo = corpo_json(req);
        if (!corpo.is_object()) throw RichiestaNonValida(400, "la prova deve essere un oggetto JSON");
        try {
            rispondi_json(res, anteprima(corpo));
        } catch (const RiconoscitoreNonValido& e) {
            rispondi_rifiuto(res, e);
        }
    });
}

}  // namespace velisca::app
