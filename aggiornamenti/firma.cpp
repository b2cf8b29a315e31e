// The manifest's signature: canonical form of the payload, Base64, Ed25519
// through OpenSSL, and SHA-256 of a package.
#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>

#include "aggiornamenti/aggiornamenti.h"
#include "aggiornamenti/interno.h"

namespace velisca::aggiornamenti {

namespace {

using nlohmann::json;

// JSON integers beyond 64 bits cannot live in a json number; the reader keeps
// their literal digits in a binary value of this subtype, and the canonical
// form writes them back as they were signed. JSON text never yields a binary
// value of its own, so nothing else can carry it.
constexpr std::uint64_t SOTTOTIPO_INTERO = 0x49;

// A manifest is a few levels deep, and its canonical form is written
// recursively: a deeper text (a megabyte of "[" would overflow the stack
// before the signature is checked) is refused while it is read.
constexpr std::size_t PROFONDITA_MASSIMA = 64;

class LettoreManifest : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<json>;
    using Base::Base;

    bool number_float(json::number_float_t valore, const json::string_t& testo) {
        if (testo.find_first_of(".eE") == json::string_t::npos) {
            json::binary_t cifre(std::vector<std::uint8_t>(testo.begin(), testo.end()), SOTTOTIPO_INTERO);
            return Base::binary(cifre);
        }
        return Base::number_float(valore, testo);
    }
    bool start_object(std::size_t n) { return ++profondita_ <= PROFONDITA_MASSIMA && Base::start_object(n); }
    bool start_array(std::size_t n) { return ++profondita_ <= PROFONDITA_MASSIMA && Base::start_array(n); }
    bool end_object() {
        --profondita_;
        return Base::end_object();
    }
    bool end_array() {
        --profondita_;
        return Base::end_array();
    }

private:
    std::size_t profondita_ = 0;
};

void aggiungi_esadecimale(std::string& out, unsigned unita) {
    static constexpr char CIFRE[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += CIFRE[(unita >> shift) & 0xF];
}

void scrivi_stringa(std::string& out, const std::string& s) {
    out += '"';
    for (char32_t c : da_utf8(s)) {
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\b': out += "\\b"; break;
            case U'\f': out += "\\f"; break;
            default:
                if (c >= 0x20 && c <= 0x7E) {
                    out += static_cast<char>(c);
                } else if (c > 0xFFFF) {
                    const unsigned v = static_cast<unsigned>(c) - 0x10000;
                    aggiungi_esadecimale(out, 0xD800 + (v >> 10));
                    aggiungi_esadecimale(out, 0xDC00 + (v & 0x3FF));
                } else {
                    aggiungi_esadecimale(out, static_cast<unsigned>(c));
                }
        }
    }
    out += '"';
}

// Shortest decimal form that reads back to the same double; fixed notation
// with ".0" for integral values, exponent (sign, two digits at least) when the
// decimal exponent is below -4 or at least 16.
void scrivi_decimale(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "NaN";
        return;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "-1.2345e+02"
    const size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    const bool negativo = !mantissa.empty() && mantissa[0] == '-';
    if (negativo) mantissa.remove_prefix(1);
    std::string cifre;
    for (char c : mantissa)
        if (c != '.') cifre += c;
    int esponente = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), esponente);

    if (negativo) out += '-';
    if (esponente < -4 || esponente >= 16) {
        out += cifre[0];
        if (cifre.size() > 1) {
            out += '.';
            out.append(cifre, 1);
        }
        out += esponente < 0 ? "e-" : "e+";
        const std::string modulo = std::to_string(esponente < 0 ? -esponente : esponente);
        if (modulo.size() < 2) out += '0';
        out += modulo;
    } else if (esponente < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-esponente - 1), '0');
        out += cifre;
    } else {
        const size_t intere = static_cast<size_t>(esponente) + 1;
        if (cifre.size() <= intere) {
            out += cifre;
            out.append(intere - cifre.size(), '0');
            out += ".0";
        } else {
            out.append(cifre, 0, intere);
            out += '.';
            out.append(cifre, intere);
        }
    }
}

void scrivi_canonico(std::string& out, const json& v) {
    switch (v.type()) {
        case json::value_t::null: out += "null"; break;
        case json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
        case json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
        case json::value_t::number_float: scrivi_decimale(out, v.get<double>()); break;
        case json::value_t::string: scrivi_stringa(out, v.get_ref<const std::string&>()); break;
        case json::value_t::binary: {
            const auto& b = v.get_binary();
            if (!b.has_subtype() || b.subtype() != SOTTOTIPO_INTERO)
                throw ErroreAggiornamento("valore binario fuori dal JSON");
            out.append(b.begin(), b.end());
            break;
        }
        case json::value_t::array: {
            out += '[';
            bool primo = true;
            for (const auto& e : v) {
                if (!primo) out += ',';
                primo = false;
                scrivi_canonico(out, e);
            }
            out += ']';
            break;
        }
        case json::value_t::object: {
            // The object's map orders keys by their UTF-8 bytes, which is
            // the order of their code points.
            out += '{';
            bool primo = true;
            for (const auto& [k, e] : v.items()) {
                if (!primo) out += ',';
                primo = false;
                scrivi_stringa(out, k);
                out += ':';
                scrivi_canonico(out, e);
            }
            out += '}';
            break;
        }
        case json::value_t::discarded: throw ErroreAggiornamento("valore JSON scartato");
    }
}

