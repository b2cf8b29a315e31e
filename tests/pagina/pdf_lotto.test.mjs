// PDF redaction and batch ZIP from the page, and the page's own ZIP reader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { apri_pagina, file_disponibili, pdf_di_testo, zip_di, prove_della_pagina } from './supporto.mjs';

const prova = prove_della_pagina({ sempre: ['Mario Rossi'], mai: [] });

const PDF = pdf_di_testo(['Contratto di locazione', 'Il conduttore Mario Rossi paga il canone.', 'Firmato: Mario Rossi']);

// Why the redaction path cannot run against this service yet, or null.
async function redazione_non_disponibile() {
  const forma = new FormData();
  forma.append('file', new Blob([PDF]), 'prova.pdf');
  forma.append('mapping', '{}');
  const r = await prova.servizio.api('POST', '/api/redact', forma);
  if (r.stato === 404) return 'POST /api/redact risponde 404';
  const f = await file_disponibili(prova.servizio);
  if (f) return `il PDF non si può caricare: ${f}`;
  return null;
}

test('un PDF oscurato diventa con un clic il PDF redatto, con residui, anteprima e scaricamento', async (t) => {
  const motivo = await redazione_non_disponibile();
  if (motivo) {
    t.skip(`redazione non ancora disponibile: ${motivo}`);
    return;
  }
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.setInputFiles('#input-file', { name: 'Contratto.pdf', mimeType: 'application/pdf', buffer: PDF });
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#btn-oscura:not([disabled])');
  assert.equal(await prova.pagina.isVisible('#errore-oscura'), false, await prova.pagina.textContent('#errore-oscura'));
  assert.match(await prova.pagina.textContent('#testo-oscurato'), /Il conduttore \[PERSONALE_1\] paga il canone/);
  assert.equal(await prova.pagina.isVisible('#vista-risultato'), true, 'la vista PDF compare per un PDF');

  await prova.pagina.click('#rvista-pdf');
  const [risposta] = await Promise.all([
    prova.pagina.waitForResponse((r) => r.url().endsWith('/api/redact'), { timeout: 240000 }),
    prova.pagina.click('#btn-redigi'),
  ]);
  assert.equal(risposta.status(), 200);
  await prova.pagina.waitForSelector('#residui:not([hidden])');
  const dettaglio = JSON.parse(risposta.headers()['x-residui-dettaglio']);
  const residui = await prova.pagina.textContent('#residui');
  if (dettaglio.includes('?')) assert.match(residui, /Verifica OCR non disponibile/);
  const veri = dettaglio.filter((ph) => ph !== '?');
  if (veri.length) {
    assert.match(residui, /ancora leggibil/);
    for (const ph of veri) assert.ok(residui.includes(ph), ph);
  }
  if (!dettaglio.length) assert.match(residui, /Nessuno dei \d+ valori oscurati è leggibile\.|Il valore oscurato non è leggibile\./);
  assert.match(await prova.pagina.getAttribute('#iframe-pdf', 'src'), /^blob:/);

  const [scaricamento] = await Promise.all([prova.pagina.waitForEvent('download'), prova.pagina.click('#btn-scarica-pdf')]);
  assert.equal(scaricamento.suggestedFilename(), 'Contratto.redatto.pdf');
  const dati = fs.readFileSync(await scaricamento.path());
  assert.equal(dati.subarray(0, 5).toString('latin1'), '%PDF-');
  assert.ok(!dati.includes(Buffer.from('Mario Rossi')), 'il nome non deve restare nel PDF redatto');
});

test('durante la redazione la pagina dice quante pagine sono pronte', async (t) => {
  const motivo = await redazione_non_disponibile();
  if (motivo) {
    t.skip(`redazione non ancora disponibile: ${motivo}`);
    return;
  }
  const righe = ['Contratto di locazione', 'Il conduttore Mario Rossi paga il canone.', 'Firmato: Mario Rossi'];
  for (let i = 0; i < 24; i++) righe.push(`Clausola ${i + 1}: il conduttore si impegna a quanto qui stabilito.`);
  const lungo = pdf_di_testo(righe, 16);
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.setInputFiles('#input-file', { name: 'Lungo.pdf', mimeType: 'application/pdf', buffer: lungo });
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await prova.pagina.click('#rvista-pdf');
  const risposta = prova.pagina.waitForResponse((r) => r.url().endsWith('/api/redact'), { timeout: 240000 });
  await prova.pagina.click('#btn-redigi');
  // While the service works, the bar names the file and the pages finished.
  await prova.pagina.waitForFunction(() => /Redazione di Lungo\.pdf: [0-9]+ di 16 pagine pronte/.test(document.querySelector('#av-pdf').textContent), null, { timeout: 240000 });
  const durante = await prova.pagina.evaluate(() => document.querySelector('#av-pdf').hidden);
  assert.equal(durante, false);
  assert.equal((await risposta).status(), 200);
  // Once the answer is in, the bar goes.
  await prova.pagina.waitForSelector('#residui:not([hidden])');
  assert.equal(await prova.pagina.isVisible('#av-pdf'), false);
});

