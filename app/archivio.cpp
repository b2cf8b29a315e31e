// The stored files: personal lists in "config.json" and the map archive.
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "app/interno.h"
#include "app/pratiche.h"

namespace velisca::app {

namespace {

// Reads and writes config.json and lists the saved map files, and registers the endpoints that
// expose both. leggi_config is the tolerant reader behind the lists and the recognition switch: a
// damaged file reads as an empty object. The handlers keep no copy in memory, so each request sees
// what is on disk. The lists and the switch share one file, so whichever POST handler writes one
// must carry the other over. lista_manuale stands apart and filters the entries a client sends by
// hand. Here, elements that are not strings are skipped, and a missing or wrong key gives an empty
// list.
std::vector<Testo> lista_testi(const nlohmann::json& j, const char* chiave) {
    std::vector<Testo> out;
    const auto it = j.find(chiave);
    if (it == j.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(da_utf8(v.get_ref<const std::string&>()));
    return out;
}

nlohmann::json leggi_config(const fs::path& dati) {
    try {
        const std::string testo = leggi_file(dati / "config.json");
        nlohmann::json j = nlohmann::json::parse(testo);
        if (j.is_object()) return j;
    } catch (const std::exception&) {
        // Missing, unreadable or not JSON: empty lists.
    }
    return nlohmann::json::object();
}

nlohmann::json testi_json(const std::vector<Testo>& v) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& t : v) a.push_back(a_utf8(t));
    return a;
}

// Modification time of a file, local, in `formato`; empty when unknown.
std::string ora_modifica(const fs::path& p, const char* formato) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0) return std::string();
    return ora_locale(info.st_mtime, formato);
}

// The switch of the extended recognition, stored beside the lists; on
// unless the user turned it off.
constexpr const char* ESTESO = "riconoscimento esteso";

// Only a stored boolean false turns it off; a missing key or a value of another type counts as on.
bool esteso_in(const nlohmann::json& config) {
    const auto it = config.find(ESTESO);
    return it == config.end() || !it->is_boolean() || it->get<bool>();
}

// Every user setting, as GET /api/impostazioni answers.
nlohmann::json impostazioni(const fs::path& dati) {
    const auto g = giorni_di_conservazione(dati);
    return {{ESTESO, esteso_in(leggi_config(dati))},
            {"conserva_giorni", g ? nlohmann::json(*g) : nlohmann::json()}};
}

}  // namespace

ListePersonali liste(const fs::path& dati) {
    const nlohmann::json j = leggi_config(dati);
    return {lista_testi(j, "sempre"), lista_testi(j, "mai"), esteso_in(j),
            compila_riconoscitori(riconoscitori_salvati(j))};
}

nlohmann::json liste_json(const fs::path& dati) {
    const nlohmann::json j = leggi_config(dati);
    nlohmann::json out = {{"sempre", testi_json(lista_testi(j, "sempre"))}, {"mai", testi_json(lista_testi(j, "mai"))}};
    // Beside the lists only when there are some, so that the answer of a
    // user who has none stays the two lists.
    const auto r = riconoscitori_salvati(j);
    if (!r.empty()) out["riconoscitori"] = nlohmann::json::parse(riconoscitori_json(r).dump());
    return out;
}

// The limit of 60 counts decoded characters, not bytes. Characters that are replaced still count,
// so the result is as long as the input up to that point.
std::string nome_sicuro(const std::string& nome_file) {
    Testo out;
    for (char32_t c : da_utf8(nome_file)) {
        out.push_back(e_carattere_parola(c) || c == U'.' || c == U'-' ? c : U'_');
        if (out.size() == 60) break;
    }
    return a_utf8(out);
}

std::string anteprima(VistaTesto testo, const Mappatura& mapping) {
    constexpr size_t PAROLE = 12, CARATTERI = 120;
    Testo out;
    size_t parole = 0, i = 0;
    bool altro = false;  // the text goes on past the preview
    while (i < testo.size()) {
        while (i < testo.size() && e_spazio(testo[i])) ++i;
        if (i == testo.size()) break;
        if (parole == PAROLE || out.size() >= CARATTERI) {
            altro = true;
            break;
        }
        if (parole++) out.push_back(U' ');
        while (i < testo.size() && !e_spazio(testo[i])) out.push_back(testo[i++]);
    }
    if (out.size() > CARATTERI) {
        out.resize(CARATTERI - 1);
        altro = true;
    }
    if (altro) out.push_back(U'\u2026');
    // Only the masked text is read; a value it still shows is hidden here too.
    const Testo basso = minuscolo(out);
    Mappatura presenti;
    for (const auto& voce : mapping)
        if (strip(voce.second).size() >= 2 && basso.find(minuscolo(strip(voce.second))) != Testo::npos)
            presenti.push_back(voce);
    return presenti.empty() ? a_utf8(out) : stem_oscurato(a_utf8(out), presenti);
}

