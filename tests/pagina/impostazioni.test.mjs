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
