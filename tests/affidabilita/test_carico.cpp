// Load: 200 clients drive the real service on loopback for 60 seconds with
// typed masking, file masking (a text file and a DOCX), restoration and
// health. Every answer must be right (the same result the engine gives on
// its own), none may fail, every map file written must parse as one of the
// mappings, and the service's memory must come back to its level once the
// load is over.
//
// The level is the resident memory after a warm-up with the same load, when
// every server thread, its pattern-matching resources and the allocator's
// arenas already exist; afterwards it may exceed that level by the slack
// below, not by what the load added at its peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "documenti/documenti.h"
#include "engine/engine.h"
#include "tests/dati/fabbrica.h"
#include "tests/supporto/prova.h"

namespace {

namespace fs = std::filesystem;
using Orologio = std::chrono::steady_clock;

// Each client is one thread with its own connection, and the floor on answered requests at the end
// of the test is derived from this number too.
constexpr int CLIENT = 200;
constexpr auto DURATA = std::chrono::seconds(60);
constexpr auto RISCALDAMENTO = std::chrono::seconds(8);
// Resident memory allowed above the level after the load: a quarter of the
// level, at least 48 MiB (the allocator keeps some freed memory for reuse).
constexpr double QUOTA_MARGINE = 0.25;
constexpr long MARGINE_MINIMO_KB = 48 * 1024;

// The restored text is compared with this string byte for byte, line ends included. It also holds
// the value that MANUALI asks to mask, so changing one means checking the other.
const std::string TESTO =
    "VISURA ORDINARIA\n"
    "1. ROSSI Mario\n"
    "nato a Perugia il 12/03/1975, codice fiscale RSSMRA75C12G478Z, residente in via Verdi 3, 06121 Perugia.\n"
    "Legale Rappresentante BIANCHI LUCA\n"
    "Per la pratica PR-2024-118 scrivere a mario.rossi@example.it o chiamare il 333 1234567;\n"
    "pagamenti su IBAN IT60X0542811101000000123456, partita IVA 01234567897.\n";
// Kept as text because the request sends it as a JSON string inside the "manual" field; the
// constructor of Carico parses the same text for its own engine call, so both sides mask the same
// value.
const std::string MANUALI = R"([{"value": "PR-2024-118", "name": "Pratica"}])";
const std::string NOTA =
    "Appunto per lo studio: la sig.ra Anna Verdi (tel. 347 7654321, anna.verdi@example.org) ha inviato il "
    "contratto; codice fiscale VRDNNA80A41H501X. Bonifico su IT02L1234512345123456789012.\n";
// Each string becomes one paragraph of the DOCX, the empty one at the end included.
const std::vector<std::string> PARAGRAFI = {
    "CONTRATTO DI LOCAZIONE", "Tra il sig. Paolo Neri, C.F. NREPLA70B15F205Y, e la societ\u00e0 GAMMA COSTRUZIONI S.R.L.",
    "Canone da versare su IBAN IT60X0542811101000000654321; recapito 02 12345678.", ""};

// Reads the "VmRSS:" line: substr(6) drops the label, and stol skips the blanks before the number
// and stops at the unit after it. Without such a line, as when the process is gone, the result is
// -1, which the test rejects when it takes its level.
long rss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string riga;
    while (std::getline(in, riga))
        if (riga.rfind("VmRSS:", 0) == 0) return std::stol(riga.substr(6));
    return -1;
}

// A file that cannot be opened gives an empty string, which is not valid JSON and so fails the
// check on the archive.
std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The size test comes first because the subtraction is unsigned and would wrap around for a name
// shorter than the ending.
bool finisce(const std::string& s, const std::string& fine) {
    return s.size() >= fine.size() && s.compare(s.size() - fine.size(), fine.size(), fine) == 0;
}

// "…_testo-3.map.json" -> "…_testo.map.json": maps saved in the same second
// take the next free number rather than replace one another.
std::string senza_progressivo(const std::string& nome) {
    // Built once, at the first call, and then shared by the client threads, which only read it.
    // The pattern is tied to the end of the name, so digits after an earlier hyphen stay: in
    // "20240101-120000_testo-3.map.json" only "-3" goes.
    static const std::regex progressivo(R"(-[0-9]+(\.map\.json)$)");
    return std::regex_replace(nome, progressivo, "$1");
}

// What one kind of request must answer.
struct Atteso {
    nlohmann::json risultato;  // the engine result, without "filename" and "map_saved"
    std::string fine_mappa;    // how the map file's name ends
};

