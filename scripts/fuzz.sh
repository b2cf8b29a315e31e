#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs them all at once for a chosen time.
#   scripts/fuzz.sh [SECONDI] [HARNESS...]     (default: 600 s, every harness)
# New inputs go to build-fuzz/corpus/<harness>/ (seeded from
# tests/fuzz/corpus/<harness>/); crashes, leaks and time-outs to
# build-fuzz/artefatti/<harness>/. Copy what reproduces a fault into
# tests/fuzz/corpus/<harness>/ so the regression test keeps it.
set -euo pipefail

RADICE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDI="${1:-600}"
shift || true
export VELISCA_DEPS="${VELISCA_DEPS:-$HOME/.cache/velisca}"
cd "$RADICE"
./scripts/setup.sh

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="$SAN" -DVELISCA_FUZZ=ON -DVELISCA_BENCH=OFF \
  -DVELISCA_DEPS:PATH="$VELISCA_DEPS" >/dev/null

if [ "$#" -gt 0 ]; then
  HARNESS=("$@")
else
  mapfile -t HARNESS < <(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
cmake --build build-fuzz -j"$(nproc)" --target "${HARNESS[@]}"

export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
pid=()
for h in "${HARNESS[@]}"; do
  mkdir -p "build-fuzz/corpus/$h" "build-fuzz/artefatti/$h"
  (
    cd build-fuzz
    "./tests/fuzz/$h" -max_total_time="$SECONDI" -timeout=30 -rss_limit_mb=4096 -max_len=262144 \
      -artifact_prefix="artefatti/$h/" "corpus/$h" "$RADICE/tests/fuzz/corpus/$h" \
      >"artefatti/$h.log" 2>&1
  ) &
  pid+=("$!")
done
stato=0
for i in "${!pid[@]}"; do
  if wait "${pid[$i]}"; then esito=ok; else esito=GUASTO; stato=1; fi
  h="${HARNESS[$i]}"
  riga="$(grep -E '^(#[0-9]+|Done)' "build-fuzz/artefatti/$h.log" | tail -n 1 || true)"
  printf '%-28s %-7s %s\n' "$h" "$esito" "$riga"
done
exit "$stato"
