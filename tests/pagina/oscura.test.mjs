// Masking from the page: typed text, manual entries, leaks, errors, files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apri_pagina, file_disponibili, prove_della_pagina } from './supporto.mjs';

const TESTO = [
  'Contratto di consulenza tra Mario Rossi e la società Beta Servizi.',
  'Il perito Luigi Verdi redige la perizia per conto di Mario Rossi.',
  'Il compenso sarà versato entro fine mese.',
].join('\n');

const prova = prove_della_pagina({ sempre: ['Mario Rossi', 'Beta Servizi'], mai: [] });

async function aggiungi_manuale(valore, nome) {
  await prova.pagina.click('#btn-manuali');
  await prova.pagina.click('#btn-aggiungi-manuale');
  const riga = prova.pagina.locator('#righe-manuali tr').last();
  await riga.locator('input').nth(0).fill(valore);
  await riga.locator('input').nth(1).fill(nome);
  await prova.pagina.click('#forma-manuali button[value="fatto"]');
}

test('il testo digitato esce oscurato, con i segnaposto evidenziati e le entità per gruppo', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.fill('#testo', TESTO);
  await aggiungi_manuale('Luigi Verdi', 'Perito di parte');
  assert.equal(await prova.pagina.textContent('#conta-manuali'), '1');
  await prova.pagina.keyboard.press('Control+Enter');
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');

  // Placeholders are marked and coloured by group; no real value remains.
  const segni = await prova.pagina.$$eval('#testo-oscurato .ph[data-ph]', (s) => s.map((x) => ({ testo: x.textContent, classe: x.className })));
  const per_testo = Object.fromEntries(segni.map((s) => [s.testo, s.classe]));
  const ph_di = async (valore) => prova.pagina.locator('.entita-voce', { hasText: valore }).locator('.ph').textContent();
  const ph_mario = await ph_di('Mario Rossi');
  assert.match(ph_mario, /^\[PERSONALE_\d\]$/);
  assert.match(per_testo[ph_mario], /g-persona/);
  assert.match(per_testo['[PERITO_DI_PARTE_1]'], /g-manuale/);
  assert.equal(segni.filter((s) => s.testo === ph_mario).length, 2, 'Mario Rossi compare due volte');
  const oscurato = await prova.pagina.textContent('#testo-oscurato');
  for (const v of ['Mario Rossi', 'Luigi Verdi', 'Beta Servizi']) assert.ok(!oscurato.includes(v), `${v} ancora nel testo`);

  // Entities grouped by group, with counts.
  const gruppi = await prova.pagina.$$eval('#elenco-entita .gruppo', (g) => g.map((x) => ({
    gruppo: x.dataset.gruppo,
    conta: x.querySelector('[data-conta-gruppo]').textContent,
    ph: [...x.querySelectorAll('.entita-voce .ph')].map((p) => p.textContent),
  })));
  const manuale = gruppi.find((g) => g.gruppo === 'manuale');
  assert.deepEqual(manuale, { gruppo: 'manuale', conta: '1', ph: ['[PERITO_DI_PARTE_1]'] });
  const persona = gruppi.find((g) => g.gruppo === 'persona');
  assert.ok(persona.ph.includes('[PERSONALE_1]') && persona.ph.includes('[PERSONALE_2]'), JSON.stringify(persona));
  assert.equal(persona.conta, String(persona.ph.length));
  const voce = prova.pagina.locator('.entita-voce', { hasText: 'Mario Rossi' });
  assert.match(await voce.textContent(), /×2/);
  assert.match(await voce.textContent(), /Lista personale/);
  assert.match(await prova.pagina.textContent('#riassunto'), /Documento generico/);
  assert.match(await prova.pagina.textContent('#riassunto'), /Profilo persona/);
  assert.match(await prova.pagina.textContent('#mappa-salvata'), /Mappa salvata/);
  assert.equal(prova.servizio.mappe().length, 1);

  // One click copies exactly the masked text.
  await prova.pagina.click('#btn-copia-oscurato');
  const appunti = await prova.pagina.evaluate(() => navigator.clipboard.readText());
  assert.equal(appunti, oscurato);
  assert.ok(appunti.includes('[PERITO_DI_PARTE_1]'));
});

