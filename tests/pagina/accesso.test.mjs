// The page and the user's token: opened with it in the fragment, the page
// takes it out of the address bar, keeps it for the session and sends it;
// opened without it, the service refuses and the page says why.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const prova = prove_della_pagina({ sempre: ['Gianfranco Ollearo'], mai: [] });

async function oscura(pagina) {
  await pagina.fill('#testo', 'Scrive Gianfranco Ollearo.');
  await pagina.keyboard.press('Control+Enter');
}

test('aperta con il gettone la pagina lo toglie dalla barra, lo tiene per la sessione e maschera', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const p = prova.pagina;
  assert.equal(new URL(p.url()).hash, '', 'the token is still in the address bar');
  assert.equal(await p.evaluate(() => sessionStorage.getItem('velisca-gettone')), prova.servizio.gettone);
  const inviati = [];
  p.on('request', (r) => { if (r.url().includes('/api/mask')) inviati.push(r.headers()['x-velisca-token']); });
  await oscura(p);
  await p.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.deepEqual(inviati, [prova.servizio.gettone]);
  // A reload has no fragment any more: the session's token still works.
  await p.reload();
  await p.waitForSelector('html[data-pronto="si"]');
  await oscura(p);
  await p.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(prova.servizio.mappe().length, 2);
});

test('aperta senza gettone la pagina non ottiene nulla e dice perché', async () => {
  // A fragment with no token: the page as another account would open it.
  prova.pagina = await apri_pagina(prova.browser, prova.servizio, { percorso: '/#' });
  const p = prova.pagina;
  await p.waitForSelector('html[data-pronto="si"]');
  await oscura(p);
  await p.waitForSelector('#errore-oscura:not([hidden])');
  assert.match(await p.textContent('#errore-oscura'), /gettone di accesso/);
  assert.equal(prova.servizio.mappe().length, 0);
  const r = await prova.servizio.api('GET', '/api/maps', undefined, { gettone: null });
  assert.equal(r.stato, 403);
});