struct LiberaChiave {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct LiberaContesto {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

bool verifica_ed25519(const std::string& chiave, const std::string& firma, const std::string& messaggio) {
    std::unique_ptr<EVP_PKEY, LiberaChiave> k(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(chiave.data()), chiave.size()));
    if (!k) return false;
    std::unique_ptr<EVP_MD_CTX, LiberaContesto> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, k.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(firma.data()), firma.size(),
                            reinterpret_cast<const unsigned char*>(messaggio.data()), messaggio.size()) == 1;
}

}  // namespace

void inizializza() {
    EVP_MD* sha = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_SIGNATURE* ed = EVP_SIGNATURE_fetch(nullptr, "ED25519", nullptr);
    const bool ok = sha && ed;
    EVP_MD_free(sha);
    EVP_SIGNATURE_free(ed);
    if (!ok) throw ErroreAggiornamento("OpenSSL non offre Ed25519 e SHA-256");
}

nlohmann::json leggi_json(std::string_view testo) {
    json j;
    LettoreManifest lettore(j, true);
    // Syntax errors throw from inside; only the depth limit stops it quietly.
    if (!json::sax_parse(testo.begin(), testo.end(), &lettore))
        throw json::parse_error::create(101, 0, "più di " + std::to_string(PROFONDITA_MASSIMA) + " livelli annidati",
                                        nullptr);
    return j;
}

std::string forma_canonica(const nlohmann::json& valore) {
    std::string out;
    scrivi_canonico(out, valore);
    return out;
}

std::optional<std::string> decodifica_base64(std::string_view testo) {
    static constexpr std::string_view ALFABETO =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char ch : testo)
        if (static_cast<unsigned char>(ch) >= 0x80) return std::nullopt;  // the text must be ASCII
    std::string out;
    unsigned resto = 0;  // bits of the last character not yet in a byte
    int posizione = 0;   // data characters in the current group of four
    int riempitivi = 0;
    for (char ch : testo) {
        if (ch == '=') {
            // Enough padding ends the data; an "=" where none can stand is skipped.
            if (posizione >= 2 && posizione + ++riempitivi >= 4) return out;
            continue;
        }
        const size_t p = ALFABETO.find(ch);
        if (p == std::string_view::npos) continue;
        const unsigned v = static_cast<unsigned>(p);
        riempitivi = 0;
        switch (posizione) {
            case 0: resto = v; break;
            case 1: out += static_cast<char>((resto << 2) | (v >> 4)); resto = v & 0x0F; break;
            case 2: out += static_cast<char>((resto << 4) | (v >> 2)); resto = v & 0x03; break;
            case 3: out += static_cast<char>((resto << 6) | v); resto = 0; break;
        }
        posizione = (posizione + 1) % 4;
    }
    if (posizione != 0) return std::nullopt;  // missing padding, or a lone character
    return out;
}

bool verifica_manifest(const nlohmann::json& doc, std::string_view chiave_b64) {
    try {
        if (!doc.is_object()) return false;
        const auto payload = doc.find("payload");
        const auto firma_b64 = doc.find("firma");
        if (payload == doc.end() || firma_b64 == doc.end() || !firma_b64->is_string()) return false;
        const auto chiave = decodifica_base64(chiave_b64);
        if (!chiave || chiave->size() != 32) return false;  // no key configured: nothing is trusted
        const auto firma = decodifica_base64(firma_b64->get_ref<const std::string&>());
        if (!firma || firma->size() != 64) return false;
        if (!verifica_ed25519(*chiave, *firma, forma_canonica(*payload))) return false;
        if (!payload->is_object()) return false;
        const auto prodotto = payload->find("prodotto");
        return prodotto != payload->end() && prodotto->is_string() &&
               prodotto->get_ref<const std::string&>() == PRODOTTO;
    } catch (const std::exception&) {
        return false;
    }
}

std::string sha256_hex(std::string_view dati) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(dati.data(), dati.size(), md, &n, EVP_sha256(), nullptr) != 1)
        throw ErroreAggiornamento("SHA-256 non calcolabile");
    static constexpr char CIFRE[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        out += CIFRE[md[i] >> 4];
        out += CIFRE[md[i] & 0xF];
    }
    return out;
}

}  // namespace velisca::aggiornamenti
