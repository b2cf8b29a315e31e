// Documents in their own format, from the page: the masked DOCX of a result
// downloaded with its check, and a DOCX answer restored in Ripristina.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const prova = prove_della_pagina({ sempre: ['Mario Rossi'], mai: [] });

// A DOCX made with Python's zipfile: a name split over a bold and a plain run, and a picture.
const PY_DOCX = `
import io, sys, zipfile
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
doc = ('<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="%s"><w:body>'
       '<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Il conduttore Mario </w:t></w:r><w:r><w:t>Rossi paga il canone.</w:t></w:r></w:p>'
       '<w:sectPr/></w:body></w:document>' % W)
rels = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
        'Target="word/document.xml"/></Relationships>')
b = io.BytesIO()
with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr("_rels/.rels", rels)
    z.writestr("word/document.xml", doc)
    z.writestr("word/media/image1.png", b"\\x89PNG")
    # Parts nothing points to are dropped from the masked copy: the picture and
    # the embedding are reached from the document, as a word processor writes them.
    R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    parti = '<Relationship Id="rId1" Type="%simage" Target="media/image1.png"/>' % R
    if len(sys.argv) > 1:
        z.writestr("word/embeddings/oleObject1.bin", b"OLE")
        parti += '<Relationship Id="rId2" Type="%soleObject" Target="embeddings/oleObject1.bin"/>' % R
    z.writestr("word/_rels/document.xml.rels",
               '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               + parti + '</Relationships>')
sys.stdout.buffer.write(b.getvalue())
`;
const DOCX = execFileSync('/usr/bin/python3', ['-c', PY_DOCX]);
const DOCX_INCORPORATO = execFileSync('/usr/bin/python3', ['-c', PY_DOCX, 'incorporato']);
const documento_xml = (dati) => execFileSync('/usr/bin/python3', ['-c',
  'import io,sys,zipfile; print(zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read())).read("word/document.xml").decode())'],
{ input: dati }).toString();

test('un DOCX oscurato si scarica mascherato nel suo formato, con la verifica e le immagini', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.setInputFiles('#input-file', { name: 'Contratto.docx', mimeType: 'application/octet-stream', buffer: DOCX });
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#documento-mascherato:not([hidden])');
  assert.equal(await prova.pagina.textContent('#btn-documento'), 'Scarica DOCX mascherato');
  const [scaricamento] = await Promise.all([prova.pagina.waitForEvent('download'), prova.pagina.click('#btn-documento')]);
  assert.equal(scaricamento.suggestedFilename(), 'Contratto.masked.docx');
  const mascherato = fs.readFileSync(await scaricamento.path());
  const xml = documento_xml(mascherato);
  assert.ok(!xml.includes('Rossi'), xml);
  assert.match(xml, /<w:b\/><\/w:rPr><w:t xml:space="preserve">Il conduttore \[PERSONALE_1\]<\/w:t>/);
  await prova.pagina.waitForSelector('#documento-esito:not([hidden])');
  const esito = await prova.pagina.textContent('#documento-esito');
  assert.match(esito, /Nessun valore oscurato compare nel documento\. Riletto il documento cercando i valori della mappa/);
  assert.match(esito, /Il documento contiene 1 immagine/);
  // The page masked once: the download used the mapping it already had.
  assert.equal(prova.servizio.mappe().length, 1);

  // The assistant's answer, a DOCX with the placeholder, restored from the current mapping.
  await prova.pagina.keyboard.press('Alt+2');
  await prova.pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'corrente:0');
  await prova.pagina.setInputFiles('#input-file-ripristino', { name: 'Risposta.docx', mimeType: 'application/octet-stream', buffer: mascherato });
  assert.equal(await prova.pagina.textContent('#nome-file-ripristino'), 'Risposta.docx');
  const [ripristinato] = await Promise.all([prova.pagina.waitForEvent('download'), prova.pagina.click('#btn-ripristina-file')]);
  assert.equal(ripristinato.suggestedFilename(), 'Risposta.ripristinato.docx');
  assert.match(documento_xml(fs.readFileSync(await ripristinato.path())), /Il conduttore Mario Rossi/);
  await prova.pagina.waitForSelector('#esito-ripristino-file:not([hidden])');
  assert.match(await prova.pagina.textContent('#esito-ripristino-file'), /Tutti i segnaposto sono stati ripristinati/);
});

test('un file che non si ripristina è detto subito, un documento rifiutato mostra il messaggio del servizio', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.click('#scheda-ripristina');
  await prova.pagina.setInputFiles('#input-file-ripristino', { name: 'foto.png', mimeType: 'image/png', buffer: Buffer.from('x') });
  await prova.pagina.waitForSelector('#errore-ripristina-file:not([hidden])');
  assert.match(await prova.pagina.textContent('#errore-ripristina-file'), /si ripristinano file DOCX, XLSX, testo e Markdown/);
  assert.equal(await prova.pagina.isDisabled('#btn-ripristina-file'), true);

  await prova.pagina.click('#scheda-oscura');
  await prova.pagina.setInputFiles('#input-file', { name: 'Oggetti.docx', mimeType: 'application/octet-stream', buffer: DOCX_INCORPORATO });
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#documento-mascherato:not([hidden])');
  await prova.pagina.click('#btn-documento');
  await prova.pagina.waitForSelector('#errore-documento:not([hidden])');
  assert.match(await prova.pagina.textContent('#errore-documento'),
    /non si può riscrivere con sicurezza \(word\/embeddings\/oleObject1\.bin\)/);
  assert.equal(await prova.pagina.isVisible('#documento-esito'), false);
});

test('il DOCX mascherato si scarica con un nome senza i valori del documento', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.setInputFiles('#input-file', { name: 'Contratto con Mario Rossi.docx', mimeType: 'application/octet-stream', buffer: DOCX });
  await prova.pagina.waitForSelector('#file-lista .file-dettaglio:has-text("pronto da oscurare")');
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#documento-mascherato:not([hidden])');
  const [scaricamento] = await Promise.all([prova.pagina.waitForEvent('download'), prova.pagina.click('#btn-documento')]);
  assert.equal(scaricamento.suggestedFilename(), 'Contratto con [PERSONALE_1].masked.docx');
  await prova.pagina.waitForSelector('#documento-esito:not([hidden])');
  assert.equal(await prova.pagina.textContent('#documento-nota'), 'Scaricato: Contratto con [PERSONALE_1].masked.docx');
});
