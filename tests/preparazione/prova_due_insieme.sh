#!/usr/bin/env bash
# Two set-ups started at the same moment on one clean cache folder, as from
# two terminals (avvia.sh and test.sh): both must succeed, and the cache must
# hold PDFium and ONNX Runtime whole, with no half-unpacked folder left.
#
#   prova_due_insieme.sh SORGENTI
#
# The downloads come from the package archives apt and npm are configured
# with. Skipped (exit 77) with VELISCA_SALTA_PREPARAZIONE=1.
set -euo pipefail

SORGENTI="$1"
[ "${VELISCA_SALTA_PREPARAZIONE:-}" = 1 ] && { echo "saltato: VELISCA_SALTA_PREPARAZIONE=1"; exit 77; }

CACHE="$(mktemp -d /tmp/velisca-preparazione.XXXXXX)"
trap 'rm -rf "$CACHE"' EXIT

inizio=$(date +%s)
VELISCA_DEPS="$CACHE" "$SORGENTI/scripts/setup.sh" >"$CACHE/uno.log" 2>&1 &
uno=$!
VELISCA_DEPS="$CACHE" "$SORGENTI/scripts/setup.sh" >"$CACHE/due.log" 2>&1 &
due=$!
esito_uno=0 esito_due=0
wait "$uno" || esito_uno=$?
wait "$due" || esito_due=$?
echo "due preparazioni insieme: $(( $(date +%s) - inizio )) s"

sbagliato=0
for n in uno due; do
  eval "e=\$esito_$n"
  if [ "$e" -ne 0 ]; then
    echo "la preparazione $n è finita con $e:" >&2
    tail -n 20 "$CACHE/$n.log" >&2
    sbagliato=1
  fi
done
# What the build needs is there, whole.
for f in pdfium/lib/libpdfiumlo.so pdfium/include/fpdfview.h pdfium/LICENSE \
         onnxruntime/lib/libonnxruntime.so onnxruntime/include/onnxruntime_c_api.h \
         onnxruntime/include/onnxruntime_cxx_api.h; do
  [ -s "$CACHE/$f" ] || { echo "manca $f nella cartella della cache" >&2; sbagliato=1; }
done
[ -L "$CACHE/onnxruntime/lib/libonnxruntime.so.1" ] || { echo "manca onnxruntime/lib/libonnxruntime.so.1" >&2; sbagliato=1; }
for t in "$CACHE"/*.tmp; do
  [ -e "$t" ] && { echo "resta una cartella a metà: ${t##*/}" >&2; sbagliato=1; }
done
# The one that waited said so, and only one did the work.
fatto=$(grep -l 'preparo ONNX Runtime' "$CACHE/uno.log" "$CACHE/due.log" | wc -l)
[ "$fatto" -eq 1 ] || { echo "ONNX Runtime preparato $fatto volte, non una" >&2; sbagliato=1; }
grep -q "aspetto che finisca" "$CACHE/uno.log" "$CACHE/due.log" ||
  { echo "nessuna delle due ha aspettato l'altra" >&2; sbagliato=1; }
# A third run finds everything in place at once.
inizio=$(date +%s%N)
VELISCA_DEPS="$CACHE" "$SORGENTI/scripts/setup.sh" >"$CACHE/tre.log" 2>&1 || { cat "$CACHE/tre.log" >&2; sbagliato=1; }
[ -s "$CACHE/tre.log" ] && { echo "la terza preparazione ha ancora lavorato:" >&2; cat "$CACHE/tre.log" >&2; sbagliato=1; }
echo "terza preparazione: $(( ($(date +%s%N) - inizio) / 1000000 )) ms"
exit "$sbagliato"
