#include "launcher/launcher.h"

#include <unistd.h>

#include "velisca/impostazioni.h"

namespace velisca::launcher {

namespace {
std::filesystem::path cartella_eseguibile() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path();
}
}  // namespace

app::Opzioni opzioni_predefinite() {
    app::Opzioni o;
    const auto exe = cartella_eseguibile();
    std::error_code ec;
    // The packaged application keeps its page and VERSION beside the executable.
    if (!exe.empty() && std::filesystem::is_regular_file(exe / "index.html", ec) &&
        std::filesystem::is_regular_file(exe / "VERSION", ec)) {
        o.programma = exe;
        o.frozen = true;
    } else {
        o.programma = std::filesystem::path(impostazioni::CARTELLA_SORGENTI) / "programma";
        o.frozen = false;
    }
    o.utente = app::cartella_utente();
    return o;
}

int avvia_desktop() {
    app::Opzioni o = opzioni_predefinite();
    return app::servi(o);
}

}  // namespace velisca::launcher
