// Restoring, the archive of maps and the personal lists, from the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const TESTO = 'Il contratto tra Mario Rossi e Beta Servizi è rinnovato.\nReferente: Mario Rossi.';
// The longer value is numbered first: [PERSONALE_1] is Beta Servizi.
const RISPOSTA = 'Gentile **[PERSONALE_2]**, confermo il rinnovo con `[PERSONALE_1]` e [ PERSONALE _ 2 ]. Resta da sentire [NOME_9].';

const prova = prove_della_pagina({ sempre: ['Mario Rossi', 'Beta Servizi'], mai: [] });

async function oscura_testo() {
  await prova.pagina.fill('#testo', TESTO);
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
}

test('la risposta torna con i valori reali della mappa corrente', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await oscura_testo();
  await prova.pagina.keyboard.press('Alt+2');
  assert.equal(await prova.pagina.isVisible('#vista-ripristina'), true);
  await prova.pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'corrente:0');
  assert.match(await prova.pagina.$eval('#sorgente-mappa', (s) => s.selectedOptions[0].textContent), /Oscuramento corrente \(2 voci\)/);
  await prova.pagina.fill('#risposta', RISPOSTA);
  await prova.pagina.keyboard.press('Control+Enter');
  await prova.pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
  const testo = await prova.pagina.textContent('#testo-ripristinato');
  assert.equal(testo, 'Gentile Mario Rossi, confermo il rinnovo con Beta Servizi e Mario Rossi. Resta da sentire [NOME_9].');
  // Restored values are marked; the placeholder no map knows is pointed out.
  assert.deepEqual(await prova.pagina.$$eval('#testo-ripristinato .valore-ripristinato', (v) => v.map((x) => x.textContent)),
    ['Mario Rossi', 'Beta Servizi', 'Mario Rossi']);
  assert.match(await prova.pagina.textContent('#avviso-mancanti'), /1 segnaposto non è nella mappa scelta: \[NOME_9\]/);
  await prova.pagina.click('#btn-copia-ripristinato');
  assert.equal(await prova.pagina.evaluate(() => navigator.clipboard.readText()), testo);

  // An empty answer gets the service's own message.
  await prova.pagina.fill('#risposta', '');
  await prova.pagina.click('#btn-ripristina');
  await prova.pagina.waitForSelector('#errore-ripristina:not([hidden])');
  assert.equal(await prova.pagina.textContent('#errore-ripristina'), 'servono il testo e la mappa');
});

// An older map, of a letter masked before the page opened.
async function mappa_vecchia(testo) {
  const forma = new FormData();
  forma.append('file', new Blob([testo]), 'lettera.txt');
  const r = await prova.servizio.api('POST', '/api/mask', forma);
  assert.equal(r.stato, 200);
  return r;
}

test('dopo ogni oscuramento il ripristino usa quella mappa, e una mappa più vecchia chiede conferma', async () => {
  const vecchia = await mappa_vecchia('Referente: Mario Rossi, cliente di Beta Servizi.');
  assert.equal(vecchia.dati.mapping['[PERSONALE_1]'], 'Beta Servizi');
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.click('#scheda-ripristina');
  await prova.pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value.startsWith('archivio:'));
  const pagina = prova.pagina;
  await pagina.click('#scheda-oscura');
  await pagina.fill('#testo', 'Il fornitore Beta Servizi consegna a Mario Rossi.');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await pagina.click('#scheda-ripristina');
  await pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'corrente:0');

  // The older map, picked by hand: it holds the same placeholders, so the
  // page asks before restoring and restores nothing meanwhile.
  await pagina.selectOption('#sorgente-mappa', `archivio:${vecchia.dati.map_saved}`);
  await pagina.fill('#risposta', 'Scrivo a [PERSONALE_2] per conto di [PERSONALE_1].');
  const prima = pagina.richieste.filter((u) => u.endsWith('/api/restore')).length;
  await pagina.click('#btn-ripristina');
  await pagina.waitForSelector('#avviso-mappa:not([hidden])');
  assert.match(await pagina.textContent('#avviso-mappa'), /più vecchia dell'ultimo oscuramento/);
  assert.equal(pagina.richieste.filter((u) => u.endsWith('/api/restore')).length, prima);
  await pagina.click('#btn-mappa-corrente');
  await pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
  assert.equal(await pagina.textContent('#testo-ripristinato'), 'Scrivo a Mario Rossi per conto di Beta Servizi.');
  assert.equal(await pagina.inputValue('#sorgente-mappa'), 'corrente:0');
  assert.equal(await pagina.isHidden('#avviso-mappa'), true);
});

