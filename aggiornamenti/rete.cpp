// Downloads from the vendor's server into memory. Redirects are followed here
// rather than by the client, so that every hop obeys the same address rule.
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "aggiornamenti/interno.h"

namespace velisca::aggiornamenti {

namespace {

// Fetches one http or https address into a string, within a size limit and a fixed number of
// redirects. scarica checks the address through ammesso, sends a single GET with a new client and,
// on a redirect, makes the Location absolute with risolvi, passes it through ammesso again and
// starts over. Indirizzo carries the parsed pieces between these steps. Failures found here leave
// as ErroreDownload, with descrivi putting the client's error into words.
constexpr int MASSIMO_REINDIRIZZAMENTI = 10;

struct Indirizzo {
    std::string schema;     // "http" or "https"
    std::string autorita;   // host[:port]
    std::string host;       // as written, brackets included for IPv6
    std::string percorso;   // path and query, never empty
    std::string testo() const { return schema + "://" + autorita + percorso; }
};

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes outside ASCII.
std::string minuscolo_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::optional<Indirizzo> analizza(const std::string& url) {
    const size_t sep = url.find("://");
    if (sep == std::string::npos) return std::nullopt;
    Indirizzo a;
    a.schema = minuscolo_ascii(url.substr(0, sep));
    if (a.schema != "http" && a.schema != "https") return std::nullopt;
    std::string resto = url.substr(sep + 3);
    resto = resto.substr(0, resto.find('#'));
    const size_t fine = resto.find_first_of("/?");
    a.autorita = resto.substr(0, fine);
    a.percorso = fine == std::string::npos ? "/" : resto.substr(fine);
    if (a.percorso[0] == '?') a.percorso.insert(0, "/");
    if (a.autorita.empty() || a.autorita.find_first_of("@ \t\r\n\\") != std::string::npos) return std::nullopt;
    if (a.percorso.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
    std::string porta;
    // Brackets are needed to tell the colons of an IPv6 address from the one before the port:
    // "[::1]:8080" gives host "[::1]" and porta "8080". A bare "::1" takes the other branch, ends
    // with an empty host and is refused.
    if (a.autorita[0] == '[') {
        const size_t chiusa = a.autorita.find(']');
        if (chiusa == std::string::npos) return std::nullopt;
        a.host = a.autorita.substr(0, chiusa + 1);
        const std::string dopo = a.autorita.substr(chiusa + 1);
        if (!dopo.empty() && dopo[0] != ':') return std::nullopt;
        if (!dopo.empty()) porta = dopo.substr(1);
        if (dopo == ":") return std::nullopt;
    } else {
        const size_t due_punti = a.autorita.find(':');
        a.host = a.autorita.substr(0, due_punti);
        if (due_punti != std::string::npos) {
            porta = a.autorita.substr(due_punti + 1);
            if (porta.empty()) return std::nullopt;
        }
    }
    if (a.host.empty()) return std::nullopt;
    if (!porta.empty()) {
        // At most five digits, so std::stoi cannot overflow; 99999 gets past this test and is
        // stopped by the range check.
        if (porta.size() > 5 || !std::all_of(porta.begin(), porta.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        const int n = std::stoi(porta);
        if (n < 1 || n > 65535) return std::nullopt;
    }
    a.host = minuscolo_ascii(a.host);
    return a;
}

bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

Indirizzo ammesso(const std::string& url) {
    const auto a = analizza(url);
    if (!a) throw ErroreDownload("indirizzo non valido: " + url);
    // Plain http would let anyone on the path see and steer the traffic;
    // only the machine itself is trusted without TLS.
    if (a->schema != "https" && !loopback(a->host))
        throw ErroreDownload("indirizzo non ammesso (serve https): " + url);
    return *a;
}

// The Location of a redirect, made absolute against the address it came from.
std::string risolvi(const Indirizzo& base, const std::string& loc) {
    const size_t sep = loc.find("://");
    if (sep != std::string::npos && loc.find_first_of("/?#") > sep) return loc;
    if (loc.rfind("//", 0) == 0) return base.schema + ":" + loc;
    if (!loc.empty() && loc[0] == '/') return base.schema + "://" + base.autorita + loc;
    // The query is cut first, since a "/" inside it would be mistaken for a folder. From
    // "/a/b.json?v=1/2", the location "c.json" becomes "/a/c.json".
    std::string cartella = base.percorso.substr(0, base.percorso.find('?'));
    cartella = cartella.substr(0, cartella.rfind('/') + 1);
    return base.schema + "://" + base.autorita + cartella + loc;
}

std::string descrivi(httplib::Error e, const Indirizzo& a) {
    switch (e) {
        case httplib::Error::Connection: return "connessione a " + a.autorita + " non riuscita";
        case httplib::Error::ConnectionTimeout: return "tempo scaduto per la connessione a " + a.autorita;
        case httplib::Error::Read: return "lettura da " + a.autorita + " interrotta o scaduta";
        case httplib::Error::Write: return "invio a " + a.autorita + " non riuscito";
        case httplib::Error::SSLConnection: return "connessione sicura con " + a.autorita + " non riuscita";
        case httplib::Error::SSLLoadingCerts: return "certificati di sistema non caricati";
        case httplib::Error::SSLServerVerification: return "certificato di " + a.autorita + " non valido";
        default: return httplib::to_string(e);
    }
}

}  // namespace

std::string scarica(const std::string& url, int timeout, std::size_t limite) {
    if (url.empty()) throw ErroreDownload("indirizzo mancante");
    Indirizzo a = ammesso(url);
    // The first request plus ten redirects make eleven rounds; a redirect answered in the last one
    // ends in the error after the loop.
    for (int salto = 0; salto <= MASSIMO_REINDIRIZZAMENTI; ++salto) {
        httplib::Client client(a.schema + "://" + a.autorita);
        client.set_connection_timeout(timeout, 0);
        client.set_read_timeout(timeout, 0);
        client.set_write_timeout(timeout, 0);
        client.set_follow_location(false);
        client.set_keep_alive(false);

        int stato = 0;
        bool troppo_grande = false;
        std::string corpo;
        auto r = client.Get(
            a.percorso,
            [&](const httplib::Response& risposta) {
                stato = risposta.status;
                return true;
            },
            [&](const char* dati, size_t n) {
                if (stato < 200 || stato >= 300) return true;  // the body of a redirect or an error is not kept
                // Tested before appending, so corpo never grows past limite: with a limit of 100
                // and 90 bytes held, 10 more are kept and 11 stop the transfer.
                if (corpo.size() + n > limite) {
                    troppo_grande = true;
                    return false;
                }
                corpo.append(dati, n);
                return true;
            });
        // Comes before the test on r, because stopping the transfer makes Get fail too and the
        // message would then be that of a generic client error.
        if (troppo_grande) throw ErroreDownload("risposta troppo grande (oltre " + std::to_string(limite) + " byte)");
        if (!r) throw ErroreDownload(descrivi(r.error(), a));
        if (r->status >= 200 && r->status < 300) return corpo;
        if (r->status >= 300 && r->status < 400 && r->has_header("Location")) {
            a = ammesso(risolvi(a, r->get_header_value("Location")));
            continue;
        }
        throw ErroreDownload("stato HTTP " + std::to_string(r->status) + " da " + a.testo());
    }
    throw ErroreDownload("troppi reindirizzamenti da " + url);
}

}  // namespace velisca::aggiornamenti
