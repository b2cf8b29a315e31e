#!/usr/bin/env bash
# The Debian package on a clean Debian 12: a root made by debootstrap from the
# Debian archive this machine's apt uses, the .deb installed into it with apt
# (which brings what its Depends name), then `velisca serve` started there and
# a text masked through it from outside.
#
#   prova_pacchetto_debian.sh BUILD CPACK
#
# Skipped (exit 77) with VELISCA_SALTA_DEBOOTSTRAP=1, without root or without
# debootstrap. The clean root is kept in $VELISCA_DEPS/debootstrap (default
# ~/.cache/velisca) and copied for each run, and apt's downloads beside it, so
# a second run needs no network beyond what changed.
set -euo pipefail

BUILD="$1"
CPACK="$2"

salta() { printf 'saltato: %s\n' "$*"; exit 77; }
[ "${VELISCA_SALTA_DEBOOTSTRAP:-}" = 1 ] && salta "VELISCA_SALTA_DEBOOTSTRAP=1"
[ "$(id -u)" -eq 0 ] || salta "servono i privilegi di root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null 2>&1 || salta "debootstrap mancante (scripts/setup.sh lo installa)"

# The Debian archive of this machine's apt sources, for the bookworm suite.
archivio_debian() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         /(^|\n)Suites:[^\n]*(^| )bookworm( |\n|$)/ && /(^|\n)Types:[^\n]*deb( |\n|$)/ {
           for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, u, " "); print u[2]; exit }
         }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f"
  done
}
ARCHIVIO="$(archivio_debian | head -n 1)"
[ -n "$ARCHIVIO" ] || { echo "nessuna sorgente apt per bookworm" >&2; exit 1; }

CACHE="${VELISCA_DEPS:-$HOME/.cache/velisca}/debootstrap"
BASE="$CACHE/bookworm"
mkdir -p "$CACHE/archivi/partial"
if [ ! -f "$BASE/.pronta" ]; then
  rm -rf "$BASE.tmp"
  echo "debootstrap bookworm da $ARCHIVIO"
  debootstrap --variant=minbase bookworm "$BASE.tmp" "$ARCHIVIO" >"$CACHE/debootstrap.log" 2>&1 ||
    { tail -n 20 "$CACHE/debootstrap.log" >&2; exit 1; }
  touch "$BASE.tmp/.pronta"
  rm -rf "$BASE"
  mv "$BASE.tmp" "$BASE"
fi

LAVORO="$(mktemp -d /tmp/velisca-debian.XXXXXX)"
RADICE="$LAVORO/radice"
SERVIZIO=""
pulisci() {
  [ -n "$SERVIZIO" ] && kill "$SERVIZIO" 2>/dev/null || true
  [ -n "$SERVIZIO" ] && wait "$SERVIZIO" 2>/dev/null || true
  umount "$RADICE/var/cache/apt/archives" 2>/dev/null || true
  umount "$RADICE/proc" 2>/dev/null || true
  rm -rf "$LAVORO"
}
trap pulisci EXIT

"$CPACK" -G DEB --config "$BUILD/CPackConfig.cmake" -B "$LAVORO/pacchetto" >"$LAVORO/cpack.log" 2>&1 ||
  { cat "$LAVORO/cpack.log" >&2; exit 1; }
DEB="$(find "$LAVORO/pacchetto" -maxdepth 1 -name 'velisca_*.deb' | head -n 1)"
[ -n "$DEB" ] || { echo "cpack non ha prodotto il .deb" >&2; exit 1; }

cp -a "$BASE" "$RADICE"
cp "$DEB" "$RADICE/tmp/velisca.deb"
cp /etc/resolv.conf "$RADICE/etc/resolv.conf"
mount -t proc proc "$RADICE/proc"
mount --bind "$CACHE/archivi" "$RADICE/var/cache/apt/archives"
in_radice() { chroot "$RADICE" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }

echo "installo il pacchetto"
in_radice apt-get update -qq >"$LAVORO/apt.log" 2>&1 &&
  in_radice apt-get install -y -qq --no-install-recommends /tmp/velisca.deb >>"$LAVORO/apt.log" 2>&1 ||
  { tail -n 30 "$LAVORO/apt.log" >&2; exit 1; }
for f in /usr/bin/velisca /opt/velisca/velisca /opt/velisca/index.html /usr/share/applications/velisca.desktop; do
  [ -e "$RADICE$f" ] || [ -L "$RADICE$f" ] || { echo "manca $f nel sistema installato" >&2; exit 1; }
done
in_radice velisca --help | grep -q '^Uso: velisca' || { echo "velisca --help non risponde" >&2; exit 1; }

echo "avvio velisca serve"
chroot "$RADICE" env -i PATH=/usr/bin:/bin HOME=/root \
  VELISCA_MANIFEST_URL=http://127.0.0.1:9/version.json VELISCA_MODEL_ONNX_URL=http://127.0.0.1:9/model-onnx.tar \
  velisca serve --porta 0 --file-porta /tmp/porta >"$LAVORO/serve.log" 2>&1 &
SERVIZIO=$!
PORTA=""
for _ in $(seq 1 200); do
  [ -s "$RADICE/tmp/porta" ] && PORTA="$(cat "$RADICE/tmp/porta")" && break
  sleep 0.1
done
[ -n "$PORTA" ] || { cat "$LAVORO/serve.log" >&2; echo "il servizio non ascolta" >&2; exit 1; }
URL="http://127.0.0.1:$PORTA"
curl -fsS "$URL/api/health" | grep -q '"frozen":true' || { echo "/api/health non risponde come il programma installato" >&2; exit 1; }
RISPOSTA="$(curl -fsS -H 'Content-Type: application/json' \
  -d '{"text": "Il signor Mario Rossi, codice fiscale RSSMRA85T10A562S, abita a Prato."}' "$URL/api/mask")"
MASCHERATO="$(python3 -c 'import json, sys; print(json.load(sys.stdin)["masked_text"])' <<<"$RISPOSTA")"
case "$MASCHERATO" in
  *RSSMRA85T10A562S*) echo "il codice fiscale non è stato mascherato: $MASCHERATO" >&2; exit 1 ;;
  *'[CF_1]'*) echo "mascherato: $MASCHERATO" ;;
  *) echo "risposta inattesa: $RISPOSTA" >&2; exit 1 ;;
esac
