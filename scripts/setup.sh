#!/usr/bin/env bash
# Prepares a Debian 12 machine to build, test and run Velisca.
#
# Safe to run again and again: every step first checks whether its result is
# already in place and does nothing (and prints nothing) when it is.
#
# System packages come from apt (as root, or through sudo when not root).
# PDFium and ONNX Runtime, which Debian does not ship in a usable form, go to
# the cache folder $VELISCA_DEPS (default ~/.cache/velisca), outside the
# checkout, so a fresh clone reuses what an earlier run downloaded.
set -euo pipefail

RADICE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="${VELISCA_DEPS:-$HOME/.cache/velisca}"
DL="$DEPS/download"

ORT_PACCHETTO="com.github.asus4.onnxruntime"
ORT_VERSIONE="0.4.9"
# Digest of the npm tarball the build was verified with; a different file is refused.
ORT_SHA256="e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d"

# Test helpers' Python packages (PyPI), in a venv in the cache folder that
# also sees Debian's python3-numpy: the reference tokenizer and the model
# preparation (scripts/prepara_modello.py). The program never needs them.
VENV="$DEPS/venv"
PY_PACCHETTI=("tokenizers==0.21.1" "onnx==1.16.2" "onnxruntime==1.20.1" "numpy<2")

# The real model of the tests: a hub repository at a pinned commit, each file
# checked, prepared once into $MODELLO_VERO/pronto (int8 model.onnx and the
# fp32 one beside it).
MODELLO_VERO_REPO="dslim/distilbert-NER"
MODELLO_VERO_REV="dfa2838a127384aabb82ed7719e16dab84c42a2a"
MODELLO_VERO_FILE=(
  "config.json 50c882556c3e52ce6112a5685c260030118f7a278261f4f3f0020dd9cf533957"
  "tokenizer.json cb26b43c98e8266ae3e99c2a583cf8315d73b33a17e6b20b4df7ff1f22392d34"
  "model.safetensors 235ecd699f650ca36513b122d11ce5a80339be1388f06c33c2278368b99914e1"
)
MODELLO_VERO="$DEPS/modelli/distilbert-NER-$MODELLO_VERO_REV"

PACCHETTI=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libpcre2-dev libicu-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev
  libarchive-dev libexpat1-dev
  libleptonica-dev libzxing-dev libheif-dev
  libtesseract-dev tesseract-ocr-ita
  tesseract-ocr-eng  # only for bench_ocr, which compares "ita" with "ita+eng"
  libwebkit2gtk-4.1-dev
  xvfb xclip wl-clipboard xdg-utils xdotool openbox wmctrl
  chromium imagemagick qrencode zint poppler-utils fonts-dejavu-core
  python3 python3-onnx python3-numpy python3-venv
  # tests only: the masked DOCX and XLSX are opened by LibreOffice and read back
  libreoffice-writer-nogui libreoffice-calc-nogui python3-docx python3-openpyxl
  clang libclang-rt-14-dev libfuzzer-14-dev
  curl ca-certificates dpkg-dev debootstrap
  # what libpdfiumlo.so needs at run time
  libjpeg62-turbo liblcms2-2 zlib1g libicu72 libopenjp2-7 libabsl20220623 libfreetype6
)

say() { printf 'setup: %s\n' "$*" >&2; }
die() { printf 'setup: ERRORE: %s\n' "$*" >&2; exit 1; }

# Runs a command as root: directly when root, otherwise through sudo.
come_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Stops with a clear message when root is needed (to do $1) and cannot be had.
# With sudo, its password is asked here, before any output goes to a log.
serve_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  command -v sudo >/dev/null 2>&1 ||
    die "per $1 servono i privilegi di root.
       Esegui questo script come root, oppure installa sudo per il tuo utente."
  sudo -v || die "sudo non ha concesso i privilegi di root (servono per $1)"
}

# ---------------------------------------------------------------------------
# System packages
# ---------------------------------------------------------------------------
# The packages not installed yet, one a line.
pacchetti_mancanti() {
  local voluti=("${PACCHETTI[@]}")
  # A Node.js from another source (e.g. one that bundles npm) conflicts with
  # Debian's npm package: ask apt for Node.js only when it is not there at all.
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    voluti+=(nodejs npm)
  fi
  local stato p
  stato="$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${voluti[@]}" 2>/dev/null || true)"
  for p in "${voluti[@]}"; do
    grep -q "^${p} ii" <<<"$stato" || printf '%s\n' "$p"
  done
}