test('profilo e tipi esclusi arrivano al servizio', async () => {
  // The standard rules alone: only the always-list would mask the name below.
  await prova.servizio.api('POST', '/api/impostazioni', { 'riconoscimento esteso': false });
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.selectOption('#profilo', 'tutto');
  assert.match(await prova.pagina.textContent('#profilo-nota'), /Oscura ogni tipo/);
  await prova.pagina.click('#btn-escludi');
  await prova.pagina.check('#elenco-tag input[value="PERSONALE"]');
  await prova.pagina.keyboard.press('Escape');
  assert.equal(await prova.pagina.textContent('#btn-escludi [data-conta-esclusi]'), '1');
  const [richiesta] = await Promise.all([
    prova.pagina.waitForRequest((r) => r.url().endsWith('/api/mask')),
    prova.pagina.fill('#testo', TESTO).then(() => prova.pagina.click('#btn-oscura')),
  ]);
  const corpo = JSON.parse(richiesta.postData());
  assert.equal(corpo.profile, 'tutto');
  assert.deepEqual(corpo.exclude_tags, ['PERSONALE']);
  await prova.pagina.waitForSelector('#riassunto:not([hidden])');
  // The always-list is excluded, so Mario Rossi stays readable.
  assert.match(await prova.pagina.textContent('#testo-oscurato'), /Mario Rossi/);
  assert.match(await prova.pagina.textContent('#riassunto'), /Profilo tutto/);

  // The profile's own exclusions are shown as such and cannot be unticked.
  await prova.pagina.selectOption('#profilo', 'persona');
  await prova.pagina.click('#btn-escludi');
  const data = prova.pagina.locator('#elenco-tag input[value="DATA"]');
  assert.equal(await data.isChecked(), true);
  assert.equal(await data.isDisabled(), true);
});

test('i valori ancora leggibili sono segnalati', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  // A value that reads the same as its own placeholder stays findable.
  await prova.pagina.fill('#testo', 'Fascicolo aperto con il codice pratica_1] presso lo studio.');
  await aggiungi_manuale('pratica_1]', 'Pratica');
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#avviso-leaks:not([hidden])');
  assert.match(await prova.pagina.textContent('#avviso-leaks'), /Ancora leggibile nel testo/);
  assert.match(await prova.pagina.textContent('#avviso-leaks'), /pratica_1\]/);
  assert.equal(await prova.pagina.textContent('#avviso-leaks .perdita'), 'pratica_1]');
  assert.equal(await prova.pagina.getAttribute('#avviso-leaks .perdita', 'title'), '[PRATICA_1]');
});

test('gli errori mostrano il messaggio del servizio', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#errore-oscura:not([hidden])');
  assert.equal(await prova.pagina.textContent('#errore-oscura'), 'testo vuoto');
  assert.equal(await prova.pagina.getAttribute('#errore-oscura', 'role'), 'alert');
  assert.equal(prova.servizio.mappe().length, 0);
  // The next success clears the error.
  await prova.pagina.fill('#testo', TESTO);
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#errore-oscura', { state: 'hidden' });
});

test('un oscuramento in corso non si può inviare due volte', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  let inviate = 0;
  let rilascia;
  const trattenuta = new Promise((r) => { rilascia = r; });
  await prova.pagina.route('**/api/mask', async (route) => {
    inviate++;
    await trattenuta;
    await route.continue();
  });
  await prova.pagina.fill('#testo', TESTO);
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#btn-oscura[disabled]');
  assert.equal(await prova.pagina.getAttribute('#btn-oscura', 'aria-busy'), 'true');
  await prova.pagina.focus('#testo');
  await prova.pagina.keyboard.press('Control+Enter');
  await prova.pagina.click('#btn-oscura', { force: true });
  assert.equal(await prova.pagina.isVisible('#av-oscura'), true);
  rilascia();
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await prova.pagina.waitForSelector('#btn-oscura:not([disabled])');
  assert.equal(inviate, 1);
});

test('i file caricati o trascinati vengono oscurati uno per uno', async (t) => {
  const motivo = await file_disponibili(prova.servizio);
  if (motivo) {
    t.skip(`caricamento di file non ancora disponibile: ${motivo}`);
    return;
  }
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.setInputFiles('#input-file', {
    name: 'lettera.txt', mimeType: 'text/plain', buffer: Buffer.from(`Gentile Mario Rossi,\n${TESTO}\n`),
  });
  assert.equal(await prova.pagina.isVisible('#elenco-file'), true);
  // A second file dropped on the view.
  const trasferimento = await prova.pagina.evaluateHandle(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['Beta Servizi chiede un preventivo.\n'], 'richiesta.txt', { type: 'text/plain' }));
    return dt;
  });
  await prova.pagina.dispatchEvent('#zona-oscura', 'dragenter', { dataTransfer: trasferimento });
  assert.equal(await prova.pagina.$eval('#zona-oscura', (z) => z.classList.contains('sopra')), true);
  await prova.pagina.dispatchEvent('#zona-oscura', 'drop', { dataTransfer: trasferimento });
  assert.equal(await prova.pagina.textContent('#conta-file'), '2');
  assert.deepEqual(await prova.pagina.$$eval('#file-lista .file-nome', (n) => n.map((x) => x.textContent)), ['lettera.txt', 'richiesta.txt']);

  await prova.pagina.keyboard.press('Control+Enter');
  await prova.pagina.waitForSelector('#schede-file [role="tab"]:nth-child(2)');
  await prova.pagina.waitForSelector('#btn-oscura:not([disabled])');
  assert.deepEqual(await prova.pagina.$$eval('#schede-file [role="tab"]', (s) => s.map((x) => x.textContent)), ['lettera.txt', 'richiesta.txt']);
  assert.equal(await prova.pagina.textContent('#titolo-risultato'), 'lettera.txt');
  assert.match(await prova.pagina.textContent('#testo-oscurato'), /Gentile \[PERSONALE_\d\],/);
  assert.ok(!(await prova.pagina.textContent('#testo-oscurato')).includes('Mario Rossi'));
  await prova.pagina.click('#schede-file [role="tab"]:nth-child(2)');
  assert.match(await prova.pagina.textContent('#testo-oscurato'), /^\[PERSONALE_1\] chiede un preventivo/);
  assert.deepEqual(await prova.pagina.$$eval('#file-lista .file-dettaglio', (n) => n.map((x) => x.className.includes('ok'))), [true, true]);
  const mappe = prova.servizio.mappe();
  assert.equal(mappe.length, 2, mappe.join());
  assert.ok(mappe.some((m) => m.endsWith('_lettera.txt.map.json')) && mappe.some((m) => m.endsWith('_richiesta.txt.map.json')));
});