std::optional<std::string> salva_in_archivio(const fs::path& archivio, const std::optional<std::string>& nome_file,
                                             const Mappatura& mapping, VistaTesto testo_mascherato) {
    if (mapping.empty()) return std::nullopt;
    const std::string base = nome_file && !nome_file->empty() ? *nome_file : "testo";
    const std::string radice = stampa_ora_locale() + "_" + nome_sicuro(base);
    nlohmann::ordered_json j = mappatura_json(mapping);
    if (const std::string a = anteprima(testo_mascherato, mapping); !a.empty()) j[std::string(CHIAVE_ANTEPRIMA)] = a;
    const std::string contenuto = json_file(j);
    // Two maskings of one name within one second (two requests, the service
    // and the command line) each keep their map: the later one takes the
    // first free "-2", "-3"... and its answer names it.
    for (int n = 1;; ++n) {
        const std::string nome = radice + (n == 1 ? "" : "-" + std::to_string(n)) + ".map.json";
        if (scrivi_file_nuovo(archivio / nome, contenuto, 0600)) return nome;
    }
}

nlohmann::json lista_manuale(const nlohmann::json& raw) {
    // What the client sent is never copied whole: copying a JSON value
    // recurses once per nested level, and a body can nest deep enough to
    // overflow the stack.
    nlohmann::json letta;
    // A pointer, so that it can move from raw to letta without copying either; letta is declared
    // outside the branch because it must live as long as the pointer is used.
    const nlohmann::json* lista = &raw;
    if (raw.is_string()) {
        const std::string& s = raw.get_ref<const std::string&>();
        if (s.empty()) return nlohmann::json::array();
        try {
            letta = nlohmann::json::parse(s);
        } catch (const nlohmann::json::parse_error&) {
            // Text that is not JSON counts as no entries rather than as an error.
            return nlohmann::json::array();
        }
        lista = &letta;
    }
    nlohmann::json out = nlohmann::json::array();
    if (!lista->is_array()) return out;
    // True only for a non-empty string, so the two values copied below have no nesting. From
    // [{"value":"abc","name":"X","extra":[1]},{"value":"","name":"Y"}] only the first entry is
    // kept, without "extra".
    const auto pieno = [](const nlohmann::json& e, const char* k) {
        const auto it = e.find(k);
        return it != e.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
    };
    // Of an entry, the two fields it is read for.
    for (const auto& e : *lista)
        if (e.is_object() && pieno(e, "value") && pieno(e, "name"))
            out.push_back({{"value", e.at("value")}, {"name", e.at("name")}});
    return out;
}

