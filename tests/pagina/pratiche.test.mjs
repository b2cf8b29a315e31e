// Pratiche from the page: the selector in the header, the results line, the
// archive's list of pratiche with their documents, restoring with one and
// deleting it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const ATTO = 'ATTO DI COMPRAVENDITA\n'
  + 'Mario Rossi nato a Roma il 01/01/1980, codice fiscale RSSMRA80A01H501U,\n'
  + "vende alla EDILNORD S.R.L. l'immobile; prezzo sul conto IBAN IT60X0542811101000000123456.\n";
const LETTERA = 'Gentili signori,\n'
  + 'Anna Bianchi nata a Milano il 02/03/1975 scrive alla EDILNORD S.R.L. per conto di\n'
  + 'mario rossi nato a Roma il 01/01/1980: il conto resta IBAN IT60X0542811101000000123456.\n';

const prova = prove_della_pagina();

async function nuova_pratica(pagina, nome) {
  await pagina.selectOption('#pratica', { label: 'Nuova pratica…' });
  await pagina.waitForSelector('#dlg-pratica[open]');
  await pagina.fill('#nuova-pratica', nome);
  await pagina.click('#btn-crea-pratica');
}

// Masks `testo` and waits until the page has drawn this answer: the button is
// busy from the click until the result is drawn, so an earlier result still on
// the page is never read for this one.
async function oscura(pagina, testo) {
  await pagina.fill('#testo', testo);
  const risposta = pagina.waitForResponse((r) => r.url().endsWith('/api/mask'));
  await pagina.click('#btn-oscura');
  const r = await risposta;
  await pagina.waitForSelector('#btn-oscura[aria-busy="false"]');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  return JSON.parse(r.request().postData());
}

test('il selettore crea una pratica, resta in ogni sezione e i risultati dicono nuovi e già noti', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  assert.equal(await pagina.$eval('#pratica', (s) => s.selectedOptions[0].textContent), 'Nessuna pratica');

  // A name that cannot be used: the service's reason, the dialog stays.
  await nuova_pratica(pagina, '../altrove');
  await pagina.waitForSelector('#errore-pratica:not([hidden])');
  assert.match(await pagina.textContent('#errore-pratica'), /^nome di pratica non valido/);
  assert.equal(await pagina.isVisible('#dlg-pratica'), true);
  await pagina.fill('#nuova-pratica', 'Rossi contro Edilnord');
  await pagina.click('#btn-crea-pratica');
  await pagina.waitForFunction(() => !document.querySelector('#dlg-pratica').open);
  await pagina.waitForFunction(() => document.querySelector('#pratica').value === 'Rossi contro Edilnord');
  for (const tasto of ['Alt+2', 'Alt+3', 'Alt+4', 'Alt+5', 'Alt+1']) {
    await pagina.keyboard.press(tasto);
    assert.equal(await pagina.isVisible('#pratica'), true, tasto);
  }

  const primo = await oscura(pagina, ATTO);
  assert.equal(primo.pratica, 'Rossi contro Edilnord');
  await pagina.waitForSelector('#riassunto .pillola-pratica');
  assert.equal(await pagina.textContent('#riassunto .pillola-pratica'), 'Pratica «Rossi contro Edilnord»: 6 valori nuovi, 0 già noti');

  await oscura(pagina, LETTERA);
  await pagina.waitForFunction(() => document.querySelector('#riassunto .pillola-pratica')?.textContent.includes('3 valori nuovi'));
  assert.equal(await pagina.textContent('#riassunto .pillola-pratica'), 'Pratica «Rossi contro Edilnord»: 3 valori nuovi, 5 già noti');
  // The entity list marks the three values this letter added.
  const nuove = await pagina.$$eval('#elenco-entita .entita-voce', (v) => v.filter((x) => x.querySelector('.etichetta-nuova')).map((x) => x.querySelector('.ph').textContent));
  assert.equal(nuove.length, 3);
  assert.ok(nuove.includes('[NOME_2]'), nuove.join());
  assert.ok(!nuove.includes('[NOME_1]'), nuove.join());
  const mascherato = await pagina.textContent('#testo-oscurato');
  assert.match(mascherato, /\[NOME_2\] nata a \[LUOGO_NASCITA_2\]/);
  assert.match(mascherato, /per conto di\s*\[NOME_1\]/);

  // Back to no pratica: masking as always, without the line.
  await pagina.selectOption('#pratica', '');
  const senza = await oscura(pagina, LETTERA);
  assert.equal('pratica' in senza, false);
  // The answer has arrived; the page shows it without the line.
  await pagina.waitForFunction(() => !document.querySelector('#riassunto .pillola-pratica'));
  assert.match(await pagina.textContent('#testo-oscurato'), /\[NOME_1\] nata a/);
});

