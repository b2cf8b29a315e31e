"""Reads a workbook with openpyxl and prints, as JSON, every sheet's cells
with their value as text and their kind (str, int, float, datetime, formula)."""
import json
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
fogli = {}
for ws in wb.worksheets:
    celle = {}
    for riga in ws.iter_rows():
        for c in riga:
            if c.value is not None:
                tipo = "formula" if c.data_type == "f" else type(c.value).__name__
                celle[c.coordinate] = {"valore": str(c.value), "tipo": tipo}
    fogli[ws.title] = celle
print(json.dumps({"fogli": [ws.title for ws in wb.worksheets], "celle": fogli,
                  "autore": wb.properties.creator or ""}))
