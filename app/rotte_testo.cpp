// POST /api/mask (typed text; files go to maschera_file), POST /api/check (a
// file's quick look) and POST /api/restore.
#include <httplib.h>

#include "app/interno.h"
#include "documenti/documenti.h"

namespace velisca::app {

namespace {

// A field of the body, checked for its type; a wrong type is the caller's
// fault and gets a 400 naming the field.
RichiestaNonValida tipo_non_valido(const char* nome) {
    return RichiestaNonValida(400, std::string("campo \"") + nome + "\" di tipo non valido");
}

// A missing field and an explicit null both give `predefinito`, so {"profile": null} and {} both
// mean "persona", while {"profile": 3} makes get<T>() throw and ends as a 400 naming "profile".
// The check reaches inside lists too: one number among the strings of "exclude_tags" refuses the
// whole request.
template <class T>
T campo(const nlohmann::json& corpo, const char* nome, T predefinito) {
    const auto it = corpo.find(nome);
    if (it == corpo.end() || it->is_null()) return predefinito;
    try {
        return it->get<T>();
    } catch (const nlohmann::json::exception&) {
        throw tipo_non_valido(nome);
    }
}

}  // namespace

// Returns a reference, so that a long text is not copied: it points into `corpo`, which must
// outlive every use of it, or to the static empty string when the field is missing or null.
// Callers cannot tell those two cases from a field that holds "".
const std::string& campo_testo(const nlohmann::json& corpo, const char* nome) {
    static const std::string vuoto;
    const auto it = corpo.find(nome);
    if (it == corpo.end() || it->is_null()) return vuoto;
    if (!it->is_string()) throw tipo_non_valido(nome);
    return it->get_ref<const std::string&>();
}

void registra_rotte_testo(httplib::Server& s, Stato& st) {
    s.Post("/api/mask", [&st](const httplib::Request& req, httplib::Response& res) {
        if (req.is_multipart_form_data() && req.has_file("file")) {
            maschera_file(st, req, res);
            return;
        }
        const nlohmann::json corpo = corpo_json(req);
        // Field lookups on an array or a number simply find nothing, so without this check such a
        // body would be answered with "testo vuoto", which hides the real mistake.
        if (!corpo.is_object()) throw RichiestaNonValida(400, "il corpo della richiesta deve essere un oggetto JSON");
        const std::string profilo = campo<std::string>(corpo, "profile", "persona");
        const Testo testo = da_utf8(campo_testo(corpo, "text"));
        if (solo_spazi(testo)) {
            rispondi_errore(res, 400, "testo vuoto");
            return;
        }
        const auto esclusi = campo<std::vector<std::string>>(corpo, "exclude_tags", {});
        const auto m = corpo.find("manual");
        // By reference: a copy of the client's value recurses once per nested level.
        static const nlohmann::json nessuna;
        // Both arms are const lvalues of the same type, so the conditional yields a reference; a
        // temporary in place of `nessuna` would force a copy of the client's value.
        const nlohmann::json manuali = lista_manuale(m == corpo.end() ? nessuna : *m);
        const ListePersonali l = liste(st.opzioni.dati);
        const auto pratica = campo_pratica(corpo);
        nlohmann::json extra = nlohmann::json::object();
        // One masking call for both paths: `base` is null for a text on its own, and the mapping
        // handed over by maschera_in_pratica when the request names a pratica.
        const auto oscura = [&](const Mappatura* base) { return st.engine.oscura(testo, profilo, &esclusi, &l, &manuali, base); };
        const auto salva = [&st](const Risultato& r) { return salva_in_archivio(st.archivio, "testo", r.mapping, r.masked_text); };
        std::optional<EsitoPratica> ep;
        if (pratica)
            ep = maschera_in_pratica(
                st, *pratica, "testo", [&](const Mappatura& base) { return std::optional<Risultato>(oscura(&base)); },
                salva);
        // Only the result is moved out of `ep`; its `salvata` and `resoconto` are still read
        // below.
        const Risultato r = ep ? std::move(*ep->risultato) : oscura(nullptr);
        // With a pratica, `salva` was handed to maschera_in_pratica and the outcome is taken from
        // there; calling it here as well could archive the same mapping twice.
        const auto salvata = ep ? ep->salvata : salva(r);
        if (ep) {
            extra["pratica"] = ep->resoconto;
            avvisa_spazi(extra["pratica"], campo_testo(corpo, "pratica"));
        }
        // Which recognition ran, for the page to say so beside the neural state.
        extra["esteso"] = l.riconoscimento_esteso;
        extra["filename"] = nullptr;
        // Null tells the client that there is no saved mapping to refer to; the masked text is
        // returned all the same.
        extra["map_saved"] = salvata ? nlohmann::json(*salvata) : nlohmann::json();
        // Written straight from the result, without building a JSON value of a
        // megabyte and thousands of entities first.
        rispondi_json_scritto(res, risultato_json_risposta(r, extra));
    });

    // A file just chosen, looked at before any masking: what makes it unusable.
    s.Post("/api/check", [](const httplib::Request& req, httplib::Response& res) {
        const auto f = req.files.find("file");
        if (f == req.files.end()) {
            rispondi_errore(res, 400, "nessun file");
            return;
        }
        const std::string nome = f->second.filename.empty() ? "documento" : f->second.filename;
        // A file that cannot be used is a regular answer carrying the reason, not an HTTP error.
        const auto problema = controlla_file(f->second.content, nome);
        rispondi_json(res, problema ? nlohmann::json{{"utilizzabile", false}, {"messaggio", *problema}}
                                    : nlohmann::json{{"utilizzabile", true}});
    });

    s.Post("/api/restore", [&st](const httplib::Request& req, httplib::Response& res) {
        // Tested before corpo_json, which would refuse a form as not being JSON.
        if (req.is_multipart_form_data() && req.has_file("file")) {  // a document (rotte_documento.cpp)
            ripristina_file(st, req, res);
            return;
        }
        const nlohmann::json corpo = corpo_json(req);
        if (e_ripristino_da_fonti(corpo)) {
            int stato = 200;
            const nlohmann::json risposta = ripristina_da_fonti(st, corpo, stato);
            rispondi_json(res, risposta, stato);
            return;
        }
        // A body that is not an object gives end() for both, and so gets the same 400 as one that
        // lacks the fields.
        const auto t = corpo.is_object() ? corpo.find("text") : corpo.end();
        const auto m = corpo.is_object() ? corpo.find("mapping") : corpo.end();
        // The kind of "mapping" and an empty "text" are left to ripristina_testo: {"text": "",
        // "mapping": []} passes here and is refused there with the same message.
        if (t == corpo.end() || !t->is_string() || m == corpo.end()) {
            rispondi_errore(res, 400, "servono il testo e la mappa");
            return;
        }
        const Testo ripristinato = ripristina_testo(da_utf8(t->get_ref<const std::string&>()), *m);
        rispondi_json(res, {{"restored", a_utf8(ripristinato)}});
    });
}

Testo ripristina_testo(VistaTesto testo, const nlohmann::json& mappa) {
    if (testo.empty() || !mappa.is_object()) throw RichiestaNonValida(400, "servono il testo e la mappa");
    try {
        return Engine::ripristina(testo, mappatura_da_json(mappa));
    } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument is reworded as a mapping error; other exceptions go on to the
        // server's exception handler.
        throw RichiestaNonValida(400, std::string("mappa non valida: ") + e.what());
    }
}

}  // namespace velisca::app