// Filled by all the clients of one run. The counters are atomic and need no lock; the containers
// are changed under the mutex and read without it only after esegui has joined the threads.
struct Esito {
    std::atomic<long> richieste{0}, fallite{0};
    std::vector<double> latenze_ms;
    std::set<std::string> mappe;
    std::vector<std::string> errori;
    std::mutex m;
    // Takes the mutex itself, so a caller must not already hold it. One answer can be counted
    // twice, for example when "esteso" is wrong and the result differs as well, so the counter is
    // of errors, not of failed requests.
    void errore(const std::string& e) {
        ++fallite;
        std::lock_guard<std::mutex> g(m);
        // Only the first ten messages are kept, so that a service that fails throughout does not
        // flood the report; the counter still has them all.
        if (errori.size() < 10) errori.push_back(e);
    }
};

// Works out the right answers once with an engine in the test process, then compares every masking
// answer with them. After construction its members are only read, which is why the clients share
// them without a lock.
class Carico {
public:
    Carico(const velisca::prova::ServizioDiProva& s) : s_(s) {
        const velisca::Engine engine;
        const nlohmann::json manuali = nlohmann::json::parse(MANUALI);
        const std::vector<std::string> nessuno;
        // What a service without config.json reads: no lists, the extended recognition on.
        const velisca::ListePersonali vuote{{}, {}, true};
        // The profile, lists and manual values must be the ones that the typed request leads to in
        // the service, or every answer of that kind would count as different.
        const velisca::Risultato r = engine.oscura(velisca::da_utf8(TESTO), "persona", &nessuno, &vuote, &manuali);
        testo_ = {velisca::risultato_json(r), "_testo.map.json"};
        mascherato_ = velisca::a_utf8(r.masked_text);
        mappa_ = velisca::risultato_json(r)["mapping"];
        // Map files are compared by content after mappa_archiviata, applied here and again to the
        // files read back, so both sides of the comparison have the same form.
        mappe_ = {velisca::prova::mappa_archiviata(velisca::json_file(velisca::mappatura_json(r.mapping)))};

        std::string corpo;
        for (const auto& p : PARAGRAFI) corpo += velisca::fabbrica::paragrafo(p);
        docx_ = velisca::fabbrica::docx(corpo);
        const nlohmann::json vuoti = nlohmann::json::array();
        // Each tuple pairs an input with the member that receives its expected answer. The file
        // name matters: it is handed to the engine call and also forms the expected ending, as in
        // "_nota.txt.map.json".
        for (const auto& [nome, dati, atteso] :
             {std::tuple{"nota.txt", NOTA, &nota_}, std::tuple{"Contratto.docx", docx_, &contratto_}}) {
            const velisca::EsitoFile e = velisca::oscura_bytes(engine, dati, nome, "persona", nessuno,
                                                               [&] { return vuote; }, &vuoti);
            // ASSERT macros cannot be used in a constructor, since they return from the function;
            // the exception ends the test before any load starts.
            if (!e.risultato) throw std::runtime_error(std::string(nome) + ": " + e.messaggio.value_or(""));
            *atteso = {velisca::risultato_json(*e.risultato), "_" + std::string(nome) + ".map.json"};
            mappe_.insert(velisca::prova::mappa_archiviata(velisca::json_file(velisca::mappatura_json(e.risultato->mapping))));
        }
    }

    // The restored text must be the original, and the engine must find something in each input.
    void controlla_attesi() const {
        ASSERT_EQ(velisca::a_utf8(velisca::Engine::ripristina(velisca::da_utf8(mascherato_),
                                                              velisca::mappatura_da_json(mappa_))),
                  TESTO);
        // If the engine found nothing, the service and the expected answers would agree on
        // unmasked text and the whole load would pass without proving anything.
        for (const Atteso* a : {&testo_, &nota_, &contratto_}) ASSERT_GE(a->risultato["mapping"].size(), 3u) << a->risultato["mapping"].dump();
        EXPECT_EQ(mascherato_.find("RSSMRA75C12G478Z"), std::string::npos);
    }

    const std::set<std::string>& mappe_possibili() const { return mappe_; }

