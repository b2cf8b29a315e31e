// Masking from the page: typed text, manual entries, leaks, errors, files.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Servizio, avvia_browser, apri_pagina, file_disponibili } from './supporto.mjs';

const TESTO = [
  'Contratto di consulenza tra Mario Rossi e la società Beta Servizi.',
  'Il perito Luigi Verdi redige la perizia per conto di Mario Rossi.',
  'Il compenso sarà versato entro fine mese.',
].join('\n');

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

async function aggiungi_manuale(valore, nome) {
  await pagina.click('#btn-manuali');
  await pagina.click('#btn-aggiungi-manuale');
  const riga = pagina.locator('#righe-manuali tr').last();
  await riga.locator('input').nth(0).fill(valore);
  await riga.locator('input').nth(1).fill(nome);
  await pagina.click('#forma-manuali button[value="fatto"]');
}

test('il testo digitato esce oscurato, con i segnaposto evidenziati e le entità per gruppo', async () => {
  pagina = await apri_pagina(browser, servizio);
  await pagina.fill('#testo', TESTO);
  await aggiungi_manuale('Luigi Verdi', 'Perito di parte');
  assert.equal(await pagina.textContent('#conta-manuali'), '1');
  await pagina.keyboard.press('Control+Enter');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');

  // Placeholders are marked and coloured by group; no real value remains.
  const segni = await pagina.$$eval('#testo-oscurato .ph[data-ph]', (s) => s.map((x) => ({ testo: x.textContent, classe: x.className })));
  const per_testo = Object.fromEntries(segni.map((s) => [s.testo, s.classe]));
  const ph_di = async (valore) => pagina.locator('.entita-voce', { hasText: valore }).locator('.ph').textContent();
  const ph_mario = await ph_di('Mario Rossi');
  assert.match(ph_mario, /^\[PERSONALE_\d\]$/);
  assert.match(per_testo[ph_mario], /g-persona/);
  assert.match(per_testo['[PERITO_DI_PARTE_1]'], /g-manuale/);
  assert.equal(segni.filter((s) => s.testo === ph_mario).length, 2, 'Mario Rossi compare due volte');
  const oscurato = await pagina.textContent('#testo-oscurato');
  for (const v of ['Mario Rossi', 'Luigi Verdi', 'Beta Servizi']) assert.ok(!oscurato.includes(v), `${v} ancora nel testo`);

  // Entities grouped by group, with counts.
  const gruppi = await pagina.$$eval('#elenco-entita .gruppo', (g) => g.map((x) => ({
    gruppo: x.dataset.gruppo,
    conta: x.querySelector('[data-conta-gruppo]').textContent,
    ph: [...x.querySelectorAll('.entita-voce .ph')].map((p) => p.textContent),
  })));
  const manuale = gruppi.find((g) => g.gruppo === 'manuale');
  assert.deepEqual(manuale, { gruppo: 'manuale', conta: '1', ph: ['[PERITO_DI_PARTE_1]'] });
  const persona = gruppi.find((g) => g.gruppo === 'persona');
  assert.ok(persona.ph.includes('[PERSONALE_1]') && persona.ph.includes('[PERSONALE_2]'), JSON.stringify(persona));
  assert.equal(persona.conta, String(persona.ph.length));
  const voce = pagina.locator('.entita-voce', { hasText: 'Mario Rossi' });
  assert.match(await voce.textContent(), /×2/);
  assert.match(await voce.textContent(), /Lista personale/);
  assert.match(await pagina.textContent('#riassunto'), /Documento generico/);
  assert.match(await pagina.textContent('#riassunto'), /Profilo persona/);
  assert.match(await pagina.textContent('#mappa-salvata'), /Mappa salvata/);
  assert.equal(servizio.mappe().length, 1);

  // One click copies exactly the masked text.
  await pagina.click('#btn-copia-oscurato');
  const appunti = await pagina.evaluate(() => navigator.clipboard.readText());
  assert.equal(appunti, oscurato);
  assert.ok(appunti.includes('[PERITO_DI_PARTE_1]'));
});

test('profilo e tipi esclusi arrivano al servizio', async () => {
  pagina = await apri_pagina(browser, servizio);
  await pagina.selectOption('#profilo', 'tutto');
  assert.match(await pagina.textContent('#profilo-nota'), /Oscura ogni tipo/);
  await pagina.click('#btn-escludi');
  await pagina.check('#elenco-tag input[value="PERSONALE"]');
  await pagina.keyboard.press('Escape');
  assert.equal(await pagina.textContent('#btn-escludi [data-conta-esclusi]'), '1');
  const [richiesta] = await Promise.all([
    pagina.waitForRequest((r) => r.url().endsWith('/api/mask')),
    pagina.fill('#testo', TESTO).then(() => pagina.click('#btn-oscura')),
  ]);
  const corpo = JSON.parse(richiesta.postData());
  assert.equal(corpo.profile, 'tutto');
  assert.deepEqual(corpo.exclude_tags, ['PERSONALE']);
  await pagina.waitForSelector('#riassunto:not([hidden])');
  // The always-list is excluded, so Mario Rossi stays readable.
  assert.match(await pagina.textContent('#testo-oscurato'), /Mario Rossi/);
  assert.match(await pagina.textContent('#riassunto'), /Profilo tutto/);

  // The profile's own exclusions are shown as such and cannot be unticked.
  await pagina.selectOption('#profilo', 'persona');
  await pagina.click('#btn-escludi');
  const data = pagina.locator('#elenco-tag input[value="DATA"]');
  assert.equal(await data.isChecked(), true);
  assert.equal(await data.isDisabled(), true);
});

