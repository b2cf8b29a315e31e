// The packaged application: "cmake --install" into a folder of the user's,
// the CPack tarball unpacked elsewhere, and the menu entry it installs.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#if defined(VELISCA_CON_GIO)
#include <gio/gdesktopappinfo.h>
#endif

#include "launcher/launcher.h"
#include "tests/launcher/schermo.h"
#include "tests/supporto/prova.h"

namespace velisca {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Orologio = std::chrono::steady_clock;

// Packages the program in two ways, with cmake's install step and as a CPack tarball, and puts
// both results through one shared check that looks at the files and then runs the service from
// them. The service is started on a free port, polled until it answers and stopped, and its health
// record tells whether it took itself for the packaged application. The other tests cover the
// environment variable that names the ONNX Runtime library and the menu entry, both as generated
// text and as installed and removed by the program. A finished build tree must exist beforehand,
// as nothing here compiles it.
const fs::path BUILD = VELISCA_CARTELLA_BUILD;
const fs::path SORGENTI = VELISCA_SORGENTI;

// Gives back what the command printed rather than its status, so a caller that leaves `stato` null
// judges the outcome by the text alone.
std::string esegui_uscita(const std::vector<std::string>& argv, int* stato = nullptr,
                          const prova::Ambiente& env = {}) {
    std::string out;
    const int s = prova::esegui(argv, env, nullptr, &out, 240s);
    if (stato) *stato = s;
    return out;
}

// Starts "velisca serve" of `exe` on a free port; the health record.
json salute_di(const fs::path& exe, const fs::path& radice, std::vector<std::string> argomenti = {}) {
    // The number is chosen here and passed on the command line, so this run does not depend on a
    // fixed port being free.
    const int porta = prova::porta_libera();
    std::vector<std::string> argv = {exe.string(), "serve", "--porta", std::to_string(porta)};
    argv.insert(argv.end(), argomenti.begin(), argomenti.end());
    prova::Ambiente env = prova::ambiente_isolato(radice);
    prova::Processo p(argv, env, radice / "serve.log");
    httplib::Client c("127.0.0.1", porta);
    // The arguments are seconds and microseconds: an attempt to connect gives up after 200 ms.
    c.set_connection_timeout(0, 200000);
    const auto fine = Orologio::now() + 20s;
    // Watching the process as well as the clock ends the wait at once when the program dies at
    // start-up, instead of after 20 seconds.
    while (Orologio::now() < fine && p.vivo()) {
        // `r` is empty while nothing listens yet, so it is tested before its status is read.
        if (auto r = c.Get("/api/health"); r && r->status == 200) {
            // The answer is already held in `r`, so the service can be stopped before the body is
            // parsed.
            p.segnale(SIGTERM);
            p.attendi(10s);
            return json::parse(r->body);
        }
        std::this_thread::sleep_for(50ms);
    }
    // ADD_FAILURE records the failure and goes on; the fatal macros return without a value and
    // cannot be used in a function that returns json.
    ADD_FAILURE() << exe << " did not serve: " << p.uscita();
    return {};
}

// Takes the search path for libraries out of readelf's listing: it finds the entry's tag, then the
// text in the brackets after it. From "(RUNPATH) Library runpath: [$ORIGIN]" it gives "$ORIGIN".
// With neither tag in the output the result is empty.
std::string runpath(const fs::path& elf) {
    const std::string out = esegui_uscita({"readelf", "-d", elf.string()});
    // Linkers write one tag or the other depending on their settings, so both are accepted.
    for (const char* chiave : {"(RUNPATH)", "(RPATH)"}) {
        const size_t k = out.find(chiave);
        if (k == std::string::npos) continue;
        // Both searches start from the tag, which skips the brackets of earlier entries such as
        // the needed libraries.
        const size_t a = out.find('[', k), b = out.find(']', k);
        return out.substr(a + 1, b - a - 1);
    }
    return {};
}

// Reads the owner and the mode instead of asking ::access, which grants root write access whatever
// the mode says. A path that cannot be examined counts as not writable.
bool scrivibile_dal_proprietario(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR);
}