test('una mappa che spiega diversamente i segnaposto della risposta è segnalata prima di ripristinare', async () => {
  const vecchia = await mappa_vecchia('Referente: Mario Rossi.');
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const pagina = prova.pagina;
  await pagina.fill('#testo', 'Il fornitore Beta Servizi consegna a Mario Rossi.');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await pagina.click('#scheda-ripristina');
  await pagina.selectOption('#sorgente-mappa', `archivio:${vecchia.dati.map_saved}`);
  await pagina.fill('#risposta', 'Scrivo a **[PERSONALE_1]**.');
  await pagina.click('#btn-ripristina');
  await pagina.waitForSelector('#avviso-mappa:not([hidden])');
  assert.match(await pagina.textContent('#avviso-mappa'), /dà a \[PERSONALE_1\] valori diversi/);
  // Kept on purpose: the user's own choice restores from that map.
  await pagina.click('#btn-mappa-scelta');
  await pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
  assert.equal(await pagina.textContent('#testo-ripristinato'), 'Scrivo a Mario Rossi.');
});

test('senza alcuna mappa il ripristino chiede di sceglierne una', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.click('#scheda-ripristina');
  await prova.pagina.fill('#risposta', RISPOSTA);
  await prova.pagina.click('#btn-ripristina');
  await prova.pagina.waitForSelector('#errore-ripristina:not([hidden])');
  assert.match(await prova.pagina.textContent('#errore-ripristina'), /Scegli una mappa/);
  assert.ok(!prova.pagina.richieste.some((u) => u.endsWith('/api/restore')), 'nessun ripristino con una mappa vuota');
});

test('l\'archivio elenca la mappa, la apre e la usa per ripristinare', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await oscura_testo();
  const [nome] = prova.servizio.mappe();
  assert.match(nome, /^\d{8}-\d{6}_testo\.map\.json$/);

  // A fresh page, as days later: the archive is on disk.
  await prova.pagina.context().close();
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.keyboard.press('Alt+4');
  await prova.pagina.waitForSelector('.mappa-voce');
  const voce = prova.pagina.locator('.mappa-voce').first();
  assert.equal(await voce.getAttribute('data-nome'), nome);
  assert.equal(await voce.locator('.mappa-nome').textContent(), 'Testo digitato');
  assert.equal(await voce.locator('.mappa-voci').textContent(), '2 voci');
  // One way of writing the moment, in the list and in the detail.
  const quando = await voce.locator('.mappa-quando').textContent();
  assert.match(quando, /^\d{1,2} [a-z]{3} \d{4}, \d{2}:\d{2}$/);
  await voce.focus();
  await prova.pagina.keyboard.press('Enter');
  await prova.pagina.waitForSelector('#dettaglio-mappa table');
  assert.equal(await prova.pagina.textContent('#dettaglio-mappa .dettaglio-testa strong'), quando);
  const righe = await prova.pagina.$$eval('#dettaglio-mappa tbody tr', (r) => r.map((x) => [...x.cells].map((c) => c.textContent)));
  assert.deepEqual(righe, [
    ['[PERSONALE_1]', 'Lista personale', 'Beta Servizi'],
    ['[PERSONALE_2]', 'Lista personale', 'Mario Rossi'],
  ]);

  await prova.pagina.click('#btn-usa-mappa');
  assert.equal(await prova.pagina.isVisible('#vista-ripristina'), true);
  await prova.pagina.waitForFunction((n) => document.querySelector('#sorgente-mappa').value === `archivio:${n}`, nome);
  assert.equal(await prova.pagina.evaluate(() => document.activeElement.id), 'risposta');
  await prova.pagina.fill('#risposta', 'Buongiorno [PERSONALE_2].');
  await prova.pagina.click('#btn-ripristina');
  await prova.pagina.waitForFunction(() => document.querySelector('#testo-ripristinato').textContent === 'Buongiorno Mario Rossi.');
});

test('l\'archivio mostra le prime parole del testo oscurato, un nome leggibile e una sola forma della data', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await oscura_testo();
  // A map written before previews were kept, and a second one of the same second.
  fs.mkdirSync(prova.servizio.archivio, { recursive: true });
  fs.writeFileSync(path.join(prova.servizio.archivio, '20240101-101010_testo.map.json'), '{"[NOME_1]": "Anna Neri"}', { mode: 0o600 });
  fs.writeFileSync(path.join(prova.servizio.archivio, '20240101-101010_testo-2.map.json'), '{"[NOME_1]": "Luca Bruni"}', { mode: 0o600 });
  await prova.pagina.keyboard.press('Alt+4');
  await prova.pagina.waitForFunction(() => document.querySelectorAll('#elenco-mappe .mappa-voce').length === 3);
  const voci = await prova.pagina.$$eval('#elenco-mappe .mappa-voce', (v) => v.map((li) => ({
    nome: li.querySelector('.mappa-nome').textContent,
    quando: li.querySelector('.mappa-quando').textContent,
    anteprima: li.querySelector('.mappa-anteprima').textContent,
    testo: li.textContent,
  })));
  assert.equal(voci.length, 3);
  // The newest: the first words of what was sent, placeholders in place of the values.
  assert.equal(voci[0].anteprima, 'Il contratto tra [PERSONALE_2] e [PERSONALE_1] è rinnovato. Referente: [PERSONALE_2].');
  // The old ones list as before, without a preview.
  assert.deepEqual(voci.slice(1).map((v) => v.anteprima), ['', '']);
  for (const v of voci) {
    assert.equal(v.nome, 'Testo digitato');
    assert.match(v.quando, /^\d{1,2} [a-z]{3} \d{4}, \d{2}:\d{2}$/);
    // Neither a real value nor the technical name in the row.
    for (const vietato of ['Mario Rossi', 'Beta Servizi', 'Anna Neri', 'Luca Bruni', '.map.json']) assert.ok(!v.testo.includes(vietato), `${vietato} in ${v.testo}`);
  }
});

