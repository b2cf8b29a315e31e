// The switch of the extended recognition on the Liste view: it shows the
// stored setting, saves it as soon as it is turned, and the next masking
// follows it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const prova = prove_della_pagina({ sempre: ['Beta Servizi'], mai: [] });

const config = () => JSON.parse(fs.readFileSync(path.join(prova.servizio.programma, 'config.json'), 'utf8'));

test('il riconoscimento esteso si spegne e si riaccende dalla vista Liste e resta salvato', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await prova.pagina.keyboard.press('Alt+5');
  const interruttore = prova.pagina.locator('#riconoscimento-esteso');
  await prova.pagina.waitForSelector('#riconoscimento-esteso:not([disabled])');
  assert.equal(await interruttore.isChecked(), true);
  assert.match(await prova.pagina.textContent('#nota-esteso'), /regole in più/);

  await interruttore.click();
  await prova.pagina.waitForFunction(() => !document.querySelector('#riconoscimento-esteso').disabled);
  await prova.pagina.waitForSelector('.notifica');
  assert.equal(config()['riconoscimento esteso'], false);
  // The lists are still there beside it.
  assert.deepEqual(config().sempre, ['Beta Servizi']);
  const spento = await prova.servizio.api('POST', '/api/mask', { text: 'Ieri Giulia ha chiamato Rebecca Coppola.' });
  assert.equal(spento.dati.masked_text, 'Ieri Giulia ha chiamato Rebecca Coppola.');

  // After a reload the page shows what was stored.
  await prova.pagina.reload();
  await prova.pagina.waitForSelector('html[data-pronto="si"]');
  await prova.pagina.click('#scheda-liste');
  await prova.pagina.waitForSelector('#riconoscimento-esteso:not([disabled])');
  assert.equal(await interruttore.isChecked(), false);

  await interruttore.click();
  await prova.pagina.waitForFunction(() => document.querySelector('#riconoscimento-esteso').checked && !document.querySelector('#riconoscimento-esteso').disabled);
  const acceso = await prova.servizio.api('POST', '/api/mask', { text: 'Ieri Giulia ha chiamato Rebecca Coppola.' });
  assert.equal(acceso.dati.masked_text, 'Ieri [NOME_2] ha chiamato [NOME_1].');
  assert.equal(config()['riconoscimento esteso'], true);
});

test('le pillole del risultato dicono separatamente lo stato del neurale e delle regole estese', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const pillole = async () => {
    await pagina.fill('#testo', 'Ieri Giulia ha chiamato Rebecca Coppola di Beta Servizi.');
    const risposta = pagina.waitForResponse((r) => r.url().endsWith('/api/mask'));
    await pagina.click('#btn-oscura');
    await risposta;
    await pagina.waitForSelector('#riassunto [data-riconoscimento="esteso"]');
    return pagina.$$eval('#riassunto [data-riconoscimento]', (p) => p.map((x) => [x.dataset.riconoscimento, x.textContent]));
  };
  // No model in the test's program folder: the neural recogniser is off,
  // the extended rules on, and the two pills say so each in its own words.
  assert.deepEqual(await pillole(), [['neurale', 'Senza neurale'], ['esteso', 'Regole estese']]);

  // Turned off, the switch says what it costs, and the pills follow.
  await pagina.keyboard.press('Alt+5');
  await pagina.waitForSelector('#riconoscimento-esteso:not([disabled])');
  assert.match(await pagina.textContent('#nota-esteso'), /Spento, la maggior parte dei nomi nel testo e degli indirizzi resta leggibile/);
  await pagina.click('#riconoscimento-esteso');
  await pagina.waitForSelector('.notifica.attenzione:has-text("molti nomi nel testo e indirizzi resteranno leggibili")');
  await pagina.keyboard.press('Alt+1');
  assert.deepEqual(await pillole(), [['neurale', 'Senza neurale'], ['esteso', 'Solo regole di base']]);
  assert.equal(await pagina.locator('#riassunto [data-riconoscimento="esteso"].pillola-attenzione').count(), 1);
});