void registra_rotte_archivio(httplib::Server& s, Stato& st) {
    s.Get("/api/maps", [&st](const httplib::Request&, httplib::Response& res) {
        std::vector<std::string> nomi;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(st.archivio, ec)) {
            const std::string n = e.path().filename().string();
            if (nome_di_mappa(n)) nomi.push_back(n);
        }
        std::sort(nomi.begin(), nomi.end(), std::greater<>());
        if (nomi.size() > 100) nomi.resize(100);
        nlohmann::json out = nlohmann::json::array();
        for (const auto& n : nomi) {
            const fs::path p = st.archivio / n;
            size_t voci = 0;
            nlohmann::json prima = nullptr;  // none in a map written before previews were kept
            try {
                const nlohmann::json j = nlohmann::json::parse(leggi_file(p));
                if (j.is_object() || j.is_array()) voci = j.size();
                if (const auto it = j.is_object() ? j.find(CHIAVE_ANTEPRIMA) : j.end(); it != j.end()) {
                    --voci;
                    if (it->is_string()) prima = *it;
                }
            } catch (const std::exception&) {
            }
            // The one form of a time the other answers use (pratiche, documents).
            out.push_back({{"nome", n}, {"voci", voci}, {"quando", ora_modifica(p, "%Y-%m-%d %H:%M:%S")},
                           {"anteprima", prima}});
        }
        rispondi_json(res, out);
    });

    s.Get(R"(/api/maps/(.*))", [&st](const httplib::Request& req, httplib::Response& res) {
        const auto p = mappa_in_archivio(st.archivio, req.matches[1].str());
        if (!p) {
            rispondi_errore(res, 404, "mappa non trovata");
            return;
        }
        const std::string nome = p->filename().string();
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(leggi_file(*p));
        } catch (const std::exception&) {
            throw RichiestaNonValida(422, "la mappa \"" + nome + "\" è danneggiata: il suo file non si legge come JSON");
        }
        // The mapping alone: the page uses it as it is.
        if (j.is_object()) j.erase(std::string(CHIAVE_ANTEPRIMA));
        rispondi_json(res, j);
    });

    s.Get("/api/config", [&st](const httplib::Request&, httplib::Response& res) {
        rispondi_json(res, liste_json(st.opzioni.dati));
    });

    // A body that names only the lists keeps the recognisers, one that names
    // only the recognisers keeps the lists; everything is checked before
    // anything is written, so a refusal loses nothing.
    s.Post("/api/config", [&st](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json corpo = corpo_json(req);
        if (!corpo.is_object()) throw RichiestaNonValida(400, "le liste devono essere un oggetto JSON");
        const nlohmann::json prima = leggi_config(st.opzioni.dati);
        const bool liste_nominate = corpo.contains("sempre") || corpo.contains("mai");
        const auto nominati = corpo.find("riconoscitori");
        nlohmann::json salvato = nlohmann::json::object();
        nlohmann::ordered_json file = nlohmann::ordered_json::object();
        for (const char* chiave : {"sempre", "mai"}) {
            nlohmann::json tenuti = nlohmann::json::array();
            if (!liste_nominate && nominati != corpo.end()) {
                for (const auto& t : lista_testi(prima, chiave)) tenuti.push_back(a_utf8(t));
            } else if (const auto it = corpo.find(chiave); it != corpo.end() && !it->is_null()) {
                if (!it->is_array())
                    throw RichiestaNonValida(400, std::string("\"") + chiave + "\" deve essere una lista di testi");
                for (const auto& v : *it) {
                    if (!v.is_string())
                        throw RichiestaNonValida(400, std::string("\"") + chiave + "\" deve contenere solo testi");
                    if (!strip(da_utf8(v.get_ref<const std::string&>())).empty()) tenuti.push_back(v);
                }
            }
            file[chiave] = nlohmann::ordered_json::parse(tenuti.dump());
            salvato[chiave] = std::move(tenuti);
        }
        std::vector<RiconoscitoreUtente> riconoscitori = riconoscitori_salvati(prima);
        if (nominati != corpo.end()) {
            try {
                riconoscitori = riconoscitori_da_salvare(*nominati, riconoscitori);
            } catch (const RiconoscitoreNonValido& e) {
                rispondi_rifiuto(res, e);
                return;
            }
        }
        // The settings stored with them stay.
        if (const auto it = prima.find(ESTESO); it != prima.end() && it->is_boolean()) file[ESTESO] = it->get<bool>();
        if (!riconoscitori.empty()) {
            file["riconoscitori"] = riconoscitori_json(riconoscitori);
            salvato["riconoscitori"] = nlohmann::json::parse(file["riconoscitori"].dump());
        }
        scrivi_file_atomico(st.opzioni.dati / "config.json", json_file(file), 0600);
        rispondi_json(res, salvato);
    });

    // The user's settings: the extended recognition, kept in the same file as
    // the lists, and how long maps and pratiche are kept (impostazioni.json).
    s.Get("/api/impostazioni", [&st](const httplib::Request&, httplib::Response& res) {
        rispondi_json(res, impostazioni(st.opzioni.dati));
    });

    // Sets the settings the body names, leaving the others as they are; all
    // are checked before anything is written.
    s.Post("/api/impostazioni", [&st](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json corpo = corpo_json(req);
        if (!corpo.is_object()) throw RichiestaNonValida(400, "le impostazioni devono essere un oggetto JSON");
        const auto esteso = corpo.find(ESTESO);
        const auto giorni = corpo.find("conserva_giorni");
        if (esteso == corpo.end() && giorni == corpo.end())
            throw RichiestaNonValida(400, std::string("indica \"") + ESTESO + "\" o \"conserva_giorni\"");
        if (esteso != corpo.end() && !esteso->is_boolean())
            throw RichiestaNonValida(400, std::string("\"") + ESTESO + "\" deve essere vero o falso");
        const std::optional<int64_t> n_giorni =
            giorni == corpo.end() || giorni->is_null() ? std::optional<int64_t>(0) : intero_in(*giorni, 0, 36500);
        if (!n_giorni)
            throw RichiestaNonValida(400, "\"conserva_giorni\" deve essere un numero di giorni da 1 a 36500, "
                                          "oppure null (o 0) per conservare tutto");
        if (esteso != corpo.end()) {
            // Rewritten in the order the file had, lists first, with the setting replaced.
            nlohmann::ordered_json file = nlohmann::ordered_json::object();
            try {
                const auto letto = nlohmann::ordered_json::parse(leggi_file(st.opzioni.dati / "config.json"));
                if (letto.is_object()) file = letto;
            } catch (const std::exception&) {
                // Missing or damaged: the setting alone, as empty lists read.
            }
            file[ESTESO] = esteso->get<bool>();
            scrivi_file_atomico(st.opzioni.dati / "config.json", json_file(file), 0600);
        }
        if (giorni != corpo.end()) {
            nlohmann::ordered_json file = nlohmann::ordered_json::object();
            if (*n_giorni > 0) file["conserva_giorni"] = *n_giorni;
            scrivi_file_atomico(st.opzioni.dati / "impostazioni.json", json_file(file), 0600);
        }
        rispondi_json(res, impostazioni(st.opzioni.dati));
    });
}

}  // namespace velisca::app
