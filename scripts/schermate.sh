#!/bin/sh
# The page's reference pictures: every section at 1000×650 and 1280×800, as
# the layout test sees them, written into tests/pagina/riferimento. Needs the
# built program (build/launcher/velisca) and tests/pagina's node_modules.
set -eu
radice=$(cd "$(dirname "$0")/.." && pwd)
cartella="$radice/tests/pagina/riferimento"
mkdir -p "$cartella"
rm -f "$cartella"/*.png
cd "$radice/tests/pagina"
VELISCA_SCHERMATE="$cartella" \
VELISCA_ESEGUIBILE="${VELISCA_ESEGUIBILE:-$radice/build/launcher/velisca}" \
VELISCA_DATI_PROGRAMMA="$radice/programma" \
  node --test --test-name-pattern='a (1000×650|1280×800) ogni sezione' schermate.test.mjs
ls "$cartella"
