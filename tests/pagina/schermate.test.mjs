// Layout at the smallest and the default window size: every view with real
// content, checked for anything cut off or overflowing, saved as screenshots;
// contrast of the text that matters; no request leaves the service.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Servizio, avvia_browser, apri_pagina, schermata, file_disponibili, pdf_di_testo, SCHERMATE } from './supporto.mjs';

const TESTO = [
  'Contratto di consulenza professionale',
  '',
  'Tra Mario Rossi, residente a Torino, e la società Beta Servizi, si conviene quanto segue.',
  'Il perito Luigi Verdi redige la relazione tecnica; Mario Rossi ne riceve copia.',
  'I compensi sono versati a Beta Servizi entro trenta giorni dalla fattura.',
].join('\n');

let browser;
let servizio;
// The views that exist only once the service offers them.
const disponibili = {};

before(async () => {
  browser = await avvia_browser();
  servizio = await Servizio.avvia();
  await servizio.api('POST', '/api/config', { sempre: ['Mario Rossi', 'Beta Servizi'], mai: ['Torino'] });
  disponibili.file = !(await file_disponibili(servizio));
  disponibili.redazione = (await servizio.api('POST', '/api/redact', new FormData())).stato !== 404;
  disponibili.lotto = (await servizio.api('POST', '/api/mask_batch', new FormData())).stato !== 404;
});
after(async () => {
  await browser?.close();
  await servizio?.ferma();
});

// Visible elements that stick out of the window or out of their own bars.
async function difetti(pagina) {
  return pagina.evaluate(() => {
    const problemi = [];
    const W = window.innerWidth;
    const H = window.innerHeight;
    const visibile = (e) => {
      const r = e.getBoundingClientRect();
      const s = getComputedStyle(e);
      return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && !e.closest('[hidden]');
    };
    const nome = (e) => e.id ? `#${e.id}` : `${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`;
    if (document.documentElement.scrollWidth > W) problemi.push(`la pagina scorre in orizzontale (${document.documentElement.scrollWidth} > ${W})`);
    if (document.documentElement.scrollHeight > H) problemi.push(`la pagina scorre in verticale (${document.documentElement.scrollHeight} > ${H})`);
    for (const e of document.querySelectorAll('button, a.btn, select, input:not([type="file"]):not([type="checkbox"]), .pannello, .barra-stato > *, .schede [role="tab"]')) {
      if (!visibile(e) || e.closest('dialog, .popover, .schede-file, .chip-manuali')) continue;
      // What lies beyond a scrolling box is reached by scrolling; what lies
      // beyond a box that hides its overflow is lost.
      let r = e.getBoundingClientRect();
      let r2 = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      let perso = null;
      for (let a = e.parentElement; a && a !== document.body; a = a.parentElement) {
        const s = getComputedStyle(a);
        const ra = a.getBoundingClientRect();
        const scorre = /auto|scroll/.test(s.overflowX + s.overflowY);
        if (scorre) {
          r2 = { left: Math.max(r2.left, ra.left), right: Math.min(r2.right, ra.right), top: Math.max(r2.top, ra.top), bottom: Math.min(r2.bottom, ra.bottom) };
        } else if (/hidden|clip/.test(s.overflowX + s.overflowY) &&
          (r2.left < ra.left - 0.5 || r2.right > ra.right + 0.5 || r2.top < ra.top - 0.5 || r2.bottom > ra.bottom + 0.5)) {
          perso = a;
          break;
        }
      }
      if (r2.right <= r2.left || r2.bottom <= r2.top) continue;   // scrolled out of sight
      if (perso) problemi.push(`${nome(e)} tagliato da ${nome(perso)}`);
      r = r2;
      if (r.left < -0.5 || r.right > W + 0.5 || r.top < -0.5 || r.bottom > H + 0.5) problemi.push(`${nome(e)} fuori dalla finestra`);
    }
    // Bars that must hold their content on one line without hiding any of it.
    for (const b of document.querySelectorAll('.barra-stato, .testata, .pannello-testa, .barra-strumenti')) {
      if (!visibile(b)) continue;
      if (b.scrollWidth > b.clientWidth + 1) problemi.push(`${nome(b)} taglia il contenuto`);
      const rb = b.getBoundingClientRect();
      for (const f of b.children) {
        if (!visibile(f)) continue;
        const r = f.getBoundingClientRect();
        if (r.right > rb.right + 0.5 || r.bottom > rb.bottom + 0.5) problemi.push(`${nome(f)} esce da ${nome(b)}`);
      }
    }
    // Text that is cut short, unless it ends in an ellipsis and its title
    // holds the whole of it.
    for (const e of document.querySelectorAll('.btn, .titolo-pannello, .stato-voce, .schede [role="tab"]')) {
      if (!visibile(e) || e.closest('.schede-file') || e.scrollWidth <= e.clientWidth + 1) continue;
      const dichiarato = getComputedStyle(e).textOverflow === 'ellipsis' && e.title === e.textContent;
      if (!dichiarato) problemi.push(`${nome(e)} ha il testo tagliato`);
    }
    return problemi;
  });
}

