// The status bar (neural recogniser, version and updates, clipboard
// guardian) and keyboard use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { apri_pagina, prove_della_pagina } from './supporto.mjs';

const prova = prove_della_pagina();

test('versione e stato del riconoscitore neurale vengono da /api/health', async () => {
  fs.writeFileSync(path.join(prova.servizio.programma, 'VERSION'), '  3.4.5\n');
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const salute = (await prova.servizio.api('GET', '/api/health')).dati;
  await prova.pagina.waitForFunction(() => document.querySelector('#versione').textContent === '3.4.5');
  const atteso = salute.neural ? 'attivo' : salute.neural_in_arrivo ? 'in arrivo…' : salute.neural_atteso ? 'in caricamento…' : 'assente';
  assert.equal(await prova.pagina.textContent('#neurale-testo'), atteso);
  await prova.pagina.context().close();

  // The four states, from health answers that differ only in the three
  // fields (and the download's share, when the hub model arrives).
  const casi = [
    [{ neural: false, neural_atteso: false, neural_in_arrivo: false }, 'assente', 'assente'],
    [{ neural: false, neural_atteso: true, neural_in_arrivo: true }, 'arrivo', 'in arrivo…'],
    [{ neural: false, neural_atteso: true, neural_in_arrivo: true, neural_percento: 42 }, 'arrivo', 'in arrivo… 42%'],
    [{ neural: false, neural_atteso: true, neural_in_arrivo: false }, 'caricamento', 'in caricamento…'],
    [{ neural: true, neural_atteso: true, neural_in_arrivo: false }, 'pronto', 'attivo'],
  ];
  for (const [campi, stato, testo] of casi) {
    const contesto = await prova.browser.newContext();
    const p = await contesto.newPage();
    await p.route('**/api/health', async (route) => {
      const vera = await route.fetch();
      await route.fulfill({ response: vera, json: { ...(await vera.json()), ...campi } });
    });
    await p.goto(prova.servizio.base + '/');
    await p.waitForFunction((s) => document.querySelector('#stato-neurale').dataset.stato === s, stato);
    assert.equal(await p.textContent('#neurale-testo'), testo, JSON.stringify(campi));
    assert.ok((await p.getAttribute('#stato-neurale', 'title')).length > 20);
    // Without a recogniser the bar says how to put a model in by hand.
    if (stato === 'assente') assert.match(await p.getAttribute('#stato-neurale', 'title'), /~\/\.velisca\/model-onnx/);
    await contesto.close();
  }
  prova.pagina = null;
});

test('lo stato degli aggiornamenti si mostra e l\'aggiornamento si avvia dalla barra', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  // The vendor's server is not reachable from a test: its answers are the page's input here.
  const offerta = { disponibile: true, versione: '9.1.0', corrente: '1.0.0', note: 'Correzioni', url: 'https://esempio.invalid/p.zip', sha256: 'a'.repeat(64), pronto: false };
  let installazioni = 0;
  await prova.pagina.route('**/api/update/check', (route) => route.fulfill({ json: offerta }));
  await prova.pagina.route('**/api/update', (route) => {
    installazioni++;
    offerta.pronto = true;
    return route.fulfill({ json: { ok: true, msg: 'pronto: si applica al prossimo avvio', versione: '9.1.0' } });
  });
  await prova.pagina.click('#btn-controlla');
  await prova.pagina.waitForSelector('#btn-installa:not([hidden])');
  assert.equal(await prova.pagina.textContent('#aggiornamento-testo'), '9.1.0 disponibile');
  assert.match(await prova.pagina.getAttribute('#aggiornamento-testo', 'title'), /Correzioni/);
  await prova.pagina.click('#btn-installa');
  await prova.pagina.waitForFunction(() => document.querySelector('#aggiornamento-testo').textContent === '9.1.0 al prossimo avvio');
  assert.equal(installazioni, 1);
  assert.match(await prova.pagina.textContent('#notifiche'), /pronto: si applica al prossimo avvio/);
  assert.equal(await prova.pagina.isVisible('#btn-installa'), false);

  // A refusal carries the service's message.
  await prova.pagina.unroute('**/api/update');
  await prova.pagina.route('**/api/update', (route) => route.fulfill({ status: 400, json: { error: 'aggiornamenti non disponibili' } }));
  offerta.pronto = false;
  await prova.pagina.click('#btn-controlla');
  await prova.pagina.waitForSelector('#btn-installa:not([hidden])');
  await prova.pagina.click('#btn-installa');
  await prova.pagina.waitForFunction(() => /aggiornamenti non disponibili/.test(document.querySelector('#notifiche').textContent));

  // Offline and refused manifests read plainly.
  for (const [stato, testo] of [[{ disponibile: false, motivo: 'offline' }, 'aggiornamenti: offline'],
    [{ disponibile: false, motivo: 'firma non valida' }, 'aggiornamenti: firma non valida']]) {
    await prova.pagina.unroute('**/api/update/check');
    await prova.pagina.route('**/api/update/check', (route) => route.fulfill({ json: stato }));
    await prova.pagina.click('#btn-controlla');
    await prova.pagina.waitForFunction((t) => document.querySelector('#aggiornamento-testo').textContent === t, testo);
  }
});

