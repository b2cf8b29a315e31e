// The updater: a signed manifest on the vendor's server offers a version; a
// package whose digest the manifest names is staged in the program folder and
// copied into place at the next start, never while the program runs.
//
// The vendor's address and signing key are parameters: the service passes the
// build's settings (or their overrides), tests a loopback server and a test key.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "comune/comune.h"

namespace velisca::aggiornamenti {

namespace fs = std::filesystem;

// Seconds per connection and per read for the manifest; the package gets six times as much.
inline constexpr int TIMEOUT = 8;
inline constexpr int TIMEOUT_PACCHETTO = 6 * TIMEOUT;
// What the manifest's "prodotto" must hold.
inline constexpr std::string_view PRODOTTO = "velisca";
// Names inside the program folder: the staging folder and, in it, the marker
// of a complete, verified package.
inline constexpr std::string_view STAGING = ".staging";
inline constexpr std::string_view MARCATORE = ".ok";
inline constexpr std::string_view TESTO_MARCATORE = "pronto";
// First path components that an update never touches.
inline constexpr std::array<std::string_view, 5> PROTETTI = {"model", "archivio", ".venv", ".staging",
                                                             "config.json"};
// Bodies larger than these are refused before they fill the memory.
inline constexpr std::size_t LIMITE_MANIFEST = 1u << 20;         // 1 MiB
inline constexpr std::size_t LIMITE_PACCHETTO = std::size_t{1} << 30;  // 1 GiB

// Failures the updater does not turn into a status or a message: a verified
// manifest without a usable version, a copy that fails while applying.
class ErroreAggiornamento : public Errore {
public:
    explicit ErroreAggiornamento(const std::string& messaggio) : Errore("ErroreAggiornamento", messaggio) {}
};

// Outcome of a download and staging: ok, and the message for the user.
struct Esito {
    bool ok = false;
    std::string msg;
};

// Checks that the signature and digest facilities can run; throws otherwise.
void inizializza();

fs::path cartella_staging(const fs::path& programma);

// ---------------------------------------------------------------------------
// Versions

// "VERSION" of the program folder, stripped; "0.0.0" when missing. An
// unreadable file throws.
std::string versione_locale(const fs::path& programma);

// The comparable form of a version: its "."-separated parts made only of
// decimal digits, each as its value written without leading zeros (kept as
// text, so no part is too large); the other parts are dropped.
using NumeroVersione = std::vector<std::string>;
NumeroVersione num(std::string_view versione);
// Whole-number comparison, element by element; a leading part is the smaller.
int confronta(const NumeroVersione& a, const NumeroVersione& b);
bool piu_recente(std::string_view offerta, std::string_view installata);

// ---------------------------------------------------------------------------
// Manifest

// JSON as the manifest reader needs it: like nlohmann::json::parse, but an
// integer too large for 64 bits keeps its exact digits (see forma_canonica).
// Throws nlohmann::json::parse_error.
nlohmann::json leggi_json(std::string_view testo);

// The bytes the signature covers: JSON without whitespace, keys sorted by code
// point, every character outside printable ASCII escaped as \uXXXX (lower-case
// hex, surrogate pairs above U+FFFF), numbers in their shortest round-trip form.
std::string forma_canonica(const nlohmann::json& valore);

// Standard Base64; characters outside the alphabet are skipped, padding is
// required, anything past the padding is ignored. nullopt when malformed.
std::optional<std::string> decodifica_base64(std::string_view testo);

// True only when "firma" is a valid Ed25519 signature, by the key given as
// Base64 of its 32 raw bytes, over the canonical form of "payload", and the
// payload's "prodotto" is "velisca". Any fault (no key, bad Base64, wrong
// lengths or types) gives false.
bool verifica_manifest(const nlohmann::json& doc, std::string_view chiave_b64);

// The update status: {"disponibile": false, "motivo": "offline" | "firma non
// valida"}, or the full record of a verified manifest. Throws
// ErroreAggiornamento when the verified payload has no usable "versione".
nlohmann::json controlla(const fs::path& programma, const std::string& manifest_url, std::string_view chiave_b64);

// ---------------------------------------------------------------------------
// Package

// Downloads the package into memory, checks its SHA-256, and stages it in
// ".staging" (0700), every entry checked before anything is written and the
// marker written last. At most one staging runs at a time in the process: a
// second caller gets {false, "aggiornamento già in corso"} at once. Failing to
// clear the old staging folder or to write the marker throws.
Esito scarica_e_prepara(const fs::path& programma, const std::string& url, const std::string& sha256);

// Copies a staged package into the program folder, keeping permission bits
// and times, skipping the protected names, then removes the staging folder.
// Number of files applied, or nullopt when nothing is staged. A copy that
// fails throws ErroreAggiornamento and leaves the staging folder as it is.
std::optional<std::size_t> applica_se_pronto(const fs::path& programma);

}  // namespace velisca::aggiornamenti
