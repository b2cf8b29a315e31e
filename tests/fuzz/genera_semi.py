#!/usr/bin/env python3
"""Writes the seed corpora of the file-format harnesses into
tests/fuzz/corpus/<harness>/: small real documents, archives and tokenizer
files, built here so that every seed shows what it holds.

    tests/fuzz/genera_semi.py

Inputs that once broke something are added to the corpora by hand (they are
not made here) and stay.
"""
import bz2
import gzip
import io
import json
import lzma
import os
import shutil
import struct
import subprocess
import tarfile
import zipfile
import zlib

RADICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
# Fixed dates, so the seeds come out the same on every run.
DATA_ZIP = (2024, 3, 1, 12, 0, 0)
DATA_TAR = 1709294400


def scrivi(harness, nome, dati):
    cartella = os.path.join(RADICE, harness)
    os.makedirs(cartella, exist_ok=True)
    with open(os.path.join(cartella, nome), "wb") as f:
        f.write(dati)


def zip_di(voci):
    """voci: (name, bytes) or (name, bytes, external mode) in order."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for v in voci:
            nome, dati = v[0], v[1]
            info = zipfile.ZipInfo(nome, DATA_ZIP)
            info.compress_type = zipfile.ZIP_DEFLATED
            modo = v[2] if len(v) > 2 else (0o40755 if nome.endswith("/") else 0o100644)
            info.external_attr = modo << 16
            if nome.endswith("/"):
                info.external_attr |= 0x10
            info.create_system = 3  # Unix, so the mode bits count
            z.writestr(info, dati)
    return buf.getvalue()


def xml_testo(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ---------------------------------------------------------------------------
# Plain text for the decoder

def semi_decodifica():
    italiano = "Il sig. Mario Rossi, nato a Perugia il 01/01/1980, C.F. RSSMRA80A01G478X, è residente in via Verdi 3.\n"
    scrivi("fuzz_decodifica", "utf8.txt", italiano.encode("utf-8"))
    scrivi("fuzz_decodifica", "utf8_bom.txt", b"\xef\xbb\xbf" + italiano.encode("utf-8"))
    scrivi("fuzz_decodifica", "cp1252.txt", "Societ\u00e0 \u201cBianchi\u201d \u20ac 1.000 \u2014 perch\u00e8\n".encode("cp1252"))
    scrivi("fuzz_decodifica", "utf16_bom.txt", italiano.encode("utf-16"))
    scrivi("fuzz_decodifica", "nul_utf8.txt", b"testo\x00con\x00tre\x00NUL")
    scrivi("fuzz_decodifica", "cp1252_nul.txt", b"caff\xe8\x00\x00")
    scrivi("fuzz_decodifica", "non_definiti.txt", b"byte \x81 \x8d \x8f \x90 \x9d fuori da Windows-1252")
    # Truncated and overlong sequences, lone continuation bytes, surrogates.
    scrivi("fuzz_decodifica", "utf8_rotto.txt", b"a\xc3 b\xe2\x82 c\xf0\x9f\x98 d\xc0\xaf e\xed\xa0\x80 f\x80\xbf g\xf4\x90\x80\x80")
    scrivi("fuzz_decodifica", "binario.bin", bytes(range(256)))


# ---------------------------------------------------------------------------
# DOCX

NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
TIPI_DOCX = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    "</Types>"
)
RELS_DOCX = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="word/document.xml"/></Relationships>'
)


def paragrafo(testo):
    if not testo:
        return "<w:p/>"
    return '<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % xml_testo(testo)


def tabella(righe):
    out = "<w:tbl><w:tblPr/>"
    for r in righe:
        out += "<w:tr>"
        for cella in r:
            out += "<w:tc><w:tcPr/>" + "".join(paragrafo(p) for p in cella) + "</w:tc>"
        out += "</w:tr>"
    return out + "</w:tbl>"


def docx(corpo, altre=(), rels_documento=None):
    documento = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s<w:sectPr/></w:body></w:document>' % (NS_W, NS_R, corpo)
    )
    voci = [("[Content_Types].xml", TIPI_DOCX.encode()), ("_rels/.rels", RELS_DOCX.encode()),
            ("word/document.xml", documento.encode("utf-8"))]
    if rels_documento:
        voci.append(("word/_rels/document.xml.rels", rels_documento.encode()))
    voci.extend(altre)
    return zip_di(voci)


def semi_docx():
    scrivi("fuzz_docx", "paragrafi_tabella.docx", docx(
        paragrafo("ATTO DI COMPRAVENDITA")
        + paragrafo("")
        + tabella([[["Venditore"], ["ROSSI MARIO", "C.F. RSSMRA80A01G478X"]], [["IBAN"], ["IT60X0542811101000000123456"]]])
        + paragrafo("Il notaio Luca Bianchi.")))
    # Runs with tabs, breaks, hyphens, fields, deleted text, content controls,
    # text boxes and a hyperlink.
    ricco = (
        '<w:p><w:r><w:t>Tel.</w:t><w:tab/><w:t>333</w:t><w:noBreakHyphen/><w:t>1234567</w:t><w:br/>'
        '<w:t xml:space="preserve"> e-mail </w:t></w:r>'
        '<w:hyperlink r:id="rId5"><w:r><w:t>mario.rossi@example.it</w:t></w:r></w:hyperlink></w:p>'
        '<w:p><w:del><w:r><w:delText>cancellato</w:delText></w:r></w:del><w:ins><w:r><w:t>inserito</w:t></w:r></w:ins>'
        '<w:r><w:ptab/><w:cr/><w:t>fine</w:t></w:r></w:p>'
        '<w:sdt><w:sdtContent><w:p><w:r><w:t>Controllo: BNCLCU70B02H501Y</w:t></w:r></w:p></w:sdtContent></w:sdt>'
        '<w:p><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>nella casella</w:t></w:r></w:p></w:txbxContent></w:pict></w:r></w:p>'
        '<w:customXml><w:p><w:r><w:t>xml personalizzato</w:t></w:r></w:p></w:customXml>'
        + tabella([[["annidata", ""]]])
    )
    rels = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId5" Type="%s/hyperlink" Target="mailto:mario.rossi@example.it" TargetMode="External"/>'
        "</Relationships>" % NS_R
    )
    scrivi("fuzz_docx", "elementi.docx", docx(ricco, rels_documento=rels))
    scrivi("fuzz_docx", "vuoto.docx", docx(""))


# ---------------------------------------------------------------------------
# XLSX

NS_X = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
STILI = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<styleSheet xmlns="%s">'
    '<numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy\\ hh:mm"/>'
    '<numFmt numFmtId="165" formatCode="[h]:mm:ss"/></numFmts>'
    '<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>'
    "</styleSheet>" % NS_X
)


def xlsx(fogli, condivise, data1904=False):
    wb = '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><workbookPr%s/><sheets>' % (
        NS_X, NS_R, ' date1904="1"' if data1904 else "")
    rel = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">')
    voci = []
    for i, (nome, righe) in enumerate(fogli, 1):
        wb += '<sheet name="%s" sheetId="%d" r:id="rId%d"/>' % (xml_testo(nome), i, i)
        rel += '<Relationship Id="rId%d" Type="%s/worksheet" Target="worksheets/sheet%d.xml"/>' % (i, NS_R, i)
        voci.append(("xl/worksheets/sheet%d.xml" % i,
                     ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
                      % (NS_X, righe)).encode("utf-8")))
    wb += "</sheets></workbook>"
    rel += '<Relationship Id="rIdS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % NS_R
    rel += '<Relationship Id="rIdT" Type="%s/styles" Target="/xl/styles.xml"/></Relationships>' % NS_R
    sst = '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s">' % NS_X
    for s in condivise:
        sst += '<si><t xml:space="preserve">%s</t></si>' % xml_testo(s)
    # A rich-text string with a phonetic run, which is not part of the text.
    sst += '<si><r><t>Ros</t></r><r><t>si</t></r><rPh><t>ロッシ</t></rPh></si></sst>'
    radice = ('<?xml version="1.0" encoding="UTF-8"?>'
              '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
              '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % NS_R)
    tutte = [("[Content_Types].xml",
              b'<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
             ("_rels/.rels", radice.encode()), ("xl/workbook.xml", wb.encode("utf-8")),
             ("xl/_rels/workbook.xml.rels", rel.encode()), ("xl/sharedStrings.xml", sst.encode("utf-8")),
             ("xl/styles.xml", STILI.encode())]
    return zip_di(tutte + voci)


def semi_xlsx():
    foglio1 = (
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>'
        '<row r="2"><c r="A2" t="inlineStr"><is><t>ROSSI MARIO</t></is></c><c r="C2"><v>1234.5</v></c></row>'
        '<row r="3"><c r="A3" s="1"><v>45352</v></c><c r="B3" s="2"><v>45352.75</v></c><c r="C3" s="3"><v>1.5</v></c></row>'
        '<row r="4"><c r="A4" t="b"><v>1</v></c><c r="B4" t="e"><v>#DIV/0!</v></c><c r="C4"><f>A2&amp;B2</f><v>42</v></c></row>'
        '<row r="5"><c r="A5" t="str"><f>CONCAT(A1)</f><v>Nome</v></c><c r="B5"><f>1/0</f></c><c r="D5"><v>1E-05</v></c></row>'
        '<row r="7"/>'
    )
    foglio2 = '<row r="1"><c r="B1" t="inlineStr"><is><t>IBAN IT60X0542811101000000123456</t></is></c></row>'
    scrivi("fuzz_xlsx", "due_fogli.xlsx", xlsx([("Clienti", foglio1), ("Conti \u2014 2024", foglio2)], ["Nome", "Codice fiscale", "Importo"]))
    scrivi("fuzz_xlsx", "data1904.xlsx", xlsx([("Date", '<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="2"><v>-1</v></c></row>')], [], data1904=True))


def semi_documento_scritto():
    """Packages for the writer: the first byte chooses the work (even: mask,
    odd: restore) and the name (bit 1: workbook), the rest is the package."""
    dividi = ('<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Mario Ro</w:t></w:r><w:r><w:t xml:space="preserve">ssi, tel. 333 </w:t>'
              '</w:r><w:r><w:tab/><w:t>1234567</w:t></w:r></w:p>'
              '<w:p><w:ins w:author="Mario Rossi"><w:r><w:t>x</w:t></w:r></w:ins><w:del w:author="Anna"><w:r>'
              '<w:delText>RSSMRA80A01H501U</w:delText></w:r></w:del><w:r><w:instrText> HYPERLINK "mailto:m@x.it" </w:instrText></w:r></w:p>'
              '<w:p><w:r><w:pict><w:txbxContent><w:p><w:r><w:t>Mario Rossi</w:t></w:r></w:p></w:txbxContent></w:pict></w:r></w:p>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId5" Type="%s/hyperlink" Target="tel:3331234567" TargetMode="External"/>'
            "</Relationships>" % NS_R)
    core = ('<?xml version="1.0"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Mario Rossi</dc:creator><dc:title>Mario Rossi</dc:title>'
            '</cp:coreProperties>')
    scrivi("fuzz_documento_scritto", "maschera.docx", b"\x00" + docx(dividi, [("docProps/core.xml", core.encode())], rels))
    scrivi("fuzz_documento_scritto", "ripristina.docx",
           b"\x01" + docx('<w:p><w:r><w:t>[NOME</w:t></w:r><w:r><w:t>_1] **[CF_1]** TEL_1 [IBAN_3]</w:t></w:r></w:p>'))
    foglio = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>3331234567</v></c><c r="C1" s="1"><v>45352</v></c>'
              '<c r="D1" t="str"><f>"Mario Rossi"&amp;\'Mario Rossi\'!A1</f><v>Mario Rossi</v></c></row>'
              '<row r="2"><c r="A2" t="inlineStr"><is><r><t>Mario </t></r><r><t>Rossi</t></r></is></c></row>')
    scrivi("fuzz_documento_scritto", "maschera.xlsx", b"\x02" + xlsx([("Mario Rossi", foglio)], ["RSSMRA80A01H501U"]))
    scrivi("fuzz_documento_scritto", "ripristina.xlsx",
           b"\x03" + xlsx([("NOME_1", '<row r="1"><c r="A1" t="inlineStr"><is><t>[TEL_1]</t></is></c></row>')], ["[NOME_1]"]))


def relazioni(voci):
    """voci: (id, type suffix or full type, target[, external])."""
    out = ('<?xml version="1.0" encoding="UTF-8"?>'
           '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">')
    for v in voci:
        tipo = v[1] if v[1].startswith("http") else NS_R + "/" + v[1]
        out += '<Relationship Id="%s" Type="%s" Target="%s"%s/>' % (
            v[0], tipo, xml_testo(v[2]).replace('"', "&quot;"), ' TargetMode="External"' if len(v) > 3 else "")
    return (out + "</Relationships>").encode()


NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main"
NS_C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
GRAFICO = ('<?xml version="1.0"?><c:chartSpace xmlns:c="%s" xmlns:a="%s"><c:chart><c:title><c:tx><c:rich>'
           '<a:p><a:r><a:t>Fatture di Mario Rossi m@x.it</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea>'
           '<c:barChart><c:ser><c:tx><c:strRef><c:f>\'Mario Rossi\'!$B$1</c:f><c:strCache><c:pt idx="0">'
           '<c:v>Mario Rossi</c:v></c:pt></c:strCache></c:strRef></c:tx></c:ser></c:barChart></c:plotArea>'
           '</c:chart></c:chartSpace>' % (NS_C, NS_A)).encode()


def semi_parti_ufficio():
    """Packages with the person in the parts beyond the body: properties,
    custom XML, SmartArt, charts, the glossary, document variables, content
    controls, links with a query, orphans; for workbooks charts, unused
    shared strings, validation lists, defined names, sheets not listed. And
    packages no office program writes (a duplicate, a climbing name, OLE)."""
    corpo = ('<w:sdt><w:sdtPr><w:alias w:val="Mario Rossi"/><w:tag w:val="m@x.it"/></w:sdtPr><w:sdtContent>'
             '<w:p><w:r><w:t>firma</w:t></w:r></w:p></w:sdtContent></w:sdt>'
             '<w:p><w:hyperlink r:id="rIdL"><w:r><w:t>scheda</w:t></w:r></w:hyperlink></w:p>')
    rels = relazioni([
        ("rIdL", "hyperlink", "https://crm.example.com/?nome=Mario+Rossi&email=m%40x.it", True),
        ("rIdS", "settings", "settings.xml"), ("rIdX", "customXml", "../customXml/item1.xml"),
        ("rIdD", "diagramData", "diagrams/data1.xml"),
        ("rIdDD", "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing", "diagrams/drawing1.xml"),
        ("rIdC", "chart", "charts/chart1.xml"), ("rIdG", "glossaryDocument", "glossary/document.xml")])
    radice = relazioni([("rId1", "officeDocument", "word/document.xml"),
                        ("rId2", "custom-properties", "docProps/custom.xml")])
    w = lambda radice_, interno: ('<?xml version="1.0"?><w:%s xmlns:w="%s">%s</w:%s>' % (radice_, NS_W, interno, radice_)).encode()
    altre = [
        ("_rels/.rels", radice),
        ("docProps/custom.xml", b'<?xml version="1.0"?><Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" '
                                b'xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"><property pid="2" '
                                b'name="Mario Rossi"><vt:lpwstr>m@x.it</vt:lpwstr></property></Properties>'),
        ("customXml/item1.xml", b'<cliente nome="Mario Rossi"><cf>RSSMRA80A01H501U</cf></cliente>'),
        ("word/settings.xml", w("settings", '<w:docVars><w:docVar w:name="Mario Rossi" w:val="m@x.it"/></w:docVars>')),
        ("word/diagrams/data1.xml", ('<dgm:dataModel xmlns:dgm="http://schemas.openxmlformats.org/drawingml/2006/diagram" '
                                     'xmlns:a="%s"><dgm:ptLst><dgm:pt modelId="1"><dgm:t><a:p><a:r><a:t>Mario Rossi</a:t>'
                                     '</a:r></a:p></dgm:t></dgm:pt></dgm:ptLst></dgm:dataModel>' % NS_A).encode()),
        ("word/diagrams/drawing1.xml", ('<dsp:drawing xmlns:dsp="http://schemas.microsoft.com/office/drawing/2008/diagram" '
                                        'xmlns:a="%s"><dsp:spTree><dsp:sp><dsp:txBody><a:p><a:r><a:t>333 1234567</a:t></a:r>'
                                        '</a:p></dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>' % NS_A).encode()),
        ("word/charts/chart1.xml", GRAFICO),
        ("word/glossary/document.xml", w("glossaryDocument", '<w:docParts><w:docPart><w:docPartBody><w:p><w:r><w:t>'
                                                             'Mario Rossi</w:t></w:r></w:p></w:docPartBody></w:docPart></w:docParts>')),
        ("word/orfano.xml", b"<note>Mario Rossi</note>"),
        ("word/embeddings/orfano.bin", b"\xd0\xcf\x11\xe0 Mario Rossi"),
    ]
    # docx() writes a _rels/.rels of its own: this package, with its own, is put together here.
    documento = ('<?xml version="1.0"?><w:document xmlns:w="%s" xmlns:r="%s"><w:body>%s<w:sectPr/></w:body>'
                 '</w:document>' % (NS_W, NS_R, corpo)).encode()
    voci = [("[Content_Types].xml", TIPI_DOCX.encode()), ("word/document.xml", documento),
            ("word/_rels/document.xml.rels", rels)] + altre
    pacchetto = zip_di(voci)
    scrivi("fuzz_documento_scritto", "parti.docx", b"\x00" + pacchetto)
    scrivi("fuzz_documento_scritto", "parti_ripristina.docx", b"\x01" + pacchetto)
    scrivi("fuzz_docx", "parti.docx", pacchetto)

    foglio = ('<row r="1"><c r="A1" t="s"><v>0</v></c></row>')
    cartella = xlsx([("Clienti", foglio)], ["Nome", "Mario Rossi", "m@x.it"])
    with zipfile.ZipFile(io.BytesIO(cartella)) as z:
        voci = [(n, z.read(n)) for n in z.namelist()]
    cambiate = dict(voci)
    cambiate["xl/workbook.xml"] = cambiate["xl/workbook.xml"].replace(
        b"</sheets>", b'</sheets><definedNames><definedName name="Referente" comment="m@x.it">"Mario Rossi"'
                      b"</definedName></definedNames>")
    cambiate["xl/_rels/workbook.xml.rels"] = cambiate["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>", ('<Relationship Id="rIdN" Type="%s/worksheet" Target="worksheets/sheet9.xml"/>'
                              "</Relationships>" % NS_R).encode())
    cambiate["xl/worksheets/sheet1.xml"] = cambiate["xl/worksheets/sheet1.xml"].replace(
        b"</sheetData>", b'</sheetData><dataValidations count="1"><dataValidation type="list" sqref="B1"><formula1>'
                         b'"Mario Rossi,Anna Neri"</formula1></dataValidation></dataValidations><drawing r:id="rIdD"/>').replace(
        b"<worksheet ", ('<worksheet xmlns:r="%s" ' % NS_R).encode())
    voci = [(n, cambiate[n]) for n, _ in voci] + [
        ("xl/worksheets/_rels/sheet1.xml.rels", relazioni([("rIdD", "drawing", "../drawings/drawing1.xml")])),
        ("xl/drawings/drawing1.xml", ('<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
                                      'xmlns:c="%s" xmlns:r="%s"><xdr:graphicFrame><c:chart r:id="rIdG"/></xdr:graphicFrame>'
                                      '</xdr:wsDr>' % (NS_C, NS_R)).encode()),
        ("xl/drawings/_rels/drawing1.xml.rels", relazioni([("rIdG", "chart", "../charts/chart1.xml")])),
        ("xl/charts/chart1.xml", GRAFICO),
        ("xl/worksheets/sheet9.xml", ('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>'
                                      'Mario Rossi</t></is></c></row></sheetData></worksheet>' % NS_X).encode()),
    ]
    cartella = zip_di(voci)
    scrivi("fuzz_documento_scritto", "parti.xlsx", b"\x02" + cartella)
    scrivi("fuzz_xlsx", "parti.xlsx", cartella)

    semplice = docx(paragrafo("Mario Rossi"))
    with zipfile.ZipFile(io.BytesIO(semplice)) as z:
        voci = [(n, z.read(n)) for n in z.namelist()]
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # zipfile warns of the duplicate name it is asked to write
        doppia = zip_di(voci + [voci[-1]])
    fuori = zip_di(voci + [("../fuori.xml", b"<x/>")])
    ole = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + bytes(504) + b"EncryptionInfo"
    for nome, dati in (("doppia.docx", doppia), ("fuori.docx", fuori), ("ole.docx", ole)):
        scrivi("fuzz_documento_scritto", nome, b"\x00" + dati)
        scrivi("fuzz_docx", nome, dati)


# ---------------------------------------------------------------------------
# PDF, written object by object with a correct cross-reference table

def pdf(pagine, comprimi=False):
    oggetti = []

    def aggiungi(corpo):
        oggetti.append(corpo)
        return len(oggetti)

    catalogo = aggiungi(None)
    radice_pagine = aggiungi(None)
    font = aggiungi(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    figlie = []
    for righe in pagine:
        flusso = b"BT /F1 12 Tf 56 770 Td 14 TL\n"
        for r in righe:
            t = r.encode("cp1252").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
            flusso += b"(" + t + b") Tj T*\n"
        flusso += b"ET\n"
        if comprimi:
            z = zlib.compress(flusso)
            contenuto = aggiungi(b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(z) + z + b"\nendstream")
        else:
            contenuto = aggiungi(b"<< /Length %d >>\nstream\n" % len(flusso) + flusso + b"endstream")
        figlie.append(aggiungi(
            b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 %d 0 R >> >> "
            b"/Contents %d 0 R >>" % (radice_pagine, font, contenuto)))
    oggetti[catalogo - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % radice_pagine
    oggetti[radice_pagine - 1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % f for f in figlie), len(figlie))
    out = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    posizioni = []
    for i, corpo in enumerate(oggetti, 1):
        posizioni.append(len(out))
        out += b"%d 0 obj\n" % i + corpo + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(oggetti) + 1)
    for p in posizioni:
        out += b"%010d 00000 n \n" % p
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(oggetti) + 1, catalogo, xref)
    return out


def semi_pdf():
    scrivi("fuzz_pdf", "due_pagine.pdf", pdf([
        ["VISURA CAMERALE", "ROSSI MARIO nato a PERUGIA il 01/01/1980", "Codice fiscale: RSSMRA80A01G478X",
         "Sede: via Verdi 3, 06121 Perugia (PG) - Tel. 075 1234567"],
        ["pag. 2"],
    ]))
    scrivi("fuzz_pdf", "compresso.pdf", pdf([["IBAN IT60X0542811101000000123456 intestato a Luca Bianchi, e-mail luca@example.it"]],
                                            comprimi=True))
    scrivi("fuzz_pdf", "vuoto.pdf", pdf([[]]))


# ---------------------------------------------------------------------------
# The updater's ZIP packages

def semi_pacchetto():
    scrivi("fuzz_pacchetto", "cartella_unica.zip", zip_di([
        ("velisca-1.1/", b""),
        ("velisca-1.1/VERSION", b"1.1\n"),
        ("velisca-1.1/index.html", b"<!doctype html><title>Velisca</title>"),
        ("velisca-1.1/static/app.js", b"console.log('ok');\n", 0o100755),
        ("velisca-1.1/static/config.json", b"{}"),
        ("velisca-1.1/config.json", b'{"sempre": ["intruso"], "mai": []}'),
        ("velisca-1.1/archivio/x.map.json", b"{}"),
        ("velisca-1.1/model/config.json", b"{}"),
    ]))
    scrivi("fuzz_pacchetto", "piatto.zip", zip_di([
        ("VERSION", b"2.0\n"), ("landing/index.html", b"<p>ciao</p>"), ("a/./b/../c.txt", b"c"), (".ok", b"pronto"),
    ]))
    scrivi("fuzz_pacchetto", "traversal.zip", zip_di([("ok.txt", b"ok"), ("../fuori.txt", b"fuori")]))
    scrivi("fuzz_pacchetto", "collegamento.zip", zip_di([("l", b"/etc/passwd", 0o120777), ("l/x", b"x")]))
    scrivi("fuzz_pacchetto", "permessi.zip", zip_di([("s", b"setuid", 0o104777), ("d/", b"", 0o40000)]))


# ---------------------------------------------------------------------------
# The model archive: tar, plain and compressed

def tar_di(voci, compressione=""):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.GNU_FORMAT) as t:
        for v in voci:
            info = tarfile.TarInfo(v["nome"])
            info.mtime = DATA_TAR
            info.mode = v.get("modo", 0o644)
            info.type = v.get("tipo", tarfile.REGTYPE)
            info.linkname = v.get("bersaglio", "")
            dati = v.get("dati", b"")
            if info.type == tarfile.REGTYPE:
                info.size = len(dati)
                t.addfile(info, io.BytesIO(dati))
            else:
                t.addfile(info)
        fine = t.offset
    # Two zero blocks end the archive; the padding of the last record is left out.
    grezzo = buf.getvalue()[: fine + 1024]
    if compressione == "gz":
        return gzip.compress(grezzo, mtime=0)
    if compressione == "bz2":
        return bz2.compress(grezzo)
    if compressione == "xz":
        return lzma.compress(grezzo)
    return grezzo


def semi_modello():
    modello = [
        {"nome": "model-onnx/", "tipo": tarfile.DIRTYPE, "modo": 0o755},
        {"nome": "model-onnx/model.onnx", "dati": b"\x08\x07\x12\x07velisca"},
        {"nome": "model-onnx/config.json", "dati": b'{"id2label": {"0": "O", "1": "B-FULLNAME"}}'},
        {"nome": "model-onnx/tokenizer.json", "dati": b'{"model": {"type": "WordLevel", "vocab": {"[UNK]": 0}, "unk_token": "[UNK]"}}'},
    ]
    scrivi("fuzz_modello", "modello.tar", tar_di(modello))
    scrivi("fuzz_modello", "modello.tar.gz", tar_di(modello, "gz"))
    scrivi("fuzz_modello", "modello.tar.bz2", tar_di(modello, "bz2"))
    scrivi("fuzz_modello", "modello.tar.xz", tar_di(modello, "xz"))
    scrivi("fuzz_modello", "collegamenti.tar", tar_di([
        {"nome": "model-onnx/", "tipo": tarfile.DIRTYPE, "modo": 0o755},
        {"nome": "model-onnx/vero.json", "dati": b"{}"},
        {"nome": "model-onnx/simbolico.json", "tipo": tarfile.SYMTYPE, "bersaglio": "vero.json"},
        {"nome": "model-onnx/rigido.json", "tipo": tarfile.LNKTYPE, "bersaglio": "model-onnx/vero.json"},
        {"nome": "model-onnx/su", "tipo": tarfile.SYMTYPE, "bersaglio": ".."},
    ]))
    scrivi("fuzz_modello", "permessi.tar", tar_di([
        {"nome": "model-onnx/s", "dati": b"x", "modo": 0o6777},
        {"nome": "model-onnx/d/", "tipo": tarfile.DIRTYPE, "modo": 0o1777},
        {"nome": "model-onnx/sola_lettura", "dati": b"x", "modo": 0o400},
    ]))
    scrivi("fuzz_modello", "fuga.tar", tar_di([{"nome": "model-onnx/ok", "dati": b"ok"}, {"nome": "../fuori", "dati": b"x"}]))
    scrivi("fuzz_modello", "assoluto.tar", tar_di([{"nome": "/tmp/velisca-fuzz-assoluto", "dati": b"x"}]))
    scrivi("fuzz_modello", "link_assoluto.tar", tar_di([{"nome": "l", "tipo": tarfile.SYMTYPE, "bersaglio": "/etc"}]))
    # Links that were inside when made and lead out once later entries are in
    # place: "l" before the "s" it goes through, and a hard link in another
    # folder to a relative symbolic link.
    cartella = {"tipo": tarfile.DIRTYPE, "modo": 0o755}
    scrivi("fuzz_modello", "collegamento_tardivo.tar", tar_di([
        dict(cartella, nome="t/"), {"nome": "l", "tipo": tarfile.SYMTYPE, "bersaglio": "s/t/../.."},
        {"nome": "s", "tipo": tarfile.SYMTYPE, "bersaglio": "."}]))
    scrivi("fuzz_modello", "collegamento_tardivo_poi_rifiuto.tar", tar_di([
        dict(cartella, nome="t/"), {"nome": "l", "tipo": tarfile.SYMTYPE, "bersaglio": "s/t/../.."},
        {"nome": "s", "tipo": tarfile.SYMTYPE, "bersaglio": "."}, {"nome": "../fuori", "dati": b"x"}]))
    scrivi("fuzz_modello", "rigido_su_simbolico.tar", tar_di([
        dict(cartella, nome="a/"), dict(cartella, nome="a/b/"),
        {"nome": "a/b/l", "tipo": tarfile.SYMTYPE, "bersaglio": "../.."},
        {"nome": "h", "tipo": tarfile.LNKTYPE, "bersaglio": "a/b/l"}]))
    scrivi("fuzz_modello", "dispositivo.tar", tar_di([{"nome": "model-onnx/null", "tipo": tarfile.CHRTYPE},
                                                    {"nome": "model-onnx/fifo", "tipo": tarfile.FIFOTYPE}]))


# ---------------------------------------------------------------------------
# tokenizer.json files, then a NUL and the text to encode

TESTO = "Il dott. Mario Rossi (C.F. RSSMRA80A01G478X) abita a L'Aquila, via dell'Orso 5 \u2014 caff\u00e8!"


def tokenizer(definizione, testo=TESTO):
    return json.dumps(definizione, ensure_ascii=False, indent=1).encode("utf-8") + b"\x00" + testo.encode("utf-8")


def semi_tokenizer():
    speciali = [{"id": i, "content": c, "single_word": False, "lstrip": False, "rstrip": False,
                 "normalized": False, "special": True} for i, c in enumerate(["[PAD]", "[UNK]", "[CLS]", "[SEP]"])]
    vocab = {t["content"]: t["id"] for t in speciali}
    for p in ["mario", "rossi", "dott", ".", "il", "##ss", "##i", "ro", "a", "l", "'", "aquila", "via"]:
        vocab.setdefault(p, len(vocab))
    scrivi("fuzz_tokenizer", "wordpiece.json", tokenizer({
        "version": "1.0",
        "truncation": {"direction": "Right", "max_length": 16, "strategy": "LongestFirst", "stride": 0},
        "padding": {"strategy": {"Fixed": 20}, "direction": "Right", "pad_to_multiple_of": 8, "pad_id": 0,
                    "pad_type_id": 0, "pad_token": "[PAD]"},
        "added_tokens": speciali,
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                       "strip_accents": None, "lowercase": True},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {"type": "TemplateProcessing",
                           "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                                      {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
                           "pair": [],
                           "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [2], "tokens": ["[CLS]"]},
                                              "[SEP]": {"id": "[SEP]", "ids": [3], "tokens": ["[SEP]"]}}},
        "decoder": None,
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": vocab},
    }))
    scrivi("fuzz_tokenizer", "unigram.json", tokenizer({
        "added_tokens": [{"id": 0, "content": "<s>", "special": True}, {"id": 2, "content": "</s>", "special": True}],
        "normalizer": {"type": "Sequence", "normalizers": [
            {"type": "Replace", "pattern": {"String": "\u2019"}, "content": "'"}, {"type": "NFKC"},
            {"type": "Replace", "pattern": {"Regex": " {2,}"}, "content": " "}]},
        "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "always", "split": True},
        "post_processor": {"type": "RobertaProcessing", "sep": ["</s>", 2], "cls": ["<s>", 0],
                           "trim_offsets": True, "add_prefix_space": True},
        "model": {"type": "Unigram", "unk_id": 1, "byte_fallback": False,
                  "vocab": [["<s>", 0.0], ["<unk>", 0.0], ["</s>", 0.0], ["\u2581", -2.0], ["\u2581Mario", -5.0],
                            ["\u2581Ro", -6.0], ["ssi", -6.5], ["a", -3.0], ["i", -3.1], ["'", -4.0], ["\u2581L", -5.0]]},
    }))
    scrivi("fuzz_tokenizer", "bpe.json", tokenizer({
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "Split", "pattern": {"Regex": "\\p{N}{1,3}"}, "behavior": "Isolated", "invert": False},
            {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True}]},
        "post_processor": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": False, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": None,
                  "end_of_word_suffix": None, "fuse_unk": False, "byte_fallback": False,
                  "vocab": {"M": 0, "a": 1, "r": 2, "i": 3, "o": 4, "\u0120": 5, "Ma": 6, "ri": 7, "Mari": 8, "Mario": 9},
                  "merges": ["M a", "r i", "Ma ri", ["Mari", "o"]]},
    }))
    scrivi("fuzz_tokenizer", "wordlevel.json", tokenizer({
        "normalizer": {"type": "Sequence", "normalizers": [{"type": "NFD"}, {"type": "StripAccents"}, {"type": "Lowercase"},
                                                           {"type": "Strip", "strip_left": True, "strip_right": True}]},
        "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
            {"type": "WhitespaceSplit"}, {"type": "Punctuation", "behavior": "MergedWithPrevious"},
            {"type": "Digits", "individual_digits": True}]},
        "model": {"type": "WordLevel", "vocab": {"[UNK]": 0, "mario": 1, "rossi": 2, "5": 3}, "unk_token": "[UNK]"},
    }))


# ---------------------------------------------------------------------------
# Images: a small PNG with transparency written here, and the same picture in
# the other formats when ImageMagick's convert can write them

def png(larghezza, altezza, pixel_rgba):
    def blocco(tipo, dati):
        return struct.pack(">I", len(dati)) + tipo + dati + struct.pack(">I", zlib.crc32(tipo + dati) & 0xFFFFFFFF)
    righe = b"".join(b"\x00" + pixel_rgba[y * larghezza * 4:(y + 1) * larghezza * 4] for y in range(altezza))
    return (b"\x89PNG\r\n\x1a\n" + blocco(b"IHDR", struct.pack(">IIBBBBB", larghezza, altezza, 8, 6, 0, 0, 0))
            + blocco(b"IDAT", zlib.compress(righe, 9)) + blocco(b"IEND", b""))


def semi_immagine():
    l, a = 24, 16
    pixel = bytearray()
    for y in range(a):
        for x in range(l):
            nero = (x // 3 + y // 4) % 2 == 0
            pixel += bytes([0, 0, 0, 255]) if nero else bytes([255, 255, 255, 0 if x > 18 else 255])
    dati = png(l, a, bytes(pixel))
    scrivi("fuzz_immagine", "scacchi.png", dati)
    convert = shutil.which("convert")
    if not convert:
        return
    sorgente = os.path.join(RADICE, "fuzz_immagine", "scacchi.png")
    for est in ["jpg", "tif", "webp", "bmp", "heic"]:
        dest = os.path.join(RADICE, "fuzz_immagine", "scacchi." + est)
        if subprocess.run([convert, sorgente, "-strip", dest], capture_output=True).returncode != 0 and os.path.exists(dest):
            os.remove(dest)


# ---------------------------------------------------------------------------
# Update manifests: the public key's Base64 on the first line, then the
# manifest, signed with a fixed test key (openssl) over the canonical form

# A key made for these seeds only: it signs nothing anywhere else.
SEME_CHIAVE = bytes(range(1, 33))
DER_PRIVATA = bytes.fromhex("302e020100300506032b657004220420") + SEME_CHIAVE


def canonico(valore):
    return json.dumps(valore, ensure_ascii=True, separators=(",", ":"), sort_keys=True).encode("ascii")


def semi_manifest():
    openssl = shutil.which("openssl")
    if not openssl:
        return
    import base64
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        chiave = os.path.join(d, "chiave.der")
        with open(chiave, "wb") as f:
            f.write(DER_PRIVATA)
        pubblica = subprocess.run([openssl, "pkey", "-inform", "DER", "-in", chiave, "-pubout", "-outform", "DER"],
                                  capture_output=True, check=True).stdout[-32:]

        def firma(payload):
            dati = os.path.join(d, "payload")
            with open(dati, "wb") as f:
                f.write(canonico(payload))
            return subprocess.run([openssl, "pkeyutl", "-sign", "-rawin", "-inkey", chiave, "-keyform", "DER",
                                   "-in", dati], capture_output=True, check=True).stdout

        b64 = base64.b64encode(pubblica)
        payload = {"prodotto": "velisca", "versione": "1.10.0", "note": "Novit\u00e0: \u201cmaschere\u201d pi\u00f9 rapide \U0001F600",
                   "zip_url": "https://example.invalid/velisca-1.10.0.zip", "sha256": "0" * 64, "extra": [1, 2.5, 1e-05, 1e16, None, True, {"z": "/"}]}
        manifest = {"payload": payload, "firma": base64.b64encode(firma(payload)).decode()}
        scrivi("fuzz_manifest", "firmato.json", b64 + b"\n" + json.dumps(manifest, indent=1, ensure_ascii=False).encode("utf-8"))
        altro = dict(payload, prodotto="altro")
        scrivi("fuzz_manifest", "altro_prodotto.json",
               b64 + b"\n" + json.dumps({"payload": altro, "firma": base64.b64encode(firma(altro)).decode()}).encode())
        # Nested 60000 levels deep with a signature of the right length: the
        # canonical form, written before the signature is checked, used to
        # overflow the stack.
        profondo = 60000
        scrivi("fuzz_manifest", "annidato.json", b64 + b"\n" + b'{"payload": ' + b"[" * profondo + b"]" * profondo +
               b', "firma": "' + base64.b64encode(bytes(64)) + b'"}')
    scrivi("fuzz_manifest", "numeri_grandi.json",
           b"AAAA\n" + b'{"payload": {"n": 123456789012345678901234567890, "m": -98765432109876543210, "f": 0.1}, "firma": "!!=="}')


def main():
    semi_decodifica()
    semi_docx()
    semi_xlsx()
    semi_documento_scritto()
    semi_parti_ufficio()
    semi_pdf()
    semi_pacchetto()
    semi_modello()
    semi_tokenizer()
    semi_immagine()
    semi_manifest()


if __name__ == "__main__":
    main()
