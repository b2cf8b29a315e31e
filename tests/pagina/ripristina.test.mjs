// Restoring, the archive of maps and the personal lists, from the page.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Servizio, avvia_browser, apri_pagina } from './supporto.mjs';

const TESTO = 'Il contratto tra Mario Rossi e Beta Servizi è rinnovato.\nReferente: Mario Rossi.';
// The longer value is numbered first: [PERSONALE_1] is Beta Servizi.
const RISPOSTA = 'Gentile **[PERSONALE_2]**, confermo il rinnovo con `[PERSONALE_1]` e [ PERSONALE _ 2 ]. Resta da sentire [NOME_9].';

let browser;
let servizio;
let pagina;

before(async () => { browser = await avvia_browser(); });
after(async () => {
  await browser?.close();
  await Servizio.ferma_tutti();
});
beforeEach(async () => {
  servizio = await Servizio.avvia();
  await servizio.api('POST', '/api/config', { sempre: ['Mario Rossi', 'Beta Servizi'], mai: [] });
});
afterEach(async () => {
  const errori = pagina?.errori ?? [];
  await pagina?.context().close();
  pagina = null;
  await servizio?.ferma();
  assert.deepEqual(errori, [], 'errori JavaScript nella pagina');
});

async function oscura_testo() {
  await pagina.fill('#testo', TESTO);
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
}

test('la risposta torna con i valori reali della mappa corrente', async () => {
  pagina = await apri_pagina(browser, servizio);
  await oscura_testo();
  await pagina.keyboard.press('Alt+2');
  assert.equal(await pagina.isVisible('#vista-ripristina'), true);
  await pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'corrente:0');
  assert.match(await pagina.$eval('#sorgente-mappa', (s) => s.selectedOptions[0].textContent), /Oscuramento corrente \(2 voci\)/);
  await pagina.fill('#risposta', RISPOSTA);
  await pagina.keyboard.press('Control+Enter');
  await pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
  const testo = await pagina.textContent('#testo-ripristinato');
  assert.equal(testo, 'Gentile Mario Rossi, confermo il rinnovo con Beta Servizi e Mario Rossi. Resta da sentire [NOME_9].');
  // Restored values are marked; the placeholder no map knows is pointed out.
  assert.deepEqual(await pagina.$$eval('#testo-ripristinato .valore-ripristinato', (v) => v.map((x) => x.textContent)),
    ['Mario Rossi', 'Beta Servizi', 'Mario Rossi']);
  assert.match(await pagina.textContent('#avviso-mancanti'), /1 segnaposto non è nella mappa scelta: \[NOME_9\]/);
  await pagina.click('#btn-copia-ripristinato');
  assert.equal(await pagina.evaluate(() => navigator.clipboard.readText()), testo);

  // An empty answer gets the service's own message.
  await pagina.fill('#risposta', '');
  await pagina.click('#btn-ripristina');
  await pagina.waitForSelector('#errore-ripristina:not([hidden])');
  assert.equal(await pagina.textContent('#errore-ripristina'), 'servono il testo e la mappa');
});

test('senza alcuna mappa il ripristino chiede di sceglierne una', async () => {
  pagina = await apri_pagina(browser, servizio);
  await pagina.click('#scheda-ripristina');
  await pagina.fill('#risposta', RISPOSTA);
  await pagina.click('#btn-ripristina');
  await pagina.waitForSelector('#errore-ripristina:not([hidden])');
  assert.match(await pagina.textContent('#errore-ripristina'), /Scegli una mappa/);
  assert.ok(!pagina.richieste.some((u) => u.endsWith('/api/restore')), 'nessun ripristino con una mappa vuota');
});

