// POST /api/redact on the real service: the checks in their order, the
// redacted document as an attachment, the residual headers, a service
// without OCR, and other requests served while a redaction runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/redact/pdf_prova.h"
#include "tests/supporto/prova.h"
#include "tests/supporto/suite.h"

namespace velisca {
namespace {

using nlohmann::json;
using prova::ServizioDiProva;
using prova_pdf::crea_pdf;
using prova_pdf::Figura;
using prova_pdf::PaginaProva;
using prova_pdf::Scritta;

// Builds small PDFs in memory, posts them with a mapping to a running service, and checks the
// status, headers and pages that come back. A PDF builder feeds file(), whose part joins that of
// mappa() in the multipart form redigi() posts; intestazione_grezza() uses a raw socket where the
// exact header bytes matter. The concurrent tests run redactions in threads, probe the service
// meanwhile, and join before they read results or use an ASSERT. SCALA is pixels per PDF point at
// 150 dpi: 595 by 842 points give about 1240 by 1754 pixels.
constexpr double SCALA = 150.0 / 72.0;

// The sentence holds no personal name, but it does hold "condizioni", the value that
// NomeDellAllegato maps. Rewording it can leave that test's mapping without a match.
Scritta riempitivo(double y) { return {"Il presente documento riporta le condizioni generali del contratto.", 72, y, 12}; }

// Both pages are real text and identical, so a redaction that stopped after the first page shows
// up when page index 1 is examined.
std::string pdf_con_nome() {
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Conduttore: Mario Rossi", 72, 720, 14}};
    return crea_pdf({p, p});
}

// Pages 1 and 3 hold the name broken over two lines, each with other words,
// which no bar covers and verification, reading across lines, still finds.
std::string pdf_con_residui() {
    const auto scan = prova_pdf::immagine_di_testo(
        {{"Cliente del servizio Mario", 40, 700, 18}, {"De", 40, 676, 18}, {"Rossi residente in Prato", 40, 652, 18}},
        595, 842, SCALA);
    PaginaProva scansione, testo;
    scansione.figure = {Figura{scan, 0, 0, 595, 842}};
    testo.scritte = {riempitivo(760), riempitivo(740)};
    return crea_pdf({scansione, testo, scansione});
}

// Scanned pages, each with a name: seconds of OCR for a few pages.
std::string pdf_referto(size_t pagine) {
    const auto scan = prova_pdf::immagine_di_testo(
        {{"Referto del paziente", 40, 700, 16}, {"Sig.ra Anna Bianchi, anni 54", 40, 670, 16}}, 595, 842, SCALA);
    PaginaProva p;
    p.figure = {Figura{scan, 0, 0, 595, 842}};
    // Parentheses pick the vector constructor that makes `pagine` copies of p. The page count is
    // the knob for how long a redaction lasts: the concurrent tests need it long enough to be
    // observed.
    return crea_pdf(std::vector<PaginaProva>(pagine, p));
}

// The result is false when no response arrived at all, so callers test it before they touch the
// status or body. An HTTP error such as 400 is still a true result.
httplib::Result redigi(const ServizioDiProva& s, const httplib::MultipartFormDataItems& parti) {
    return s.client().Post("/api/redact", parti);
}

// The content type is application/pdf whatever the data and name are, so the rows with a wrong
// name or broken bytes differ from a good upload in that one respect alone.
httplib::MultipartFormData file(const std::string& dati, const std::string& nome) {
    return {"file", dati, nome, "application/pdf"};
}
// The empty file name and content type make this a plain form field, not an uploaded file.
httplib::MultipartFormData mappa(const std::string& testo) { return {"mapping", testo, "", ""}; }

// The response's header exactly as it travels: the client decodes
// percent-escapes in header values, so the request goes over a plain socket.
std::string intestazione_grezza(const ServizioDiProva& s, const std::string& pdf, const std::string& nome_file,
                                const std::string& mappatura, const std::string& intestazione) {
    const std::string b = "----confine-di-prova";
    const std::string corpo = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + nome_file +
                              "\"\r\nContent-Type: application/pdf\r\n\r\n" + pdf + "\r\n--" + b +
                              "\r\nContent-Disposition: form-data; name=\"mapping\"\r\n\r\n" + mappatura + "\r\n--" +
                              b + "--\r\n";
    const std::string richiesta = "POST /api/redact HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.porta()) +
                                  "\r\n" + s.riga_gettone() + "Content-Type: multipart/form-data; boundary=" + b +
                                  "\r\nContent-Length: " + std::to_string(corpo.size()) +
                                  "\r\nConnection: close\r\n\r\n" + corpo;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.porta()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    for (size_t inviati = 0; inviati < richiesta.size();) {
        const ssize_t n = ::send(fd, richiesta.data() + inviati, richiesta.size() - inviati, 0);
        if (n <= 0) break;
        inviati += size_t(n);
    }
    std::string risposta;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) risposta.append(buf, size_t(n));
    ::close(fd);
    const std::string cercata = "\r\n" + intestazione + ": ";
    const size_t i = risposta.find(cercata);
    if (i == std::string::npos || i > risposta.find("\r\n\r\n")) return "(assente) " + risposta.substr(0, 200);
    const size_t v = i + cercata.size();
    return risposta.substr(v, risposta.find("\r\n", v) - v);
}

// Three health checks a moment after work was sent: all must answer; the
// result is how many answered while `in_corso` still held.
int salute_mentre(const ServizioDiProva& s, const std::function<bool()>& in_corso) {
    // Gives the work just sent time to reach the service, so that the checks overlap with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int durante = 0;
    for (int i = 0; i < 3; ++i) {
        auto salute = s.client().Get("/api/health");
        EXPECT_TRUE(salute);
        // The conditional keeps a missing response from being dereferenced, since the EXPECT
        // before it does not stop the function.
        EXPECT_EQ(salute ? salute->status : 0, 200);
        // in_corso() is asked after the answer has arrived. If the work is still running then, it
        // was running while the health check was served; asking earlier would not prove that. Each
        // pass adds 0 or 1, so the result is 0 to 3.
        durante += salute && salute->status == 200 && in_corso();
    }
    return durante;
}

// Needs a response whose body is a JSON object with a text "error"; anything else throws, and the
// test fails.
std::string errore(const httplib::Result& r) { return json::parse(r->body).at("error").get<std::string>(); }

// The class passes itself as the template argument, so this suite has its own instantiation of the
// fixture base, separate from that of Servizio. Tests reach the service through s().
class Redact : public prova::ConServizio<Redact> {};

TEST_F(Redact, ControlliNellOrdine) {
    const std::string pdf = pdf_con_nome();
    struct Caso {
        const char* nome;
        httplib::MultipartFormDataItems parti;
        int stato;
        const char* messaggio;  // nullptr: no JSON error record
    };
    const Caso casi[] = {
        // The mapping is parsed first: not JSON is a server error, even without a file.
        {"mappa non JSON senza file", {mappa("{non json")}, 500, nullptr},
        {"mappa non JSON con PDF", {file(pdf, "a.pdf"), mappa("[1,")}, 500, nullptr},
        {"senza file", {mappa(R"({"[NOME_1]": "Mario Rossi"})")}, 400, "serve il PDF originale"},
        {"senza file e mappa vuota", {mappa("{}")}, 400, "serve il PDF originale"},
        {"doc.txt", {file(pdf, "doc.txt"), mappa("{}")}, 400, "serve il PDF originale"},
        {"file senza nome", {file(pdf, ""), mappa(R"({"[NOME_1]": "Mario Rossi"})")}, 400, "serve il PDF originale"},
        {"file come campo di testo", {{"file", pdf, "", ""}, mappa(R"({"[NOME_1]": "x"})")}, 400,
         "serve il PDF originale"},
        {"mappa assente", {file(pdf, "a.pdf")}, 400, "mappa vuota: velisca prima il documento"},
        {"mappa {}", {file(pdf, "a.pdf"), mappa("{}")}, 400, "mappa vuota: velisca prima il documento"},
        {"mappa null", {file(pdf, "a.pdf"), mappa("null")}, 400, "mappa vuota: velisca prima il documento"},
        {"mappa false", {file(pdf, "a.pdf"), mappa("false")}, 400, "mappa vuota: velisca prima il documento"},
        {"mappa 0", {file(pdf, "a.pdf"), mappa("0")}, 400, "mappa vuota: velisca prima il documento"},
        {"mappa \"\"", {file(pdf, "a.pdf"), mappa("\"\"")}, 400, "mappa vuota: velisca prima il documento"},
        {"mappa []", {file(pdf, "a.pdf"), mappa("[]")}, 400, "mappa vuota: velisca prima il documento"},
        // Then the redaction itself fails, naming the kind of its failure.
        {"mappa lista", {file(pdf, "a.pdf"), mappa(R"(["Mario Rossi"])")}, 400, "PDF non redigibile (mappa non valida)"},
        {"mappa testo", {file(pdf, "a.pdf"), mappa(R"("Mario Rossi")")}, 400, "PDF non redigibile (mappa non valida)"},
        {"valore non testo", {file(pdf, "a.pdf"), mappa(R"({"[NOME_1]": "Mario Rossi", "[N_1]": 12})")}, 400,
         "PDF non redigibile (mappa non valida)"},
        {"PDF danneggiato", {file("%PDF-1.7\n1 0 obj\n<< /Type /Cat", "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")},
         400, "PDF non redigibile (PDF non leggibile)"},
        {"non un PDF", {file("solo testo", "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")}, 400,
         "PDF non redigibile (PDF non leggibile)"},
        {"PDF cifrato", {file(prova_pdf::pdf_cifrato(), "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")}, 400,
         "PDF non redigibile (PDF non leggibile)"},
        {"PDF senza pagine", {file(prova_pdf::pdf_senza_pagine(), "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")}, 400,
         "PDF non redigibile (PDF senza pagine)"},
    };
    for (const Caso& c : casi) {
        auto r = redigi(s(), c.parti);
        ASSERT_TRUE(r) << c.nome;
        EXPECT_EQ(r->status, c.stato) << c.nome;
        if (c.messaggio) {
            EXPECT_EQ(errore(r), c.messaggio) << c.nome;
        } else {
            EXPECT_FALSE(json::accept(r->body) && json::parse(r->body).contains("error")) << c.nome << ": " << r->body;
        }
    }
    // The service is still there.
    auto salute = s().client().Get("/api/health");
    ASSERT_TRUE(salute);
    EXPECT_EQ(salute->status, 200);
}

TEST_F(Redact, DocumentoRedattoComeAllegato) {
    const std::string pdf = pdf_con_nome();
    // The upper-case extension is accepted, and ".redatto.pdf" takes its place in the attachment's
    // name.
    auto r = redigi(s(), {file(pdf, "Contratto.PDF"), mappa(R"({"[NOME_1]": "Mario Rossi"})")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(r->get_header_value("Content-Disposition"),
              "attachment; filename=\"Contratto.redatto.pdf\"; filename*=UTF-8''Contratto.redatto.pdf");
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), "[]");
    EXPECT_EQ(r->get_header_value("X-Residui-Pagine"), "[]");
    // An image-only copy with the name under its bars.
    const pdf::Documento d = pdf::Documento::apri(r->body);
    ASSERT_EQ(d.pagine(), 2);
    // Zero characters means the page has no text layer left, so nothing can be selected or copied
    // from under a bar.
    EXPECT_EQ(d.pagina(0).caratteri(), 0);
    EXPECT_EQ(r->body.find("Rossi"), std::string::npos);
    const auto img = d.pagina(1).renderizza(SCALA);
    // The rectangles come from the source PDF, because the redacted copy has no text to locate.
    // PDF heights grow upwards and image rows downwards, hence 842 minus the height: a point at
    // height 720 falls on row (842 - 720) * 150 / 72, about 254.
    for (const auto& rect : prova_pdf::rettangoli_valore(pdf, 1, "Mario Rossi"))
        EXPECT_GT(prova_pdf::frazione_scura(img, rect.sinistra * SCALA, (842 - rect.alto) * SCALA,
                                            rect.destra * SCALA, (842 - rect.basso) * SCALA),
                  0.99);
}

// Goes through intestazione_grezza() because the expected values contain percent-escapes, which
// the HTTP client would decode before the comparison.
TEST_F(Redact, NomeDellAllegato) {
    PaginaProva p;
    p.scritte = {riempitivo(760)};
    const std::string pdf = crea_pdf({p});
    struct Caso {
        const char* caricato;
        const char* disposizione;
    };
    // A bare ".pdf" has no stem to keep, so it stays whole. Folders are dropped, and only the last
    // extension goes: "atto.finale.pdf" becomes "atto.finale.redatto.pdf". The "à" is two bytes in
    // UTF-8, C3 A0, so the plain name shows two underscores and the extended one %C3%A0; the blank
    // stays in the first and becomes %20 in the second.
    const Caso casi[] = {
        {".pdf", "attachment; filename=\".pdf.redatto.pdf\"; filename*=UTF-8''.pdf.redatto.pdf"},
        {"pratiche/2024/atto.finale.pdf",
         "attachment; filename=\"atto.finale.redatto.pdf\"; filename*=UTF-8''atto.finale.redatto.pdf"},
        {"Perizia città.pdf",
         "attachment; filename=\"Perizia citt__.redatto.pdf\"; filename*=UTF-8''Perizia%20citt%C3%A0.redatto.pdf"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(intestazione_grezza(s(), pdf, c.caricato, R"({"[A_1]": "condizioni"})", "Content-Disposition"),
                  c.disposizione)
            << c.caricato;
}

// The redacted PDF goes to the assistant: its name hides the values of its
// own mapping, however the name separates their words.
TEST_F(Redact, NomeDellAllegatoSenzaIValori) {
    PaginaProva p;
    p.scritte = {riempitivo(760)};
    const std::string pdf = crea_pdf({p});
    const char* const m = R"({"[NOME_1]": "Mario Rossi", "[NOME_2]": "Anna Bianchi", "[NOME_3]": "Anna"})";
    struct Caso {
        const char* caricato;
        const char* atteso;  // the exact name, percent-encoded
    };
    const Caso casi[] = {
        {"contratto tra Mario Rossi e Anna Bianchi.pdf", "contratto%20tra%20%5BNOME_1%5D%20e%20%5BNOME_2%5D.redatto.pdf"},
        {"ROSSI_MARIO.pdf", "ROSSI_MARIO.redatto.pdf"},  // the words in another order: no value
        {"mario-rossi.verbale.pdf", "%5BNOME_1%5D.verbale.redatto.pdf"},
        {"Annamaria.pdf", "Annamaria.redatto.pdf"},  // a value inside a longer word is none
    };
    for (const Caso& c : casi) {
        const std::string d = intestazione_grezza(s(), pdf, c.caricato, m, "Content-Disposition");
        EXPECT_NE(d.find(std::string("filename*=UTF-8''") + c.atteso), std::string::npos) << c.caricato << ": " << d;
    }
    // Nor in the plain fallback name.
    const std::string d = intestazione_grezza(s(), pdf, casi[0].caricato, m, "Content-Disposition");
    for (const char* v : {"Mario", "Rossi", "Bianchi"}) EXPECT_EQ(d.find(v), std::string::npos) << d;
}

// A name that a line break cuts in two, in the text layer of a real PDF, with
// a mapping holding the whole name: both pieces covered, nothing readable.
TEST_F(Redact, NomeSpezzatoDaUnACapoCopertoEVerificato) {
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Si presenta la sig.ra Giulia", 72, 700, 14},
                 {"Bianchi, nata a Prato il 3 marzo 1970.", 72, 682, 14}};
    const std::string pdf = crea_pdf({p});
    auto r = redigi(s(), {file(pdf, "verbale.pdf"), mappa(R"({"[NOME_1]": "Giulia Bianchi"})")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    const auto img = pdf::Documento::apri(r->body).pagina(0).renderizza(SCALA);
    const auto rect = prova_pdf::rettangoli_valore(pdf, 0, "Giulia Bianchi");
    ASSERT_EQ(rect.size(), 2u);
    for (const auto& q : rect)
        EXPECT_GT(prova_pdf::frazione_scura(img, q.sinistra * SCALA, (842 - q.alto) * SCALA, q.destra * SCALA,
                                            (842 - q.basso) * SCALA),
                  0.99);
}

TEST_F(Redact, IntestazioniDeiResidui) {
    // A placeholder outside ASCII travels escaped; one item per residual and page.
    auto r = redigi(s(), {file(pdf_con_residui(), "scansione.pdf"),
                          mappa(R"({"[NOMÈ_1]": "Mario De Rossi", "[X_1]": "Clien"})")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("X-Residui"), "2");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), R"(["[NOM\u00c8_1]", "[NOM\u00c8_1]"])");
    // Where each one is still readable: the scanned pages 1 and 3.
    EXPECT_EQ(r->get_header_value("X-Residui-Pagine"), "[1, 3]");
    // The values themselves never reach a header.
    for (const auto& [k, v] : r->headers) EXPECT_EQ(v.find("Mario"), std::string::npos) << k;
}

TEST_F(Redact, AltreRichiesteServiteDuranteUnaRedazione) {
    // Six scanned pages: several seconds of OCR.
    const auto scan = prova_pdf::immagine_di_testo(
        {{"Referto del paziente", 40, 700, 16}, {"Sig.ra Anna Bianchi, anni 54", 40, 670, 16},
         {"Diagnosi e terapia riportate nel seguito del documento", 40, 640, 14}},
        595, 842, SCALA);
    PaginaProva p;
    p.figure = {Figura{scan, 0, 0, 595, 842}};
    // The page count has to keep the redaction going past the initial wait and three health
    // checks; with fewer pages the count of 3 expected below may not be reached.
    const std::string pdf = crea_pdf(std::vector<PaginaProva>(6, p));

    std::atomic<bool> finita{false};
    // A plain int is enough: the thread writes it before it ends, and the test reads it only after
    // join().
    int stato = 0;
    std::thread redazione([&] {
        auto r = redigi(s(), {file(pdf, "referto.pdf"), mappa(R"({"[NOME_1]": "Anna Bianchi"})")});
        stato = r ? r->status : -1;
        finita = true;
    });
    // Only EXPECT checks run while the thread is joinable. An ASSERT that returned from the test
    // before join() would destroy a running std::thread, which ends the whole process.
    const int durante = salute_mentre(s(), [&] { return !finita.load(); });
    redazione.join();
    EXPECT_EQ(durante, 3) << "la redazione è finita prima delle richieste di stato";
    EXPECT_EQ(stato, 200);
}

TEST_F(Redact, NelleScansioniNessunValoreResta) {
    // Scanned pages: the lines as a scanner gives them, where the OCR line
    // repair puts blanks after the full stops and after a label glued to a code.
    struct Riga {
        // One printed line, the placeholder it maps to and the value as the mapping gives it. An
        // empty ph marks a line without a value and is tested through its first character.
        const char* testo;
        const char* ph;
        const char* valore;  // empty: a line that must stay readable
    };
    // Printed text and value differ on purpose in two rows. The tax code is glued to its label
    // "CF", which the value lacks, and the IBAN is printed in uneven groups while its value has no
    // blanks.
    const Riga righe[] = {
        {"Per contatti: mario.rossi@studiobianchi.it", "[EMAIL_1]", "mario.rossi@studiobianchi.it"},
        {"Ditta appaltatrice: EDILIZIA VERDI S.R.L.", "[ORG_1]", "EDILIZIA VERDI S.R.L."},
        {"Legale rappresentante CFRSSMRA85T10A562S", "[CF_1]", "RSSMRA85T10A562S"},
        {"IBAN IT60 X054 2811 1010 0000 0123 456", "[IBAN_1]", "IT60X0542811101000000123456"},
        {"Il presente verbale consta di due pagine", "", ""},
    };
    std::vector<Scritta> scritte;
    json mappatura = json::object();
    for (size_t i = 0; i < std::size(righe); ++i) {
        // Baselines run down the page in steps of 40 points: 760, 720, 680, 640, 600. The checks
        // on the rendered pages repeat this formula, so the two must change together.
        scritte.push_back({righe[i].testo, 40, 760 - 40 * double(i), 15});
        if (*righe[i].ph) mappatura[righe[i].ph] = righe[i].valore;
    }
    const auto scan = prova_pdf::immagine_di_testo(scritte, 595, 842, SCALA);
    PaginaProva p;
    p.figure = {Figura{scan, 0, 0, 595, 842}};
    const std::string pdf = crea_pdf({p, p});

    auto r = redigi(s(), {file(pdf, "verbale.pdf"), mappa(mappatura.dump())});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), "[]");
    // Every line with a value is under a bar, on both pages; the last line is not.
    const pdf::Documento d = pdf::Documento::apri(r->body);
    for (int k = 0; k < 2; ++k) {
        const auto img = d.pagina(k).renderizza(SCALA);
        for (size_t i = 0; i < std::size(righe); ++i) {
            // The glyphs of line i stand within 10 points above its baseline.
            const double base = (842 - (760 - 40 * double(i))) * SCALA;
            const double nero = prova_pdf::frazione_scura(img, 50 * SCALA, base - 9 * SCALA, 250 * SCALA, base);
            // A bar fills nearly the whole strip, while printed letters leave more than half of it
            // white, so 0.95 and 0.5 tell the two apart with room for rendering differences.
            if (*righe[i].ph) EXPECT_GT(nero, 0.95) << righe[i].testo << " pagina " << k + 1;
            else EXPECT_LT(nero, 0.5) << righe[i].testo << " pagina " << k + 1;
        }
    }
}

// The request's progress while it runs, as the page polls it.
json avanzamento(const ServizioDiProva& s, const std::string& id) {
    // The id is put into the query without escaping, so it must consist of characters that a URL
    // carries as they are.
    auto r = s.client().Get("/api/progress?id=" + id);
    EXPECT_TRUE(r);
    if (!r || r->status != 200) return json();
    return json::parse(r->body);
}

TEST_F(Redact, DueRedazioniEUnMascheramentoInsieme) {
    // Two redactions with different results, a typed masking and the health
    // check, all at once: each answer is its own, and health answers meanwhile.
    const std::string referto = pdf_referto(4);
    const std::string con_residui = pdf_con_residui();

    std::atomic<int> finite{0};
    std::optional<httplib::Result> prima, seconda, maschera;
    std::thread t1([&] {
        prima = redigi(s(), {file(referto, "referto.pdf"), mappa(R"({"[NOME_1]": "Anna Bianchi"})")});
        ++finite;
    });
    std::thread t2([&] {
        seconda = redigi(s(), {file(con_residui, "cliente.pdf"), mappa(R"({"[NOME_1]": "Mario De Rossi"})")});
        ++finite;
    });
    std::thread t3([&] {
        maschera = s().client().Post("/api/mask", R"({"text": "Scrivere a mario.rossi@example.it, CF RSSMRA85T10A562S."})",
                                     "application/json");
        ++finite;
    });
    const int salute_durante = salute_mentre(s(), [&] { return finite.load() < 2; });
    t1.join();
    t2.join();
    t3.join();
    EXPECT_GT(salute_durante, 0) << "le redazioni sono finite prima delle richieste di stato";

    ASSERT_TRUE(prima && *prima);
    ASSERT_EQ((*prima)->status, 200) << (*prima)->body;
    EXPECT_EQ((*prima)->get_header_value("X-Residui"), "0");
    EXPECT_EQ(pdf::Documento::apri((*prima)->body).pagine(), 4);
    ASSERT_TRUE(seconda && *seconda);
    ASSERT_EQ((*seconda)->status, 200) << (*seconda)->body;
    EXPECT_EQ((*seconda)->get_header_value("X-Residui"), "2");
    EXPECT_EQ((*seconda)->get_header_value("X-Residui-Pagine"), "[1, 3]");
    EXPECT_EQ(pdf::Documento::apri((*seconda)->body).pagine(), 3);
    ASSERT_TRUE(maschera && *maschera);
    ASSERT_EQ((*maschera)->status, 200) << (*maschera)->body;
    const json m = json::parse((*maschera)->body);
    EXPECT_EQ(m["masked_text"], "Scrivere a [EMAIL_1], CF [CF_1].") << m.dump();
}

TEST_F(Redact, AvanzamentoPaginaPerPagina) {
    const std::string pdf = pdf_referto(6);
    const std::string id = "prova-avanzamento_1";

    std::atomic<bool> finita{false};
    std::optional<httplib::Result> risultato;
    std::thread redazione([&] {
        // The upload name carries a folder, while the progress record is expected to give just
        // "referto.pdf".
        risultato = redigi(s(), {file(pdf, "cartella/referto.pdf"), mappa(R"({"[NOME_1]": "Anna Bianchi"})"),
                         {"avanzamento", id, "", ""}});
        finita = true;
    });
    std::set<int> viste;
    json ultimo;
    while (!finita.load()) {
        const json a = avanzamento(s(), id);
        // The flag is read again after the poll, so a record is examined only if the redaction was
        // still running when it arrived.
        if (a.value("attivo", false) && !finita.load()) {
            EXPECT_EQ(a["fase"], "redazione") << a.dump();
            EXPECT_EQ(a["file"], "referto.pdf") << a.dump();
            // An active record may come before the page count is known, so the page fields are
            // checked only once they are there.
            if (a.contains("pagine")) {
                EXPECT_EQ(a["pagine"], 6) << a.dump();
                viste.insert(a["pagine_fatte"].get<int>());
            }
            ultimo = a;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    redazione.join();
    ASSERT_TRUE(risultato && *risultato);
    const httplib::Result& r = *risultato;
    ASSERT_EQ(r->status, 200);
    // The answer is the one scripts get without an id.
    EXPECT_EQ(r->get_header_value("X-Residui"), "0");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/pdf");
    EXPECT_FALSE(viste.empty()) << "nessun avanzamento visto";
    // A count of 0 would fail: the page counts, where present, run from 1 to 6.
    for (int v : viste) EXPECT_TRUE(v >= 1 && v <= 6) << v;
    // Once the request has answered, its id is forgotten; unknown ids are inactive.
    EXPECT_EQ(avanzamento(s(), id), json({{"attivo", false}}));
    EXPECT_EQ(avanzamento(s(), "mai-visto"), json({{"attivo", false}}));
    // An id that cannot be one (a bad character, too long) is ignored: the redaction still answers.
    for (const std::string& cattivo : {std::string("a b"), std::string(65, 'x')}) {
        auto q = redigi(s(), {file(pdf_referto(1), "a.pdf"), mappa(R"({"[NOME_1]": "Anna Bianchi"})"),
                              {"avanzamento", cattivo, "", ""}});
        ASSERT_TRUE(q);
        EXPECT_EQ(q->status, 200);
    }
}

// Starts a service of its own, because the engine is chosen through the environment and the
// options must be filled in before the service is constructed.
TEST(RedactSenzaOcr, UnSoloResiduoConIlPuntoInterrogativo) {
    prova::OpzioniServizio o;
    o.ambiente["PII_OCR"] = "vision";  // an engine this system does not have
    ServizioDiProva s(o);
    auto r = redigi(s, {file(pdf_con_nome(), "a.pdf"), mappa(R"({"[NOME_1]": "Mario Rossi"})")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    // The document has two pages, yet one entry stands for the whole of it: "?" in place of a
    // placeholder, and page 0, which is no real page since pages count from 1. The redacted PDF is
    // still delivered with status 200.
    EXPECT_EQ(r->get_header_value("X-Residui"), "1");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), R"(["?"])");
    EXPECT_EQ(r->get_header_value("X-Residui-Pagine"), "[0]");
    EXPECT_EQ(r->body.find("Rossi"), std::string::npos);
}

}  // namespace
}  // namespace velisca
