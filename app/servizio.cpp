#include "app/servizio.h"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "app/coda.h"
#include "app/connessioni.h"
#include "app/interno.h"
#include "neurale/neurale.h"

namespace velisca::app {

// ---------------------------------------------------------------------------
// HTTP helpers

void rispondi_json(httplib::Response& res, const nlohmann::json& j, int stato) {
    rispondi_json_scritto(res, json_risposta(j), stato);
}

void rispondi_json_scritto(httplib::Response& res, std::string corpo, int stato) {
    // What set_content does, with the body moved in instead of copied.
    res.status = stato;
    res.body = std::move(corpo);
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", "application/json");
}

void rispondi_errore(httplib::Response& res, int stato, const std::string& messaggio) {
    rispondi_json(res, nlohmann::json{{"error", messaggio}}, stato);
}

nlohmann::json corpo_json(const httplib::Request& req) {
    try {
        return nlohmann::json::parse(req.body);
    } catch (const nlohmann::json::parse_error&) {
        throw RichiestaNonValida(400, "richiesta non valida: il corpo non è JSON");
    } catch (const nlohmann::json::out_of_range&) {
        // A number past what a double holds (hundreds of digits).
        throw RichiestaNonValida(400, "richiesta non valida: contiene un numero troppo grande");
    }
}

std::string versione(const fs::path& programma) {
    const fs::path p = programma / "VERSION";
    std::error_code ec;
    if (!fs::exists(p, ec)) return "1.0.0";
    // An unreadable file is a server error, as a missing one is not.
    return a_utf8(strip(da_utf8(leggi_file(p))));
}

fs::path cartella_utente() {
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".velisca";
}

namespace {

const char* sistema_operativo() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "mac";
#else
    return "altro";
#endif
}

std::string tipo_mime(const fs::path& p) {
    static const std::vector<std::pair<std::string, std::string>> tipi = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".ico", "image/x-icon"},
        {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"}};
    const std::string ext = p.extension().string();
    for (const auto& [e, t] : tipi)
        if (e == ext) return t;
    return "application/octet-stream";
}

void servi_file(httplib::Response& res, const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) {
        res.status = 404;
        res.set_content("non trovato", "text/plain; charset=utf-8");
        return;
    }
    res.set_content(leggi_file(p), tipo_mime(p));
    res.set_header("Cache-Control", "no-cache");
}

// Hosts under which the service answers: the loopback names with its own port
// (and the configured host, when it is another). A DNS-rebinding page
// reaches us under a foreign name and is refused.
bool host_ammesso(const Stato& st, const std::string& host) {
    const std::string p = ":" + std::to_string(st.opzioni.porta);
    return host == "127.0.0.1" + p || host == "localhost" + p || host == "[::1]" + p ||
           host == st.opzioni.host + p;
}

bool origine_ammessa(const Stato& st, const std::string& origine) {
    const std::string p = ":" + std::to_string(st.opzioni.porta);
    return origine == "http://127.0.0.1" + p || origine == "http://localhost" + p ||
           origine == "http://[::1]" + p || origine == "http://" + st.opzioni.host + p;
}

// Heavy jobs: files, batches, redactions, restores of files. Typed text and
// everything else stay out of their queue.
bool pesante(const httplib::Request& req) {
    if (req.method != "POST") return false;
    if (req.path == "/api/mask_document" || req.path == "/api/mask_batch" || req.path == "/api/redact") return true;
    const bool modulo = req.get_header_value("Content-Type").rfind("multipart/form-data", 0) == 0;
    return modulo && (req.path == "/api/mask" || req.path == "/api/restore");
}

// A refusal decided before the body is read: the body stays unread, so the
// connection cannot serve another request.
httplib::Server::HandlerResponse rifiuta(httplib::Response& res, int stato, const std::string& messaggio) {
    rispondi_errore(res, stato, messaggio);
    res.set_header("Connection", "close");
    richiesta_corrente::chiudi_dopo();
    return httplib::Server::HandlerResponse::Handled;
}