// Everything a program folder must hold, and the program running from it as
// the packaged application with that folder as its own.
void controlla_cartella_programma(const fs::path& cartella, const fs::path& radice) {
    for (const char* f : {"velisca", "VERSION", "index.html", "libpdfiumlo.so", "LICENSE.pdfium"})
        EXPECT_TRUE(fs::is_regular_file(cartella / f)) << f << " missing from " << cartella;
    for (const char* d : {"landing", "static"}) EXPECT_TRUE(fs::is_directory(cartella / d)) << d;
    // The runtime library is demanded only where the file named at configuration exists on this
    // machine.
    if (fs::exists(fs::path(VELISCA_ORT_LIBRARY_PROVA))) {
        EXPECT_TRUE(fs::is_regular_file(cartella / "libonnxruntime.so"));
    }
    // These two checks must come before the service is started below: that run creates `archivio`,
    // and the last check expects to find it.
    EXPECT_FALSE(fs::exists(cartella / "config.json"));
    EXPECT_FALSE(fs::exists(cartella / "archivio"));
    EXPECT_EQ(::access((cartella / "velisca").c_str(), X_OK), 0);
    // The loader replaces $ORIGIN with the executable's own directory, so the folder can be moved.
    // Comparing the whole value also catches a build directory left in the path.
    EXPECT_EQ(runpath(cartella / "velisca"), "$ORIGIN") << "the package must find its libraries beside itself only";
    // Every library the program needs resolves, the bundled ones from the folder.
    const std::string ldd = esegui_uscita({"ldd", (cartella / "velisca").string()});
    EXPECT_EQ(ldd.find("not found"), std::string::npos) << ldd;
    // When the library is among those listed, its resolved path must lie in this folder; a copy
    // found elsewhere on the system would otherwise hide a broken package.
    if (ldd.find("libpdfiumlo.so") != std::string::npos) {
        EXPECT_NE(ldd.find((cartella / "libpdfiumlo.so").string()), std::string::npos) << ldd;
    }
    // It holds config.json, the archive and staged updates: its user writes it.
    EXPECT_TRUE(scrivibile_dal_proprietario(cartella));
    EXPECT_TRUE(scrivibile_dal_proprietario(cartella / "static"));

    // No folder is passed on the command line, so the program has to recognise by itself that it
    // is packaged and use its own folder.
    const json salute = salute_di(cartella / "velisca", radice);
    EXPECT_EQ(salute["frozen"], true);
    // The source file is decoded, stripped and encoded again, so a final line break does not spoil
    // the comparison.
    EXPECT_EQ(salute["version"], a_utf8(strip(da_utf8(prova::contenuto(SORGENTI / "programma" / "VERSION")))));
    EXPECT_TRUE(fs::is_directory(cartella / "archivio")) << "the archive belongs in the program folder";
}

TEST(Pacchetto, InstallaUnaCartellaDiProgrammaCompleta) {
    ASSERT_TRUE(fs::exists(SORGENTI / "programma" / "index.html")) << "the page is part of the package";
    prova::CartellaTemporanea t;
    // The blank in the folder's name makes the install and the later start cope with a path that
    // needs quoting in a shell.
    const fs::path dest = t.percorso() / "Programmi utente" / "velisca";
    int stato = -1;
    const std::string out = esegui_uscita({VELISCA_CMAKE, "--install", BUILD.string(), "--prefix", dest.string()}, &stato);
    ASSERT_EQ(stato, 0) << out;
    controlla_cartella_programma(dest, t.percorso());
}

// The counterpart of the packaged check: the executable in the build tree must report false, which
// shows that the flag depends on where the program runs.
TEST(Pacchetto, DallaCartellaDiBuildNonEFrozen) {
    prova::CartellaTemporanea t;
    const fs::path programma = t.percorso() / "programma";
    fs::create_directories(programma);
    const json salute = salute_di(prova::eseguibile(), t.percorso(), {"--cartella", programma.string()});
    EXPECT_EQ(salute["frozen"], false);
}