// The page has settled: its fonts are loaded and no transition or finite
// animation is still moving anything (a spinner runs for ever and is left).
async function assestata(pagina) {
  await pagina.evaluate(async () => {
    await document.fonts.ready;
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => null)));
  });
}

async function prepara(pagina) {
  await pagina.fill('#testo', TESTO);
  await pagina.click('#btn-manuali');
  await pagina.click('#btn-aggiungi-manuale');
  await pagina.locator('#righe-manuali tr input').nth(0).fill('Luigi Verdi');
  await pagina.locator('#righe-manuali tr input').nth(1).fill('Perito di parte');
  await pagina.click('#forma-manuali button[value="fatto"]');
  await pagina.click('#btn-oscura');
  await pagina.waitForSelector('#testo-oscurato .ph[data-ph]');
}

// 1000×650 and 1280×800 are the sizes of the page's reference pictures
// (scripts/schermate.sh writes them into tests/pagina/riferimento).
for (const [larghezza, altezza] of [[920, 640], [1000, 650], [1180, 820], [1280, 800]]) {
  test(`a ${larghezza}×${altezza} ogni sezione sta nella finestra`, async () => {
    const pagina = await apri_pagina(browser, servizio, { larghezza, altezza });
    const tutti = [];
    const controlla = async (nome) => {
      await assestata(pagina);
      await schermata(pagina, `${larghezza}x${altezza}-${nome}`);
      for (const d of await difetti(pagina)) tutti.push(`${nome}: ${d}`);
    };
    await controlla('oscura-vuota');
    await prepara(pagina);
    await controlla('oscura');
    await pagina.click('#btn-escludi');
    await controlla('oscura-escludi');
    await pagina.keyboard.press('Escape');
    await pagina.click('#btn-manuali');
    await controlla('oscura-manuali');
    await pagina.keyboard.press('Escape');

    await pagina.click('#scheda-ripristina');
    await pagina.fill('#risposta', 'Gentile **[PERSONALE_1]**,\nla relazione di [PERITO_DI_PARTE_1] è pronta; copia a [PERSONALE_2] e a [NOME_4].');
    await pagina.click('#btn-ripristina');
    await pagina.waitForSelector('#testo-ripristinato .valore-ripristinato');
    await controlla('ripristina');

    await pagina.click('#scheda-lotto');
    await pagina.setInputFiles('#input-lotto', [
      { name: 'contratto di consulenza professionale.txt', mimeType: 'text/plain', buffer: Buffer.from(TESTO) },
      { name: 'perizia.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n') },
    ]);
    await controlla('lotto');

    if (disponibili.lotto) {
      await pagina.click('#btn-lotto');
      await pagina.waitForSelector('#riepilogo-lotto table', { timeout: 240000 });
      await controlla('lotto-riepilogo');
    }

    if (disponibili.file && disponibili.redazione) {
      await pagina.click('#scheda-oscura');
      await pagina.click('#btn-svuota');
      await pagina.setInputFiles('#input-file', [
        { name: 'Contratto di locazione.pdf', mimeType: 'application/pdf', buffer: pdf_di_testo(['Contratto di locazione', 'Il conduttore Mario Rossi paga a Beta Servizi il canone.']) },
        { name: 'nota.txt', mimeType: 'text/plain', buffer: Buffer.from('Nota per Mario Rossi.') },
      ]);
      await controlla('oscura-file');
      await pagina.click('#btn-oscura');
      await pagina.waitForSelector('#btn-oscura:not([disabled])');
      await pagina.click('#rvista-pdf');
      await pagina.click('#btn-redigi');
      await pagina.waitForSelector('#residui:not([hidden])', { timeout: 240000 });
      // The redacted PDF loaded in its preview.
      await pagina.waitForFunction(() => document.querySelector('#iframe-pdf')?.src.startsWith('blob:'));
      await (await (await pagina.$('#iframe-pdf')).contentFrame())?.waitForLoadState('load');
      await controlla('oscura-pdf');
    }

    await pagina.click('#scheda-archivio');
    await pagina.waitForSelector('.mappa-voce');
    await pagina.click('.mappa-voce');
    await pagina.waitForSelector('#dettaglio-mappa table');
    await controlla('archivio');

    await pagina.click('#scheda-liste');
    await pagina.waitForSelector('#lista-mai .voce-testo');
    await controlla('liste');

    assert.deepEqual(pagina.errori, []);
    // The page reaches no server but its own service (the browser's own PDF
    // viewer loads its chrome:// and extension files, which are no network).
    const esterne = pagina.richieste.filter((u) => /^(https?|wss?|ftp):/i.test(u) && !u.startsWith(servizio.base + '/'));
    assert.deepEqual(esterne, []);
    await pagina.context().close();
    assert.deepEqual(tutti, [], `difetti di impaginazione (schermate in ${SCHERMATE})`);
  });
}

