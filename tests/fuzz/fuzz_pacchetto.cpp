// The updater's package path: a ZIP served on loopback with the digest the
// manifest would name, staged by scarica_e_prepara and applied by
// applica_se_pronto into a small program folder. Whatever the archive holds,
// the outcome is one of the documented messages, a failed staging leaves no
// staging folder, nothing is written outside the program folder, and the
// protected files stay as they were.
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "aggiornamenti/aggiornamenti.h"
#include "aggiornamenti/interno.h"
#include "tests/fuzz/sostegno.h"

namespace {

namespace fs = std::filesystem;
namespace agg = velisca::aggiornamenti;

std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void scrivi(const fs::path& p, const std::string& dati) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << dati;
}

// Every path below `radice` (links not followed) with its content, or "<dir>" / "<link>".
std::map<std::string, std::string> istantanea(const fs::path& radice) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(radice, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(radice).string();
        const auto st = it->symlink_status(ec);
        if (fs::is_symlink(st)) out[rel] = "<link>";
        else if (fs::is_directory(st)) out[rel] = "<dir>";
        else out[rel] = leggi(it->path());
    }
    return out;
}

struct Ambiente {
    fs::path radice = velisca::fuzz::cartella_di_lavoro();
    fs::path programma = radice / "programma";
    fs::path fuori = radice / "fuori";
    velisca::fuzz::ServerDiBytes server;
    std::map<std::string, std::string> protetti = {
        {"config.json", "{\"sempre\": [\"Rossi\"], \"mai\": []}"},
        {"archivio/20240101-120000_testo.map.json", "{\"[NOME_1]\": \"Mario Rossi\"}"},
        {"model/config.json", "{}"},
        {".venv/bin/python", "#!/bin/sh\n"},
    };

    Ambiente() {
        scrivi(fuori / "segreto", "non toccare");
        fs::create_directories(programma);
    }
    void prepara() {
        velisca::fuzz::svuota(programma);
        scrivi(programma / "VERSION", "1.0\n");
        for (const auto& [rel, dati] : protetti) scrivi(programma / rel, dati);
    }
    // Nothing beside the program folder changed.
    void controlla_fuori() const {
        const auto f = istantanea(radice);
        for (const auto& [rel, dati] : f) {
            if (rel == "programma" || rel.rfind("programma/", 0) == 0) continue;
            if (!(rel == "fuori" || (rel == "fuori/segreto" && dati == "non toccare"))) __builtin_trap();
        }
        if (f.size() < 3) __builtin_trap();
    }
    void controlla_protetti() const {
        for (const auto& [rel, dati] : protetti) {
            std::error_code ec;
            if (fs::is_symlink(programma / rel, ec) || leggi(programma / rel) != dati) __builtin_trap();
        }
    }
};

bool inizia(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
    static Ambiente a;
    const std::string pacchetto(reinterpret_cast<const char*>(dati), n);
    a.prepara();
    a.server.servi(pacchetto);
    const fs::path staging = agg::cartella_staging(a.programma);

    const agg::Esito e = agg::scarica_e_prepara(a.programma, a.server.url("/velisca.zip"), agg::sha256_hex(pacchetto));
    std::error_code ec;
    if (e.ok) {
        if (e.msg != "pronto: si applica al prossimo avvio") __builtin_trap();
        if (leggi(staging / std::string(agg::MARCATORE)) != agg::TESTO_MARCATORE) __builtin_trap();
    } else {
        if (e.msg != "pacchetto malformato (path traversal)" && !inizia(e.msg, "zip illeggibile: ")) __builtin_trap();
        if (fs::exists(fs::symlink_status(staging, ec))) __builtin_trap();
    }
    a.controlla_fuori();
    a.controlla_protetti();
    if (!e.ok) return 0;

    try {
        const auto applicati = agg::applica_se_pronto(a.programma);
        if (!applicati) __builtin_trap();
        if (fs::exists(fs::symlink_status(staging, ec))) __builtin_trap();
    } catch (const agg::ErroreAggiornamento&) {
        // A copy failed (a staged file where the program folder has a folder):
        // the staging stays for the next start.
        if (!fs::exists(staging / std::string(agg::MARCATORE), ec)) __builtin_trap();
    }
    a.controlla_fuori();
    a.controlla_protetti();
    return 0;
}