TEST(Pacchetto, IlTarballSiScompattaOvunque) {
    ASSERT_TRUE(fs::exists(SORGENTI / "programma" / "index.html")) << "the page is part of the package";
    prova::CartellaTemporanea t;
    // Passed to CPack as its output folder, so the search below sees this run's results and no
    // package left in the build tree.
    const fs::path uscita = t.percorso() / "cpack";
    int stato = -1;
    const std::string out = esegui_uscita(
        {VELISCA_CPACK, "-G", "TGZ", "--config", (BUILD / "CPackConfig.cmake").string(), "-B", uscita.string()}, &stato);
    ASSERT_EQ(stato, 0) << out;
    fs::path tarball;
    // CPack leaves its working directory beside the package, so the archive is picked by its
    // extension.
    for (const auto& e : fs::directory_iterator(uscita))
        if (e.path().string().ends_with(".tar.gz")) tarball = e.path();
    ASSERT_FALSE(tarball.empty()) << out;
    EXPECT_TRUE(tarball.filename().string().starts_with("velisca-")) << tarball;

    // One top folder, unpacked by an ordinary user's tar anywhere.
    const fs::path dove = t.percorso() / "dove capita";
    fs::create_directories(dove);
    ASSERT_EQ(prova::esegui({"tar", "-xzf", tarball.string(), "-C", dove.string()}, {}), 0);
    std::vector<fs::path> cime;
    for (const auto& e : fs::directory_iterator(dove)) cime.push_back(e.path());
    ASSERT_EQ(cime.size(), 1u);
    controlla_cartella_programma(cime[0], t.percorso());
}

// A packaged program with the variable unset gets the library beside it; a value already set wins,
// and a program run from the sources leaves the variable alone. The library file holds one letter
// because the test only reads the variable and loads nothing.
TEST(Pacchetto, LaLibreriaOnnxDelProgrammaSeNessunaEIndicata) {
    prova::CartellaTemporanea t;
    std::ofstream(t.percorso() / "libonnxruntime.so") << "x";
    const std::string accanto = (t.percorso() / "libonnxruntime.so").string();
    const struct {
        const char* caso;
        bool frozen;
        const char* prima;
        // An empty optional means that the variable must still be unset afterwards.
        std::optional<std::string> dopo;
    } casi[] = {
        {"packaged", true, nullptr, accanto},
        {"packaged, variable set", true, "/altrove/libonnxruntime.so", "/altrove/libonnxruntime.so"},
        {"from the sources", false, nullptr, std::nullopt},
    };
    for (const auto& c : casi) {
        // The environment outlives each case: without this reset the last case would still see the
        // path set by the one before it.
        if (c.prima)
            ::setenv("VELISCA_ORT_LIBRARY", c.prima, 1);
        else
            ::unsetenv("VELISCA_ORT_LIBRARY");
        app::Opzioni o;
        o.programma = t.percorso();
        o.frozen = c.frozen;
        launcher::usa_librerie_del_programma(o);
        const char* v = std::getenv("VELISCA_ORT_LIBRARY");
        EXPECT_EQ(v ? std::optional<std::string>(v) : std::nullopt, c.dopo) << c.caso;
    }
    ::unsetenv("VELISCA_ORT_LIBRARY");
}

// ---------------------------------------------------------------------------
// The menu entry

#if defined(VELISCA_CON_GIO)
// The Exec line survives a path with blanks, quotes, "$", "`" and "\": GLib
// parses the entry and starts exactly that program. (A "%" is written as the
// "%%" the format asks for, but GLib then looks for a file named with "%%"
// and refuses the entry, so it is left out here.)
TEST(VoceDesktop, ExecAvviaIlProgrammaAnchePercorsiStrani) {
    prova::CartellaTemporanea t;
    // An unescaped "$HOME" or a pair of backquotes would expand to something else in a shell, so a
    // slip in the escaping changes the path that gets started.
    const fs::path cartella = t.percorso() / "Cartella \"mia\" $HOME `x` back\\slash 'apice'";
    fs::create_directories(cartella);
    const fs::path segno = t.percorso() / "avviato.txt";
    const fs::path stub = cartella / "velisca";
    // The stub records "$0", the path it was started by. The file it writes to lies outside the
    // oddly named folder, whose apostrophes would close the quotes in this script.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << segno.string() << "'\n";
    fs::permissions(stub, fs::perms::owner_all);
    const fs::path voce = t.percorso() / "velisca.desktop";
    std::ofstream(voce) << launcher::voce_desktop(stub, cartella / "icona.svg");

    GError* err = nullptr;
    GKeyFile* kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(kf, voce.c_str(), G_KEY_FILE_NONE, &err)) << (err ? err->message : "");
    // Reading the key undoes the format's escapes, so the original path must come back. The string
    // belongs to the caller, hence the g_free.
    gchar* icona = g_key_file_get_string(kf, "Desktop Entry", "Icon", nullptr);
    ASSERT_TRUE(icona);
    EXPECT_EQ(std::string(icona), (cartella / "icona.svg").string());
    g_free(icona);
    g_key_file_free(kf);

    // GLib returns null for an entry it cannot parse or whose program it cannot find, so this
    // already tests part of the Exec line.
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(voce.c_str());
    ASSERT_TRUE(app) << prova::contenuto(voce);
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(app)), "Velisca");
    ASSERT_TRUE(g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, &err)) << (err ? err->message : "");
    g_object_unref(app);
    // The launch returns without waiting for the program, so its mark is polled for.
    const auto fine = Orologio::now() + 10s;
    while (!fs::exists(segno) && Orologio::now() < fine) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(prova::contenuto(segno), stub.string());
}
#endif