test('l\'archivio elenca la pratica con i documenti, la usa per ripristinare e la elimina', async () => {
  const s = prova.servizio;
  await s.api('POST', '/api/pratiche', { nome: 'Successione' });
  await s.api('POST', '/api/mask', { text: ATTO, pratica: 'Successione' });
  await s.api('POST', '/api/mask', { text: LETTERA, pratica: 'Successione' });
  const pagina = prova.pagina = await apri_pagina(prova.browser, s);
  await pagina.keyboard.press('Alt+4');
  await pagina.waitForSelector('.pratica-voce');
  const voce = pagina.locator('.pratica-voce').first();
  assert.equal(await voce.locator('.mappa-nome').textContent(), 'Successione');
  assert.equal(await voce.locator('.mappa-file').textContent(), '2 documenti');
  assert.equal(await voce.locator('.mappa-voci').textContent(), '9 voci');
  await voce.click();
  await pagina.waitForSelector('#dettaglio-mappa .documenti-pratica');
  const documenti = await pagina.$$eval('#dettaglio-mappa .documenti-pratica tbody tr',
    (r) => r.map((x) => [x.cells[0].textContent, x.cells[3].textContent, x.cells[4].textContent]));
  assert.deepEqual(documenti, [['Testo digitato', '6', '0'], ['Testo digitato', '3', '5']]);

  await pagina.click('#btn-usa-mappa');
  // The tab switches after the click's handler has run: wait for it, not read at once.
  await pagina.waitForSelector('#vista-ripristina', { state: 'visible' });
  await pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'pratica:Successione');
  await pagina.fill('#risposta', 'Scrivono [NOME_2] e [NOME_1] a [DITTA_1].');
  const risposta = pagina.waitForResponse((r) => r.url().endsWith('/api/restore'));
  await pagina.click('#btn-ripristina');
  assert.deepEqual(JSON.parse((await risposta).request().postData()),
    { text: 'Scrivono [NOME_2] e [NOME_1] a [DITTA_1].', pratica: 'Successione' });
  await pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
  assert.equal(await pagina.textContent('#testo-ripristinato'), 'Scrivono Anna Bianchi e Mario Rossi a EDILNORD S.R.L..');

  // Deleting it, once confirmed in the page's own dialog, which offers (and
  // checks) the saved maps with the same values: all gone, and said so.
  const mappe = s.mappe();
  assert.ok(mappe.length >= 1);
  await pagina.keyboard.press('Alt+4');
  await pagina.locator('.pratica-voce').first().click();
  await pagina.waitForSelector('#btn-elimina-mappa:not([disabled])');
  await pagina.click('#btn-elimina-mappa');
  await pagina.waitForSelector('#dlg-elimina[open] #elimina-mappe-campo:not([hidden])');
  assert.equal(await pagina.isChecked('#elimina-mappe'), true);
  assert.match(await pagina.textContent('#elimina-mappe-testo'), mappe.length === 1 ? /anche la mappa salvata/ : /anche le \d+ mappe salvate/);
  await pagina.click('#btn-conferma-elimina');
  await pagina.waitForFunction(() => !document.querySelector('.pratica-voce'));
  assert.equal((await s.api('GET', '/api/pratiche/Successione')).stato, 404);
  assert.deepEqual(s.mappe(), []);
  await pagina.waitForSelector(`.notifica:has-text("Pratica «Successione» eliminata, con ${mappe.length === 1 ? 'la mappa salvata' : `le ${mappe.length} mappe salvate`} dei suoi valori")`);
  await pagina.waitForFunction(() => [...document.querySelectorAll('#pratica option')].map((x) => x.textContent).join('|')
    === 'Nessuna pratica|Nuova pratica…');
});