test('l\'archivio elenca la mappa, la apre e la usa per ripristinare', async () => {
  pagina = await apri_pagina(browser, servizio);
  await oscura_testo();
  const [nome] = servizio.mappe();
  assert.match(nome, /^\d{8}-\d{6}_testo\.map\.json$/);

  // A fresh page, as days later: the archive is on disk.
  await pagina.context().close();
  pagina = await apri_pagina(browser, servizio);
  await pagina.keyboard.press('Alt+4');
  await pagina.waitForSelector('.mappa-voce');
  const voce = pagina.locator('.mappa-voce').first();
  assert.equal(await voce.getAttribute('data-nome'), nome);
  assert.equal(await voce.locator('.mappa-nome').textContent(), 'Testo digitato');
  assert.equal(await voce.locator('.mappa-voci').textContent(), '2 voci');
  assert.match(await voce.locator('.mappa-quando').textContent(), /^\d{2}\/\d{2} \d{2}:\d{2}$/);
  await voce.focus();
  await pagina.keyboard.press('Enter');
  await pagina.waitForSelector('#dettaglio-mappa table');
  const righe = await pagina.$$eval('#dettaglio-mappa tbody tr', (r) => r.map((x) => [...x.cells].map((c) => c.textContent)));
  assert.deepEqual(righe, [
    ['[PERSONALE_1]', 'Lista personale', 'Beta Servizi'],
    ['[PERSONALE_2]', 'Lista personale', 'Mario Rossi'],
  ]);

  await pagina.click('#btn-usa-mappa');
  assert.equal(await pagina.isVisible('#vista-ripristina'), true);
  await pagina.waitForFunction((n) => document.querySelector('#sorgente-mappa').value === `archivio:${n}`, nome);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), 'risposta');
  await pagina.fill('#risposta', 'Buongiorno [PERSONALE_2].');
  await pagina.click('#btn-ripristina');
  await pagina.waitForFunction(() => document.querySelector('#testo-ripristinato').textContent === 'Buongiorno Mario Rossi.');
});

test('una mappa sparita dall\'archivio dà «mappa non trovata»', async () => {
  pagina = await apri_pagina(browser, servizio);
  await oscura_testo();
  await pagina.click('#scheda-archivio');
  await pagina.waitForSelector('.mappa-voce');
  for (const m of servizio.mappe()) fs.rmSync(path.join(servizio.archivio, m));
  await pagina.click('.mappa-voce');
  await pagina.waitForSelector('#errore-mappa:not([hidden])');
  assert.equal(await pagina.textContent('#errore-mappa'), 'mappa non trovata');
  assert.equal(await pagina.isDisabled('#btn-usa-mappa'), true);
});

test('le liste personali si modificano, si salvano e restano dopo un nuovo avvio della pagina', async () => {
  await servizio.api('POST', '/api/config', { sempre: [], mai: [] });
  pagina = await apri_pagina(browser, servizio);
  await pagina.keyboard.press('Alt+5');
  await pagina.waitForSelector('#lista-sempre .vuoto-nota');
  for (const v of ['Studio Bianchi', '   ', 'Ditta Gialli']) {
    await pagina.fill('#nuovo-sempre', v);
    await pagina.press('#nuovo-sempre', 'Enter');
  }
  // A duplicate in another spelling is not added twice.
  await pagina.fill('#nuovo-sempre', 'studio  BIANCHI');
  await pagina.press('#nuovo-sempre', 'Enter');
  await pagina.fill('#nuovo-mai', 'Tribunale di Milano');
  await pagina.click('#form-mai button[type="submit"]');
  assert.deepEqual(await pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Studio Bianchi', 'Ditta Gialli']);
  assert.equal(await pagina.textContent('#liste-stato'), 'Modifiche non salvate');
  assert.equal(await pagina.locator('#lista-sempre li.nuova').count(), 2);

  await pagina.keyboard.press('Control+s');
  await pagina.waitForFunction(() => document.querySelector('#liste-stato').textContent === 'Liste salvate');
  assert.deepEqual((await servizio.api('GET', '/api/config')).dati, { sempre: ['Studio Bianchi', 'Ditta Gialli'], mai: ['Tribunale di Milano'] });
  assert.equal(await pagina.isDisabled('#btn-salva-liste'), true);

  await pagina.reload();
  await pagina.waitForSelector('html[data-pronto="si"]');
  await pagina.click('#scheda-liste');
  await pagina.waitForSelector('#lista-sempre .voce-testo');
  assert.deepEqual(await pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Studio Bianchi', 'Ditta Gialli']);
  assert.deepEqual(await pagina.$$eval('#lista-mai .voce-testo', (v) => v.map((x) => x.textContent)), ['Tribunale di Milano']);

  // Removing and undoing touches nothing on disk.
  await pagina.click('#lista-sempre li:first-child button');
  assert.deepEqual(await pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Ditta Gialli']);
  await pagina.click('#btn-annulla-liste');
  assert.deepEqual(await pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Studio Bianchi', 'Ditta Gialli']);

  // The next masking uses the saved list at once.
  await pagina.click('#scheda-oscura');
  await pagina.fill('#testo', 'Parere richiesto da Ditta Gialli.');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(await pagina.textContent('#testo-oscurato'), 'Parere richiesto da [PERSONALE_1].');
});
