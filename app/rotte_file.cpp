// POST /api/mask, file form: multipart "file" (the document), "profile",
// repeated "exclude_tags" and "manual" (manual entries as JSON text).
// The upload stays in memory; only the map file reaches the disk.
#include <httplib.h>

#include "app/interno.h"
#include "documenti/documenti.h"

namespace velisca::app {

std::optional<std::string> campo_modulo(const httplib::Request& req, const char* nome) {
    const auto it = req.files.find(nome);
    if (it == req.files.end()) return std::nullopt;
    return it->second.content;
}

ModuloFile leggi_modulo_file(const httplib::Request& req) {
    ModuloFile m;
    m.profilo = campo_modulo(req, "profile").value_or("persona");
    const auto [da, a] = req.files.equal_range("exclude_tags");
    for (auto it = da; it != a; ++it) m.esclusi.push_back(it->second.content);
    const std::optional<std::string> manuale = campo_modulo(req, "manual");
    m.manuali = lista_manuale(manuale ? nlohmann::json(*manuale) : nlohmann::json());
    return m;
}

void maschera_file(Stato& st, const httplib::Request& req, httplib::Response& res) {
    const auto trovato = req.files.find("file");
    if (trovato == req.files.end()) {  // the typed-text form's business; refused like a bad body
        res.status = 400;
        return;
    }
    const httplib::MultipartFormData& file = trovato->second;
    const std::string nome = file.filename.empty() ? "documento" : file.filename;
    const ModuloFile modulo = leggi_modulo_file(req);
    const auto campo_p = campo_modulo(req, "pratica");
    const auto pratica = campo_p ? pratica_facoltativa(*campo_p) : std::nullopt;
    nlohmann::json extra = nlohmann::json::object(), resoconto;
    std::optional<std::string> salvata;
    // The map file takes the name exactly as sent: a nameless upload's map is "…_testo.map.json".
    const EsitoFile esito = oscura_file(
        st, file.content, nome, modulo.profilo, modulo.esclusi, &modulo.manuali, pratica, &resoconto,
        [&](const Risultato& r) { return salva_in_archivio(st.archivio, file.filename, r.mapping, r.masked_text); }, &salvata);
    if (pratica) {
        extra["pratica"] = std::move(resoconto);
        avvisa_spazi(extra["pratica"], *campo_p);
    }
    if (esito.messaggio) {
        rispondi_errore(res, 400, *esito.messaggio);
        return;
    }
    const Risultato& r = *esito.risultato;
    extra["filename"] = esito.filename;
    // Which recognition ran (the lists were read by the masking just now).
    extra["esteso"] = liste(st.opzioni.dati).riconoscimento_esteso;
    extra["map_saved"] = salvata ? nlohmann::json(*salvata) : nlohmann::json();
    rispondi_json_scritto(res, risultato_json_risposta(r, extra));
}

}  // namespace velisca::app