test('una pratica si elimina lasciando le sue mappe, se lo si sceglie', async () => {
  const s = prova.servizio;
  await s.api('POST', '/api/pratiche', { nome: 'Locazione' });
  await s.api('POST', '/api/mask', { text: ATTO, pratica: 'Locazione' });
  const mappe = s.mappe();
  const pagina = prova.pagina = await apri_pagina(prova.browser, s);
  await pagina.keyboard.press('Alt+4');
  await pagina.locator('.pratica-voce').first().click();
  await pagina.waitForSelector('#btn-elimina-mappa:not([disabled])');
  await pagina.click('#btn-elimina-mappa');
  await pagina.waitForSelector('#dlg-elimina[open] #elimina-mappe-campo:not([hidden])');
  await pagina.uncheck('#elimina-mappe');
  await pagina.click('#btn-conferma-elimina');
  await pagina.waitForSelector('.notifica:has-text("Pratica «Locazione» eliminata; la mappa salvata resta nell\'archivio")');
  assert.equal((await s.api('GET', '/api/pratiche/Locazione')).stato, 404);
  assert.deepEqual(s.mappe(), mappe);
});

test('una mappa dell\'archivio si elimina dalla pagina, e la conservazione si imposta', async () => {
  const s = prova.servizio;
  await s.api('POST', '/api/mask', { text: ATTO });
  const [nome] = s.mappe();
  const pagina = prova.pagina = await apri_pagina(prova.browser, s);
  await pagina.keyboard.press('Alt+4');
  await pagina.waitForSelector('.mappa-voce[data-nome]');
  await pagina.locator('.mappa-voce[data-nome]').first().click();
  await pagina.waitForSelector('#btn-elimina-mappa:not([disabled])');
  // Not confirmed: nothing happens. A single map has no maps to offer.
  await pagina.click('#btn-elimina-mappa');
  await pagina.waitForSelector('#dlg-elimina[open]');
  assert.equal(await pagina.isHidden('#elimina-mappe-campo'), true);
  await pagina.click('#btn-annulla-elimina');
  await pagina.waitForSelector('#dlg-elimina:not([open])', { state: 'attached' });
  assert.deepEqual(s.mappe(), [nome]);
  await pagina.click('#btn-elimina-mappa');
  await pagina.click('#btn-conferma-elimina');
  await pagina.waitForFunction(() => !document.querySelector('.mappa-voce[data-nome]'));
  assert.deepEqual(s.mappe(), []);

  // The keeping period sits with the other settings, in Liste.
  await pagina.keyboard.press('Alt+5');
  await pagina.waitForFunction(() => document.querySelector('#conserva-nota').textContent !== '');
  await pagina.fill('#conserva-giorni', '30');
  await pagina.click('#btn-conserva');
  await pagina.waitForFunction(() => document.querySelector('#conserva-nota').textContent.includes('una volta al giorno'));
  assert.equal((await s.api('GET', '/api/impostazioni')).dati.conserva_giorni, 30);
});