test('i testi importanti hanno un contrasto leggibile', async () => {
  const pagina = await apri_pagina(browser, servizio);
  await prepara(pagina);
  const bassi = await pagina.evaluate(() => {
    const rgb = (c) => c.match(/[\d.]+/g).map(Number);
    const lum = ([r, g, b]) => {
      const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    const fondo = (e) => {
      for (let x = e; x; x = x.parentElement) {
        const c = getComputedStyle(x).backgroundColor;
        const v = rgb(c);
        if (v.length < 4 || v[3] > 0.9) return v.slice(0, 3);
      }
      return [255, 255, 255];
    };
    const esiti = [];
    const selettori = ['#testo-oscurato .ph', '.entita-voce .ph', '.entita-valore', '.entita-etichetta', '.nota', '.pillola',
      '.btn.primario', '.btn', '.schede [role="tab"]', '#testo-oscurato', '.testata-nota', '.barra-stato', '.gruppo-testa'];
    for (const s of selettori) {
      for (const e of document.querySelectorAll(s)) {
        if (!e.getClientRects().length || e.closest('[hidden]') || e.disabled) continue;
        const a = lum(rgb(getComputedStyle(e).color).slice(0, 3));
        const b = lum(fondo(e));
        const rapporto = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (rapporto < 4.5) esiti.push(`${s} «${e.textContent.trim().slice(0, 30)}»: ${rapporto.toFixed(2)}`);
      }
    }
    return esiti;
  });
  await pagina.context().close();
  assert.deepEqual(bassi, []);
});

test('la pagina di presentazione usa solo file del programma', async () => {
  const pagina = await apri_pagina(browser, servizio, { percorso: '/landing' });
  await pagina.waitForLoadState('networkidle');
  await schermata(pagina, '1180x820-landing');
  assert.match(await pagina.textContent('h1'), /senza i dati personali/);
  assert.equal(await pagina.getAttribute('a.bottone:not(.secondario)', 'href'), '/');
  // The logo and the style sheet arrived: the page is styled and shows the shield.
  assert.equal(await pagina.$eval('.eroe-logo', (i) => i.complete && i.naturalWidth > 0), true);
  assert.notEqual(await pagina.$eval('.bottone', (b) => getComputedStyle(b).backgroundColor), 'rgba(0, 0, 0, 0)');
  assert.deepEqual(pagina.richieste.filter((u) => !u.startsWith(servizio.base + '/')), []);
  assert.deepEqual(pagina.errori, []);
  await pagina.context().close();
});
