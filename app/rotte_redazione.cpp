// POST /api/redact: the PDF that was masked and its mapping in, the redacted
// PDF out, with the residuals' count and placeholders in two headers.
#include <httplib.h>

#include <cstdio>

#include "app/interno.h"
#include "documenti/documenti.h"
#include "redact/redact.h"

namespace velisca::app {

namespace {

// What counts as an empty mapping: {}, null, false, 0, "" and [].
bool vuota(const nlohmann::ordered_json& j) {
    switch (j.type()) {
        case nlohmann::ordered_json::value_t::null: return true;
        case nlohmann::ordered_json::value_t::boolean: return !j.get<bool>();
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float: return j.get<double>() == 0;
        case nlohmann::ordered_json::value_t::string: return j.get_ref<const std::string&>().empty();
        case nlohmann::ordered_json::value_t::array:
        case nlohmann::ordered_json::value_t::object: return j.empty();
        default: return false;
    }
}

// ["[NOME_1]", "[CF_1]"]: items separated by a comma and a blank, non-ASCII escaped.
std::string dettaglio_residui(const std::vector<redact::Residuo>& residui) {
    std::string out = "[";
    for (size_t i = 0; i < residui.size(); ++i) {
        if (i) out += ", ";
        out += nlohmann::json(a_utf8(residui[i].ph)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    }
    return out + "]";
}

// [1, 3]: the page of each residual, in the same order (0 for the record of a
// verification that could not run), so a client can say where to look.
std::string pagine_residui(const std::vector<redact::Residuo>& residui) {
    std::string out = "[";
    for (size_t i = 0; i < residui.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(residui[i].pagina);
    }
    return out + "]";
}

const std::string VUOTA = "{}";

}  // namespace

// Content-Disposition for any file name: an ASCII fallback in which quotes,
// backslashes and control or non-ASCII bytes become "_", and the exact name
// percent-encoded in UTF-8, so a name can never break the header.
std::string disposizione(const std::string& nome) {
    std::string ascii;
    for (unsigned char c : nome) {
        const bool sicuro = c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        ascii.push_back(sicuro ? static_cast<char>(c) : '_');
    }
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + percento(nome);
}

std::string percento(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// "Contratto.PDF" -> "Contratto.redatto.pdf": no folder part, no last
// extension (a leading dot does not start one).
std::string nome_redatto(const std::string& filename, const Mappatura* m) {
    const size_t barra = filename.find_last_of("/\\");
    std::string n = barra == std::string::npos ? filename : filename.substr(barra + 1);
    const size_t punto = n.rfind('.');
    if (punto != std::string::npos && punto > 0) n.resize(punto);
    return (m ? stem_oscurato(n, *m) : n) + ".redatto.pdf";
}

redact::Redazione redigi_documento(const std::string& nome_file, std::string_view dati,
                                   const nlohmann::ordered_json& mappa, const redact::Avanzamento& avanzamento) {
    // The PDF that was masked.
    if (!finisce_con(minuscolo(da_utf8(nome_file)), U".pdf")) throw RichiestaNonValida(400, "serve il PDF originale");
    // Something to redact.
    if (vuota(mappa)) throw RichiestaNonValida(400, "mappa vuota: velisca prima il documento");
    // The redaction; any failure is the document's.
    try {
        return redact::redigi_pdf(dati, mappa, nullptr, avanzamento);
    } catch (const std::exception& e) {
        throw RichiestaNonValida(400, "PDF non redigibile (" + documenti::tipo_errore(e) + ")");
    }
}

void registra_rotte_redazione(httplib::Server& s, Stato& st) {
    s.Post("/api/redact", [&st](const httplib::Request& req, httplib::Response& res) {
        // 1. The mapping is parsed before anything else; text that is not JSON
        //    is a server error without an error record.
        const auto campo_mappa = req.files.find("mapping");
        const std::string& testo_mappa = campo_mappa != req.files.end() ? campo_mappa->second.content : VUOTA;
        nlohmann::ordered_json mappa;
        try {
            mappa = nlohmann::ordered_json::parse(testo_mappa);
        } catch (const nlohmann::json::parse_error&) {
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain; charset=utf-8");
            return;
        }
        // 2.-4. The document's name, the mapping and the redaction; a request
        //       without a file part counts as a document without a name.
        const auto parte = req.files.find("file");
        const bool con_file = parte != req.files.end();
        const std::string nome = con_file ? parte->second.filename : std::string();
        // The page can follow the pages as they are finished (GET /api/progress).
        const Seguito seguito(st.avanzamenti, campo_modulo(req, "avanzamento").value_or(std::string()));
        const std::string base = nome_base(nome);
        redact::Avanzamento avanzamento;
        if (seguito.attivo()) {
            avanzamento = [&seguito, base](size_t fatte, size_t pagine) {
                seguito.imposta({{"fase", "redazione"}, {"file", base}, {"pagine_fatte", fatte}, {"pagine", pagine}});
            };
            seguito.imposta({{"fase", "redazione"}, {"file", base}, {"pagine_fatte", 0}});
        }
        redact::Redazione r = redigi_documento(
            nome, con_file ? std::string_view(parte->second.content) : std::string_view(), mappa, avanzamento);
        // 5. The document, whatever the residuals.
        res.status = 200;
        // The redacted PDF goes to the assistant: its name hides the values too.
        const Mappatura m = redact::mappa_da_json(mappa);
        res.set_header("Content-Disposition", disposizione(nome_redatto(nome, &m)));
        res.set_header("X-Residui", std::to_string(r.residui.size()));
        res.set_header("X-Residui-Dettaglio", dettaglio_residui(r.residui));
        res.set_header("X-Residui-Pagine", pagine_residui(r.residui));
        res.body = std::move(r.pdf);
        res.set_header("Content-Type", "application/pdf");
    });
}

}  // namespace velisca::app