test('l\'archivio dice in quale cartella sono salvati mappe, pratiche e liste', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const salute = (await prova.servizio.api('GET', '/api/health')).dati;
  // Started with --cartella: the program folder is the data folder too.
  assert.equal(salute.cartella_dati, prova.servizio.programma);
  await pagina.keyboard.press('Alt+4');
  await pagina.waitForSelector('#cartella-dati:not([hidden])');
  const attesa = `Mappe, pratiche e liste sono salvate in ${salute.cartella_dati}`;
  await pagina.waitForFunction((t) => document.querySelector('#cartella-dati').textContent === t, attesa);
  assert.equal(await pagina.textContent('#cartella-dati'), attesa);
});

test('la barra di stato conta i conflitti del guardiano e invia la pratica attiva', async () => {
  const s = prova.servizio;
  await s.api('POST', '/api/pratiche', { nome: 'Attiva' });
  const pagina = prova.pagina = await apri_pagina(prova.browser, s);
  await pagina.selectOption('#pratica', 'Attiva');
  // The guardian as the service reports it after two texts it would not guess on.
  await pagina.route('**/api/clipboard', async (route) => {
    const richiesta = route.request();
    if (richiesta.method() === 'POST') {
      const corpo = JSON.parse(richiesta.postData());
      assert.deepEqual(corpo, { on: true, pratica: 'Attiva' });
      await route.fulfill({ json: { attivo: true, ripristinati: 4, conflitti: 2, pratica: 'Attiva' } });
    } else {
      await route.fulfill({ json: { attivo: true, ripristinati: 4, conflitti: 2, pratica: 'Attiva' } });
    }
  });
  await pagina.waitForSelector('#guardiano:not([disabled])');
  await pagina.click('#stato-guardiano .interruttore');
  await pagina.waitForFunction(() => document.querySelector('#guardiano-conta').textContent.includes('conflitti'));
  assert.equal(await pagina.textContent('#guardiano-conta'), '4 ripristini · 2 conflitti');
  assert.match(await pagina.getAttribute('#stato-guardiano', 'title'), /pratica «Attiva»/);
});

// The list of pratiche shows its rows whole, and its empty-state sentence,
// at the smallest and the default window size, with a long archive below it.
for (const [larghezza, altezza] of [[1000, 650], [1280, 800]]) {
  test(`a ${larghezza}×${altezza} l'elenco delle pratiche non è tagliato`, async () => {
    const s = prova.servizio;
    for (let i = 0; i < 25; i++) {
      const forma = new FormData();
      forma.append('file', new Blob([`Lettera ${i} per Mario Rossi, codice fiscale RSSMRA80A01H501U.`]), `lettera-${i}.txt`);
      await s.api('POST', '/api/mask', forma);
    }
    const pagina = prova.pagina = await apri_pagina(prova.browser, s, { larghezza, altezza });
    await pagina.keyboard.press('Alt+4');
    await pagina.waitForSelector('#elenco-pratiche .vuoto-nota');
    await pagina.waitForSelector('#elenco-mappe .mappa-voce');
    const intera = (sel) => pagina.$eval(sel, (e) => {
      const l = document.querySelector('#elenco-pratiche').getBoundingClientRect();
      const r = e.getBoundingClientRect();
      return r.height > 0 && r.top >= l.top - 0.5 && r.bottom <= l.bottom + 0.5;
    });
    assert.equal(await intera('#elenco-pratiche .vuoto-nota'), true, 'la frase dell\'elenco vuoto è tagliata');

    await s.api('POST', '/api/pratiche', { nome: 'Successione' });
    await s.api('POST', '/api/mask', { text: ATTO, pratica: 'Successione' });
    await pagina.click('#btn-aggiorna-archivio');
    await pagina.waitForSelector('.pratica-voce');
    assert.equal(await intera('.pratica-voce'), true, 'la pratica è tagliata');
    assert.ok(await pagina.$eval('#elenco-pratiche', (e) => e.scrollHeight <= e.clientHeight + 1));
  });
}
