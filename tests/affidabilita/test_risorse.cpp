// Bounded resources of the service: clients that trickle their headers are
// dropped and never lock the others out, heavy jobs past their queue are
// refused at once while health and typed masking go on, and an answer that
// would be huge is refused before it is built, a restored office file
// within one budget for the whole document.
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/dati/fabbrica.h"
#include "tests/supporto/prova.h"

namespace {

using json = nlohmann::json;
using Orologio = std::chrono::steady_clock;
using namespace std::chrono_literals;
using velisca::prova::ServizioDiProva;

int connetti(int porta) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool invia(int fd, const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size()); }

// Whether the service has closed the connection (end of stream or reset),
// reading whatever answer it sent before.
bool chiusa(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) continue;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// kB of the process's peak resident memory (VmHWM).
long picco_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string riga; std::getline(in, riga);)
        if (riga.rfind("VmHWM:", 0) == 0) return std::stol(riga.substr(6));
    return -1;
}

// Seconds GET /api/health took; a large value when it did not answer.
double salute_in(const ServizioDiProva& s) {
    httplib::Client c("127.0.0.1", s.porta());
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(5, 0);
    const auto t0 = Orologio::now();
    const auto r = c.Get("/api/health");
    if (!r || r->status != 200) return 1e9;
    return std::chrono::duration<double>(Orologio::now() - t0).count();
}

