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
# reruns CMake by itself whenever a CMakeLists.txt changes. A new set of
# options starts from a fresh cache, so a changed compiler takes effect.
configura() {
  local dir="$1" tipo="$2"
  shift 2
  local voluto="$tipo|$VELISCA_DEPS|$*"
  if [ -f "$dir/build.ninja" ] && [ "$(cat "$dir/.configurato" 2>/dev/null)" = "$voluto" ]; then
    return 0
  fi
  cmake --fresh -S "$RADICE" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$tipo" -DVELISCA_DEPS:PATH="$VELISCA_DEPS" "$@"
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
# The same suite built with AddressSanitizer + UndefinedBehaviorSanitizer in
# build-asan, run the same way; its failure counts like the first. This tree
# is built with clang, the compiler of the fuzz harnesses (scripts/fuzz.sh):
# code that only GCC accepts, or a warning only clang gives (warnings stop
# this build), fails here and not first when someone fuzzes. The harnesses
# replay their corpora here too.
# Left out there, by label:
#   misure  tests that measure work ratios, throughput and memory: the
#           sanitizers multiply their time and distort what they measure.
#   debian  the Debian package in a clean Debian 12: a package of this
#           build would carry the sanitizers; the first run has tested it.
# Leaks that third-party libraries leave at exit are suppressed by name in
# tests/affidabilita/lsan.supp; leak detection itself stays on.
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
configura build-asan RelWithDebInfo -DVELISCA_BENCH=OFF -DVELISCA_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_C_FLAGS=$SAN" "-DCMAKE_CXX_FLAGS=$SAN" \
  "-DCMAKE_EXE_LINKER_FLAGS=$SAN" "-DCMAKE_SHARED_LINKER_FLAGS=$SAN" "-DCMAKE_MODULE_LINKER_FLAGS=$SAN"
cmake --build build-asan -j"$JOBS"
ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$RADICE/tests/affidabilita/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS" -LE 'misure|debian' || stato=$?
# ---------------------------------------------------------------------------

exit "$stato"
