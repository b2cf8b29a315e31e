// The finishing touches a new user meets: the cursor in the text box, the
// tools that belong to each mode, toasts clear of the panels, feedback of the
// update check, the keeping period among the settings, the header and the
// profile's note at the small and the default window size, the redacted PDF's
// next step, and several files masked outside a pratica.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apri_pagina, prove_della_pagina, pdf_di_testo } from './supporto.mjs';

const prova = prove_della_pagina({ sempre: ['Mario Rossi', 'Beta Servizi'], mai: [] });

test('al primo avvio il cursore è nel testo, «Segna selezione» solo con il testo, le notifiche fuori dai pannelli', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio, { larghezza: 1000, altezza: 650 });
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'testo');
  assert.equal(await pagina.isVisible('#btn-segna'), true);
  await pagina.setInputFiles('#input-file', { name: 'nota.txt', mimeType: 'text/plain', buffer: Buffer.from('Nota per Mario Rossi.') });
  assert.equal(await pagina.isVisible('#btn-segna'), false);
  await pagina.click('#modo-testo');
  assert.equal(await pagina.isVisible('#btn-segna'), true);

  // A toast, next to a long list of entities: it covers no panel.
  await pagina.fill('#testo', 'Mario Rossi e Beta Servizi. '.repeat(30));
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await pagina.click('#btn-copia-oscurato');
  await pagina.waitForSelector('.notifica');
  const sovrapposti = await pagina.evaluate(() => {
    const n = document.querySelector('.notifica').getBoundingClientRect();
    return [...document.querySelectorAll('.pannello')].filter((p) => {
      const r = p.getBoundingClientRect();
      return r.width > 0 && n.left < r.right && n.right > r.left && n.top < r.bottom && n.bottom > r.top;
    }).map((p) => p.getAttribute('aria-label'));
  });
  assert.deepEqual(sovrapposti, []);
});

test('il controllo degli aggiornamenti dice che il server non risponde; la conservazione sta in Liste', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await pagina.click('#btn-controlla');
  // The test's vendor address is a loopback port where nothing listens.
  await pagina.waitForSelector('.notifica:has-text("il server non è raggiungibile")');
  assert.equal(await pagina.locator('#vista-liste #forma-conserva').count(), 1);
  assert.equal(await pagina.locator('#vista-archivio #forma-conserva').count(), 0);
});

for (const [larghezza, altezza] of [[1000, 650], [1280, 800]]) {
  test(`a ${larghezza}×${altezza} l'intestazione e la nota del profilo si leggono per intero`, async () => {
    const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio, { larghezza, altezza });
    // The pratica's label stays; the lock keeps its words at least in a tooltip.
    assert.equal(await pagina.isVisible('.testata-pratica > span'), true);
    assert.equal(await pagina.textContent('.testata-pratica > span'), 'Pratica');
    const nota = await pagina.$eval('.testata-nota', (e) => [e.title, getComputedStyle(e.querySelector('span')).display !== 'none']);
    assert.ok(nota[0].length > 0 || nota[1]);
    // A profile that leaves some types readable says which, all of them.
    for (const profilo of await pagina.$$eval('#profilo option', (o) => o.map((x) => x.value))) {
      await pagina.selectOption('#profilo', profilo);
      const intera = await pagina.$eval('#profilo-nota', (e) => e.scrollHeight <= e.clientHeight + 1 && e.scrollWidth <= e.clientWidth + 1);
      assert.equal(intera, true, `la nota del profilo ${profilo} è tagliata: ${await pagina.textContent('#profilo-nota')}`);
    }
    // The restore menu, narrower than its entries, gives the whole of the chosen one.
    await pagina.fill('#testo', 'Lettera per Mario Rossi e Beta Servizi.');
    await pagina.click('#btn-oscura');
    await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
    await pagina.keyboard.press('Alt+2');
    await pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'corrente:0');
    assert.equal(await pagina.$eval('#sorgente-mappa', (s) => s.title), 'Oscuramento corrente (2 voci)');
  });
}