test('i residui del PDF redatto si leggono con chiarezza, anche senza OCR', async (t) => {
  const motivo = await file_disponibili(prova.servizio);
  if (motivo) {
    t.skip(`caricamento di file non ancora disponibile: ${motivo}`);
    return;
  }
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.setInputFiles('#input-file', { name: 'Contratto.pdf', mimeType: 'application/pdf', buffer: PDF });
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await prova.pagina.click('#rvista-pdf');
  // Residuals are rare with a working OCR: the answers that carry them are
  // played back with the headers the service sends.
  const casi = [
    [{ 'X-Residui': '2', 'X-Residui-Dettaglio': '["[PERSONALE_1]", "[PERSONALE_1]"]' },
      /1 valore è ancora leggibile nel PDF redatto[\s\S]*\[PERSONALE_1\][\s\S]*Mario Rossi[\s\S]*2 pagine/, 'errore'],
    [{ 'X-Residui': '1', 'X-Residui-Dettaglio': '["?"]' }, /Verifica OCR non disponibile su questo sistema/, 'attenzione'],
    [{ 'X-Residui': '0', 'X-Residui-Dettaglio': '[]' }, /(Il valore oscurato non è leggibile|Nessuno dei \d+ valori oscurati è leggibile)\. .*cercando i valori della mappa, anche spezzati su due righe/, 'riuscito'],
    // A detail that cannot be read never passes for a clean result.
    [{ 'X-Residui': '3', 'X-Residui-Dettaglio': 'guasto' }, /Verifica OCR non disponibile/, 'attenzione'],
  ];
  for (const [intestazioni, atteso, classe] of casi) {
    await prova.pagina.route('**/api/redact', (route) => route.fulfill({
      status: 200, contentType: 'application/pdf', body: PDF,
      headers: { ...intestazioni, 'Content-Disposition': 'attachment; filename="Contratto.redatto.pdf"' },
    }));
    await prova.pagina.click('#btn-redigi');
    await prova.pagina.waitForFunction((r) => new RegExp(r.s, r.f).test(document.querySelector('#residui').textContent), { s: atteso.source, f: atteso.flags });
    assert.equal(await prova.pagina.locator(`#residui .avviso.${classe}`).count(), 1, JSON.stringify(intestazioni));
    await prova.pagina.unroute('**/api/redact');
  }
  // An error answer shows the service's message and no download.
  await prova.pagina.route('**/api/redact', (route) => route.fulfill({ status: 400, json: { error: 'PDF non redigibile (PDF non leggibile)' } }));
  await prova.pagina.click('#btn-redigi');
  await prova.pagina.waitForSelector('#errore-pdf:not([hidden])');
  assert.equal(await prova.pagina.textContent('#errore-pdf'), 'PDF non redigibile (PDF non leggibile)');
});

