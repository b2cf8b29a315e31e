#!/usr/bin/env bash
# The Debian package on a clean Debian 12: a root made by debootstrap from the
# Debian archive this machine's apt uses, the .deb installed into it with apt
# (which brings what its Depends name), then, as root and as two ordinary
# users: a text and a DOCX masked on the command line and through
# `velisca serve`, restored, a pratica made; each user's maps in their own data
# folder (0700, files 0600) that the other cannot read, nothing written into
# /opt/velisca; the menu entry's command started without a display serving
# the page; `apt remove` leaving the users' data.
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
AVVIATI=()
pulisci() {
  [ -n "$SERVIZIO" ] && kill "$SERVIZIO" 2>/dev/null || true
  [ -n "$SERVIZIO" ] && wait "$SERVIZIO" 2>/dev/null || true
  local p
  for p in "${AVVIATI[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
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
[ -f "$RADICE/opt/velisca/PACCHETTO" ] || { echo "manca il segno del pacchetto in /opt/velisca" >&2; exit 1; }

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
# Every API request but health carries the user's token, which the command line prints.
GETTONE="$(chroot "$RADICE" env -i PATH=/usr/bin:/bin HOME=/root velisca gettone)"
curl -fsS "$URL/api/health" | grep -q '"frozen":true' || { echo "/api/health non risponde come il programma installato" >&2; exit 1; }
curl -sS -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d '{"text": "x"}' "$URL/api/mask" |
  grep -qx 403 || { echo "/api/mask risponde senza il gettone" >&2; exit 1; }
RISPOSTA="$(curl -fsS -H "X-Velisca-Token: $GETTONE" -H 'Content-Type: application/json' \
  -d '{"text": "Il signor Mario Rossi, codice fiscale RSSMRA85T10A562S, abita a Prato."}' "$URL/api/mask")"
MASCHERATO="$(python3 -c 'import json, sys; print(json.load(sys.stdin)["masked_text"])' <<<"$RISPOSTA")"
case "$MASCHERATO" in
  *RSSMRA85T10A562S*) echo "il codice fiscale non è stato mascherato: $MASCHERATO" >&2; exit 1 ;;
  *'[CF_1]'*) echo "mascherato: $MASCHERATO" ;;
  *) echo "risposta inattesa: $RISPOSTA" >&2; exit 1 ;;
esac
# Root too keeps its data apart from the package's folder.
[ -d "$RADICE/root/.local/share/velisca/archivio" ] || { echo "root non ha la sua cartella dei dati" >&2; exit 1; }
[ ! -e "$RADICE/opt/velisca/archivio" ] || { echo "scritto in /opt/velisca" >&2; exit 1; }
kill "$SERVIZIO"; wait "$SERVIZIO" 2>/dev/null || true; SERVIZIO=""

