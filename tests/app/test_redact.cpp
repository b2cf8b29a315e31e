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

constexpr double SCALA = 150.0 / 72.0;

Scritta riempitivo(double y) { return {"Il presente documento riporta le condizioni generali del contratto.", 72, y, 12}; }

std::string pdf_con_nome() {
    PaginaProva p;
    p.scritte = {riempitivo(760), {"Conduttore: Mario Rossi", 72, 720, 14}};
    return crea_pdf({p, p});
}

// Pages 1 and 3 hold the name run together, which no bar covers and verification still reads.
std::string pdf_con_residui() {
    const auto scan = prova_pdf::immagine_di_testo({{"Cliente MARIOROSSI", 40, 700, 18}}, 595, 842, SCALA);
    PaginaProva scansione, testo;
    scansione.figure = {Figura{scan, 0, 0, 595, 842}};
    testo.scritte = {riempitivo(760), riempitivo(740)};
    return crea_pdf({scansione, testo, scansione});
}

httplib::Result redigi(const ServizioDiProva& s, const httplib::MultipartFormDataItems& parti) {
    return s.client().Post("/api/redact", parti);
}

httplib::MultipartFormData file(const std::string& dati, const std::string& nome) {
    return {"file", dati, nome, "application/pdf"};
}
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
                                  "\r\nContent-Type: multipart/form-data; boundary=" + b +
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

std::string errore(const httplib::Result& r) { return json::parse(r->body).at("error").get<std::string>(); }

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
        {"mappa lista", {file(pdf, "a.pdf"), mappa(R"(["Mario Rossi"])")}, 400, "PDF non redigibile (MappaNonValida)"},
        {"mappa testo", {file(pdf, "a.pdf"), mappa(R"("Mario Rossi")")}, 400, "PDF non redigibile (MappaNonValida)"},
        {"valore non testo", {file(pdf, "a.pdf"), mappa(R"({"[NOME_1]": "Mario Rossi", "[N_1]": 12})")}, 400,
         "PDF non redigibile (MappaNonValida)"},
        {"PDF danneggiato", {file("%PDF-1.7\n1 0 obj\n<< /Type /Cat", "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")},
         400, "PDF non redigibile (ErrorePdf)"},
        {"non un PDF", {file("solo testo", "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")}, 400,
         "PDF non redigibile (ErrorePdf)"},
        {"PDF cifrato", {file(prova_pdf::pdf_cifrato(), "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")}, 400,
         "PDF non redigibile (ErrorePdf)"},
        {"PDF senza pagine", {file(prova_pdf::pdf_senza_pagine(), "a.pdf"), mappa(R"({"[NOME_1]": "Mario"})")}, 400,
         "PDF non redigibile (PdfSenzaPagine)"},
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
    EXPECT_EQ(d.pagina(0).caratteri(), 0);
    EXPECT_EQ(r->body.find("Rossi"), std::string::npos);
    const auto img = d.pagina(1).renderizza(SCALA);
    for (const auto& rect : prova_pdf::rettangoli_valore(pdf, 1, "Mario Rossi"))
        EXPECT_GT(prova_pdf::frazione_scura(img, rect.sinistra * SCALA, (842 - rect.alto) * SCALA,
                                            rect.destra * SCALA, (842 - rect.basso) * SCALA),
                  0.99);
}

TEST_F(Redact, NomeDellAllegato) {
    PaginaProva p;
    p.scritte = {riempitivo(760)};
    const std::string pdf = crea_pdf({p});
    struct Caso {
        const char* caricato;
        const char* disposizione;
    };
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

TEST_F(Redact, IntestazioniDeiResidui) {
    // A placeholder outside ASCII travels escaped; one item per residual and page.
    auto r = redigi(s(), {file(pdf_con_residui(), "scansione.pdf"),
                          mappa(R"({"[NOMÈ_1]": "Mario Rossi", "[X_1]": "Clien"})")});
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
    const std::string pdf = crea_pdf(std::vector<PaginaProva>(6, p));

    std::atomic<bool> finita{false};
    int stato = 0;
    std::thread redazione([&] {
        auto r = redigi(s(), {file(pdf, "referto.pdf"), mappa(R"({"[NOME_1]": "Anna Bianchi"})")});
        stato = r ? r->status : -1;
        finita = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int risposte = 0;
    for (int i = 0; i < 3; ++i) {
        auto salute = s().client().Get("/api/health");
        ASSERT_TRUE(salute);
        EXPECT_EQ(salute->status, 200);
        ++risposte;
    }
    const bool durante = !finita.load();
    redazione.join();
    EXPECT_EQ(risposte, 3);
    EXPECT_TRUE(durante) << "la redazione è finita prima delle richieste di stato";
    EXPECT_EQ(stato, 200);
}

TEST(RedactSenzaOcr, UnSoloResiduoConIlPuntoInterrogativo) {
    prova::OpzioniServizio o;
    o.ambiente["PII_OCR"] = "vision";  // an engine this system does not have
    ServizioDiProva s(o);
    auto r = redigi(s, {file(pdf_con_nome(), "a.pdf"), mappa(R"({"[NOME_1]": "Mario Rossi"})")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("X-Residui"), "1");
    EXPECT_EQ(r->get_header_value("X-Residui-Dettaglio"), R"(["?"])");
    EXPECT_EQ(r->get_header_value("X-Residui-Pagine"), "[0]");
    EXPECT_EQ(r->body.find("Rossi"), std::string::npos);
}

}  // namespace
}  // namespace velisca
