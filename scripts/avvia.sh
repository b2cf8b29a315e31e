#!/usr/bin/env bash
# Builds Velisca (Release) and starts it. With no arguments it opens the
# program's window (or the system browser when there is no display); any
# arguments are passed on to the program.
# Run as root, or as a user with sudo (used only to install missing system
# packages).
set -euo pipefail

RADICE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VELISCA_DEPS="${VELISCA_DEPS:-$HOME/.cache/velisca}"
cd "$RADICE"

./scripts/setup.sh

DIR=build-release
voluto="Release|$VELISCA_DEPS|"
if ! [ -f "$DIR/build.ninja" ] || [ "$(cat "$DIR/.configurato" 2>/dev/null)" != "$voluto" ]; then
  cmake -S "$RADICE" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELISCA_DEPS:PATH="$VELISCA_DEPS" >/dev/null
  printf '%s' "$voluto" >"$DIR/.configurato"
fi
# Only the program and what it needs, not the tests.
cmake --build "$DIR" -j"$(nproc)" --target velisca

exec "$DIR/launcher/velisca" "$@"
