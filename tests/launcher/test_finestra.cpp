// The native window under an X server of the test's own: title, size,
// minimum size, the service's page shown in it, and closing it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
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

// Red until the page has read /api/health from the service, then green, over
// a gradient that gives the screenshot many colours.
constexpr const char* PAGINA = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>pagina di prova</title>
<style>
html, body { margin: 0; height: 100%; background: #c81e1e; }
body.pronta { background: #1e8c50; }
#sfumatura { height: 35%; background: linear-gradient(90deg, #0000ff, #ffff00, #ff00ff); }
h1 { font: bold 40px sans-serif; color: #ffffff; margin: 20px; }
</style></head>
<body><div id="sfumatura"></div><h1>Velisca: pagina di prova</h1>
<script>
fetch('/api/health').then(r => r.json()).then(j => { if (j.ok) document.body.className = 'pronta'; });
</script></body></html>
)";

constexpr const char* VERDE = "30,140,80";

class Finestra : public ::testing::Test {
protected:
    virtual std::string pagina() const { return PAGINA; }
    virtual void prepara(const fs::path&) const {}

    void SetUp() override {
        if (!prova::disponibile("Xvfb") || !prova::disponibile("import")) GTEST_SKIP() << "Xvfb o ImageMagick mancanti";
        x_ = std::make_unique<prova::ServerX>();
        const fs::path r = t_.percorso();
        const fs::path exe = prova::programma_di_prova(r / "programma", pagina());
        prepara(r / "programma");
        porta_ = prova::porta_libera();
        prova::Ambiente env = prova::ambiente_isolato(r);
        env["DISPLAY"] = x_->display();
        // GTK and WebKit need the system's data: GSettings schemas, MIME types.
        env["XDG_DATA_DIRS"] = std::nullopt;
        env["XDG_CONFIG_DIRS"] = std::nullopt;
        env["VELISCA_LIC_PORT_APP"] = std::to_string(porta_);
        // A browser would be the wrong path here: make it fail loudly.
        env["BROWSER"] = prova::browser_finto(r, r / "browser-usato.txt").string();
        processo_ = std::make_unique<prova::Processo>(std::vector<std::string>{exe.string()}, env, r / "log.txt");
        finestra_ = prova::trova_finestra(x_->display(), "VELISCA", 30s);
        ASSERT_TRUE(finestra_) << "no window titled VELISCA; output: " << processo_->uscita();
    }

    // Screenshots until the window's page has turned green.
    bool attendi_pagina(const fs::path& png) {
        const int cx = finestra_->x + finestra_->larghezza / 2;
        const int cy = finestra_->y + finestra_->altezza * 3 / 4;
        const auto fine = Orologio::now() + 30s;
        while (Orologio::now() < fine) {
            if (prova::schermata(x_->display(), png) && prova::colore(png, cx, cy) == VERDE) return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    // Ends the process and checks that nothing of it is left: not the
    // service's threads, nor WebKit's helper processes.
    void controlla_fine_pulita() {
        const auto stato = processo_->attendi(15s);
        ASSERT_TRUE(stato) << "the process is still alive after the window closed";
        EXPECT_EQ(*stato, 0) << processo_->uscita();
        const auto fine = Orologio::now() + 10s;
        while (!prova::processi_della_sessione(processo_->pid()).empty() && Orologio::now() < fine)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(prova::processi_della_sessione(processo_->pid()).empty()) << "helper processes left behind";
        httplib::Client c("127.0.0.1", porta_);
        c.set_connection_timeout(1, 0);
        EXPECT_FALSE(c.Get("/api/health")) << "the service still answers";
        EXPECT_FALSE(fs::exists(t_.percorso() / "browser-usato.txt")) << "the browser was opened as well";
    }

    prova::CartellaTemporanea t_;
    std::unique_ptr<prova::ServerX> x_;
    std::unique_ptr<prova::Processo> processo_;
    std::optional<prova::InfoFinestra> finestra_;
    int porta_ = 0;
};

TEST_F(Finestra, TitoloDimensioniEPaginaDelServizio) {
    EXPECT_EQ(finestra_->larghezza, 1180);
    EXPECT_EQ(finestra_->altezza, 820);
    EXPECT_EQ(finestra_->larghezza_minima, 920);
    EXPECT_EQ(finestra_->altezza_minima, 640);

    const fs::path png = t_.percorso() / "schermata.png";
    const bool pronta = attendi_pagina(png);
    if (const char* copia = std::getenv("VELISCA_SCHERMATA")) fs::copy_file(png, copia, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(pronta) << "the page never read /api/health; output: " << processo_->uscita();
    EXPECT_GT(prova::colori_distinti(png), 200) << "the screenshot is nearly blank";
    // The window came from its module, opened beside the executable.
    EXPECT_NE(prova::contenuto("/proc/" + std::to_string(processo_->pid()) + "/maps").find("velisca-finestra.so"),
              std::string::npos);

    // The service of the window listens on the preferred port, as the
    // packaged application.
    httplib::Client c("127.0.0.1", porta_);
    auto r = c.Get("/api/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::json::parse(r->body)["frozen"], true);
}

TEST_F(Finestra, ChiuderlaTerminaIlProcesso) {
    ASSERT_TRUE(attendi_pagina(t_.percorso() / "s.png")) << processo_->uscita();
    // A running clipboard poller does not keep the process alive.
    httplib::Client c("127.0.0.1", porta_);
    c.set_default_headers({{"X-Velisca-Token", prova::gettone_di(t_.percorso() / "programma")}});
    auto r = c.Post("/api/clipboard", R"({"on": true})", "application/json");
    ASSERT_TRUE(r);
    ASSERT_EQ(nlohmann::json::parse(r->body)["attivo"], true);

    ASSERT_TRUE(prova::chiudi_finestra(x_->display(), finestra_->id));
    controlla_fine_pulita();
}

TEST_F(Finestra, SigtermChiudeComeLaFinestra) {
    ASSERT_TRUE(attendi_pagina(t_.percorso() / "s.png")) << processo_->uscita();
    processo_->segnale(SIGTERM);
    controlla_fine_pulita();
}

// A download asked for by the page: the user is asked where, and the file
// lands there.
class FinestraDownload : public Finestra {
protected:
    std::string pagina() const override {
        return R"(<!doctype html><html><body style="background:#1e8c50">
<a id="s" href="/static/scaricabile.txt" download="esito.txt">scarica</a>
<script>setTimeout(() => document.getElementById('s').click(), 300);</script></body></html>)";
    }
    void prepara(const fs::path& cartella) const override {
        std::ofstream(cartella / "static" / "scaricabile.txt") << "testo oscurato\n";
    }
};

TEST_F(FinestraDownload, ChiedeDoveSalvareESalva) {
    if (!prova::disponibile("xdotool")) GTEST_SKIP() << "xdotool mancante";
    const auto dialogo = prova::trova_finestra(x_->display(), "Salva il file", 30s);
    ASSERT_TRUE(dialogo) << processo_->uscita();
    // Accept the suggested name in the suggested folder (the home folder here).
    ASSERT_EQ(prova::esegui({"xdotool", "windowfocus", "--sync", std::to_string(dialogo->id), "key", "Return"},
                            {{"DISPLAY", x_->display()}}),
              0);
    const fs::path salvato = t_.percorso() / "home" / "esito.txt";
    const auto fine = Orologio::now() + 20s;
    while (prova::contenuto(salvato) != "testo oscurato\n" && Orologio::now() < fine) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(prova::contenuto(salvato), "testo oscurato\n");
    EXPECT_TRUE(processo_->vivo());
}

}  // namespace
}  // namespace velisca
