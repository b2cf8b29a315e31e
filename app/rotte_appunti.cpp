// GET/POST /api/clipboard: the page switches the clipboard guardian on and off.
#include <httplib.h>

#include <cmath>

#include "app/interno.h"
#include "appunti/appunti.h"

namespace velisca::app {

namespace {

// Truth of a JSON value as the page means it: null, false, zero, and empty
// texts, lists and objects are false; everything else is true.
bool vero(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return false;
        case nlohmann::json::value_t::boolean: return v.get<bool>();
        case nlohmann::json::value_t::number_integer: return v.get<int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
        case nlohmann::json::value_t::number_float: return v.get<double>() != 0.0 || std::isnan(v.get<double>());
        case nlohmann::json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object: return !v.empty();
        default: return true;
    }
}

}  // namespace

void registra_rotte_appunti(httplib::Server& s, Stato& st) {
    s.Get("/api/clipboard", [](const httplib::Request&, httplib::Response& res) {
        rispondi_json(res, appunti::stato());
    });
    s.Post("/api/clipboard", [&st](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json corpo = corpo_json(req);
        if (!vero(corpo)) corpo = nlohmann::json::object();
        // A truthy body that is not an object is a server error, and the
        // guardian stays as it was.
        if (!corpo.is_object()) throw Errore("ErroreTipo", "il corpo della richiesta deve essere un oggetto JSON");
        const auto on = corpo.find("on");
        const bool acceso = on != corpo.end() && vero(*on);
        // The pratica the page works in: while one is set, the guardian
        // restores from its mapping alone.
        const auto pratica = campo_pratica(corpo);
        if (pratica && !leggi_pratica(st.opzioni.dati, *pratica))
            throw RichiestaNonValida(404, "pratica non trovata");
        appunti::imposta(acceso, st.archivio,
                         [](VistaTesto testo, const Mappatura& m) { return Engine::ripristina(testo, m); });
        if (pratica)
            appunti::imposta_pratica(*pratica, [dati = st.opzioni.dati, nome = *pratica] {
                return mappa_pratica(dati, nome);
            });
        else
            appunti::imposta_pratica(std::nullopt);
        rispondi_json(res, appunti::stato());
    });
}

}  // namespace velisca::app
