// What the program's processes load: the service and the command line never
// map a window toolkit, a web engine or OpenCV; the desktop application opens
// its window module only when it shows a window, and falls back to the
// browser without it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/launcher/schermo.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

// Libraries none of these processes may load.
const char* const VIETATE[] = {"libgtk", "libgdk", "libwebkit", "libjavascriptcore", "libopencv", "velisca-finestra"};

// The shared objects named in `testo` (a maps file or the loader's log) that
// are on the forbidden list.
std::vector<std::string> vietate_in(const std::string& testo) {
    std::vector<std::string> out;
    for (const char* v : VIETATE)
        if (const size_t k = testo.find(v); k != std::string::npos) out.push_back(testo.substr(k, 60));
    return out;
}

std::string mappe(pid_t pid) { return prova::contenuto("/proc/" + std::to_string(pid) + "/maps"); }

TEST(Librerie, IlServizioNonCaricaFinestraNeOpenCv) {
    prova::ServizioDiProva s;
    // After real work too: a masking, an image read by OCR, a barcode.
    auto c = s.client();
    auto r = c.Post("/api/mask", R"({"text": "Mario Rossi, codice fiscale RSSMRA85T10A562S"})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    httplib::MultipartFormDataItems parti = {
        {"file", prova::contenuto(std::string(VELISCA_SORGENTI) + "/tests/dati/qr.png"), "codice.png", "image/png"}};
    r = c.Post("/api/mask", parti);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const std::string m = mappe(s.pid());
    ASSERT_NE(m.find("libc.so"), std::string::npos) << "no maps read";
    EXPECT_EQ(vietate_in(m), std::vector<std::string>{});
}

TEST(Librerie, LaRigaDiComandoNonCaricaFinestraNeOpenCv) {
    prova::CartellaTemporanea t;
    const fs::path testo = t.percorso() / "lettera.txt";
    std::ofstream(testo) << "Gentile Mario Rossi, il suo codice fiscale RSSMRA85T10A562S risulta corretto.\n";
    fs::create_directories(t.percorso() / "programma");
    prova::Ambiente env = prova::ambiente_isolato(t.percorso());
    // The dynamic loader's own account of every object it loads, dlopen included.
    env["LD_DEBUG"] = "files";
    env["LD_DEBUG_OUTPUT"] = (t.percorso() / "caricati").string();
    const int stato = prova::esegui({prova::eseguibile().string(), "mask", testo.string(), "--out",
                                     (t.percorso() / "esito").string(), "--cartella", (t.percorso() / "programma").string()},
                                    env);
    ASSERT_EQ(stato, 0);
    ASSERT_TRUE(fs::exists(t.percorso() / "esito" / "lettera.masked.txt"));
    std::string registro;
    for (const auto& e : fs::directory_iterator(t.percorso()))
        if (e.path().filename().string().rfind("caricati", 0) == 0) registro += prova::contenuto(e.path());
    ASSERT_NE(registro.find("libc.so"), std::string::npos) << "no loader log";
    EXPECT_EQ(vietate_in(registro), std::vector<std::string>{});
}

// The desktop application on a display, its program folder without the
// window's module: the browser opens on the service, which goes on serving.
TEST(Librerie, SenzaModuloDellaFinestraIlBrowser) {
    if (!prova::disponibile("Xvfb")) GTEST_SKIP() << "Xvfb mancante";
    prova::ServerX x;
    prova::CartellaTemporanea t;
    const fs::path r = t.percorso();
    const fs::path exe = prova::programma_di_prova(r / "programma", "<!doctype html><title>x</title>");
    fs::remove(r / "programma" / "velisca-finestra.so");
    const int porta = prova::porta_libera();
    prova::Ambiente env = prova::ambiente_isolato(r);
    env["DISPLAY"] = x.display();
    env["VELISCA_LIC_PORT_APP"] = std::to_string(porta);
    env["BROWSER"] = prova::browser_finto(r, r / "browser-usato.txt").string();
    prova::Processo p({exe.string()}, env, r / "log.txt");
    const auto fine = Orologio::now() + 30s;
    while (!fs::exists(r / "browser-usato.txt") && Orologio::now() < fine) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(prova::segui_apertura(prova::contenuto(r / "browser-usato.txt")).indirizzo,
              "http://127.0.0.1:" + std::to_string(porta))
        << p.uscita();
    EXPECT_TRUE(p.vivo());
    httplib::Client c("127.0.0.1", porta);
    auto h = c.Get("/api/health");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_EQ(vietate_in(mappe(p.pid())), std::vector<std::string>{});
}

}  // namespace
}  // namespace velisca
