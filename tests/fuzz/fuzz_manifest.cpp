// The update manifest as the vendor's server sends it: the first line is the
// public key (Base64), the rest the manifest. Reading, the canonical form of
// what was read, Base64 and the signature check must never fail but with the
// reader's own errors; the canonical form is ASCII and reads back to itself,
// and a manifest is accepted only for this product.
#include <cstdint>
#include <string>
#include <string_view>

#include "aggiornamenti/aggiornamenti.h"

namespace agg = velisca::aggiornamenti;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    const std::string_view s(reinterpret_cast<const char*>(dati), n);
    const size_t a_capo = s.find('\n');
    const std::string_view chiave = a_capo == std::string_view::npos ? std::string_view() : s.substr(0, a_capo);
    const std::string_view testo = a_capo == std::string_view::npos ? s : s.substr(a_capo + 1);

    (void)agg::decodifica_base64(chiave);
    nlohmann::json doc;
    try {
        doc = agg::leggi_json(testo);
    } catch (const nlohmann::json::exception&) {
        // Not JSON, or a number beyond a double (out_of_range, as json::parse
        // gives): the check reports "offline".
        return 0;
    }
    const std::string canonica = agg::forma_canonica(doc);
    for (const char c : canonica)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) __builtin_trap();
    if (agg::forma_canonica(agg::leggi_json(canonica)) != canonica) __builtin_trap();

    if (agg::verifica_manifest(doc, chiave)) {
        const auto& p = doc.at("payload");
        if (!p.is_object() || p.value("prodotto", "") != agg::PRODOTTO) __builtin_trap();
    }
    if (doc.is_object() && doc.contains("payload") && doc["payload"].is_object()) {
        const auto& p = doc["payload"];
        if (p.contains("versione") && p["versione"].is_string()) {
            const std::string v = p["versione"].get<std::string>();
            const agg::NumeroVersione nv = agg::num(v);
            if (agg::confronta(nv, nv) != 0 || agg::piu_recente(v, v)) __builtin_trap();
            (void)agg::piu_recente(v, "1.0.0");
        }
    }
    return 0;
}
