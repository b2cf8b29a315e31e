// POST /api/mask_document: a DOCX or workbook in, the same document masked
// out (as an attachment), with what the page shows about it in headers.
// The file form of POST /api/restore: a document with placeholders and a
// mapping in, the same kind of file with the values back out.
// Nothing but the map file reaches the disk.
#include <httplib.h>

#include "app/interno.h"
#include "documenti/documenti.h"

namespace velisca::app {

namespace {

std::string tipo_contenuto(const std::string& nome) {
    const Testo basso = minuscolo(da_utf8(nome));
    if (finisce_con(basso, U".docx")) return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    if (finisce_con(basso, U".xlsx")) return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (finisce_con(basso, U".xlsm")) return "application/vnd.ms-excel.sheet.macroEnabled.12";
    if (finisce_con(basso, U".md")) return "text/markdown; charset=utf-8";
    return "text/plain; charset=utf-8";
}

// A JSON list of texts written in ASCII, so that it can travel in a header.
std::string lista_ascii(const std::vector<Testo>& v) {
    nlohmann::json j = nlohmann::json::array();
    for (const Testo& t : v) j.push_back(a_utf8(t));
    return j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::string base64(std::string_view s) {
    static const char* const A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < s.size(); i += 3) {
        const uint32_t n = uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8 | uint8_t(s[i + 2]);
        for (int k = 18; k >= 0; k -= 6) out.push_back(A[(n >> k) & 63]);
    }
    if (i + 1 == s.size()) {
        const uint32_t n = uint32_t(uint8_t(s[i])) << 16;
        out += {A[(n >> 18) & 63], A[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == s.size()) {
        const uint32_t n = uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8;
        out += {A[(n >> 18) & 63], A[(n >> 12) & 63], A[(n >> 6) & 63], '='};
    }
    return out;
}

// Above this the mapping stays out of the headers (a client reads it from
// the archive by the name in X-Map-Saved).
constexpr size_t LIMITE_MAPPA_INTESTAZIONE = 64 * 1024;

Mappatura mappa_da_testo(const std::string& testo) {
    try {
        return mappatura_da_testo(testo);
    } catch (const std::invalid_argument& e) {
        throw RichiestaNonValida(400, std::string("mappa non valida: ") + e.what());
    }
}

// An archived map by its name (only files of the archive can be named).
Mappatura mappa_archiviata(const Stato& st, const std::string& nome) {
    const auto p = mappa_in_archivio(st.archivio, nome);
    if (!p) throw RichiestaNonValida(404, "mappa non trovata");
    return mappa_da_testo(leggi_file(*p));
}

void rispondi_file(httplib::Response& res, std::string dati, const std::string& nome) {
    res.status = 200;
    res.set_header("Content-Disposition", disposizione(nome));
    res.body = std::move(dati);
    res.set_header("Content-Type", tipo_contenuto(nome));
}

void maschera_documento_http(Stato& st, const httplib::Request& req, httplib::Response& res) {
    const auto trovato = req.files.find("file");
    if (trovato == req.files.end()) {
        rispondi_errore(res, 400, "nessun file");
        return;
    }
    const httplib::MultipartFormData& file = trovato->second;
    const std::string nome = file.filename.empty() ? "documento" : file.filename;
    if (!documenti::pacchetto_riscrivibile(nome)) {
        rispondi_errore(res, 400, "solo i documenti DOCX e XLSX si possono restituire mascherati nel loro formato");
        return;
    }
    Mappatura mappa;
    std::vector<RiconoscitoreSaltato> saltati;
    std::optional<std::string> salvata;
    nlohmann::json resoconto;
    documenti::DocumentoScritto d;
    const std::optional<std::string> data = campo_modulo(req, "mapping");
    if (data) {
        // The mapping of an earlier masking of the same file: already
        // archived, and already in its pratica if it had one.
        mappa = mappa_da_testo(*data);
        try {
            d = documenti::maschera_documento(file.content, nome, mappa);
        } catch (const FormatoNonValido& e) {
            rispondi_errore(res, 400, e.what());
            return;
        }
    } else {
        // The same fields and the same masking as the file form of POST
        // /api/mask, in the pratica named as there; a value that only a
        // chart, a property or another part beyond the text holds is found
        // there too, with the same settings, and numbered after the
        // pratica's. The map is saved, and the pratica changed, only once the
        // document is made.
        const ModuloFile modulo = leggi_modulo_file(req);
        const auto campo_p = campo_modulo(req, "pratica");
        const auto pratica = campo_p ? pratica_facoltativa(*campo_p) : std::nullopt;
        EsitoFile e = oscura_file(
            st, file.content, nome, modulo.profilo, modulo.esclusi, &modulo.manuali, pratica, &resoconto,
            [&](const Risultato& r) {
                d = documenti::maschera_documento(file.content, nome, r.mapping);
                return salva_in_archivio(st.archivio, file.filename, r.mapping, r.masked_text);
            },
            &salvata, con_altre_parti(st, file.content, nome, modulo.profilo, modulo.esclusi, &modulo.manuali));
        if (e.messaggio) {
            rispondi_errore(res, 400, *e.messaggio);
            return;
        }
        mappa = std::move(e.risultato->mapping);
        saltati = std::move(e.risultato->riconoscitori_saltati);
        if (pratica) avvisa_spazi(resoconto, *campo_p);
    }
    std::vector<Testo> residui;
    std::string conteggi = "[";
    for (const auto& r : d.residui) {
        residui.push_back(r.ph);
        conteggi += (conteggi.size() > 1 ? ", " : "") + std::to_string(r.conteggio);
    }
    // The masked document goes to the assistant: its name hides the values too.
    rispondi_file(res, std::move(d.dati), documenti::nome_con_suffisso(nome_oscurato(nome_base(nome), mappa), "masked"));
    res.set_header("X-Entita", std::to_string(mappa.size()));
    res.set_header("X-Residui", std::to_string(residui.size()));
    res.set_header("X-Residui-Dettaglio", lista_ascii(residui));
    res.set_header("X-Residui-Conteggi", conteggi + "]");
    res.set_header("X-Immagini", std::to_string(d.immagini));
    // The recognisers left out, as the JSON list the text answer has (ASCII-escaped).
    if (!saltati.empty()) res.set_header("X-Riconoscitori-Saltati", json_risposta(saltati_json(saltati)));
    if (salvata) res.set_header("X-Map-Saved", percento(*salvata));
    if (resoconto.is_object()) res.set_header("X-Pratica", json_risposta(resoconto));
    if (!data) {
        const std::string m = base64(json_risposta(mappatura_json(mappa)));
        if (m.size() <= LIMITE_MAPPA_INTESTAZIONE) res.set_header("X-Mappatura", m);
    }
}

}  // namespace

void ripristina_file(Stato& st, const httplib::Request& req, httplib::Response& res) {
    const httplib::MultipartFormData& file = req.files.find("file")->second;
    const std::string nome = file.filename.empty() ? "documento" : file.filename;
    const std::optional<std::string> data = campo_modulo(req, "mapping");
    const std::optional<std::string> archiviata = campo_modulo(req, "map");
    const auto campo_p = campo_modulo(req, "pratica");
    const auto pratica = campo_p ? pratica_facoltativa(*campo_p) : std::nullopt;
    if (!data && !archiviata && !pratica) {
        rispondi_errore(res, 400, "servono il file e la mappa");
        return;
    }
    const Mappatura mappa = data          ? mappa_da_testo(*data)
                            : archiviata ? mappa_archiviata(st, *archiviata)
                                         : mappa_pratica(st.opzioni.dati, *pratica);
    documenti::DocumentoScritto d;
    try {
        d = documenti::ripristina_documento(file.content, nome, mappa);
    } catch (const FormatoNonValido& e) {
        rispondi_errore(res, 400, e.what());
        return;
    } catch (const std::invalid_argument& e) {
        rispondi_errore(res, 400, std::string("mappa non valida: ") + e.what());
        return;
    }
    rispondi_file(res, std::move(d.dati), documenti::nome_con_suffisso(nome, "ripristinato"));
    res.set_header("X-Sconosciuti", lista_ascii(d.sconosciuti));
}

std::optional<DocumentoLottoMascherato> maschera_per_lotto(const std::string& nome, const std::string& stem,
                                                             std::string_view dati, const Mappatura& m) {
    if (!documenti::pacchetto_riscrivibile(nome)) return std::nullopt;
    std::string ext = nome.substr(nome.rfind('.'));
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    DocumentoLottoMascherato out{stem + ".masked" + ext, std::nullopt, {}};
    try {
        out.documento = documenti::maschera_documento(dati, nome, m);
    } catch (const FormatoNonValido& e) {
        out.errore = e.what();
    }
    return out;
}

Completamento con_altre_parti(Stato& st, std::string_view dati, const std::string& nome, const std::string& profilo,
                              const std::vector<std::string>& esclusi, const nlohmann::json* manuali) {
    if (!documenti::pacchetto_riscrivibile(nome)) return {};
    return [&st, dati, nome, profilo, esclusi, manuali](Risultato& r, const Mappatura* base) {
        const size_t prima = r.mapping.size();
        r.mapping = con_le_altre_parti(st.engine, dati, nome, profilo, esclusi, liste(st.opzioni.dati), manuali,
                                       r.mapping, base);
        if (r.mapping.size() == prima) return;
        // A value found elsewhere may stand in the text too, where the
        // text's own detection missed it: the text is the document's again.
        try {
            r.masked_text = estrai_testo(documenti::maschera_documento(dati, nome, r.mapping).dati, nome);
        } catch (const FormatoNonValido&) {
            // A package the writer refuses keeps the text's result; its document says why.
        }
    };
}

void registra_rotte_documento(httplib::Server& s, Stato& st) {
    s.Post("/api/mask_document", [&st](const httplib::Request& req, httplib::Response& res) {
        maschera_documento_http(st, req, res);
    });
}

}  // namespace velisca::app