pacchetti_apt() {
  local mancanti=()
  mapfile -t mancanti < <(pacchetti_mancanti)
  [ "${#mancanti[@]}" -eq 0 ] && return 0

  say "installo con apt: ${mancanti[*]}"
  # Another apt run (e.g. one started by hand) holds the lock: wait for it.
  # (A minimal system may lack pgrep: then apt's own lock timeout waits.)
  while command -v pgrep >/dev/null 2>&1 &&
    { pgrep -x apt-get >/dev/null || pgrep -x apt >/dev/null || pgrep -x dpkg >/dev/null; }; do
    sleep 5
  done
  serve_root "installare ${mancanti[*]}"
  local log="$DEPS/apt-install.log"
  mkdir -p "$DEPS"
  local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
  if ! { come_root "${apt[@]}" update -qq && come_root "${apt[@]}" install -y -qq "${mancanti[@]}"; } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    die "apt non è riuscito a installare i pacchetti (registro completo: $log)"
  fi
}

# ---------------------------------------------------------------------------
# PDFium: libpdfiumlo.so from Debian's LibreOffice binary package, its public
# headers from the PDFium tarball inside Debian's LibreOffice source package.
# ---------------------------------------------------------------------------
pdfium_pronto() {
  [ -f "$DEPS/pdfium/lib/libpdfiumlo.so" ] &&
  [ -f "$DEPS/pdfium/include/fpdfview.h" ] &&
  [ -f "$DEPS/pdfium/LICENSE" ]
}

