#!/bin/sh
# Writes contratto_libreoffice.docx and clienti_libreoffice.xlsx, documents
# saved by LibreOffice itself (its own parts, properties and markup), from the
# HTML and CSV beside this script. Run once by hand; the results are committed.
set -e
cd "$(dirname "$0")"
profilo=$(mktemp -d)
trap 'rm -rf "$profilo"' EXIT
HOME="$profilo" soffice --headless --norestore -env:UserInstallation=file://"$profilo" \
  --convert-to 'docx:MS Word 2007 XML' contratto_libreoffice.html
HOME="$profilo" soffice --headless --norestore -env:UserInstallation=file://"$profilo" \
  --infilter='CSV:59,34,76,1' --convert-to xlsx clienti_libreoffice.csv