fallisci() { printf '%s\n' "$*" >&2; exit 1; }
# A JSON field of standard input, through the host's Python.
campo() { python3 -c 'import json, sys; v = json.load(sys.stdin)
for k in sys.argv[1:]: v = v[int(k) if isinstance(v, list) else k]
print(v if isinstance(v, str) else json.dumps(v))' "$@"; }
# A command as an ordinary user in the installed system, from their home.
come() {
  local u="$1"; shift
  chroot --userspec="$u:$u" "$RADICE" env -i PATH=/usr/bin:/bin HOME="/home/$u" USER="$u" \
    VELISCA_MANIFEST_URL=http://127.0.0.1:9/version.json VELISCA_MODEL_ONNX_URL=http://127.0.0.1:9/model-onnx.tar \
    sh -c 'cd "$HOME" && exec "$@"' sh "$@"
}
# Waits for FILE (inside the root) to hold the port, then for /api/health.
attendi_porta() {
  local file="$1" log="$2" porta=""
  for _ in $(seq 1 200); do
    [ -s "$RADICE$file" ] && porta="$(cat "$RADICE$file")" && break
    sleep 0.1
  done
  [ -n "$porta" ] || { cat "$log" >&2; fallisci "il servizio non ascolta ($file)"; }
  printf '%s' "$porta"
}
# Mode and owner as the installed system names its users.
modo() { chroot "$RADICE" stat -c '%a %U' "$1"; }

# The same DOCX for both users: a name split over two runs.
python3 - "$RADICE/tmp/contratto.docx" <<'PY'
import sys, zipfile
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
doc = ('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>'
       '<w:p><w:r><w:t>Il conduttore Mario </w:t></w:r><w:r><w:t>Rossi, CF RSSMRA80A01H501U, paga il canone.</w:t></w:r></w:p>'
       '<w:sectPr/></w:body></w:document>' % W)
rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="word/document.xml"/></Relationships>')
types = ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", types)
    z.writestr("_rels/.rels", rels)
    z.writestr("word/document.xml", doc)
PY
chmod 0644 "$RADICE/tmp/contratto.docx"
documento_xml() { python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode())' "$1"; }

UTENTI=(anna bruno)
for u in "${UTENTI[@]}"; do in_radice useradd -m -s /bin/sh "$u"; done
for u in "${UTENTI[@]}"; do
  echo "come $u: riga di comando"
  DATI="/home/$u/.local/share/velisca"
  # A text through the filter, then a DOCX into a folder of results.
  FILTRATO="$(echo "Il sig. Mario Rossi, CF RSSMRA80A01H501U, scrive a $u." | come "$u" velisca mask - 2>"$LAVORO/mask-$u.err")" ||
    { cat "$LAVORO/mask-$u.err" >&2; fallisci "velisca mask - non riesce come $u"; }
  case "$FILTRATO" in *RSSMRA80A01H501U*|*Rossi*) fallisci "$u: non mascherato: $FILTRATO" ;; *'[CF_1]'*) ;; *) fallisci "$u: $FILTRATO" ;; esac
  come "$u" velisca mask /tmp/contratto.docx --out risultati --pratica "Causa $u" >"$LAVORO/docx-$u.log" 2>&1 ||
    { cat "$LAVORO/docx-$u.log" >&2; fallisci "velisca mask di un DOCX non riesce come $u"; }
  XML="$(documento_xml "$RADICE/home/$u/risultati/contratto.masked.docx")"
  case "$XML" in *Rossi*|*RSSMRA80A01H501U*) fallisci "$u: il DOCX mascherato ha ancora i dati: $XML" ;; esac
  # Restored from the map written beside it, and from the pratica.
  RIPRISTINATO="$(come "$u" velisca restore --map risultati/contratto.map.json risultati/contratto.masked.txt)"
  case "$RIPRISTINATO" in *'Mario Rossi'*RSSMRA80A01H501U*) ;; *) fallisci "$u: ripristino: $RIPRISTINATO" ;; esac
  DA_PRATICA="$(echo 'Scrive [CF_1].' | come "$u" velisca restore --pratica "Causa $u")"
  [ "$DA_PRATICA" = "Scrive RSSMRA80A01H501U." ] || fallisci "$u: ripristino dalla pratica: $DA_PRATICA"
  come "$u" velisca pratiche | grep -q "^Causa $u" || fallisci "$u: la pratica non è elencata"

  echo "come $u: servizio"
  come "$u" velisca serve --porta 0 --file-porta "/home/$u/porta" >"$LAVORO/serve-$u.log" 2>&1 &
  AVVIATI+=($!)
  PORTA="$(attendi_porta "/home/$u/porta" "$LAVORO/serve-$u.log")"
  URL="http://127.0.0.1:$PORTA"
  G="X-Velisca-Token: $(come "$u" velisca gettone)"
  [ "$(curl -fsS -H "$G" "$URL/api/health" | campo cartella_dati)" = "$DATI" ] || fallisci "$u: /api/health non dice $DATI"
  R="$(curl -fsS -H "$G" -H 'Content-Type: application/json' \
    -d "{\"text\": \"La sig.ra Anna Bianchi, CF BNCNNA75C42F205X.\", \"pratica\": \"Servizio $u\"}" "$URL/api/mask")"
  case "$(campo masked_text <<<"$R")" in *BNCNNA75C42F205X*) fallisci "$u: servizio non maschera: $R" ;; esac
  MAPPA="$(campo mapping <<<"$R")"
  RIP="$(python3 -c 'import json, sys; print(json.dumps({"text": "Per [CF_1].", "mapping": json.loads(sys.argv[1])}))' "$MAPPA" |
    curl -fsS -H "$G" -H 'Content-Type: application/json' --data-binary @- "$URL/api/restore" | campo restored)"
  [ "$RIP" = "Per BNCNNA75C42F205X." ] || fallisci "$u: /api/restore: $RIP"
  R="$(curl -fsS -H "$G" -F "file=@$RADICE/tmp/contratto.docx" "$URL/api/mask")"
  case "$(campo masked_text <<<"$R")" in *RSSMRA80A01H501U*|"") fallisci "$u: DOCX dal servizio: $R" ;; esac
  curl -fsS -H "$G" "$URL/api/pratiche" | python3 -c 'import json, sys; print("\n".join(p["nome"] for p in json.load(sys.stdin)))' |
    grep -qx "Servizio $u" || fallisci "$u: la pratica del servizio manca"
  kill "${AVVIATI[-1]}"; wait "${AVVIATI[-1]}" 2>/dev/null || true; unset 'AVVIATI[-1]'

  # Their own folder, theirs alone.
  for d in "$DATI" "$DATI/archivio" "$DATI/pratiche"; do
    [ "$(modo "$d")" = "700 $u" ] || fallisci "$u: $d ha $(modo "$d"), non 700 $u"
  done
  # (Maps of the same name saved within one second are numbered "-2", "-3"...)
  for m in _testo.map.json _contratto.docx.map.json; do
    ls "$RADICE$DATI/archivio/"*"$m" >/dev/null 2>&1 || fallisci "$u: nessuna mappa *$m nel suo archivio"
  done
  while IFS= read -r f; do
    [ "$(modo "$f")" = "600 $u" ] || fallisci "$u: $f ha $(modo "$f"), non 600 $u"
  done < <(chroot "$RADICE" find "$DATI" -type f)
