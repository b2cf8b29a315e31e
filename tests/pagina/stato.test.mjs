// The status bar (neural recogniser, version and updates, clipboard
// guardian) and keyboard use.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Servizio, avvia_browser, apri_pagina } from './supporto.mjs';

let browser;
let servizio;
let pagina;

before(async () => { browser = await avvia_browser(); });
after(async () => {
  await browser?.close();
  await Servizio.ferma_tutti();
});
beforeEach(async () => { servizio = await Servizio.avvia(); });
afterEach(async () => {
  const errori = pagina?.errori ?? [];
  await pagina?.context().close();
  pagina = null;
  await servizio?.ferma();
  assert.deepEqual(errori, [], 'errori JavaScript nella pagina');
});

test('versione e stato del riconoscitore neurale vengono da /api/health', async () => {
  fs.writeFileSync(path.join(servizio.programma, 'VERSION'), '  3.4.5\n');
  pagina = await apri_pagina(browser, servizio);
  const salute = (await servizio.api('GET', '/api/health')).dati;
  await pagina.waitForFunction(() => document.querySelector('#versione').textContent === '3.4.5');
  const atteso = salute.neural ? 'attivo' : salute.neural_in_arrivo ? 'in arrivo…' : salute.neural_atteso ? 'in caricamento…' : 'assente';
  assert.equal(await pagina.textContent('#neurale-testo'), atteso);
  await pagina.context().close();

  // The four states, from health answers that differ only in the three fields.
  const casi = [
    [{ neural: false, neural_atteso: false, neural_in_arrivo: false }, 'assente', 'assente'],
    [{ neural: false, neural_atteso: true, neural_in_arrivo: true }, 'arrivo', 'in arrivo…'],
    [{ neural: false, neural_atteso: true, neural_in_arrivo: false }, 'caricamento', 'in caricamento…'],
    [{ neural: true, neural_atteso: true, neural_in_arrivo: false }, 'pronto', 'attivo'],
  ];
  for (const [campi, stato, testo] of casi) {
    const contesto = await browser.newContext();
    const p = await contesto.newPage();
    await p.route('**/api/health', async (route) => {
      const vera = await route.fetch();
      await route.fulfill({ response: vera, json: { ...(await vera.json()), ...campi } });
    });
    await p.goto(servizio.base + '/');
    await p.waitForFunction((s) => document.querySelector('#stato-neurale').dataset.stato === s, stato);
    assert.equal(await p.textContent('#neurale-testo'), testo, JSON.stringify(campi));
    assert.ok((await p.getAttribute('#stato-neurale', 'title')).length > 20);
    await contesto.close();
  }
  pagina = null;
});

test('lo stato degli aggiornamenti si mostra e l\'aggiornamento si avvia dalla barra', async () => {
  pagina = await apri_pagina(browser, servizio);
  // The vendor's server is not reachable from a test: its answers are the page's input here.
  const offerta = { disponibile: true, versione: '9.1.0', corrente: '1.0.0', note: 'Correzioni', url: 'https://esempio.invalid/p.zip', sha256: 'a'.repeat(64), pronto: false };
  let installazioni = 0;
  await pagina.route('**/api/update/check', (route) => route.fulfill({ json: offerta }));
  await pagina.route('**/api/update', (route) => {
    installazioni++;
    offerta.pronto = true;
    return route.fulfill({ json: { ok: true, msg: 'pronto: si applica al prossimo avvio', versione: '9.1.0' } });
  });
  await pagina.click('#btn-controlla');
  await pagina.waitForSelector('#btn-installa:not([hidden])');
  assert.equal(await pagina.textContent('#aggiornamento-testo'), '9.1.0 disponibile');
  assert.match(await pagina.getAttribute('#aggiornamento-testo', 'title'), /Correzioni/);
  await pagina.click('#btn-installa');
  await pagina.waitForFunction(() => document.querySelector('#aggiornamento-testo').textContent === '9.1.0 al prossimo avvio');
  assert.equal(installazioni, 1);
  assert.match(await pagina.textContent('#notifiche'), /pronto: si applica al prossimo avvio/);
  assert.equal(await pagina.isVisible('#btn-installa'), false);

  // A refusal carries the service's message.
  await pagina.unroute('**/api/update');
  await pagina.route('**/api/update', (route) => route.fulfill({ status: 400, json: { error: 'aggiornamenti non disponibili' } }));
  offerta.pronto = false;
  await pagina.click('#btn-controlla');
  await pagina.waitForSelector('#btn-installa:not([hidden])');
  await pagina.click('#btn-installa');
  await pagina.waitForFunction(() => /aggiornamenti non disponibili/.test(document.querySelector('#notifiche').textContent));

  // Offline and refused manifests read plainly.
  for (const [stato, testo] of [[{ disponibile: false, motivo: 'offline' }, 'aggiornamenti: offline'],
    [{ disponibile: false, motivo: 'firma non valida' }, 'aggiornamenti: firma non valida']]) {
    await pagina.unroute('**/api/update/check');
    await pagina.route('**/api/update/check', (route) => route.fulfill({ json: stato }));
    await pagina.click('#btn-controlla');
    await pagina.waitForFunction((t) => document.querySelector('#aggiornamento-testo').textContent === t, testo);
  }
});