test('un file inutilizzabile lo dice appena scelto, con un solo messaggio in italiano', async (t) => {
  const motivo = await file_disponibili(prova.servizio);
  if (motivo) {
    t.skip(`caricamento di file non ancora disponibile: ${motivo}`);
    return;
  }
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const pagina = prova.pagina;
  const elf = Buffer.concat([Buffer.from('\x7fELF\x02\x01\x01', 'latin1'), Buffer.alloc(200), Buffer.alloc(200, 0xff)]);
  await pagina.setInputFiles('#input-file', [
    { name: 'vuoto.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) },
    { name: 'installa', mimeType: 'application/octet-stream', buffer: elf },
    { name: 'rotto.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.7 rotto') },
    { name: 'vecchio.doc', mimeType: 'application/msword', buffer: Buffer.from('qualcosa') },
    { name: 'lettera.txt', mimeType: 'text/plain', buffer: Buffer.from('Gentile Mario Rossi, a presto.') },
  ]);
  // Before any masking, each unusable file says why; the good one is ready.
  await pagina.waitForFunction(() => !document.querySelector('#file-lista').textContent.includes('controllo del file'));
  const dettagli = await pagina.$$eval('#file-lista .file-dettaglio', (n) => n.map((x) => [x.textContent, x.classList.contains('errore')]));
  assert.deepEqual(dettagli.slice(0, 4), [
    ['il file è vuoto', true],
    ['è un programma, non un documento: si oscurano PDF, DOCX, XLSX, testi e immagini', true],
    ['documento illeggibile o corrotto (PDF non leggibile)', true],
    ['formato doc non supportato — salvalo come PDF o DOCX', true],
  ]);
  assert.match(dettagli[4][0], /pronto da oscurare/);
  assert.ok(!pagina.richieste.some((u) => u.endsWith('/api/mask')), 'nulla è stato oscurato');

  // Masking sends the good file only; no error box repeats the list.
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(pagina.richieste.filter((u) => u.endsWith('/api/mask')).length, 1);
  assert.equal(await pagina.isHidden('#errore-oscura'), true);
  assert.equal(await pagina.locator('#file-lista .file-dettaglio.errore').count(), 4);
  assert.doesNotMatch(await pagina.textContent('#file-lista'), /Errore[A-Z]|\(Errore/);

  // With only unusable files, masking says so once and sends nothing.
  await pagina.click('#btn-svuota');
  await pagina.setInputFiles('#input-file', { name: 'vuoto.txt', mimeType: 'text/plain', buffer: Buffer.alloc(0) });
  await pagina.waitForSelector('#file-lista .file-dettaglio.errore');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#errore-oscura:not([hidden])');
  assert.equal(await pagina.textContent('#errore-oscura'), 'Il file scelto non si può oscurare: il motivo è nell\'elenco.');
  assert.equal(pagina.richieste.filter((u) => u.endsWith('/api/mask')).length, 1);
});

test('una voce manuale incompleta non lascia scritte sotto il testo', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await pagina.fill('#testo', 'Il perito Carlo Neri firma.');
  await pagina.click('#btn-manuali');
  await pagina.click('#btn-aggiungi-manuale');
  await pagina.fill('#righe-manuali tr:last-child td:first-child input', 'Carlo Neri');
  await pagina.click('#forma-manuali button[value="fatto"]');
  await pagina.waitForSelector('#dlg-manuali:not([open])', { state: 'attached' });
  // A value without its name is no entry yet: no chip, and no stray word.
  assert.equal(await pagina.textContent('#chip-manuali'), '');
  await pagina.click('#btn-manuali');
  await pagina.fill('#righe-manuali tr:last-child td:nth-child(2) input', 'Perito');
  await pagina.click('#forma-manuali button[value="fatto"]');
  await pagina.waitForSelector('#chip-manuali .chip');
  assert.equal(await pagina.textContent('#chip-manuali .chip span'), 'Carlo Neri → Perito');
  assert.doesNotMatch(await pagina.textContent('#chip-manuali'), /null/);
});