done
[ ! -e "$RADICE/opt/velisca/archivio" ] && [ ! -e "$RADICE/opt/velisca/pratiche" ] &&
  [ ! -e "$RADICE/opt/velisca/config.json" ] || fallisci "un utente ha scritto in /opt/velisca"
# Neither reads the other's maps, nor sees them in their own list.
for coppia in "anna bruno" "bruno anna"; do
  set -- $coppia
  if come "$1" sh -c "cat /home/$2/.local/share/velisca/archivio/*.map.json" >/dev/null 2>&1; then
    fallisci "$1 legge le mappe di $2"
  fi
  come "$1" velisca pratiche | grep -q "Causa $2" && fallisci "$1 vede la pratica di $2"
done

echo "la voce del menu, senza display"
ESEGUI="$(sed -n 's/^Exec=//p' "$RADICE/usr/share/applications/velisca.desktop" | sed 's/ %[fFuU]//')"
PORTA_MENU="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
chroot --userspec=anna:anna "$RADICE" env -i PATH=/usr/bin:/bin HOME=/home/anna USER=anna \
  VELISCA_LIC_PORT_APP="$PORTA_MENU" VELISCA_MANIFEST_URL=http://127.0.0.1:9/version.json \
  VELISCA_MODEL_ONNX_URL=http://127.0.0.1:9/model-onnx.tar $ESEGUI >"$LAVORO/menu.log" 2>&1 &
AVVIATI+=($!)
SALUTE=""
for _ in $(seq 1 200); do
  SALUTE="$(curl -fsS -H "X-Velisca-Token: $(come anna velisca gettone)" "http://127.0.0.1:$PORTA_MENU/api/health" 2>/dev/null)" && break
  sleep 0.1
done
[ "$(campo cartella_dati <<<"$SALUTE")" = /home/anna/.local/share/velisca ] ||
  { cat "$LAVORO/menu.log" >&2; fallisci "il comando della voce del menu non serve la pagina ad anna: $SALUTE"; }
curl -fsS "http://127.0.0.1:$PORTA_MENU/" | grep -qi '<html' || fallisci "la pagina non arriva"
kill "${AVVIATI[-1]}"; wait "${AVVIATI[-1]}" 2>/dev/null || true; unset 'AVVIATI[-1]'

echo "apt remove"
in_radice apt-get remove -y -qq velisca >>"$LAVORO/apt.log" 2>&1 || { tail -n 20 "$LAVORO/apt.log" >&2; fallisci "apt remove"; }
[ ! -e "$RADICE/opt/velisca/velisca" ] || fallisci "apt remove ha lasciato il programma"
for u in "${UTENTI[@]}"; do
  N=$(find "$RADICE/home/$u/.local/share/velisca/archivio" -name '*.map.json' | wc -l)
  [ "$N" -ge 2 ] && [ -d "$RADICE/home/$u/.local/share/velisca/pratiche" ] || fallisci "apt remove ha tolto i dati di $u"
done
echo "due utenti, ognuno con i suoi dati: fatto"