test('i valori ancora leggibili sono segnalati', async () => {
  pagina = await apri_pagina(browser, servizio);
  // A value that reads the same as its own placeholder stays findable.
  await pagina.fill('#testo', 'Fascicolo aperto con il codice pratica_1] presso lo studio.');
  await aggiungi_manuale('pratica_1]', 'Pratica');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#avviso-leaks:not([hidden])');
  assert.match(await pagina.textContent('#avviso-leaks'), /Ancora leggibile nel testo/);
  assert.match(await pagina.textContent('#avviso-leaks'), /pratica_1\]/);
  assert.equal(await pagina.textContent('#avviso-leaks .perdita'), 'pratica_1]');
  assert.equal(await pagina.getAttribute('#avviso-leaks .perdita', 'title'), '[PRATICA_1]');
});

test('gli errori mostrano il messaggio del servizio', async () => {
  pagina = await apri_pagina(browser, servizio);
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#errore-oscura:not([hidden])');
  assert.equal(await pagina.textContent('#errore-oscura'), 'testo vuoto');
  assert.equal(await pagina.getAttribute('#errore-oscura', 'role'), 'alert');
  assert.equal(servizio.mappe().length, 0);
  // The next success clears the error.
  await pagina.fill('#testo', TESTO);
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#errore-oscura', { state: 'hidden' });
});

test('un oscuramento in corso non si può inviare due volte', async () => {
  pagina = await apri_pagina(browser, servizio);
  let inviate = 0;
  let rilascia;
  const trattenuta = new Promise((r) => { rilascia = r; });
  await pagina.route('**/api/mask', async (route) => {
    inviate++;
    await trattenuta;
    await route.continue();
  });
  await pagina.fill('#testo', TESTO);
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#btn-oscura[disabled]');
  assert.equal(await pagina.getAttribute('#btn-oscura', 'aria-busy'), 'true');
  await pagina.focus('#testo');
  await pagina.keyboard.press('Control+Enter');
  await pagina.click('#btn-oscura', { force: true });
  assert.equal(await pagina.isVisible('#av-oscura'), true);
  rilascia();
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await pagina.waitForSelector('#btn-oscura:not([disabled])');
  assert.equal(inviate, 1);
});

test('i file caricati o trascinati vengono oscurati uno per uno', async (t) => {
  const motivo = await file_disponibili(servizio);
  if (motivo) {
    t.skip(`caricamento di file non ancora disponibile: ${motivo}`);
    return;
  }
  pagina = await apri_pagina(browser, servizio);
  await pagina.setInputFiles('#input-file', {
    name: 'lettera.txt', mimeType: 'text/plain', buffer: Buffer.from(`Gentile Mario Rossi,\n${TESTO}\n`),
  });
  assert.equal(await pagina.isVisible('#elenco-file'), true);
  // A second file dropped on the view.
  const trasferimento = await pagina.evaluateHandle(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['Beta Servizi chiede un preventivo.\n'], 'richiesta.txt', { type: 'text/plain' }));
    return dt;
  });
  await pagina.dispatchEvent('#zona-oscura', 'dragenter', { dataTransfer: trasferimento });
  assert.equal(await pagina.$eval('#zona-oscura', (z) => z.classList.contains('sopra')), true);
  await pagina.dispatchEvent('#zona-oscura', 'drop', { dataTransfer: trasferimento });
  assert.equal(await pagina.textContent('#conta-file'), '2');
  assert.deepEqual(await pagina.$$eval('#file-lista .file-nome', (n) => n.map((x) => x.textContent)), ['lettera.txt', 'richiesta.txt']);

  await pagina.keyboard.press('Control+Enter');
  await pagina.waitForSelector('#schede-file [role="tab"]:nth-child(2)');
  await pagina.waitForSelector('#btn-oscura:not([disabled])');
  assert.deepEqual(await pagina.$$eval('#schede-file [role="tab"]', (s) => s.map((x) => x.textContent)), ['lettera.txt', 'richiesta.txt']);
  assert.equal(await pagina.textContent('#titolo-risultato'), 'lettera.txt');
  assert.match(await pagina.textContent('#testo-oscurato'), /Gentile \[PERSONALE_\d\],/);
  assert.ok(!(await pagina.textContent('#testo-oscurato')).includes('Mario Rossi'));
  await pagina.click('#schede-file [role="tab"]:nth-child(2)');
  assert.match(await pagina.textContent('#testo-oscurato'), /^\[PERSONALE_1\] chiede un preventivo/);
  assert.deepEqual(await pagina.$$eval('#file-lista .file-dettaglio', (n) => n.map((x) => x.className.includes('ok'))), [true, true]);
  const mappe = servizio.mappe();
  assert.equal(mappe.length, 2, mappe.join());
  assert.ok(mappe.some((m) => m.endsWith('_lettera.txt.map.json')) && mappe.some((m) => m.endsWith('_richiesta.txt.map.json')));
});

test('un file che il servizio rifiuta mostra il suo messaggio', async (t) => {
  const motivo = await file_disponibili(servizio);
  if (motivo) {
    t.skip(`caricamento di file non ancora disponibile: ${motivo}`);
    return;
  }
  pagina = await apri_pagina(browser, servizio);
  await pagina.setInputFiles('#input-file', { name: 'vuoto.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) });
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#file-lista .file-dettaglio.errore');
  assert.equal(await pagina.textContent('#file-lista .file-dettaglio.errore'), 'il file è vuoto');
  assert.match(await pagina.textContent('#testo-oscurato'), /il file è vuoto/);
});
