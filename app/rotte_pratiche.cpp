// /api/pratiche (list, fetch, create, rename, delete), DELETE /api/maps/<nome>,
// and restoring from several sources.
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "app/interno.h"
#include "app/pratiche.h"

namespace velisca::app {

namespace {

// Only std::invalid_argument becomes a 400, and the answer carries the given name so that a client
// sending several sources can tell which one was refused. The text must already be parsed: a JSON
// syntax error is a different exception and would not be caught here.
Mappatura leggi_mappatura(const nlohmann::json& j, const std::string& nome) {
    try {
        return mappatura_da_json(j);
    } catch (const std::invalid_argument& e) {
        throw RichiestaNonValida(400, "mappa non valida (" + nome + "): " + e.what());
    }
}

// Only the last component of each path goes out, so the answer does not show where the archive
// lies on disk.
nlohmann::json nomi_di(const std::vector<fs::path>& percorsi) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& p : percorsi) out.push_back(p.filename().string());
    return out;
}

}  // namespace

// The archive's maps that hold only values of the pratica, each under its
// placeholder there (as masking compares values): the per-document maps of its maskings, which keep those
// real values after the pratica itself is gone. A map that cannot be read is
// not the pratica's.
std::vector<fs::path> mappe_della_pratica(const fs::path& archivio, const Pratica& p) {
    std::map<Testo, Testo> della_pratica(p.mappa.begin(), p.mappa.end());
    std::vector<fs::path> out;
    std::error_code ec;
    // Errors go to ec instead of being thrown: an archive directory that is missing or cannot be
    // opened ends the loop at once and gives an empty list.
    for (fs::directory_iterator it(archivio, ec), fine; !ec && it != fine; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (!nome_di_mappa(n) || !it->is_regular_file(ec)) continue;
        Mappatura m;
        try {
            m = mappatura_da_json(nlohmann::json::parse(leggi_file(it->path())));
        } catch (const std::exception&) {
            continue;
        }
        // The emptiness test is needed because all_of is true on an empty range: without it a map
        // with no entries would count as the pratica's and could be deleted with it. With a
        // pratica holding P1 = Mario Rossi, a map of P1 = mario rossi belongs to it; add a P2 the
        // pratica lacks, and the whole map is left out.
        const bool sua = !m.empty() && std::all_of(m.begin(), m.end(), [&](const auto& voce) {
            const auto trovato = della_pratica.find(voce.first);
            // The same value written otherwise ("mario rossi") took the pratica's placeholder.
            return trovato != della_pratica.end() && chiave_valore(trovato->second) == chiave_valore(voce.second);
        });
        if (sua) out.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same list for the same files.
    std::sort(out.begin(), out.end());
    return out;
}

// The maps must be found by the caller beforehand, since matching them needs the pratica's own
// values. If the pratica is not deleted the result is nullopt and no map is touched.
std::optional<std::vector<std::string>> elimina_pratica_e_mappe(Stato& st, const std::string& nome,
                                                                const std::vector<fs::path>& mappe) {
    if (!elimina_pratica(st, nome)) return std::nullopt;
    std::vector<std::string> eliminate;
    std::error_code ec;
    // The error_code form returns false for a file already gone or one that cannot be removed, so
    // the loop goes on and the list holds only what was really deleted.
    for (const auto& m : mappe)
        if (fs::remove(m, ec)) eliminate.push_back(m.filename().string());
    return eliminate;
}

// The strict comparison asks for at least one character before the suffix: ".map.json" alone (9
// characters) is refused, "a.map.json" (10) passes. Case counts.
bool nome_di_mappa(std::string_view n) {
    static constexpr std::string_view suff = ".map.json";
    return n.size() > suff.size() && n.ends_with(suff);
}

std::optional<fs::path> mappa_in_archivio(const fs::path& archivio, std::string nome) {
    // Only what follows the last slash is looked up, directly under the archive: "x/y/a.map.json"
    // becomes "a.map.json", and "x/" becomes an empty name, which the suffix test refuses.
    const size_t barra = nome.find_last_of('/');
    if (barra != std::string::npos) nome = nome.substr(barra + 1);
    if (nome == "." || nome == ".." || !nome_di_mappa(nome)) return std::nullopt;
    const fs::path p = archivio / nome;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

// A blank field means no pratica, as if it had not been sent; any other text goes through
// nome_pratica, whose result is the name used from there on.
std::optional<std::string> pratica_facoltativa(const std::string& n) {
    if (solo_spazi(da_utf8(n))) return std::nullopt;
    return nome_pratica(n);
}

std::optional<std::string> campo_pratica(const nlohmann::json& corpo) {
    if (!corpo.is_object()) return std::nullopt;
    return pratica_facoltativa(campo_testo(corpo, "pratica"));
}

// A "mapping" alone does not select this form. A blank "pratica" does, though campo_pratica then
// yields no source for it.
bool e_ripristino_da_fonti(const nlohmann::json& corpo) {
    if (!corpo.is_object()) return false;
    const auto p = corpo.find("pratica"), m = corpo.find("mappe");
    return (p != corpo.end() && !p->is_null()) || (m != corpo.end() && !m->is_null());
}

// Gathers the sources in a fixed order (saved maps, inline mapping, pratica), then lets
// scegli_mappa pick among them. The status comes back through stato, 200 or 409; refused input is
// thrown instead, so one bad source stops the whole restore.
nlohmann::json ripristina_da_fonti(Stato& st, const nlohmann::json& corpo, int& stato) {
    stato = 200;
    const std::string& testo_utf8 = campo_testo(corpo, "text");
    if (testo_utf8.empty()) throw RichiestaNonValida(400, "servono il testo e la mappa");
    std::vector<Mappatura> fonti;
    // Grows in step with fonti, because the chosen source is reported by its index: with one saved
    // map and an inline mapping, index 1 is "mapping".
    std::vector<std::string> nomi;
    if (const auto m = corpo.find("mappe"); m != corpo.end() && !m->is_null()) {
        if (!m->is_array()) throw RichiestaNonValida(400, "\"mappe\" deve essere una lista di nomi di mappe");
        for (const auto& n : *m) {
            if (!n.is_string()) throw RichiestaNonValida(400, "\"mappe\" deve contenere solo nomi");
            const auto p = mappa_in_archivio(st.archivio, n.get<std::string>());
            if (!p) throw RichiestaNonValida(404, "mappa non trovata: " + n.get<std::string>());
            // Parsed apart from leggi_mappatura so that a file that is not JSON also gets a 400
            // with its name.
            nlohmann::json j;
            try {
                j = nlohmann::json::parse(leggi_file(*p));
            } catch (const nlohmann::json::parse_error&) {
                throw RichiestaNonValida(400, "mappa non valida (" + n.get<std::string>() + "): non è JSON");
            }
            fonti.push_back(leggi_mappatura(j, n.get<std::string>()));
            nomi.push_back(p->filename().string());
            // Used now, for the keeping setting.
            ::utimensat(AT_FDCWD, p->c_str(), nullptr, 0);
        }
    }
    if (const auto m = corpo.find("mapping"); m != corpo.end() && !m->is_null()) {
        fonti.push_back(leggi_mappatura(*m, "mapping"));
        nomi.push_back("mapping");
    }
    if (const auto p = campo_pratica(corpo)) {
        fonti.push_back(mappa_pratica(st.opzioni.dati, *p));
        nomi.push_back("pratica " + *p);
    }
    // Reached with an empty "mappe" list, for instance, when nothing else was given.
    if (fonti.empty()) throw RichiestaNonValida(400, "servono il testo e la mappa");

    const Testo testo = da_utf8(testo_utf8);
    const SceltaRipristino scelta = scegli_mappa(testo, fonti);
    nlohmann::json ambigui = nlohmann::json::array();
    for (const auto& a : scelta.ambigui) ambigui.push_back(a_utf8(a));
    // No single source could be chosen: nothing is restored, and the client gets the conflicting
    // placeholders both as a sentence and as a list.
    if (!scelta.mappa) {
        stato = 409;
        std::string elenco;
        for (const auto& a : scelta.ambigui) elenco += (elenco.empty() ? "" : ", ") + a_utf8(a);
        return {{"error", "segnaposto ambigui: " + elenco +
                              " hanno valori diversi nelle mappe indicate e nessuna le spiega tutti; "
                              "ripristina con una sola mappa o pratica"},
                {"ambigui", std::move(ambigui)}};
    }
    nlohmann::json out = {{"restored", a_utf8(Engine::ripristina(testo, *scelta.mappa))}};
    // Placeholders can conflict even when a map was chosen; only then does the answer say which
    // source was followed.
    if (!scelta.ambigui.empty()) {
        out["ambigui"] = std::move(ambigui);
        out["fonte"] = nomi[*scelta.fonte];
    }
    return out;
}

// The handlers hold st by reference, so it must outlive the server.
void registra_rotte_pratiche(httplib::Server& s, Stato& st) {
    s.Get("/api/pratiche", [&st](const httplib::Request&, httplib::Response& res) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& v : elenco_pratiche(st.opzioni.dati)) out.push_back(pratica_json(v.pratica, false, v.voci));
        rispondi_json(res, out);
    });
    s.Get(R"(/api/pratiche/(.+))", [&st](const httplib::Request& req, httplib::Response& res) {
        const auto p = leggi_pratica(st.opzioni.dati, nome_pratica(req.matches[1].str()));
        if (!p) {
            rispondi_errore(res, 404, "pratica non trovata");
            return;
        }
        nlohmann::json out = pratica_json(*p, true);
        // Asked for before a deletion: which saved maps hold its values.
        if (req.get_param_value("mappe") == "1") out["mappe_archivio"] = nomi_di(mappe_della_pratica(st.archivio, *p));
        rispondi_json(res, out);
    });
    s.Post("/api/pratiche", [&st](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json corpo = corpo_json(req);
        if (!corpo.is_object()) throw RichiestaNonValida(400, "il corpo della richiesta deve essere un oggetto JSON");
        const std::string& nome = campo_testo(corpo, "nome");
        const std::string& nuovo = campo_testo(corpo, "nuovo_nome");
        // A null "nuovo_nome" counts as absent and creates; an empty string still counts as a
        // rename.
        const bool rinomina = corpo.contains("nuovo_nome") && !corpo.at("nuovo_nome").is_null();
        const Pratica p = rinomina ? rinomina_pratica(st, nome, nuovo) : crea_pratica(st, nome);
        nlohmann::json out = pratica_json(p, false);
        avvisa_spazi(out, rinomina ? nuovo : nome);
        rispondi_json(res, out);
    });
    s.Delete(R"(/api/pratiche/(.+))", [&st](const httplib::Request& req, httplib::Response& res) {
        const std::string nome = nome_pratica(req.matches[1].str());
        // With "?mappe=1" the saved maps holding its values go with it: found
        // before the pratica is deleted, removed after.
        std::vector<fs::path> mappe;
        if (req.get_param_value("mappe") == "1")
            if (const auto p = leggi_pratica(st.opzioni.dati, nome)) mappe = mappe_della_pratica(st.archivio, *p);
        // Without the query flag mappe is empty, so only the pratica goes and "mappe_eliminate" is
        // an empty list.
        const auto eliminate = elimina_pratica_e_mappe(st, nome, mappe);
        if (!eliminate) {
            rispondi_errore(res, 404, "pratica non trovata");
            return;
        }
        rispondi_json(res, {{"eliminata", nome}, {"mappe_eliminate", *eliminate}});
    });
    s.Delete(R"(/api/maps/(.+))", [&st](const httplib::Request& req, httplib::Response& res) {
        const auto p = mappa_in_archivio(st.archivio, req.matches[1].str());
        std::error_code ec;
        // A map that disappears between the lookup and the removal gives the same 404 as one never
        // found.
        if (!p || !fs::remove(*p, ec)) {
            rispondi_errore(res, 404, "mappa non trovata");
            return;
        }
        rispondi_json(res, {{"eliminata", p->filename().string()}});
    });
}

}  // namespace velisca::app