    // All clients share one deadline, fixed before the first thread starts. A request begun just
    // before it is still completed, so the call lasts somewhat longer than the duration asked for.
    void esegui(Orologio::duration durata, Esito& esito) {
        const auto fine = Orologio::now() + durata;
        std::vector<std::thread> fili;
        for (int i = 0; i < CLIENT; ++i) fili.emplace_back([this, i, fine, &esito] { client(i, fine, esito); });
        for (auto& f : fili) f.join();
    }

private:
    void client(int i, Orologio::time_point fine, Esito& esito) {
        auto c = s_.client();
        c.set_keep_alive(true);
        std::vector<double> latenze;
        std::vector<std::string> mappe;
        // Starting from the client's own number spreads the kinds from the first moment: with 200
        // clients and 5 kinds, 40 clients begin with each. Every client then goes through the
        // kinds in turn.
        for (long n = i; Orologio::now() < fine; ++n) {
            const int tipo = int(n % 5);
            const auto inizio = Orologio::now();
            httplib::Result r = [&] {
                switch (tipo) {
                    case 0:
                        return c.Post("/api/mask",
                                      nlohmann::json{{"text", TESTO}, {"manual", MANUALI}, {"profile", "persona"}}.dump(),
                                      "application/json");
                    case 1:
                        // No profile is sent here, while the expected answer was computed with
                        // "persona", so the service's default has to give that same result.
                        return c.Post("/api/mask",
                                      httplib::MultipartFormDataItems{{"file", NOTA, "nota.txt", "text/plain"}});
                    case 2:
                        return c.Post("/api/mask",
                                      httplib::MultipartFormDataItems{
                                          {"file", docx_, "Contratto.docx",
                                           "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                                          {"profile", "persona", "", ""}});
                    case 3:
                        return c.Post("/api/restore",
                                      nlohmann::json{{"text", mascherato_}, {"mapping", mappa_}}.dump(),
                                      "application/json");
                    default:
                        return c.Get("/api/health");
                }
            }();
            // The time covers building the request and waiting for the answer, not checking it.
            // Failed requests are included.
            latenze.push_back(std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count());
            ++esito.richieste;
            if (!r) {
                esito.errore("richiesta " + std::to_string(tipo) + ": " + httplib::to_string(r.error()));
                continue;
            }
            if (r->status != 200) {
                esito.errore("richiesta " + std::to_string(tipo) + ": HTTP " + std::to_string(r->status) + " " +
                             r->body.substr(0, 200));
                continue;
            }
            // Parsing without exceptions: a malformed body gives a discarded value, which is not
            // an object, so the checks below record it as an error.
            auto j = nlohmann::json::parse(r->body, nullptr, false);
            if (tipo == 3) {
                if (!j.is_object() || j.value("restored", "") != TESTO) esito.errore("ripristino: " + r->body.substr(0, 200));
                continue;
            }
            if (tipo == 4) {
                if (!j.is_object() || j.value("ok", false) != true) esito.errore("health: " + r->body.substr(0, 200));
                continue;
            }
            const Atteso& a = tipo == 0 ? testo_ : tipo == 1 ? nota_ : contratto_;
            // On an object that can be changed, a missing key reads as null, so an answer without
            // "map_saved" is refused here too.
            if (!j.is_object() || !j["map_saved"].is_string()) {
                esito.errore("maschera " + std::to_string(tipo) + ": " + r->body.substr(0, 200));
                continue;
            }
            // The name of the map file varies from one answer to the next, so it is set aside with
            // the file name and checked on its own; what is left of the answer must equal the
            // engine's result exactly.
            const std::string mappa = j["map_saved"].get<std::string>();
            const nlohmann::json filename = j["filename"];
            j.erase("map_saved");
            j.erase("filename");
            // Which recognition ran: the extended rules, on without config.json.
            if (j["esteso"] != true) esito.errore("maschera " + std::to_string(tipo) + ": \"esteso\" non vero");
            j.erase("esteso");
            const bool nome_giusto = tipo == 0 ? filename.is_null()
                                               : filename == (tipo == 1 ? "nota.txt" : "Contratto.docx");
            if (j != a.risultato || !nome_giusto || !finisce(senza_progressivo(mappa), a.fine_mappa))
                esito.errore("maschera " + std::to_string(tipo) + ": risultato diverso (" + mappa + "): " +
                             nlohmann::json::diff(a.risultato, j).dump().substr(0, 400));
            // Recorded even when the result was wrong, so that the file named in the answer is
            // still looked for in the archive.
            mappe.push_back(mappa);
        }
        // Each client gathers its figures privately and merges them once at the end, so the lock
        // does not slow the requests being measured.
        std::lock_guard<std::mutex> g(esito.m);
        esito.latenze_ms.insert(esito.latenze_ms.end(), latenze.begin(), latenze.end());
        esito.mappe.insert(mappe.begin(), mappe.end());
    }

    // Only a reference: the service must be declared before this object and outlive it.
    const velisca::prova::ServizioDiProva& s_;
    Atteso testo_, nota_, contratto_;
    std::string mascherato_, docx_;
    nlohmann::json mappa_;
    std::set<std::string> mappe_;
};

// Takes a copy because it sorts. The index is rounded down, so the median of four values is the
// third; the minimum keeps p = 1 inside the vector.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

TEST(Carico, DuecentoClientPerUnMinuto) {
    velisca::prova::ServizioDiProva s;
    Carico carico(s);
    carico.controlla_attesi();
    // A failed ASSERT in controlla_attesi leaves only that function, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;

    const long avvio = rss_kb(s.pid());
    Esito riscaldamento;
    carico.esegui(RISCALDAMENTO, riscaldamento);
    for (const auto& e : riscaldamento.errori) ADD_FAILURE() << e;
    // A level measured after a failed warm-up would not stand for the same load, so the test ends
    // here.
    ASSERT_EQ(riscaldamento.fallite.load(), 0);
    // The same pause as after the main load, so that both readings are taken from an idle service.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long livello = rss_kb(s.pid());
    ASSERT_GT(livello, 0);

    std::atomic<bool> fatto{false};
    // A plain variable is enough: while the sampling thread runs nobody else touches it, and it is
    // read only after the join. A peak shorter than the sampling interval can go unseen.
    long picco = livello;
    std::thread campioni([&] {
        while (!fatto.load()) {
            picco = std::max(picco, rss_kb(s.pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // A fresh record, so the warm-up's requests and latencies stay out of the figures.
    Esito esito;
    const auto inizio = Orologio::now();
    carico.esegui(DURATA, esito);
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();
    // No fatal assertion may come between the start of the sampling thread and its join:
    // destroying a thread that can still be joined ends the whole program.
    fatto.store(true);
    campioni.join();

    // Memory once the service is idle again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long dopo = rss_kb(s.pid());

    const double al_secondo = double(esito.richieste.load()) / secondi;
    std::cout << "[ info ] " << esito.richieste.load() << " richieste in " << secondi << " s (" << al_secondo
              << "/s), latenza p50 " << percentile(esito.latenze_ms, 0.5) << " ms, p99 "
              << percentile(esito.latenze_ms, 0.99) << " ms; VmRSS all'avvio " << avvio / 1024 << " MiB, livello "
              << livello / 1024 << " MiB, picco "
              << picco / 1024 << " MiB, dopo " << dopo / 1024 << " MiB" << std::endl;

    EXPECT_EQ(esito.fallite.load(), 0) << (esito.errori.empty() ? "" : esito.errori.front());
    for (const auto& e : esito.errori) ADD_FAILURE() << e;
    // More than 1000 requests, so on average each client got past one full turn of the five kinds.
    EXPECT_GT(esito.richieste.load(), CLIENT * 5);
    EXPECT_TRUE(s.vivo());
    // With a level of 100 MiB a quarter is 25 MiB, so the minimum of 48 MiB applies; above 192 MiB
    // the quarter is the larger.
    const long margine = std::max(MARGINE_MINIMO_KB, long(QUOTA_MARGINE * double(livello)));
    EXPECT_LE(dopo, livello + margine) << "livello " << livello << " kB, picco " << picco << " kB, dopo " << dopo
                                       << " kB";

    // Every map file parses as one of the mappings; every name answered is there.
    size_t file = 0;
    // The archive also holds the maps of the warm-up, which are checked in the same way. Any name
    // with another ending, such as a temporary file left behind, is reported.
    for (const auto& e : fs::directory_iterator(s.archivio())) {
        const std::string nome = e.path().filename().string();
        EXPECT_TRUE(finisce(nome, ".map.json")) << "file inatteso nell'archivio: " << nome;
        const std::string dati = leggi(e.path());
        ASSERT_TRUE(nlohmann::json::accept(dati)) << nome;
        EXPECT_EQ(carico.mappe_possibili().count(velisca::prova::mappa_archiviata(dati)), 1u) << nome;
        ++file;
    }
    EXPECT_GT(file, 0u);
    // Clients that were answered in the same second must have received different files; a name
    // whose file is absent means that an answer promised a map that was not kept.
    for (const auto& m : esito.mappe) EXPECT_TRUE(fs::exists(s.archivio() / m)) << m;
}

}  // namespace