test('il lotto produce uno ZIP con il riepilogo per file', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.keyboard.press('Alt+3');
  await prova.pagina.setInputFiles('#input-lotto', [
    { name: 'uno.txt', mimeType: 'text/plain', buffer: Buffer.from('Lettera per Mario Rossi.\n') },
    { name: 'vuoto.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) },
  ]);
  assert.equal(await prova.pagina.textContent('#conta-lotto'), '2');
  // The empty file says so at once and stays out of the ZIP.
  await prova.pagina.waitForSelector('#lotto-lista .file-dettaglio.errore');
  assert.equal(await prova.pagina.textContent('#lotto-lista .file-dettaglio.errore'), 'il file è vuoto (resta fuori dallo ZIP)');
  const [risposta] = await Promise.all([
    prova.pagina.waitForResponse((r) => r.url().endsWith('/api/mask_batch')),
    prova.pagina.keyboard.press('Control+Enter'),
  ]);
  await prova.pagina.waitForSelector('#btn-lotto:not([disabled])');
  if (risposta.status() === 404) {
    // The service has no batch endpoint yet: the page says so plainly.
    assert.equal(await prova.pagina.textContent('#errore-lotto'), 'funzione non disponibile');
    assert.equal(await prova.pagina.isVisible('#btn-scarica-zip'), false);
    return;
  }
  assert.equal(risposta.status(), 200);
  await prova.pagina.waitForSelector('#riepilogo-lotto table');
  const righe = await prova.pagina.$$eval('#riepilogo-lotto tbody tr', (r) => r.map((x) => [...x.cells].map((c) => c.textContent)));
  assert.equal(righe.length, 1);
  assert.equal(righe[0][0], 'uno.txt');
  assert.equal(righe[0][1], '1');
  assert.match(await prova.pagina.textContent('#riepilogo-lotto .avviso'), /1 di 1 file elaborati/);
  // Without a pratica nothing stands where its line would be.
  assert.doesNotMatch(await prova.pagina.textContent('#riepilogo-lotto'), /null|undefined/);
  const [scaricamento] = await Promise.all([prova.pagina.waitForEvent('download'), prova.pagina.click('#btn-scarica-zip')]);
  assert.match(scaricamento.suggestedFilename(), /^velisca-\d{8}-\d{6}\.zip$/);
  // The full ZIP says plainly that it holds the real values.
  assert.match(await prova.pagina.textContent('#avviso-zip-mappe'), /Lo «ZIP con le mappe» contiene i valori reali: non darlo all'assistente/);
  assert.equal(await prova.pagina.textContent('#btn-scarica-zip'), 'ZIP con le mappe');

  // The archive to share: the same masked files, no map, no summary, read by
  // an ordinary ZIP tool.
  const [solo] = await Promise.all([prova.pagina.waitForEvent('download'), prova.pagina.click('#btn-scarica-oscurati')]);
  assert.match(solo.suggestedFilename(), /^velisca-\d{8}-\d{6}-oscurati\.zip$/);
  const cartella = fs.mkdtempSync(path.join(os.tmpdir(), 'velisca-oscurati-'));
  try {
    const zip = path.join(cartella, 'oscurati.zip');
    await solo.saveAs(zip);
    assert.equal(execFileSync('unzip', ['-tq', zip], { encoding: 'utf8' }).trim(), `No errors detected in compressed data of ${zip}.`);
    assert.deepEqual(execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n'), ['uno.masked.txt']);
    const testo = execFileSync('unzip', ['-p', zip, 'uno.masked.txt'], { encoding: 'utf8' });
    assert.match(testo, /\[PERSONALE_1\]/);
    assert.doesNotMatch(testo, /Rossi/);
  } finally {
    fs.rmSync(cartella, { recursive: true, force: true });
  }
});

test('il lettore ZIP della pagina legge voci salvate e compresse e rifiuta quelle corrotte', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const riepilogo = JSON.stringify([{ file: 'perizia è.pdf', entita: 3, leaks: 0, residui_pdf: 1 }], null, 2);
  const buono = zip_di([
    { nome: 'perizia è.masked.txt', dati: Buffer.from('Il perito [NOME_1]. '.repeat(50)), deflate: true },
    { nome: 'perizia è.map.json', dati: Buffer.from('{\n  "[NOME_1]": "Gino Neri"\n}'), deflate: false },
    { nome: 'riepilogo.json', dati: Buffer.from(riepilogo), deflate: true },
  ]);
  const guasto = Buffer.from(buono);
  guasto[30 + Buffer.byteLength('perizia è.masked.txt') + 3] ^= 0xff;   // inside the first entry's data
  const esito = await prova.pagina.evaluate(async ([b, g]) => {
    const zip = await import('/static/zip.js');
    const a = Uint8Array.from(atob(b), (c) => c.charCodeAt(0));
    const rotto = Uint8Array.from(atob(g), (c) => c.charCodeAt(0));
    const voci = zip.voci_zip(a);
    const testi = [];
    for (const v of voci) testi.push(new TextDecoder().decode(await zip.estrai_voce(a, v)));
    let errore = null;
    try {
      await zip.estrai_voce(rotto, zip.voci_zip(rotto)[0]);
    } catch (e) {
      errore = e.message;
    }
    let non_zip = null;
    try {
      zip.voci_zip(new TextEncoder().encode('non sono uno zip, solo testo'));
    } catch (e) {
      non_zip = e.message;
    }
    return { nomi: voci.map((v) => v.nome), metodi: voci.map((v) => v.metodo), testi, riepilogo: await zip.testo_voce(a, 'riepilogo.json'), manca: await zip.testo_voce(a, 'altro.json'), errore, non_zip };
  }, [buono.toString('base64'), guasto.toString('base64')]);
  assert.deepEqual(esito.nomi, ['perizia è.masked.txt', 'perizia è.map.json', 'riepilogo.json']);
  assert.deepEqual(esito.metodi, [8, 0, 8]);
  assert.equal(esito.testi[0], 'Il perito [NOME_1]. '.repeat(50));
  assert.equal(esito.testi[1], '{\n  "[NOME_1]": "Gino Neri"\n}');
  assert.equal(esito.riepilogo, riepilogo);
  assert.equal(esito.manca, null);
  assert.ok(esito.errore, 'una voce corrotta deve essere rifiutata');
  assert.equal(esito.non_zip, 'archivio ZIP non valido');
});
