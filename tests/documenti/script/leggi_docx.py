"""Reads a DOCX with python-docx and prints what the tests check, as JSON:
the paragraphs with their runs (text, bold, italic) and the tables' cells."""
import json
import sys

import docx

d = docx.Document(sys.argv[1])
print(json.dumps({
    "paragrafi": [[{"testo": r.text, "grassetto": bool(r.bold), "corsivo": bool(r.italic)} for r in p.runs]
                  for p in d.paragraphs],
    "tabelle": [[[c.text for c in riga.cells] for riga in t.rows] for t in d.tables],
    "autore": d.core_properties.author,
    "titolo": d.core_properties.title,
}))