void registra_guardie(httplib::Server& s, Stato& st) {
    s.set_pre_routing_handler([&st](const httplib::Request& req, httplib::Response& res) {
        richiesta_corrente::inizia();
        if (!host_ammesso(st, req.get_header_value("Host"))) return rifiuta(res, 403, "richiesta rifiutata: host non ammesso");
        const bool api = req.path.rfind("/api/", 0) == 0;
        if (api && req.has_header("Origin") && !origine_ammessa(st, req.get_header_value("Origin")))
            return rifiuta(res, 403, "richiesta rifiutata: origine non ammessa");
        if (richiede_gettone(req) && !ha_gettone(st, req))
            return rifiuta(res, 403,
                           "richiesta rifiutata: manca il gettone di accesso di questo utente (apri Velisca "
                           "dal suo programma o dall'indirizzo che stampa)");
        // The headers are in: the body has its own deadline.
        richiesta_corrente::proroga(st.opzioni.attesa_corpo);
        if (pesante(req)) {
            auto turno = st.pesanti->entra();
            if (!turno) {
                res.set_header("Retry-After", "5");
                return rifiuta(res, 503, "occupato, riprova tra qualche secondo: ci sono già troppi documenti in lavorazione");
            }
            richiesta_corrente::tieni(std::move(turno));
            richiesta_corrente::proroga(st.opzioni.attesa_corpo);  // the wait for the turn does not count
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // Written out only up to the limit: a larger answer becomes an error.
        if (res.body.size() > LIMITE_RISPOSTA) {
            res.headers.erase("Content-Disposition");
            rispondi_errore(res, 413,
                            "risposta troppo grande (oltre " + std::to_string(LIMITE_RISPOSTA >> 20) +
                                " MiB): dividi il documento o il lotto");
            // The length was already set for the answer replaced.
            res.headers.erase("Content-Length");
            res.set_header("Content-Length", std::to_string(res.body.size()));
        }
        // No other page may frame ours (a frame could trick the user's clicks).
        res.set_header("X-Frame-Options", "DENY");
        if (req.path.rfind("/api/", 0) != 0) res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        const auto [stato, messaggio] = errore_per_risposta(ep);
        rispondi_errore(res, stato, messaggio);
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413)
            rispondi_errore(res, 413, "richiesta troppo grande (massimo 200 MiB)");
        else if (res.status == 408)
            rispondi_errore(res, 408, "richiesta arrivata troppo lentamente");
        else if (res.status == 404)
            rispondi_errore(res, 404, "non trovato");
        else if (res.status == 400)
            rispondi_errore(res, 400, "richiesta non valida");
    });
}

}  // namespace

void registra_rotte_base(httplib::Server& s, Stato& st) {
    s.Get("/", [&st](const httplib::Request&, httplib::Response& res) {
        servi_file(res, st.opzioni.programma / "index.html");
    });
    s.Get("/landing", [&st](const httplib::Request&, httplib::Response& res) {
        servi_file(res, st.opzioni.programma / "landing" / "index.html");
    });
    s.Get(R"(/static/(.+))", [&st](const httplib::Request& req, httplib::Response& res) {
        // Only files inside "static": no "..", no absolute parts.
        const fs::path rel = fs::path(req.matches[1].str()).lexically_normal();
        if (rel.is_absolute() || rel.empty() || *rel.begin() == "..") {
            res.status = 404;
            return;
        }
        servi_file(res, st.opzioni.programma / "static" / rel);
    });
    // Answered without the token (the launcher polls it before the page has
    // one): nothing in it names a file, a folder or a value of the user.
    s.Get("/api/health", [&st](const httplib::Request& req, httplib::Response& res) {
        nlohmann::json tags = nlohmann::json::object();
        for (const auto& t : TAGS) tags[std::string(t.tag)] = {{"label", t.label}, {"group", t.group}};
        // The user's active recognisers are types like the others: the page offers to leave them readable.
        if (const auto r = liste(st.opzioni.dati).riconoscitori)
            for (const auto& c : *r)
                if (c.def.attivo) tags[c.def.etichetta] = {{"label", c.def.nome}, {"group", "riconoscitore"}};
        nlohmann::json profili = nlohmann::json::array();
        for (const auto& p : PROFILI) profili.push_back(p.first);
        nlohmann::json j = {
            {"ok", true},
            {"neural", st.engine.neural_ready()},
            {"frozen", st.opzioni.frozen},
            {"so", sistema_operativo()},
            {"neural_atteso", neural_atteso(st)},
            {"neural_in_arrivo", st.neural_in_arrivo.load()},
            {"neural_percento", st.neural_percento.load()},
            {"version", versione(st.opzioni.programma)},
            {"update", st.stato_update()},
            {"tags", std::move(tags)},
            {"profiles", std::move(profili)},
            {"autorizzato", ha_gettone(st, req)},
        };
        // A folder names the user: only for the user.
        if (j["autorizzato"] == true) j["cartella_dati"] = st.opzioni.dati.string();
        if (st.pesanti) {
            const auto [in_corso, in_attesa] = st.pesanti->adesso();
            j["lavori"] = {{"in_corso", in_corso}, {"in_attesa", in_attesa}, {"massimo", st.pesanti->in_corso()},
                           {"attesa_massima", st.pesanti->in_attesa()}};
        }
        rispondi_json(res, j);
    });
}

