"""Opens each DOCX with python-docx and each workbook with openpyxl, as a
user's other programs would; prints one line per file that does not open."""
import sys

import docx
import openpyxl

for nome in sys.argv[1:]:
    try:
        if nome.endswith(".docx"):
            d = docx.Document(nome)
            _ = [p.text for p in d.paragraphs]
        else:
            w = openpyxl.load_workbook(nome)
            _ = [list(f.values) for f in w.worksheets]
    except Exception as e:  # noqa: BLE001 - every failure is the test's finding
        print(f"{nome}: {type(e).__name__}: {e}")
