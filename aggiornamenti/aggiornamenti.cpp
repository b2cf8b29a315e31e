// Installed version, version comparison and the update check.
#include "aggiornamenti/aggiornamenti.h"

#include "aggiornamenti/interno.h"

namespace velisca::aggiornamenti {

namespace {

using nlohmann::json;

// Value of a Unicode decimal digit. Decimal digits come in contiguous runs
// from 0 to 9, so the value is the distance from the start of the run of digits
// it stands in, modulo 10 (some runs follow each other directly).
char valore_cifra(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<char>(c);
    char32_t inizio = c;
    while (inizio > 0 && e_cifra(inizio - 1)) --inizio;
    return static_cast<char>('0' + (c - inizio) % 10);
}

// Text or null: what the status keeps of a payload field.
json testo_o_null(const json& payload, const char* campo) {
    const auto it = payload.find(campo);
    if (it == payload.end() || !it->is_string()) return nullptr;
    return *it;
}

}  // namespace

fs::path cartella_staging(const fs::path& programma) { return programma / STAGING; }

std::string versione_locale(const fs::path& programma) {
    const fs::path p = programma / "VERSION";
    if (!fs::exists(p)) return "0.0.0";
    return a_utf8(strip(da_utf8(leggi_file(p))));
}

NumeroVersione num(std::string_view versione) {
    NumeroVersione out;
    const Testo t = da_utf8(versione);
    size_t inizio = 0;
    while (inizio <= t.size()) {
        size_t fine = t.find(U'.', inizio);
        if (fine == Testo::npos) fine = t.size();
        const VistaTesto parte = VistaTesto(t).substr(inizio, fine - inizio);
        bool cifre = !parte.empty();
        for (char32_t c : parte) cifre = cifre && e_cifra(c);
        if (cifre) {
            std::string n;
            for (char32_t c : parte) {
                const char v = valore_cifra(c);
                if (!n.empty() || v != '0') n += v;
            }
            out.push_back(n.empty() ? "0" : n);
        }
        inizio = fine + 1;
    }
    return out;
}

int confronta(const NumeroVersione& a, const NumeroVersione& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        // Without leading zeros, the longer number is the larger.
        if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
        if (const int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool piu_recente(std::string_view offerta, std::string_view installata) {
    return confronta(num(offerta), num(installata)) > 0;
}

nlohmann::json controlla(const fs::path& programma, const std::string& manifest_url, std::string_view chiave_b64) {
    json doc;
    try {
        doc = leggi_json(scarica(manifest_url, TIMEOUT, LIMITE_MANIFEST));
    } catch (const std::exception&) {
        return {{"disponibile", false}, {"motivo", "offline"}};
    }
    if (!verifica_manifest(doc, chiave_b64)) return {{"disponibile", false}, {"motivo", "firma non valida"}};

    const json& payload = doc["payload"];
    const auto versione = payload.find("versione");
    if (versione == payload.end() || !versione->is_string())
        throw ErroreAggiornamento("il manifest verificato non indica una versione");
    const std::string offerta = versione->get<std::string>();
    const std::string corrente = versione_locale(programma);
    const json note = testo_o_null(payload, "note");
    std::error_code ec;
    return {
        {"disponibile", piu_recente(offerta, corrente)},
        {"versione", offerta},
        {"corrente", corrente},
        {"note", note.is_null() ? json("") : note},
        {"url", testo_o_null(payload, "zip_url")},
        {"sha256", testo_o_null(payload, "sha256")},
        {"pronto", fs::exists(cartella_staging(programma) / MARCATORE, ec)},
    };
}

}  // namespace velisca::aggiornamenti
