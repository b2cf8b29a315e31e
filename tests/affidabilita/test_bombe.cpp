// Inflation bombs against the real service: a 544 KB DOCX whose one entry
// inflates to 500 MB of zeros, and a small DOCX whose one text run is 300 MB,
// both with the sizes in their ZIP headers rewritten to say 1 KiB so that
// only counting while inflating can stop them. Every route that reads them
// refuses with the bomb's own sentence, the service keeps serving, and its
// peak memory (VmHWM) grows by far less than one entry inflated.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/dati/fabbrica.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

using nlohmann::json;

// Peak resident memory of a process, in KiB.
long picco_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string riga;
    while (std::getline(in, riga))
        if (riga.rfind("VmHWM:", 0) == 0) return std::stol(riga.substr(6));
    return -1;
}

// A ZIP (deflate) of small parts and, last, one entry whose content `f`
// writes in pieces, never held whole; its declared sizes then say 1 KiB.
std::string zip_con_voce_grande(const std::vector<std::pair<std::string, std::string>>& parti, const std::string& nome,
                                uint64_t dimensione, const std::function<void(const std::function<void(std::string_view)>&)>& f) {
    std::string out;
    std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_zip(a.get());
    archive_write_set_options(a.get(), "zip:compression=deflate");
    archive_write_open(
        a.get(), &out, nullptr,
        [](archive*, void* io, const void* buf, size_t n) -> la_ssize_t {
            static_cast<std::string*>(io)->append(static_cast<const char*>(buf), n);
            return la_ssize_t(n);
        },
        nullptr);
    const auto voce = [&](const std::string& n, uint64_t dim) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(e.get(), n.c_str());
        archive_entry_set_filetype(e.get(), AE_IFREG);
        archive_entry_set_perm(e.get(), 0644);
        archive_entry_set_size(e.get(), la_int64_t(dim));
        archive_write_header(a.get(), e.get());
    };
    for (const auto& [n, d] : parti) {
        voce(n, d.size());
        archive_write_data(a.get(), d.data(), d.size());
    }
    voce(nome, dimensione);
    f([&](std::string_view pezzo) { archive_write_data(a.get(), pezzo.data(), pezzo.size()); });
    archive_write_close(a.get());
    // Uncompressed size: offset 22 of a local header, 24 of a central one; the name at 30 and 46.
    for (const auto& [firma, dim, nom] : {std::tuple{"PK\x03\x04", 22, 30}, std::tuple{"PK\x01\x02", 24, 46}})
        for (size_t p = out.find(firma); p != std::string::npos; p = out.find(firma, p + 4))
            if (out.compare(p + size_t(nom), nome.size(), nome) == 0) std::memcpy(&out[p + size_t(dim)], "\x00\x04\x00\x00", 4);
    return out;
}

std::vector<std::pair<std::string, std::string>> parti_docx(const std::string& docx) {
    std::vector<std::pair<std::string, std::string>> out;
    std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(a.get());
    archive_read_open_memory(a.get(), docx.data(), docx.size());
    archive_entry* e = nullptr;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        std::string dati;
        char buf[8192];
        for (la_ssize_t n; (n = archive_read_data(a.get(), buf, sizeof buf)) > 0;) dati.append(buf, size_t(n));
        out.emplace_back(archive_entry_pathname(e), std::move(dati));
    }
    return out;
}

// 500 MB of zeros in a picture of a DOCX that is otherwise ordinary.
std::string bomba_di_zeri() {
    const uint64_t totale = 500'000'000;
    return zip_con_voce_grande(parti_docx(fabbrica::docx(fabbrica::paragrafo("Il sig. Mario Rossi"))),
                               "word/media/image9.png", totale, [&](const auto& scrivi) {
                                   const std::string zeri(1 << 20, '\0');
                                   for (uint64_t s = 0; s < totale; s += zeri.size())
                                       scrivi(std::string_view(zeri).substr(0, size_t(std::min<uint64_t>(zeri.size(), totale - s))));
                               });
}

// One run of 300 MB of text in the document itself.
std::string bomba_di_testo() {
    auto parti = parti_docx(fabbrica::docx(fabbrica::paragrafo("x")));
    std::string documento;
    for (auto it = parti.begin(); it != parti.end(); ++it)
        if (it->first == "word/document.xml") {
            documento = it->second;
            parti.erase(it);
            break;
        }
    const size_t dove = documento.find("<w:p>");
    const std::string testa = documento.substr(0, dove) + "<w:p><w:r><w:t>";
    const std::string coda = "</w:t></w:r></w:p>" + documento.substr(documento.find("</w:p>") + 6);
    const uint64_t totale = 300'000'000;
    return zip_con_voce_grande(parti, "word/document.xml", testa.size() + totale + coda.size(), [&](const auto& scrivi) {
        scrivi(testa);
        std::string blocco;
        while (blocco.size() < (1 << 20)) blocco += "Mario Rossi abita a Roma. ";
        for (uint64_t s = 0; s < totale; s += blocco.size())
            scrivi(std::string_view(blocco).substr(0, size_t(std::min<uint64_t>(blocco.size(), totale - s))));
        scrivi(coda);
    });
}