test('una mappa sparita dall\'archivio dà «mappa non trovata»', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await oscura_testo();
  await prova.pagina.click('#scheda-archivio');
  await prova.pagina.waitForSelector('.mappa-voce');
  for (const m of prova.servizio.mappe()) fs.rmSync(path.join(prova.servizio.archivio, m));
  await prova.pagina.click('.mappa-voce');
  await prova.pagina.waitForSelector('#errore-mappa:not([hidden])');
  assert.equal(await prova.pagina.textContent('#errore-mappa'), 'mappa non trovata');
  assert.equal(await prova.pagina.isDisabled('#btn-usa-mappa'), true);
});

test('le liste personali si salvano a ogni modifica e restano dopo un nuovo avvio della pagina', async () => {
  await prova.servizio.api('POST', '/api/config', { sempre: [], mai: [] });
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.keyboard.press('Alt+5');
  await prova.pagina.waitForSelector('#lista-sempre .vuoto-nota');
  for (const v of ['Studio Bianchi', '   ', 'Ditta Gialli']) {
    await prova.pagina.fill('#nuovo-sempre', v);
    await prova.pagina.press('#nuovo-sempre', 'Enter');
  }
  // A duplicate in another spelling is not added twice.
  await prova.pagina.fill('#nuovo-sempre', 'studio  BIANCHI');
  await prova.pagina.press('#nuovo-sempre', 'Enter');
  await prova.pagina.fill('#nuovo-mai', 'Tribunale di Milano');
  await prova.pagina.click('#form-mai button[type="submit"]');
  assert.deepEqual(await prova.pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Studio Bianchi', 'Ditta Gialli']);
  // Saved as they were added, one right after the other, with no button to press.
  await prova.pagina.waitForFunction(() => document.querySelector('#liste-stato').textContent === 'Liste salvate');
  assert.deepEqual((await prova.servizio.api('GET', '/api/config')).dati, { sempre: ['Studio Bianchi', 'Ditta Gialli'], mai: ['Tribunale di Milano'] });
  assert.equal(await prova.pagina.locator('#lista-sempre li.nuova').count(), 0);

  await prova.pagina.reload();
  await prova.pagina.waitForSelector('html[data-pronto="si"]');
  await prova.pagina.click('#scheda-liste');
  await prova.pagina.waitForSelector('#lista-sempre .voce-testo');
  assert.deepEqual(await prova.pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Studio Bianchi', 'Ditta Gialli']);
  assert.deepEqual(await prova.pagina.$$eval('#lista-mai .voce-testo', (v) => v.map((x) => x.textContent)), ['Tribunale di Milano']);

  // Removing is saved at once too.
  await prova.pagina.click('#lista-sempre li:first-child button');
  assert.deepEqual(await prova.pagina.$$eval('#lista-sempre .voce-testo', (v) => v.map((x) => x.textContent)), ['Ditta Gialli']);
  await prova.pagina.waitForFunction(() => document.querySelector('#liste-stato').textContent === 'Liste salvate');
  assert.deepEqual((await prova.servizio.api('GET', '/api/config')).dati.sempre, ['Ditta Gialli']);

  // The next masking uses the saved list at once.
  await prova.pagina.click('#scheda-oscura');
  await prova.pagina.fill('#testo', 'Parere richiesto da Ditta Gialli.');
  await prova.pagina.click('#btn-oscura');
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(await prova.pagina.textContent('#testo-oscurato'), 'Parere richiesto da [PERSONALE_1].');
});

test('un termine aggiunto nelle liste vale per l\'oscuramento subito dopo, senza salvare a mano', async () => {
  await prova.servizio.api('POST', '/api/config', { sempre: [], mai: [] });
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const pagina = prova.pagina;
  await pagina.keyboard.press('Alt+5');
  await pagina.waitForSelector('#lista-sempre .vuoto-nota');
  await pagina.fill('#nuovo-sempre', 'Ditta Gialli');
  await pagina.press('#nuovo-sempre', 'Enter');
  // Straight to masking, without waiting for anything.
  await pagina.keyboard.press('Alt+1');
  await pagina.fill('#testo', 'Parere richiesto da Ditta Gialli.');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(await pagina.textContent('#testo-oscurato'), 'Parere richiesto da [PERSONALE_1].');
});