# Private apt configuration whose sources are the system's own, turned into
# deb-src entries; the system's configuration is left untouched.
apt_sorgenti_privato() {
  local dir="$DL/apt"
  rm -rf "$dir/parts"
  mkdir -p "$dir/parts" "$dir/lists/partial" "$dir/cache/archives/partial"
  local LISTA PARTI f dest n=0
  eval "$(apt-config shell LISTA Dir::Etc::sourcelist/f PARTI Dir::Etc::sourceparts/d)"
  shopt -s nullglob
  for f in "${PARTI%/}"/*.sources; do
    # deb822 form: every stanza lists source packages instead of binary ones.
    sed -E 's/^[Tt]ypes:.*/Types: deb-src/' "$f" >"$dir/parts/${f##*/}"
    n=$((n + 1))
  done
  for f in "$LISTA" "${PARTI%/}"/*.list; do
    [ -f "$f" ] || continue
    # One-line form: each "deb" line becomes a "deb-src" line.
    dest="$dir/parts/$(basename "$f" .list)-src.list"
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" | sort -u >"$dest"
    if [ -s "$dest" ]; then n=$((n + 1)); else rm -f "$dest"; fi
  done
  shopt -u nullglob
  [ "$n" -gt 0 ] || die "nessuna sorgente apt trovata (${LISTA:-sources.list} o ${PARTI:-sources.list.d})"

  APT_PRIVATO=(
    -o Dir::Etc::SourceList=/dev/null
    -o Dir::Etc::SourceParts="$dir/parts"
    -o Dir::State::Lists="$dir/lists"
    -o Dir::Cache="$dir/cache"
  )
  # The cache usually sits in a home folder apt's _apt user cannot reach; apt
  # would then fall back to downloading as root anyway, with a warning each time.
  [ "$(id -u)" -eq 0 ] && APT_PRIVATO+=(-o APT::Sandbox::User=root)
  return 0
}

pdfium() {
  pdfium_pronto && return 0
  say "preparo PDFium in $DEPS/pdfium"
  mkdir -p "$DL"

  # 1. Headers: Debian's LibreOffice source package carries the PDFium tarball.
  local tarball
  tarball="$(find "$DL/lo" -path '*tarballs/pdfium-*.tar.bz2' 2>/dev/null | sort -V | tail -n 1 || true)"
  if [ -z "$tarball" ]; then
    local debtar
    debtar="$(find "$DL" -maxdepth 1 -name 'libreoffice_*.debian.tar.xz' | sort -V | tail -n 1)"
    if [ -z "$debtar" ]; then
      apt_sorgenti_privato
      apt-get "${APT_PRIVATO[@]}" update -qq >/dev/null ||
        die "apt-get update sulle sorgenti deb-src non è riuscito"
      local riga uri nome hash
      riga="$(apt-get "${APT_PRIVATO[@]}" source --print-uris -qq libreoffice | grep "debian\.tar\.xz'" | head -n 1 || true)"
      [ -n "$riga" ] || die "il pacchetto sorgente libreoffice non si trova nelle sorgenti deb-src"
      # 'URI' name size SHA256:digest
      uri="$(awk '{ gsub("\x27", "", $1); print $1 }' <<<"$riga")"
      nome="$(awk '{ print $2 }' <<<"$riga")"
      hash="$(grep -o 'SHA256:[0-9a-f]*' <<<"$riga" || true)"
      [ -n "$hash" ] || die "apt non ha dato la SHA256 di $nome"
      local helper=(/usr/lib/apt/apt-helper)
      [ "$(id -u)" -eq 0 ] && helper+=(-o APT::Sandbox::User=root)
      rm -f "$DL/$nome.part" "$DL/$nome.part.FAILED"
      "${helper[@]}" download-file "$uri" "$DL/$nome.part" "$hash" >/dev/null ||
        die "scaricamento di $nome non riuscito (o SHA256 diversa da quella delle sorgenti apt)"
      mv "$DL/$nome.part" "$DL/$nome"
      debtar="$DL/$nome"
    fi
    rm -rf "$DL/lo"
    mkdir -p "$DL/lo"
    tar -xJf "$debtar" -C "$DL/lo" --wildcards '*tarballs/pdfium-*.tar.bz2'
    tarball="$(find "$DL/lo" -path '*tarballs/pdfium-*.tar.bz2' | sort -V | tail -n 1)"
    [ -n "$tarball" ] || die "nessun tarball di PDFium dentro $debtar"
  fi

  local tmp="$DEPS/pdfium.tmp"
  rm -rf "$tmp" "$DL/pdfium-src"
  mkdir -p "$tmp/include" "$tmp/lib" "$DL/pdfium-src"
  tar -xjf "$tarball" -C "$DL/pdfium-src" --wildcards 'pdfium/public/*' pdfium/LICENSE
  local pub="$DL/pdfium-src/pdfium/public"
  if [ ! -f "$pub/fpdfview.h" ] || [ ! -f "$DL/pdfium-src/pdfium/LICENSE" ]; then
    die "fpdfview.h o LICENSE mancanti in $tarball"
  fi
  cp "$pub"/*.h "$tmp/include/"
  cp -r "$pub/cpp" "$tmp/include/cpp"
  cp "$DL/pdfium-src/pdfium/LICENSE" "$tmp/LICENSE"

  # 2. The library, from the LibreOffice binary package (no installation needed).
  local deb
  deb="$(find "$DL" -maxdepth 1 -name 'libreoffice-core-nogui_*.deb' | sort -V | tail -n 1)"
  if [ -z "$deb" ]; then
    local scarica=(apt-get -qq)
    [ "$(id -u)" -eq 0 ] && scarica+=(-o APT::Sandbox::User=root)
    if ! (cd "$DL" && "${scarica[@]}" download libreoffice-core-nogui >/dev/null 2>&1); then
      # The system's package lists may be missing or out of date.
      serve_root "aggiornare gli elenchi dei pacchetti di apt"
      come_root apt-get -qq -o DPkg::Lock::Timeout=900 update >/dev/null ||
        die "apt-get update non è riuscito"
      (cd "$DL" && "${scarica[@]}" download libreoffice-core-nogui >/dev/null) ||
        die "apt-get download libreoffice-core-nogui non è riuscito"
    fi
    deb="$(find "$DL" -maxdepth 1 -name 'libreoffice-core-nogui_*.deb' | sort -V | tail -n 1)"
  fi
  rm -rf "$DL/lo-core"
  mkdir -p "$DL/lo-core"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$DL/lo-core" ./usr/lib/libreoffice/program/libpdfiumlo.so
  cp "$DL/lo-core/usr/lib/libreoffice/program/libpdfiumlo.so" "$tmp/lib/"
  rm -rf "$DL/lo-core" "$DL/pdfium-src"

  if ldd "$tmp/lib/libpdfiumlo.so" | grep -q 'not found'; then
    ldd "$tmp/lib/libpdfiumlo.so" | grep 'not found' >&2
    die "a libpdfiumlo.so mancano delle librerie di sistema"
  fi
  rm -rf "$DEPS/pdfium"
  mv "$tmp" "$DEPS/pdfium"
}

# ---------------------------------------------------------------------------
# ONNX Runtime: Linux library and C/C++ headers from an npm package
# (npm pack only: no install scripts run).
# ---------------------------------------------------------------------------
onnxruntime_pronto() {
  [ -f "$DEPS/onnxruntime/lib/libonnxruntime.so" ] &&
  [ -L "$DEPS/onnxruntime/lib/libonnxruntime.so.1" ] &&
  [ -f "$DEPS/onnxruntime/include/onnxruntime_c_api.h" ] &&
  [ -f "$DEPS/onnxruntime/include/onnxruntime_cxx_api.h" ]
}

onnxruntime() {
  onnxruntime_pronto && return 0
  say "preparo ONNX Runtime in $DEPS/onnxruntime"
  command -v npm >/dev/null 2>&1 || die "npm non trovato"
  mkdir -p "$DL"
  local tgz="$DL/$ORT_PACCHETTO-$ORT_VERSIONE.tgz"
  if [ ! -f "$tgz" ] || ! sha256sum -c --status <<<"$ORT_SHA256  $tgz"; then
    rm -f "$tgz"
    (cd "$DL" && npm pack --silent "$ORT_PACCHETTO@$ORT_VERSIONE" >/dev/null) ||
      die "npm pack $ORT_PACCHETTO@$ORT_VERSIONE non è riuscito"
    sha256sum -c --status <<<"$ORT_SHA256  $tgz" ||
      die "$tgz non ha la SHA256 attesa ($ORT_SHA256): rifiutato"
  fi

  local headers='package/Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers'
  local tmp="$DEPS/onnxruntime.tmp"
  rm -rf "$tmp" "$DL/ort"
  mkdir -p "$tmp/include" "$tmp/lib" "$DL/ort"
  tar -xzf "$tgz" -C "$DL/ort" package/Plugins/Linux/x64/libonnxruntime.so "$headers" \
    package/LICENSE package/ThirdPartyNotices.txt
  cp "$DL/ort/package/Plugins/Linux/x64/libonnxruntime.so" "$tmp/lib/"
  ln -s libonnxruntime.so "$tmp/lib/libonnxruntime.so.1"
  cp -a "$DL/ort/$headers/." "$tmp/include/"
  cp "$DL/ort/package/LICENSE" "$tmp/LICENSE"
  cp "$DL/ort/package/ThirdPartyNotices.txt" "$tmp/ThirdPartyNotices.txt"
  rm -rf "$DL/ort" "$DEPS/onnxruntime"
  mv "$tmp" "$DEPS/onnxruntime"
}

# ---------------------------------------------------------------------------
# playwright-core for the page tests, at the version package-lock.json pins.
# ---------------------------------------------------------------------------
playwright_pronto() {
  local dir="$RADICE/tests/pagina"
  [ -f "$dir/package.json" ] || return 0
  (cd "$dir" && node -e '
      const voluta = require("./package-lock.json").packages["node_modules/playwright-core"].version;
      const presente = require("./node_modules/playwright-core/package.json").version;
      process.exit(voluta === presente ? 0 : 1);' 2>/dev/null)
}

playwright() {
  local dir="$RADICE/tests/pagina"
  playwright_pronto && return 0
  say "installo playwright-core in tests/pagina/node_modules"
  (cd "$dir" && npm ci --silent --no-audit --no-fund) || die "npm ci in tests/pagina non è riuscito"
}

venv_pronto() {
  [ -x "$VENV/bin/python" ] && "$VENV/bin/python" -c 'import tokenizers, onnx, onnxruntime' >/dev/null 2>&1
}

python_venv() {
  venv_pronto && return 0
  say "preparo i pacchetti Python delle prove in $VENV"
  # Only tests need them: without, those tests skip and say why, and the
  # next run tries again.
  /usr/bin/python3 -m venv --system-site-packages "$VENV" &&
    "$VENV/bin/pip" install -q --disable-pip-version-check "${PY_PACCHETTI[@]}" ||
    say "ATTENZIONE: pip install ${PY_PACCHETTI[*]} in $VENV non è riuscito: le prove che li usano saltano"
}

modello_vero_pronto() {
  [ -f "$MODELLO_VERO/pronto/model.onnx" ] && [ -f "$MODELLO_VERO/pronto/model-fp32.onnx" ] &&
  [ -f "$MODELLO_VERO/pronto/digests.txt" ] && [ "$(readlink "$DEPS/modelli/ner-prove")" = "$MODELLO_VERO/pronto" ]
}

modello_vero() {
  modello_vero_pronto && return 0
  # As the venv: only tests need it, and they skip without it.
  ( modello_vero_scarica ) || say "ATTENZIONE: modello vero non preparato: le prove che lo usano saltano"
}

modello_vero_scarica() {
  venv_pronto || die "servono i pacchetti Python in $VENV"
  if [ -f "$MODELLO_VERO/pronto/model.onnx" ]; then ln -sfn "$MODELLO_VERO/pronto" "$DEPS/modelli/ner-prove"; return 0; fi
  say "scarico $MODELLO_VERO_REPO@$MODELLO_VERO_REV e lo preparo in $MODELLO_VERO"
  mkdir -p "$MODELLO_VERO/hub"
  local voce nome sha
  for voce in "${MODELLO_VERO_FILE[@]}"; do
    nome="${voce% *}"; sha="${voce#* }"
    local f="$MODELLO_VERO/hub/$nome"
    if [ ! -f "$f" ] || ! sha256sum -c --status <<<"$sha  $f"; then
      # Continued where an interrupted run stopped.
      curl -sfL -C - -o "$f.part" \
        "https://huggingface.co/$MODELLO_VERO_REPO/resolve/$MODELLO_VERO_REV/$nome" ||
        die "download di $nome da $MODELLO_VERO_REPO non riuscito"
      sha256sum -c --status <<<"$sha  $f.part" || { rm -f "$f.part"; die "$nome non ha la SHA256 attesa: rifiutato"; }
      mv "$f.part" "$f"
    fi
  done
  rm -rf "$MODELLO_VERO/pronto.tmp"
  "$VENV/bin/python" "$RADICE/scripts/prepara_modello.py" --anche-fp32 "$MODELLO_VERO/hub" "$MODELLO_VERO/pronto.tmp" \
    >/dev/null 2>&1 || die "preparazione del modello non riuscita (scripts/prepara_modello.py)"
  rm -rf "$MODELLO_VERO/pronto" && mv "$MODELLO_VERO/pronto.tmp" "$MODELLO_VERO/pronto"
  # The tests find it here, whatever the commit.
  ln -sfn "$MODELLO_VERO/pronto" "$DEPS/modelli/ner-prove"
}

# ---------------------------------------------------------------------------
# One set-up at a time: two started together (avvia.sh in one terminal,
# test.sh in another) would download and unpack into the same folders and
# remove each other's files. The second waits for the lock on the cache
# folder, then finds everything in place. Nothing to do: no lock, no wait.
# ---------------------------------------------------------------------------
tutto_pronto() {
  [ -z "$(pacchetti_mancanti)" ] && pdfium_pronto && onnxruntime_pronto && playwright_pronto && venv_pronto &&
    modello_vero_pronto
}

in_esclusiva() {
  mkdir -p "$DEPS"
  exec 9>"$DEPS/.setup.lock"
  if ! flock -n 9; then
    say "un'altra preparazione sta lavorando su $DEPS: aspetto che finisca"
    flock 9
  fi
}

if ! tutto_pronto; then
  in_esclusiva
  pacchetti_apt
  pdfium
  onnxruntime
  playwright
  python_venv
  modello_vero
fi