std::pair<int, std::string> errore_per_risposta(std::exception_ptr ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const RichiestaNonValida& e) {
        return {e.stato(), e.what()};
    } catch (const RisultatoTroppoGrande& e) {
        return {413, e.what()};
    } catch (const FormatoNonValido& e) {
        // A document the user must fix, wherever it was found out.
        return {400, e.what()};
    } catch (const ErroreDisco& e) {
        // The disk is full or will not be written: nothing was kept.
        return {507, e.what()};
    } catch (const RiconoscitoreNonValido& e) {
        return {400, e.what()};
    } catch (const ErroreRegex& e) {
        // A text that defeats a pattern's limits fails alone, with the
        // reason: the user can split it, and the thread is free again.
        return {400, e.what()};
    } catch (const Errore& e) {
        return {500, std::string("errore interno (") + e.tipo() + "): " + e.what()};
    } catch (const nlohmann::json::exception&) {
        // A value of the request (or of a file) that is not of the kind
        // expected; the library's own words mean nothing to the user.
        return {400, "richiesta non valida: un valore non è del tipo atteso"};
    } catch (const std::bad_alloc&) {
        return {507, "memoria insufficiente per questa richiesta"};
    } catch (const std::exception& e) {
        // The text of a failure nobody foresaw may carry folders and library
        // words: it goes to the standard error, the answer only says what.
        std::cerr << "velisca: errore interno: " << e.what() << std::endl;
        return {500, "errore interno (imprevisto)"};
    } catch (...) {
        return {500, "errore interno"};
    }
}

// ---------------------------------------------------------------------------
// Start-up

struct Servizio::Impl {
    explicit Impl(Opzioni o) : engine(std::nullopt, neurale::carica), stato{std::move(o), {}, engine} {}
    Engine engine;
    Stato stato;
    ServerConScadenze server;
};

Opzioni completa(Opzioni o) {
    if (o.dati.empty()) o.dati = o.programma;
    if (o.scaricamento.empty()) o.scaricamento = o.utente;
    return o;
}

namespace {

// Why a folder could not be made, as the user reads it.
std::string perche(int e) {
    switch (e) {
        case EACCES:
        case EPERM: return "permesso negato";
        case EROFS: return "disco di sola lettura";
        case ENOSPC: return "disco pieno";
        case ENOTDIR:
        case EEXIST: return "c'è un file con quel nome";
        default: return std::strerror(e);
    }
}

// `c` and its missing parents, each created 0700: the data folder and the
// folders above it that a fresh account may lack (~/.local/share).
void crea_privata(const fs::path& c) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) return;
    if (c.has_parent_path() && c.parent_path() != c) crea_privata(c.parent_path());
    if (::mkdir(c.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("impossibile creare la cartella dei dati " + c.string() + ": " + perche(errno));
}

}  // namespace