httplib::MultipartFormData parte(const std::string& nome, const std::string& contenuto, const std::string& file = "") {
    return {nome, contenuto, file, file.empty() ? "" : "application/octet-stream"};
}

TEST(Bombe, RifiutateConMemoriaLimitata) {
    const std::string zeri = bomba_di_zeri();
    const std::string testo = bomba_di_testo();
    EXPECT_LT(zeri.size(), 600'000u);
    EXPECT_LT(testo.size(), 800'000u);

    prova::ServizioDiProva s;
    httplib::Client c = s.client();
    const std::string mappa = R"({"[NOME_1]": "Mario Rossi"})";
    // A first ordinary DOCX: the peak from here on is what the bombs add.
    const httplib::MultipartFormDataItems ordinario = {
        parte("file", fabbrica::docx(fabbrica::paragrafo("Mario Rossi")), "a.docx"), parte("mapping", mappa)};
    const auto pronto = c.Post("/api/mask_document", ordinario);
    ASSERT_TRUE(pronto);
    ASSERT_EQ(pronto->status, 200) << pronto->body;
    const long prima = picco_kb(s.pid());
    ASSERT_GT(prima, 0);

    const std::string attesa = "il documento si espande troppo una volta decompresso (oltre ";
    struct Richiesta {
        const char* via;
        const std::string* bomba;
        bool con_mappa;
    };
    // The zero-filled picture is not text: the extraction of /api/mask never inflates it.
    const Richiesta richieste[] = {{"/api/mask_document", &zeri, true}, {"/api/mask_document", &zeri, false},
                                   {"/api/restore", &zeri, true},       {"/api/mask", &testo, false},
                                   {"/api/mask_document", &testo, true}, {"/api/restore", &testo, true}};
    const auto invia = [&](const Richiesta& r) {
        httplib::Client cl = s.client();
        cl.set_read_timeout(120, 0);
        httplib::MultipartFormDataItems corpo = {parte("file", *r.bomba, "bomba.docx")};
        if (r.con_mappa) corpo.push_back(parte("mapping", mappa));
        return cl.Post(r.via, corpo);
    };
    const auto controlla = [&](const httplib::Result& risposta) {
        ASSERT_TRUE(risposta);
        EXPECT_EQ(risposta->status, 400);
        const json j = json::parse(risposta->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << risposta->body.substr(0, 200);
        EXPECT_EQ(j.value("error", "").rfind(attesa, 0), 0u) << risposta->body;
    };
    // One at a time: each costs at most its limit (32 MB for these uploads)
    // and a little more, where inflating first would cost 300-500 MB.
    long picco = prima;
    for (const Richiesta& r : richieste) {
        SCOPED_TRACE(std::string(r.via) + (r.bomba == &zeri ? " zeri" : " testo"));
        controlla(invia(r));
        const long ora = picco_kb(s.pid());
        std::cout << r.via << (r.bomba == &zeri ? " (zeri)" : " (testo)") << ": VmHWM " << ora / 1024 << " MiB\n";
        EXPECT_LT(ora - picco, 100 * 1024);
        picco = ora;
    }
    // Eight at once: the peak grows by eight limits at most, not by eight entries (4 GB).
    std::vector<std::thread> fili;
    std::vector<std::optional<httplib::Result>> risposte(8);
    for (size_t i = 0; i < risposte.size(); ++i)
        fili.emplace_back([&, i] { risposte[i].emplace(invia(richieste[i % std::size(richieste)])); });
    for (auto& f : fili) f.join();
    for (const auto& r : risposte) controlla(*r);
    const long dopo = picco_kb(s.pid());
    std::cout << "VmHWM del servizio: " << prima / 1024 << " MiB prima delle bombe, " << dopo / 1024 << " MiB dopo\n";
    EXPECT_LT(dopo - picco, 8 * 100 * 1024);
    const auto salute = c.Get("/api/health");
    ASSERT_TRUE(salute);
    EXPECT_EQ(salute->status, 200);
}

}  // namespace
}  // namespace velisca