test('installato dal gestore dei pacchetti, la barra dice di aggiornare con quello invece di installare', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio, { larghezza: 920, altezza: 640 });
  const offerta = { disponibile: true, versione: '9.2.0', corrente: '1.0.0', note: '', url: 'https://esempio.invalid/p.zip', sha256: 'a'.repeat(64), pronto: false, gestore_pacchetti: true };
  await prova.pagina.route('**/api/update/check', (route) => route.fulfill({ json: offerta }));
  await prova.pagina.click('#btn-controlla');
  await prova.pagina.waitForFunction(() => document.querySelector('#aggiornamento-testo').textContent.includes('9.2.0'));
  assert.equal(await prova.pagina.textContent('#aggiornamento-testo'), 'aggiorna a 9.2.0 con apt');
  assert.match(await prova.pagina.getAttribute('#aggiornamento-testo', 'title'), /gestore dei pacchetti del sistema.*versione 9\.2\.0/);
  assert.equal(await prova.pagina.isVisible('#btn-installa'), false);
  // The longer line still fits the bar of the smallest window.
  assert.equal(await prova.pagina.$eval('.barra-stato', (b) => b.scrollWidth <= b.clientWidth + 1), true);
});

test('il guardiano degli appunti si accende e si spegne, o dice che non c\'è', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const r = await prova.servizio.api('GET', '/api/clipboard');
  if (r.stato === 404) {
    await prova.pagina.waitForFunction(() => document.querySelector('#guardiano-conta').textContent === 'funzione non disponibile');
    assert.equal(await prova.pagina.isDisabled('#guardiano'), true);
    return;
  }
  assert.equal(r.stato, 200);
  await prova.pagina.waitForSelector('#guardiano:not([disabled])');
  assert.equal(await prova.pagina.isChecked('#guardiano'), false);
  assert.equal(await prova.pagina.textContent('#guardiano-conta'), `${r.dati.ripristinati} ripristini`);
  await prova.pagina.check('#guardiano');
  await prova.pagina.waitForFunction(() => !document.querySelector('#guardiano').disabled);
  assert.equal((await prova.servizio.api('GET', '/api/clipboard')).dati.attivo, true);
  await prova.pagina.uncheck('#guardiano');
  await prova.pagina.waitForFunction(() => !document.querySelector('#guardiano').disabled);
  assert.equal((await prova.servizio.api('GET', '/api/clipboard')).dati.attivo, false);
  assert.equal(await prova.pagina.isChecked('#guardiano'), false);
});

test('la tastiera raggiunge ogni sezione, con il fuoco ben visibile', async () => {
  prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const viste = ['oscura', 'ripristina', 'lotto', 'archivio', 'liste'];
  for (const [i, v] of viste.entries()) {
    await prova.pagina.keyboard.press(`Alt+${i + 1}`);
    assert.equal(await prova.pagina.isVisible(`#vista-${v}`), true, v);
    assert.equal(await prova.pagina.getAttribute(`#scheda-${v}`, 'aria-selected'), 'true');
  }
  // Arrow keys move along the tabs.
  await prova.pagina.focus('#scheda-liste');
  await prova.pagina.keyboard.press('ArrowLeft');
  assert.equal(await prova.pagina.isVisible('#vista-archivio'), true);
  assert.equal(await prova.pagina.evaluate(() => document.activeElement.id), 'scheda-archivio');

  await prova.pagina.keyboard.press('F1');
  assert.equal(await prova.pagina.isVisible('#dlg-scorciatoie'), true);
  await prova.pagina.keyboard.press('Escape');
  assert.equal(await prova.pagina.isVisible('#dlg-scorciatoie'), false);

  // The keyboard focus ring is drawn.
  await prova.pagina.keyboard.press('Alt+1');
  await prova.pagina.focus('#btn-svuota');
  await prova.pagina.keyboard.press('Shift+Tab');
  await prova.pagina.keyboard.press('Tab');
  const anello = await prova.pagina.evaluate(() => {
    const s = getComputedStyle(document.activeElement);
    return { id: document.activeElement.id, stile: s.outlineStyle, spessore: parseFloat(s.outlineWidth) };
  });
  assert.equal(anello.id, 'btn-svuota');
  assert.equal(anello.stile, 'solid');
  assert.ok(anello.spessore >= 2);

  // Ctrl+M marks the selected words as a manual entry.
  await prova.pagina.fill('#testo', 'Relazione del geometra Paolo Blu sul cantiere.');
  await prova.pagina.$eval('#testo', (t) => { t.focus(); t.setSelectionRange(23, 33); });
  await prova.pagina.keyboard.press('Control+m');
  assert.equal(await prova.pagina.isVisible('#dlg-manuali'), true);
  assert.equal(await prova.pagina.inputValue('#righe-manuali tr:last-child td:nth-child(1) input'), 'Paolo Blu');
  await prova.pagina.keyboard.type('Geometra');
  assert.match(await prova.pagina.textContent('#righe-manuali .anteprima-ph'), /\[GEOMETRA_n\]/);
  await prova.pagina.keyboard.press('Escape');
  await prova.pagina.keyboard.press('Control+Enter');
  await prova.pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  assert.equal(await prova.pagina.textContent('#testo-oscurato'), 'Relazione del geometra [GEOMETRA_1] sul cantiere.');
});