TEST(Risorse, ClientCheMandanoLeIntestazioniAGocceNonFermanoLaSalute) {
    ServizioDiProva s;
    // More than the request threads the service once had (4 per core).
    const size_t n = std::max<size_t>(60, 4 * std::thread::hardware_concurrency() + 4);
    std::vector<int> lenti;
    for (size_t i = 0; i < n; ++i) {
        const int fd = connetti(s.porta());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(invia(fd, "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.porta()) + "\r\n"));
        lenti.push_back(fd);
    }
    const auto inizio = Orologio::now();
    std::atomic<bool> basta{false};
    std::thread goccia([&] {
        // A header line every 2 s on each connection, for ever.
        while (!basta.load()) {
            for (int fd : lenti) ::send(fd, "X-Lento: 1\r\n", 12, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int k = 0; k < 20 && !basta.load(); ++k) std::this_thread::sleep_for(100ms);
        }
    });

    // While every one of them is held, health answers at once: most probes in
    // under a second on a loaded machine, none failing.
    std::vector<double> tempi;
    for (int i = 0; i < 10; ++i) {
        tempi.push_back(salute_in(s));
        std::this_thread::sleep_for(500ms);
    }
    const auto sotto = std::count_if(tempi.begin(), tempi.end(), [](double t) { return t < 1.0; });
    std::sort(tempi.begin(), tempi.end());
    std::cout << "[salute] " << n << " client lenti; latenza mediana " << tempi[tempi.size() / 2] * 1000
              << " ms, massima " << tempi.back() * 1000 << " ms" << std::endl;
    EXPECT_GE(sotto, 9) << "health slower than 1 s while slow clients are held";
    EXPECT_LT(tempi.back(), 5.0);

    // Their headers never end: each is dropped at its deadline (10 s), however
    // often it sends a line.
    size_t chiuse = 0;
    while (Orologio::now() - inizio < 40s) {
        chiuse = size_t(std::count_if(lenti.begin(), lenti.end(), chiusa));
        if (chiuse == lenti.size()) break;
        std::this_thread::sleep_for(200ms);
    }
    const double dopo = std::chrono::duration<double>(Orologio::now() - inizio).count();
    basta = true;
    goccia.join();
    EXPECT_EQ(chiuse, lenti.size()) << "slow clients still connected after " << dopo << " s";
    EXPECT_GE(dopo, 8.0) << "dropped before their deadline";
    for (int fd : lenti) ::close(fd);
    EXPECT_LT(salute_in(s), 5.0);
}

// The deadlines are the launcher's options: with 3 s for the headers and 2 s
// for the body, a client that trickles either is dropped at its deadline
// (not at the defaults of 10 and 120 s), while health answers meanwhile.
TEST(Risorse, ScadenzeDelleRichiesteDaiParametriDelProgramma) {
    velisca::prova::OpzioniServizio o;
    o.ambiente = {{"VELISCA_ATTESA_INTESTAZIONI", "3"}, {"VELISCA_ATTESA_CORPO", "2"}};
    ServizioDiProva s(o);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(s.porta()) + "\r\n";
    const int corpo = connetti(s.porta());
    ASSERT_GE(corpo, 0);
    ASSERT_TRUE(invia(corpo, "POST /api/mask HTTP/1.1\r\n" + host + s.riga_gettone() +
                                 "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{\"text\": \""));
    const int intestazioni = connetti(s.porta());
    ASSERT_GE(intestazioni, 0);
    ASSERT_TRUE(invia(intestazioni, "GET /api/health HTTP/1.1\r\n" + host));
    const auto inizio = Orologio::now();
    double fine_corpo = -1, fine_intestazioni = -1;
    std::vector<double> salute;
    // A byte of body and a header line every 200 ms, far within the time
    // allowed between two reads, for up to 30 s.
    while (Orologio::now() - inizio < 30s && (fine_corpo < 0 || fine_intestazioni < 0)) {
        const double t = std::chrono::duration<double>(Orologio::now() - inizio).count();
        if (fine_corpo < 0) {
            ::send(corpo, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (chiusa(corpo)) fine_corpo = t;
        }
        if (fine_intestazioni < 0) {
            ::send(intestazioni, "X-Lento: 1\r\n", 12, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (chiusa(intestazioni)) fine_intestazioni = t;
        }
        if (salute.size() < 5) salute.push_back(salute_in(s));
        std::this_thread::sleep_for(200ms);
    }
    ::close(corpo);
    ::close(intestazioni);
    std::cout << "[scadenze] corpo scollegato dopo " << fine_corpo << " s, intestazioni dopo " << fine_intestazioni
              << " s" << std::endl;
    // Dropped at their deadline, give or take a loaded machine, and long
    // before the defaults.
    EXPECT_GE(fine_corpo, 1.5);
    EXPECT_GT(fine_corpo, 0) << "the body trickled past its 2 s deadline is still read";
    EXPECT_LT(fine_corpo, 9.0);
    EXPECT_GE(fine_intestazioni, 2.5);
    EXPECT_GT(fine_intestazioni, 0) << "the headers trickled past their 3 s deadline are still read";
    EXPECT_LT(fine_intestazioni, 9.0);
    for (double t : salute) EXPECT_LT(t, 5.0);
    EXPECT_EQ(salute.size(), 5u);

    // A request sent whole is served as ever.
    const auto r = s.client().Post("/api/mask", json{{"text", "Scrive Mario Rossi."}}.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body.substr(0, 300);
}

// Headers of a file masking whose body never comes.
std::string caricamento_fermo(const ServizioDiProva& s) {
    return "POST /api/mask HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.porta()) + "\r\n" + s.riga_gettone() +
           "Content-Type: multipart/form-data; boundary=confine\r\nContent-Length: 100000\r\n\r\n--confine\r\n";
}

json lavori(const ServizioDiProva& s) {
    const auto r = s.client().Get("/api/health");
    return r ? json::parse(r->body).value("lavori", json::object()) : json::object();
}

TEST(Risorse, LavoriPesantiOltreLaCodaOccupatoMentreSaluteETestoRispondono) {
    velisca::prova::OpzioniServizio o;
    o.ambiente["VELISCA_LAVORI"] = "1";  // one at a time, two waiting
    ServizioDiProva s(o);
    ASSERT_EQ(lavori(s)["massimo"], 1);
    ASSERT_EQ(lavori(s)["attesa_massima"], 2);
    const httplib::MultipartFormDataItems file = {{"file", "Scrive Gianfranco Ollearo.", "nota.txt", "text/plain"}};

    std::vector<int> fermi;
    for (int i = 0; i < 3; ++i) {
        const int fd = connetti(s.porta());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(invia(fd, caricamento_fermo(s)));
        fermi.push_back(fd);
    }
    const auto fine = Orologio::now() + 20s;
    while (Orologio::now() < fine && lavori(s) != json({{"in_corso", 1}, {"in_attesa", 2}, {"massimo", 1}, {"attesa_massima", 2}}))
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(lavori(s)["in_attesa"], 2) << lavori(s).dump();

    // Past the queue: refused at once, with when to try again.
    const auto t0 = Orologio::now();
    const auto r = s.client().Post("/api/mask", file);
    ASSERT_TRUE(r);
    EXPECT_LT(Orologio::now() - t0, 5s);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(r->get_header_value("Retry-After"), "5");
    EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find("occupato, riprova"), std::string::npos) << r->body;
    for (const char* percorso : {"/api/mask_document", "/api/mask_batch", "/api/redact", "/api/restore"}) {
        const auto altro = s.client().Post(percorso, file);
        ASSERT_TRUE(altro) << percorso;
        EXPECT_EQ(altro->status, 503) << percorso;
    }
    // Health and typed masking never wait behind them.
    EXPECT_LT(salute_in(s), 1.0);
    const auto testo = s.client().Post("/api/mask", R"({"text": "Scrive Gianfranco Ollearo."})", "application/json");
    ASSERT_TRUE(testo);
    EXPECT_EQ(testo->status, 200) << testo->body;

    // The stalled uploads go, and their turns with them.
    for (int fd : fermi) ::close(fd);
    const auto fine2 = Orologio::now() + 20s;
    while (Orologio::now() < fine2 && (lavori(s)["in_corso"] != 0 || lavori(s)["in_attesa"] != 0))
        std::this_thread::sleep_for(20ms);
    const auto dopo = s.client().Post("/api/mask", file);
    ASSERT_TRUE(dopo);
    EXPECT_EQ(dopo->status, 200) << dopo->body;
}

TEST(Risorse, RisposteEnormiRifiutatePrimaDiCostruirle) {
    ServizioDiProva s;
    const std::string mega(1 << 20, 'v');  // a value of 1 MB
    const json mappa = {{"[NOME_1]", "Ollearo " + mega}};
    std::string mille;
    for (int i = 0; i < 1000; ++i) mille += "[NOME_1] ";
    // An archived map with the same value, for the restore from sources.
    const auto salvata = s.client().Post(
        "/api/mask", json{{"text", "Scrive " + mega + "."}, {"manual", {{{"value", mega}, {"name", "Lungo"}}}}}.dump(),
        "application/json");
    ASSERT_TRUE(salvata) << httplib::to_string(salvata.error());
    ASSERT_EQ(salvata->status, 200) << salvata->body.substr(0, 300);
    const std::string nome_mappa = json::parse(salvata->body)["map_saved"];
    std::string mille_lunghi;
    for (int i = 0; i < 1000; ++i) mille_lunghi += "[LUNGO_1] ";
    // 36 values of 1 MiB of a control character: 36 Mi characters restored,
    // six bytes each once written as JSON.
    const json mappa_controlli = {{"[NOME_1]", std::string(1 << 20, '\x01')}};
    std::string trentasei;
    for (int i = 0; i < 36; ++i) trentasei += "[NOME_1] ";

    const long prima = picco_kb(s.pid());
    struct Caso {
        const char* nome;
        std::function<httplib::Result()> invia;
    } casi[] = {
        {"testo e mappa", [&] { return s.client().Post("/api/restore", json{{"text", mille}, {"mapping", mappa}}.dump(), "application/json"); }},
        {"file di testo",
         [&] {
             return s.client().Post("/api/restore", httplib::MultipartFormDataItems{{"file", mille, "risposta.txt", "text/plain"},
                                                                                    {"mapping", mappa.dump(), "", ""}});
         }},
        {"mappe dell'archivio",
         [&] {
             return s.client().Post("/api/restore", json{{"text", mille_lunghi}, {"mappe", {nome_mappa}}}.dump(),
                                    "application/json");
         }},
        {"risposta oltre 200 MiB",
         [&] {
             return s.client().Post("/api/restore", json{{"text", trentasei}, {"mapping", mappa_controlli}}.dump(),
                                    "application/json");
         }},
    };
    long picco_mille = 0;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        if (&c == &casi[3]) picco_mille = picco_kb(s.pid());
        const auto r = c.invia();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413) << r->body.substr(0, 300);
        EXPECT_LT(r->body.size(), 1000u);
        EXPECT_NE(r->body.find("troppo"), std::string::npos) << r->body.substr(0, 300);
        EXPECT_EQ(r->body.find("Ollearo"), std::string::npos);
    }
    const long picco = picco_kb(s.pid());
    std::cout << "[memoria] VmHWM prima " << prima / 1024 << " MiB, dopo i tre ripristini da 1 GB " << picco_mille / 1024
              << " MiB, dopo la risposta da 216 MiB " << picco / 1024 << " MiB" << std::endl;
    // Each 1 GB answer would cost several GB: stopped before it is built,
    // they cost a few copies of the 1 MB value.
    EXPECT_LT(picco_mille - prima, 200L * 1024) << "peak " << picco_mille / 1024 << " MiB";
    // The answer past the cap is built (about 600 MB), never sent.
    EXPECT_LT(picco, 900L * 1024) << "peak " << picco / 1024 << " MiB";

    // Under the limit the restore is whole.
    std::string dieci;
    for (int i = 0; i < 10; ++i) dieci += "[NOME_1] ";
    const auto r = s.client().Post("/api/restore", json{{"text", dieci}, {"mapping", mappa}}.dump(), "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body)["restored"].get<std::string>().size(), 10 * (mega.size() + 9));
}

// The text of `nome` in the ZIP `zip`, empty when it is not there.
std::string voce_zip(const std::string& zip, const std::string& nome) {
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) return {};
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        if (nome != archive_entry_pathname(e)) continue;
        std::string dati;
        std::vector<char> buf(1 << 16);
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf.data(), buf.size())) > 0;) dati.append(buf.data(), size_t(n));
        return dati;
    }
    return {};
}

