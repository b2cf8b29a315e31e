// Where the installed program keeps what it writes: in its own folder when
// that is the user's (a portable install), in the user's data folder when it
// is not (the system package, root's folder for an ordinary user, a
// read-only copy), for an ordinary user and for root; --cartella; the
// XDG_DATA_HOME rule; a model already in ~/.velisca; updates left to the
// package manager. The real program, installed with "cmake --install" and run
// as the real unprivileged user "nobody" (setpriv) or as root.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "launcher/launcher.h"
#include "tests/aggiornamenti/venditore.h"
#include "tests/launcher/schermo.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Orologio = std::chrono::steady_clock;

constexpr uid_t UTENTE = 65534;  // nobody: an ordinary user with no rights of its own
const std::string TESTO = "Il sig. Mario Rossi, CF RSSMRA80A01H501U, abita a Prato.\n";

unsigned modo(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 ? (s.st_mode & 07777) : 0;
}

uid_t proprietario(const fs::path& p) {
    struct stat s {};
    return ::stat(p.c_str(), &s) == 0 ? s.st_uid : static_cast<uid_t>(-1);
}

void scrivi(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The program installed once for the whole file; each case works on a copy
// of its folder made of hard links, so that only the folder itself (owner,
// mode, the package's mark) differs between the cases.
class Cartelle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        radice_ = new prova::CartellaTemporanea;
        fs::permissions(radice_->percorso(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
        std::string out;
        const int st = prova::esegui({VELISCA_CMAKE, "--install", VELISCA_CARTELLA_BUILD, "--prefix",
                                      installato().string()},
                                     {}, nullptr, &out, 240s);
        ASSERT_EQ(st, 0) << out;
    }
    static void TearDownTestSuite() {
        delete radice_;
        radice_ = nullptr;
    }
    static fs::path installato() { return radice_->percorso() / "installato"; }

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "servono i privilegi di root per provare un utente qualunque";
        if (!prova::disponibile("setpriv")) GTEST_SKIP() << "setpriv mancante";
        fs::permissions(t_.percorso(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
        nuovo_caso();
    }

    // A fresh folder for the next case of a table.
    void nuovo_caso() {
        caso_ = t_.percorso() / ("caso-" + std::to_string(++casi_));
        fs::create_directories(caso_);
        ::chmod(caso_.c_str(), 0755);
    }

    // A copy of the program folder owned by `uid`, with `m` as its mode.
    fs::path programma(uid_t uid, unsigned m, bool marcata = false) {
        const fs::path p = caso_ / "programma";
        EXPECT_EQ(prova::esegui({"cp", "-al", installato().string(), p.string()}, {}), 0) << "copia di " << p;
        if (marcata) scrivi(p / launcher::MARCATORE_PACCHETTO, "pacchetto di prova\n");
        ::chown(p.c_str(), uid, uid);
        ::chmod(p.c_str(), m);
        return p;
    }

    // A home folder of `uid`.
    fs::path casa(uid_t uid, const std::string& nome = "casa") {
        const fs::path h = caso_ / nome;
        fs::create_directories(h);
        ::chown(h.c_str(), uid, uid);
        return h;
    }

    // The command as `uid`, with only the environment given.
    static std::vector<std::string> come(uid_t uid, const std::map<std::string, std::string>& env,
                                         std::vector<std::string> argv) {
        std::vector<std::string> out;
        if (uid != 0)
            out = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups"};
        out.insert(out.end(), {"env", "-i", "PATH=/usr/bin:/bin", "VELISCA_MANIFEST_URL=http://127.0.0.1:9/version.json",
                               "VELISCA_MODEL_ONNX_URL=http://127.0.0.1:9/model-onnx.tar"});
        for (const auto& [k, v] : env) out.push_back(k + "=" + v);
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    // "velisca mask" of a text file into `uscita`: exit status and output.
    std::pair<int, std::string> maschera(uid_t uid, const std::map<std::string, std::string>& env,
                                         const fs::path& exe, const fs::path& uscita,
                                         std::vector<std::string> in_piu = {}) {
        const fs::path ingresso = caso_ / "lettera.txt";
        scrivi(ingresso, TESTO);
        ::chmod(ingresso.c_str(), 0644);
        fs::create_directories(uscita);
        ::chown(uscita.c_str(), uid, uid);
        std::vector<std::string> argv = {exe.string(), "mask", ingresso.string(), "--out", uscita.string()};
        argv.insert(argv.end(), in_piu.begin(), in_piu.end());
        prova::Processo p(come(uid, env, argv), {}, caso_ / ("mask-" + std::to_string(++volte_) + ".log"));
        const auto st = p.attendi(120s);
        return {st.value_or(-1), p.uscita()};
    }

    // "velisca serve" until `pronto` accepts its health record (or 20 s),
    // asked with the user's token from the data folder `dati`; the last
    // record and the service's output.
    std::pair<json, std::string> servi(uid_t uid, const std::map<std::string, std::string>& env, const fs::path& exe,
                                       const fs::path& scrivibile, const fs::path& dati,
                                       const std::function<bool(const json&)>& pronto,
                                       std::vector<std::string> in_piu = {},
                                       const std::function<void(httplib::Client&)>& poi = {}) {
        const fs::path file_porta = scrivibile / "porta";
        std::vector<std::string> argv = {exe.string(), "serve", "--porta", "0", "--file-porta", file_porta.string()};
        argv.insert(argv.end(), in_piu.begin(), in_piu.end());
        prova::Processo p(come(uid, env, argv), {}, caso_ / ("serve-" + std::to_string(++volte_) + ".log"));
        json salute;
        const auto fine = Orologio::now() + 20s;
        while (Orologio::now() < fine && p.vivo()) {
            int porta = 0;
            std::ifstream(file_porta) >> porta;
            if (porta > 0) {
                httplib::Client c("127.0.0.1", porta);
                c.set_connection_timeout(1, 0);
                c.set_default_headers({{"X-Velisca-Token", prova::gettone_di(dati)}});
                if (auto r = c.Get("/api/health"); r && r->status == 200) {
                    salute = json::parse(r->body);
                    if (pronto(salute)) {
                        if (poi) poi(c);
                        break;
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        p.segnale(SIGTERM);
        p.attendi(10s);
        return {salute, p.uscita()};
    }

    static bool sempre(const json&) { return true; }

    prova::CartellaTemporanea t_;
    fs::path caso_;
    int volte_ = 0, casi_ = 0;
    static prova::CartellaTemporanea* radice_;
};

prova::CartellaTemporanea* Cartelle::radice_ = nullptr;

enum class Dove { Programma, DatiPersonali, Xdg, Cartella };

TEST_F(Cartelle, LaCartellaDeiDatiSecondoDiChiELaCartellaDelProgramma) {
    const struct {
        const char* caso;
        bool programma_dell_utente;  // owned by the user who runs it (else by the other one)
        unsigned modo;
        bool marcata;
        uid_t chi;
        const char* xdg;  // XDG_DATA_HOME: nullptr unset, "ASSOLUTA" a folder of the user's, else as given
        bool cartella;    // --cartella with a folder of the user's
        Dove dove;
    } casi[] = {
        {"portatile, dell'utente", true, 0755, false, UTENTE, nullptr, false, Dove::Programma},
        {"portatile di root, per root", true, 0755, false, 0, nullptr, false, Dove::Programma},
        {"installata da root, per un utente", false, 0755, false, UTENTE, nullptr, false, Dove::DatiPersonali},
        {"installata da root, XDG_DATA_HOME assoluta", false, 0755, false, UTENTE, "ASSOLUTA", false, Dove::Xdg},
        {"installata da root, XDG_DATA_HOME relativa non vale", false, 0755, false, UTENTE, "relativa", false,
         Dove::DatiPersonali},
        {"dell'utente ma di sola lettura (0555)", true, 0555, false, UTENTE, nullptr, false, Dove::DatiPersonali},
        {"di sola lettura anche per root, che potrebbe scriverci", true, 0555, false, 0, nullptr, false,
         Dove::DatiPersonali},
        {"di un altro utente, per root", false, 0755, false, 0, nullptr, false, Dove::DatiPersonali},
        {"del pacchetto di sistema, anche per root", true, 0755, true, 0, nullptr, false, Dove::DatiPersonali},
        {"del pacchetto di sistema, per un utente", false, 0755, true, UTENTE, nullptr, false, Dove::DatiPersonali},
        {"--cartella sceglie programma e dati", false, 0755, false, UTENTE, "ASSOLUTA", true, Dove::Cartella},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        nuovo_caso();
        const uid_t altro = c.chi == 0 ? UTENTE : 0;
        const fs::path prog = programma(c.programma_dell_utente ? c.chi : altro, c.modo, c.marcata);
        const fs::path home = casa(c.chi);
        std::map<std::string, std::string> env = {{"HOME", home.string()}};
        fs::path xdg;
        if (c.xdg && std::string(c.xdg) == "ASSOLUTA") {
            xdg = casa(c.chi, "xdg");
            env["XDG_DATA_HOME"] = xdg.string();
        } else if (c.xdg) {
            env["XDG_DATA_HOME"] = c.xdg;
        }
        const fs::path scelta = casa(c.chi, "scelta");
        std::vector<std::string> in_piu;
        if (c.cartella) in_piu = {"--cartella", scelta.string()};
        const fs::path atteso = c.dove == Dove::Programma      ? prog
                                : c.dove == Dove::Xdg          ? xdg / "velisca"
                                : c.dove == Dove::Cartella     ? scelta
                                                               : home / ".local" / "share" / "velisca";

        const auto [stato, uscita] = maschera(c.chi, env, prog / "velisca", home / "risultati", in_piu);
        ASSERT_EQ(stato, 0) << uscita;
        // The map in the archive of the expected folder, owner-only, and nothing written elsewhere.
        const auto mappe = prova::file_mappa(atteso / "archivio");
        ASSERT_EQ(mappe.size(), 1u) << uscita;
        EXPECT_EQ(modo(mappe[0]), 0600u);
        EXPECT_EQ(proprietario(mappe[0]), c.chi);
        EXPECT_EQ(modo(atteso / "archivio"), 0700u);
        if (c.dove == Dove::DatiPersonali || c.dove == Dove::Xdg) {
            EXPECT_EQ(modo(atteso), 0700u) << "the data folder is created for its user alone";
            EXPECT_FALSE(fs::exists(prog / "archivio")) << "nothing written into a program folder not the user's";
        }
        if (c.dove != Dove::Programma) EXPECT_FALSE(fs::exists(prog / "archivio"));

        const auto [salute, log] = servi(c.chi, env, prog / "velisca", home, atteso, sempre, in_piu);
        EXPECT_EQ(salute.value("cartella_dati", ""), atteso.string()) << log;
        EXPECT_EQ(salute["update"].value("gestore_pacchetti", false),
                  c.dove == Dove::DatiPersonali || c.dove == Dove::Xdg)
            << salute.dump();
        if (c.dove != Dove::Programma) EXPECT_FALSE(fs::exists(prog / "archivio"));
    }
}

// The neural model: one the user already has in ~/.velisca is used by the
// installed program too; without one, the download goes to the data folder
// and ~/.velisca is left alone.
TEST_F(Cartelle, IlModelloGiaInVeliscaValeEIlDownloadVaNeiDati) {
    for (const bool gia : {true, false}) {
        SCOPED_TRACE(gia ? "con ~/.velisca/model-onnx" : "senza modello");
        nuovo_caso();
        const fs::path prog = programma(0, 0755);
        const fs::path home = casa(UTENTE);
        const fs::path modello = home / ".velisca" / "model-onnx";
        if (gia) {
            fs::create_directories(modello);
            for (const char* f : {"model.onnx", "config.json", "tokenizer.json"}) scrivi(modello / f, "{}");
            ASSERT_EQ(prova::esegui({"chown", "-R", std::to_string(UTENTE), (home / ".velisca").string()}, {}), 0);
        }
        // Until the model is loaded, or has failed to arrive.
        const fs::path dati = home / ".local" / "share" / "velisca";
        const auto [salute, log] = servi(UTENTE, {{"HOME", home.string()}}, prog / "velisca", home, dati,
                                         [](const json& s) { return !s.value("neural_in_arrivo", true); });
        if (gia) {
            EXPECT_TRUE(salute.value("neural_atteso", false)) << salute.dump() << log;
            EXPECT_EQ(log.find("download modello ONNX fallito"), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(dati / "model-onnx.tar.part"));
        } else {
            EXPECT_FALSE(salute.value("neural_atteso", true)) << salute.dump();
            EXPECT_FALSE(fs::exists(home / ".velisca")) << "the installed program downloads into its data folder";
            EXPECT_TRUE(fs::is_directory(dati)) << log;
        }
        EXPECT_FALSE(fs::exists(prog / "model-onnx.tar.part"));
    }
}

// Installed by the package manager: the check still offers the newer version,
// but nothing is downloaded or staged into the program folder.
TEST_F(Cartelle, InstallatoLAggiornamentoSiFaColGestoreDeiPacchetti) {
    prova::ChiaveProva chiave;
    prova::Venditore venditore;
    const std::string pacchetto = prova::zip({{"VERSION", "9.0.0\n"}});
    venditore.metti("/p.zip", pacchetto);
    venditore.metti("/version.json",
                    chiave.manifest(prova::payload("9.0.0", venditore.url("/p.zip"), prova::sha256(pacchetto))).dump());
    const fs::path prog = programma(0, 0755, true);
    const fs::path home = casa(UTENTE);
    json risposta;
    int stato = 0;
    // This vendor's address comes after the unreachable one `come` sets, and wins.
    const auto [salute, log] = servi(
        UTENTE, {{"HOME", home.string()}, {"VELISCA_UPDATE_PUBKEY", chiave.pubblica_b64()},
                 {"VELISCA_MANIFEST_URL", venditore.url("/version.json")}},
        prog / "velisca", home, home / ".local" / "share" / "velisca",
        [](const json& s) { return s["update"].contains("versione"); }, {},
        [&](httplib::Client& c) {
            auto r = c.Post("/api/update");
            ASSERT_TRUE(r);
            stato = r->status;
            risposta = json::parse(r->body);
        });
    EXPECT_EQ(salute["update"].value("disponibile", false), true) << salute.dump() << log;
    EXPECT_EQ(salute["update"].value("versione", ""), "9.0.0");
    EXPECT_EQ(salute["update"].value("gestore_pacchetti", false), true);
    EXPECT_EQ(stato, 400);
    EXPECT_EQ(risposta.value("error", ""),
              "Velisca è installato dal gestore dei pacchetti del sistema: aggiornalo con quello alla versione 9.0.0");
    EXPECT_EQ(venditore.richieste("/p.zip"), 0) << "the package is not even downloaded";
    EXPECT_FALSE(fs::exists(prog / ".staging"));
    EXPECT_FALSE(fs::exists(home / ".local" / "share" / "velisca" / ".staging"));
}

// A data folder that cannot be made: a clear message, and nothing else written.
TEST_F(Cartelle, SenzaCartellaDeiDatiUnMessaggioChiaro) {
    const fs::path prog = programma(0, 0755);
    const fs::path home = casa(0);  // root's: the user cannot make ~/.local there
    const fs::path uscita = casa(UTENTE, "uscita");
    const auto [stato, log] = maschera(UTENTE, {{"HOME", home.string()}}, prog / "velisca", uscita);
    EXPECT_EQ(stato, 1);
    EXPECT_NE(log.find("impossibile creare la cartella dei dati " + home.string() + "/.local: permesso negato"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(prog / "archivio"));
}

}  // namespace
}  // namespace velisca
