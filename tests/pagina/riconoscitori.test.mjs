// "I tuoi riconoscitori" in the Liste view: a recogniser added from the
// keyboard with its live preview, a refused pattern with the reason beside
// the field, switched off and deleted, and a masking that uses it and shows
// its values under its name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const prova = prove_della_pagina({ sempre: ['Beta Servizi'], mai: [] });

const config = () => JSON.parse(fs.readFileSync(path.join(prova.servizio.programma, 'config.json'), 'utf8'));

async function apri_liste() {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.keyboard.press('Alt+5');
  await prova.pagina.waitForSelector('#lista-riconoscitori .vuoto-nota');
}

test('un riconoscitore si aggiunge da tastiera con l\'anteprima, poi maschera e si raggruppa sotto il suo nome', async () => {
  await apri_liste();
  const p = prova.pagina;
  await p.focus('#btn-nuovo-riconoscitore');
  await p.keyboard.press('Enter');
  await p.waitForSelector('#form-riconoscitore:not([hidden])');
  assert.equal(await p.evaluate(() => document.activeElement.id), 'ric-nome');
  await p.keyboard.type('Codice cliente');
  await p.keyboard.press('Tab');
  await p.keyboard.type('cliente');  // written in capitals
  assert.equal(await p.inputValue('#ric-etichetta'), 'CLIENTE');
  await p.fill('#ric-espressione', 'CL-\\d{6}');
  await p.fill('#ric-contesto', 'cliente');
  await p.fill('#ric-campione', 'Il cliente CL-004512 paga; poi un altro codice qui CL-999999. Cliente CL-004512.');
  await p.waitForSelector('#ric-anteprima mark.trovato');
  const segnati = await p.$$eval('#ric-anteprima mark.trovato', (m) => m.map((x) => x.textContent));
  assert.deepEqual(segnati, ['CL-004512[CLIENTE_1]', 'CL-004512[CLIENTE_1]']);
  assert.equal(await p.textContent('.conta-anteprima'), '2 valori trovati');

  // Enter in a field saves it.
  await p.focus('#ric-espressione');
  await p.keyboard.press('Enter');
  await p.waitForSelector('#form-riconoscitore', { state: 'hidden' });
  await p.waitForSelector('#lista-riconoscitori li[data-etichetta="CLIENTE"]');
  assert.deepEqual(config().riconoscitori, [{ etichetta: 'CLIENTE', nome: 'Codice cliente', espressione: 'CL-\\d{6}', contesto: ['cliente'], controllo: 'nessuno', attivo: true }]);
  assert.deepEqual(config().sempre, ['Beta Servizi']);

  // Masking from the Oscura view.
  await p.keyboard.press('Alt+1');
  await p.fill('#testo', 'Il cliente CL-004512 lavora con Beta Servizi.');
  await p.keyboard.press('Control+Enter');
  await p.waitForSelector('#testo-oscurato .ph[data-ph="[CLIENTE_1]"]');
  assert.match(await p.getAttribute('#testo-oscurato .ph[data-ph="[CLIENTE_1]"]', 'class'), /g-riconoscitore/);
  const gruppo = p.locator('#elenco-entita section.gruppo[data-gruppo="riconoscitore:Codice cliente"]');
  assert.equal(await gruppo.locator('.gruppo-nome').textContent(), 'Codice cliente');
  assert.equal(await gruppo.locator('.entita-valore').textContent(), 'CL-004512');
  // Offered among the types to leave readable.
  assert.equal(await p.locator('#elenco-tag .opzione-tag[data-tag="CLIENTE"]').count(), 1);
});

test('un\'espressione rifiutata mostra il motivo accanto al campo e non salva nulla; spento ed eliminato', async () => {
  await prova.servizio.api('POST', '/api/config', { riconoscitori: [{ etichetta: 'PRATICA', nome: 'Numero pratica', espressione: '\\bPratica \\d{4}/\\d{4}' }] });
  const prima = fs.readFileSync(path.join(prova.servizio.programma, 'config.json'), 'utf8');
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const p = prova.pagina;
  await p.keyboard.press('Alt+5');
  await p.waitForSelector('#lista-riconoscitori li[data-etichetta="PRATICA"]');

  await p.click('#btn-nuovo-riconoscitore');
  await p.fill('#ric-nome', 'Lento');
  await p.fill('#ric-etichetta', 'LENTO');
  await p.fill('#ric-espressione', '(a+)+$');
  // The preview already says why.
  await p.waitForSelector('#ric-errore:not([hidden])');
  assert.match(await p.textContent('#ric-errore'), /rallenta più che in proporzione/);
  assert.equal(await p.getAttribute('#ric-espressione', 'aria-describedby'), 'ric-errore');
  await p.click('#btn-salva-riconoscitore');
  await p.waitForFunction(() => !document.querySelector('#btn-salva-riconoscitore').disabled);
  assert.match(await p.textContent('#ric-errore'), /il riconoscitore «Lento» \(LENTO\): l'espressione rallenta/);
  assert.equal(await p.isVisible('#form-riconoscitore'), true);
  assert.equal(fs.readFileSync(path.join(prova.servizio.programma, 'config.json'), 'utf8'), prima);
  await p.keyboard.press('Escape');
  await p.waitForSelector('#form-riconoscitore', { state: 'hidden' });

  // Edited: the form opens with what was saved, and the change is saved.
  const riga = p.locator('#lista-riconoscitori li[data-etichetta="PRATICA"]');
  await riga.locator('button', { hasText: 'Modifica' }).click();
  await p.waitForSelector('#form-riconoscitore:not([hidden])');
  assert.equal(await p.inputValue('#ric-espressione'), '\\bPratica \\d{4}/\\d{4}');
  assert.equal(await p.textContent('#titolo-form-riconoscitore'), 'Modifica «Numero pratica»');
  await p.fill('#ric-nome', 'Pratiche dello studio');
  await p.click('#btn-salva-riconoscitore');
  await p.waitForSelector('#form-riconoscitore', { state: 'hidden' });
  assert.equal(config().riconoscitori[0].nome, 'Pratiche dello studio');
  assert.equal(config().riconoscitori.length, 1);

  // Switched off, then deleted.
  await riga.locator('input[role="switch"]').click();
  await p.waitForSelector('#lista-riconoscitori li.spento[data-etichetta="PRATICA"]');
  assert.equal(config().riconoscitori[0].attivo, false);
  const spento = await prova.servizio.api('POST', '/api/mask', { text: 'Vedi Pratica 2024/0815.' });
  assert.equal(spento.dati.masked_text, 'Vedi Pratica 2024/0815.');
  await p.click('#lista-riconoscitori li[data-etichetta="PRATICA"] button[aria-label^="Elimina"]');
  await p.waitForSelector('#lista-riconoscitori .vuoto-nota');
  assert.equal(config().riconoscitori, undefined);
  assert.deepEqual(config().sempre, ['Beta Servizi']);
});

test('la risposta dice quale riconoscitore è stato saltato', async () => {
  // Written by hand, past the service's tests.
  fs.writeFileSync(path.join(prova.servizio.programma, 'config.json'), JSON.stringify({
    sempre: [], mai: [], riconoscitori: [{ etichetta: 'LENTO', nome: 'Lento', espressione: '(a+)+$' }],
  }));
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.fill('#testo', `Mario Rossi ${'a'.repeat(40)}!`);
  await prova.pagina.keyboard.press('Control+Enter');
  await prova.pagina.waitForSelector('.pillola-saltato');
  assert.match(await prova.pagina.textContent('.pillola-saltato'), /Riconoscitore «Lento» saltato/);
});