test('il guardiano degli appunti si accende e si spegne, o dice che non c\'è', async () => {
  pagina = await apri_pagina(browser, servizio);
  const r = await servizio.api('GET', '/api/clipboard');
  if (r.stato === 404) {
    await pagina.waitForFunction(() => document.querySelector('#guardiano-conta').textContent === 'funzione non disponibile');
    assert.equal(await pagina.isDisabled('#guardiano'), true);
    return;
  }
  assert.equal(r.stato, 200);
  await pagina.waitForSelector('#guardiano:not([disabled])');
  assert.equal(await pagina.isChecked('#guardiano'), false);
  assert.equal(await pagina.textContent('#guardiano-conta'), `${r.dati.ripristinati} ripristini`);
  await pagina.check('#guardiano');
  await pagina.waitForFunction(() => !document.querySelector('#guardiano').disabled);
  assert.equal((await servizio.api('GET', '/api/clipboard')).dati.attivo, true);
  await pagina.uncheck('#guardiano');
  await pagina.waitForFunction(() => !document.querySelector('#guardiano').disabled);
  assert.equal((await servizio.api('GET', '/api/clipboard')).dati.attivo, false);
  assert.equal(await pagina.isChecked('#guardiano'), false);
});

test('la tastiera raggiunge ogni sezione, con il fuoco ben visibile', async () => {
  pagina = await apri_pagina(browser, servizio);
  const viste = ['oscura', 'ripristina', 'lotto', 'archivio', 'liste'];
  for (const [i, v] of viste.entries()) {
    await pagina.keyboard.press(`Alt+${i + 1}`);
    assert.equal(await pagina.isVisible(`#vista-${v}`), true, v);
    assert.equal(await pagina.getAttribute(`#scheda-${v}`, 'aria-selected'), 'true');
  }
  // Arrow keys move along the tabs.
  await pagina.focus('#scheda-liste');
  await pagina.keyboard.press('ArrowLeft');
  assert.equal(await pagina.isVisible('#vista-archivio'), true);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), 'scheda-archivio');

  await pagina.keyboard.press('F1');
  assert.equal(await pagina.isVisible('#dlg-scorciatoie'), true);
  await pagina.keyboard.press('Escape');
  assert.equal(await pagina.isVisible('#dlg-scorciatoie'), false);

  // The keyboard focus ring is drawn.
  await pagina.keyboard.press('Alt+1');
  await pagina.focus('#btn-svuota');
  await pagina.keyboard.press('Shift+Tab');
  await pagina.keyboard.press('Tab');
  const anello = await pagina.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return { id: document.activeElement.id, stile: s.outlineStyle, spessore: parseFloat(s.outlineWidth) };
  });
  assert.equal(anello.id, 'btn-svuota');
  assert.equal(anello.stile, 'solid');
  assert.ok(anello.spessore >= 2);

  // Ctrl+M marks the selected words as a manual entry.
  await pagina.fill('#testo', 'Relazione del geometra Paolo Blu sul cantiere.');
  await pagina.$eval('#testo', (t) => { t.focus(); t.setSelectionRange(23, 33); });
  await pagina.keyboard.press('Control+m');
  assert.equal(await pagina.isVisible('#dlg-manuali'), true);
  assert.equal(await pagina.inputValue('#righe-manuali tr:last-child td:nth-child(1) input'), 'Paolo Blu');
  await pagina.keyboard.type('Geometra');
  assert.match(await pagina.textContent('#righe-manuali .anteprima-ph'), /\[GEOMETRA_n\]/);
  await pagina.keyboard.press('Escape');
  await pagina.keyboard.press('Control+Enter');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(await pagina.textContent('#testo-oscurato'), 'Relazione del geometra [GEOMETRA_1] sul cantiere.');
});