test('dopo la redazione il passo evidenziato è scaricare, e la scheda Testo dice che il PDF è pronto', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  const pdf = pdf_di_testo(['Contratto di locazione', 'Il conduttore Mario Rossi paga il canone.']);
  await pagina.setInputFiles('#input-file', { name: 'Contratto.pdf', mimeType: 'application/pdf', buffer: pdf });
  await pagina.waitForSelector('#file-lista .file-dettaglio:has-text("pronto da oscurare")');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
  await pagina.click('#rvista-pdf');
  assert.equal(await pagina.$eval('#btn-redigi', (b) => b.classList.contains('primario')), true);

  // A redaction that does not end can be given up.
  await pagina.route('**/api/redact', () => {});
  await pagina.click('#btn-redigi');
  await pagina.waitForSelector('#btn-annulla-pdf:not([hidden])');
  await pagina.click('#btn-annulla-pdf');
  await pagina.waitForSelector('.notifica:has-text("Redazione annullata")');
  await pagina.waitForSelector('#btn-redigi:not([disabled])');
  assert.equal(await pagina.isHidden('#btn-annulla-pdf'), true);
  await pagina.unroute('**/api/redact');

  await pagina.click('#btn-redigi');
  await pagina.waitForSelector('#btn-scarica-pdf:not([hidden])', { timeout: 240000 });
  assert.equal(await pagina.$eval('#btn-scarica-pdf', (b) => b.classList.contains('primario')), true);
  assert.equal(await pagina.$eval('#btn-redigi', (b) => b.classList.contains('primario')), false);
  await pagina.click('#rvista-testo');
  assert.equal(await pagina.textContent('#rvista-pdf'), 'PDF redatto ✓');
});

test('più file oscurati fuori da una pratica: la pagina suggerisce una pratica e ripristina dalle loro mappe', async () => {
  const pagina = prova.pagina = await apri_pagina(prova.browser, prova.servizio);
  await pagina.setInputFiles('#input-file', [
    { name: 'uno.txt', mimeType: 'text/plain', buffer: Buffer.from('Lettera per Mario Rossi.') },
    { name: 'due.txt', mimeType: 'text/plain', buffer: Buffer.from('Preventivo di Beta Servizi, codice fiscale RSSMRA80A01H501U.') },
  ]);
  await pagina.waitForFunction(() => document.querySelectorAll('#file-lista .file-dettaglio').length === 2
    && ![...document.querySelectorAll('#file-lista .file-dettaglio')].some((d) => d.textContent.includes('controllo')));
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#schede-file [role="tab"]:nth-child(2)');
  await pagina.waitForSelector('#btn-oscura:not([disabled])');
  await pagina.waitForSelector('#suggerisci-pratica:not([hidden])');
  // Each file numbered its own: both hold [PERSONALE_1].
  await pagina.click('#scheda-ripristina');
  await pagina.waitForFunction(() => document.querySelector('#sorgente-mappa').value === 'corrente:tutti');
  // The service picks the one map that explains the whole answer.
  await pagina.fill('#risposta', 'Il codice [CF_1] è di [PERSONALE_1].');
  await pagina.click('#btn-ripristina');
  await pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
  assert.equal(await pagina.textContent('#testo-ripristinato'), 'Il codice RSSMRA80A01H501U è di Beta Servizi.');
  // An answer both maps explain otherwise is not restored in silence.
  await pagina.fill('#risposta', 'Ho letto il preventivo di [PERSONALE_1].');
  await pagina.click('#btn-ripristina');
  await pagina.waitForSelector('#errore-ripristina:not([hidden])');
  assert.match(await pagina.textContent('#errore-ripristina'), /segnaposto ambigui: \[PERSONALE_1\]/);

  // In a pratica the suggestion goes away.
  await pagina.click('#scheda-oscura');
  await pagina.click('#btn-suggerisci-pratica');
  await pagina.waitForSelector('#dlg-pratica[open]');
  await pagina.fill('#nuova-pratica', 'Fornitori');
  await pagina.click('#btn-crea-pratica');
  await pagina.waitForSelector('#suggerisci-pratica[hidden]', { state: 'attached' });
});
