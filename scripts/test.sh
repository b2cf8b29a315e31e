#!/usr/bin/env bash
# Builds Velisca and runs the whole test suite; exits with CTest's status.
# Run as root, or as a user with sudo (used only to install missing system
# packages).
set -euo pipefail

RADICE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VELISCA_DEPS="${VELISCA_DEPS:-$HOME/.cache/velisca}"
JOBS="$(nproc)"
cd "$RADICE"

./scripts/setup.sh

# Configures <dir> as a Ninja build of type <tipo> (extra CMake options
# after), only when it is not configured that way already: after that, Ninja
# reruns CMake by itself whenever a CMakeLists.txt changes.
configura() {
  local dir="$1" tipo="$2"
  shift 2
  local voluto="$tipo|$VELISCA_DEPS|$*"
  if [ -f "$dir/build.ninja" ] && [ "$(cat "$dir/.configurato" 2>/dev/null)" = "$voluto" ]; then
    return 0
  fi
  cmake -S "$RADICE" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$tipo" -DVELISCA_DEPS:PATH="$VELISCA_DEPS" "$@"
  printf '%s' "$voluto" >"$dir/.configurato"
}

configura build RelWithDebInfo
cmake --build build -j"$JOBS"

# Tests never reach the vendor: its addresses point at a loopback port where
# nothing listens, unless a test starts its own server and says so.
export VELISCA_MANIFEST_URL="${VELISCA_MANIFEST_URL:-http://127.0.0.1:9/version.json}"
export VELISCA_MODEL_ONNX_URL="${VELISCA_MODEL_ONNX_URL:-http://127.0.0.1:9/model-onnx.tar}"

stato=0
ctest --test-dir build --output-on-failure -j"$JOBS" || stato=$?

# --- Sanitizer build -------------------------------------------------------
# A second build with AddressSanitizer + UndefinedBehaviorSanitizer goes here
# (its own folder, e.g. build-asan, configured with configura and run with
# ctest the same way), its failure folded into $stato.
# ---------------------------------------------------------------------------

exit "$stato"