// The two cases cover both homes of the menu entry: the folder named by XDG_DATA_HOME, and
// ".local/share" under HOME when that variable is absent. Each installs, inspects and removes.
TEST(VoceDesktop, InstallaERimuoveLaVoceDelMenu) {
    prova::CartellaTemporanea t;
    const fs::path exe = prova::programma_di_prova(t.percorso() / "app", "<!doctype html>");
    // The test layout may lack the icon, in which case the checks on its line and its copy are
    // left out.
    const bool con_icona = fs::exists(exe.parent_path() / "static" / "velisca.svg");
    const struct {
        const char* caso;
        bool xdg;
    } casi[] = {{"XDG_DATA_HOME", true}, {"~/.local/share", false}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        // The case's name doubles as its folder. No shell is involved, so "~" is an ordinary
        // directory name here.
        prova::Ambiente env = prova::ambiente_isolato(t.percorso() / c.caso);
        if (!c.xdg) env["XDG_DATA_HOME"] = std::nullopt;
        const fs::path dati = c.xdg ? fs::path(*env["XDG_DATA_HOME"]) : fs::path(*env["HOME"]) / ".local" / "share";
        int stato = -1;
        const std::string out = esegui_uscita({exe.string(), "--installa-menu"}, &stato, env);
        ASSERT_EQ(stato, 0) << out;
        const fs::path voce = dati / "applications" / "velisca.desktop";
        ASSERT_TRUE(fs::is_regular_file(voce)) << out;
        const std::string testo = prova::contenuto(voce);
        EXPECT_TRUE(testo.starts_with("[Desktop Entry]\n")) << testo;
        EXPECT_NE(testo.find("\nType=Application\n"), std::string::npos);
        // The path is expected unchanged between the quotes, which holds while the temporary
        // folder's name has no character that needs escaping.
        EXPECT_NE(testo.find("\nExec=\"" + exe.string() + "\"\n"), std::string::npos) << testo;
        EXPECT_NE(testo.find("\nStartupWMClass=velisca\n"), std::string::npos);
        const fs::path icona = dati / "icons" / "hicolor" / "scalable" / "apps" / "velisca.svg";
        if (con_icona) {
            EXPECT_NE(testo.find("\nIcon=" + icona.string() + "\n"), std::string::npos) << testo;
            EXPECT_EQ(prova::contenuto(icona), prova::contenuto(exe.parent_path() / "static" / "velisca.svg"));
        }
#if defined(VELISCA_CON_GIO)
        // What a desktop runs: the Exec value unescaped, then split as a shell would.
        GKeyFile* kf = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_file(kf, voce.c_str(), G_KEY_FILE_NONE, nullptr));
        gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        // One argument equal to the whole path shows that nothing in it was split or lost.
        ASSERT_TRUE(exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr));
        EXPECT_EQ(g_strv_length(argv), 1u);
        EXPECT_EQ(std::string(argv[0]), exe.string());
        g_strfreev(argv);
        g_free(exec);
        g_key_file_free(kf);
#endif
        ASSERT_EQ(prova::esegui({exe.string(), "--rimuovi-menu"}, env), 0);
        EXPECT_FALSE(fs::exists(voce));
        // Holds with or without an icon in the layout: none may remain after the removal.
        EXPECT_FALSE(fs::exists(icona));
    }
}

}  // namespace
}  // namespace velisca