size_t conta(const std::string& testo, const std::string& cosa) {
    size_t n = 0;
    for (size_t p = testo.find(cosa); p != std::string::npos; p = testo.find(cosa, p + cosa.size())) ++n;
    return n;
}

TEST(Risorse, DocumentoRipristinatoEntroUnBudgetPerTuttoIlDocumento) {
    ServizioDiProva s;
    namespace fabbrica = velisca::fabbrica;
    // A value of 1 MiB of letters that do not repeat, so that the restored
    // package stays within what its own read-back may inflate.
    std::string mega(1 << 20, 'a');
    uint32_t seme = 12345;
    for (char& c : mega) c = char('a' + (seme = seme * 1103515245u + 12345u) % 26);
    const json mappa = {{"[NOME_1]", "Ollearo " + mega}};
    // A DOCX of `paragrafi` runs, each with four copies of the placeholder:
    // 4 Mi characters restored per run, far within the cap of one text.
    const auto documento = [](int paragrafi, int ultimo = 4) {
        std::string corpo;
        for (int i = 0; i < paragrafi; ++i)
            corpo += fabbrica::paragrafo(i + 1 < paragrafi || ultimo == 4 ? "[NOME_1] [NOME_1] [NOME_1] [NOME_1]"
                                                                           : ultimo == 2 ? "[NOME_1] [NOME_1]"
                                                                                         : "[NOME_1]");
        return fabbrica::docx(corpo);
    };
    const auto ripristina = [&](const std::string& docx) {
        return s.client().Post("/api/restore", httplib::MultipartFormDataItems{
                                                   {"file", docx, "risposta.docx",
                                                    "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
                                                   {"mapping", mappa.dump(), "", ""}});
    };
    const auto rifiutato = [](const httplib::Result& r) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413) << r->body.substr(0, 300);
        EXPECT_LT(r->body.size(), 1000u);
        EXPECT_NE(r->body.find("il testo ripristinato sarebbe troppo lungo"), std::string::npos) << r->body.substr(0, 300);
        EXPECT_EQ(r->body.find("Ollearo"), std::string::npos);
    };

    // 250 such runs would make 1000 Mi characters (several times that in
    // memory as they are built): refused as soon as the runs restored so far
    // pass the budget, at a small part of that memory.
    const long prima = picco_kb(s.pid());
    rifiutato(ripristina(documento(250)));
    const long picco = picco_kb(s.pid());
    std::cout << "[memoria] VmHWM prima " << prima / 1024 << " MiB, dopo il documento da 1000 Mi caratteri "
              << picco / 1024 << " MiB" << std::endl;
    EXPECT_LT(picco - prima, 400L * 1024) << "peak " << picco / 1024 << " MiB";

    // The budget is the document's, exact at its edge: 48 values of 1 MiB and
    // 8 characters pass 48 Mi characters, 46 do not and restore whole.
    rifiutato(ripristina(documento(12)));
    const auto r = ripristina(documento(12, 2));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body.substr(0, 300);
    const std::string xml = voce_zip(r->body, "word/document.xml");
    EXPECT_EQ(conta(xml, "Ollearo " + mega), 46u);
    EXPECT_EQ(xml.find("[NOME_1]"), std::string::npos);

    // The service goes on.
    EXPECT_LT(salute_in(s), 5.0);
}

}  // namespace