fs::path prepara_archivio(const Opzioni& opzioni) {
    const Opzioni o = completa(opzioni);
    if (!fs::is_directory(o.programma))
        throw std::runtime_error("cartella del programma inesistente: " + o.programma.string());
    // A data folder apart from the program folder is the user's own, made on first use.
    if (o.dati != o.programma) crea_privata(o.dati);
    const fs::path archivio = o.dati / "archivio";
    std::error_code ec;
    if (!fs::exists(archivio, ec)) {
        if (::mkdir(archivio.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("impossibile creare " + archivio.string() + ": " + perche(errno));
    }
    return archivio;
}

void rimuovi_temporanei(const fs::path& dati) {
    // Left by a process killed while writing: they may hold a mapping, a
    // pratica or the lists, and nothing lists them. One still being written
    // (by another process on the same folder) is locked and stays.
    rimuovi_temporanei_abbandonati(dati);
    rimuovi_temporanei_abbandonati(dati / "archivio");
    rimuovi_temporanei_abbandonati(cartella_pratiche(dati));
}

namespace {
// How long a request thread waits for more work before it ends.
constexpr std::chrono::seconds RIPOSO_FILI{10};
constexpr size_t MASSIMO_FILI = 512;
constexpr size_t IN_ATTESA_PREDEFINITI = 256;
}  // namespace

Servizio::Servizio(Opzioni opzioni) {
    // 1. Folders: the data folder and its archive, created 0700.
    opzioni = completa(std::move(opzioni));
    const fs::path archivio = prepara_archivio(opzioni);
    rimuovi_temporanei(opzioni.dati);
    // 2.-5. The HTTP application, the engine's model folder, the model
    // preparation and the updater; 6. the endpoints.
    impl_ = std::make_unique<Impl>(std::move(opzioni));
    Stato& st = impl_->stato;
    st.archivio = archivio;
    st.gettone = prepara_gettone(file_gettone(st.opzioni));
    avvia_servizi_di_fondo(st);
    impl_->server.scadenza_intestazioni(st.opzioni.attesa_intestazioni);
    configura_server(impl_->server, st);
}

void configura_server(httplib::Server& s, Stato& st) {
    s.set_payload_max_length(LIMITE_RICHIESTA);
    s.set_read_timeout(300, 0);
    s.set_write_timeout(300, 0);
    // As many request threads as before at most, but started on demand and
    // ended after RIPOSO_FILI without work: an idle service holds none.
    // Many request threads, started on demand and ended after RIPOSO_FILI
    // without work: a thread waiting for a slow client costs little, and the
    // work that costs memory is bounded by the queue of heavy jobs instead.
    s.new_task_queue = [] { return new CodaElastica(MASSIMO_FILI, RIPOSO_FILI); };
    if (!st.pesanti) {
        // A job waiting for its turn has not read its body yet: it costs a
        // thread and a socket, so many may wait; set by hand, the queue is
        // as small as asked.
        const size_t n = st.opzioni.lavori_pesanti;
        st.pesanti = n ? std::make_shared<Sportello>(n, 2 * n)
                       : std::make_shared<Sportello>(lavori_per_la_macchina(), IN_ATTESA_PREDEFINITI);
    }
    registra_guardie(s, st);
    registra_rotte_base(s, st);
    registra_rotte_testo(s, st);
    registra_rotte_archivio(s, st);
    registra_rotte_estese(s, st);
    registra_rotte_riconoscitori(s, st);
}

Servizio::~Servizio() = default;

Stato& Servizio::stato() { return impl_->stato; }

bool Servizio::ascolta() {
    httplib::Server& s = impl_->server;
    int presa = -1;
    // SO_REUSEADDR, not the library's SO_REUSEPORT: a second process must not
    // be able to bind the same port and take half of the requests.
    s.set_socket_options([&presa](int sock) {
        const int si = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
        presa = sock;
    });
    Opzioni& o = impl_->stato.opzioni;
    if (o.porta == 0) {
        // The port is known before the first request, whose Host it checks.
        const int p = s.bind_to_any_port(o.host);
        if (p < 0) return false;
        o.porta = p;
    } else if (!s.bind_to_port(o.host, o.porta)) {
        return false;
    }
    // The library listens with a queue of 5 connections: a burst of clients
    // overflows it and some of them see their connection reset. Listening
    // again on the same socket only widens the queue.
    if (presa >= 0) ::listen(presa, SOMAXCONN);
    // Who started us learns the port from this file, written once it is bound:
    // probing a port chosen beforehand could reach another process's service.
    if (!o.file_porta.empty()) scrivi_file_atomico(o.file_porta, std::to_string(o.porta) + "\n", 0600);
    return s.listen_after_bind();
}

void Servizio::ferma() { impl_->server.stop(); }

namespace {
Servizio* servizio_attivo = nullptr;
void al_segnale(int) {
    if (servizio_attivo) servizio_attivo->ferma();
}
}  // namespace

int servi(const Opzioni& opzioni) {
    Servizio servizio(opzioni);
    servizio_attivo = &servizio;
    struct sigaction sa {};
    sa.sa_handler = al_segnale;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const bool ok = servizio.ascolta();
    servizio_attivo = nullptr;
    if (!ok) std::cerr << "impossibile ascoltare su " << opzioni.host << ":" << opzioni.porta << std::endl;
    // The model-preparation and update-check threads are detached and may still
    // be running: end the process here, output flushed, rather than destroy
    // the engine and the state under them.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(ok ? 0 : 1);
}

}  // namespace velisca::app
