// Support for the page tests: the real service in a temporary program folder
// on a free loopback port, Debian's Chromium driven by playwright-core, and
// small real documents made on the spot.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { before, after, beforeEach, afterEach } from 'node:test';
import { fileURLToPath } from 'node:url';

const qui = path.dirname(fileURLToPath(import.meta.url));
const sorgenti = path.resolve(qui, '..', '..');

export const ESEGUIBILE = process.env.VELISCA_ESEGUIBILE || path.join(sorgenti, 'build', 'launcher', 'velisca');
export const DATI_PROGRAMMA = process.env.VELISCA_DATI_PROGRAMMA || path.join(sorgenti, 'programma');
export const SCHERMATE = process.env.VELISCA_SCHERMATE || path.join(os.tmpdir(), 'velisca-schermate');

const CHROMIUM = process.env.VELISCA_CHROMIUM ||
  ['/usr/bin/chromium', '/usr/lib/chromium/chromium'].find((p) => fs.existsSync(p));

let playwright;
try {
  playwright = await import('playwright-core');
} catch (e) {
  throw new Error(`playwright-core non installato in ${qui}/node_modules (npm install in tests/pagina): ${e.message}`);
}

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// The program's own files of the sources, without the user's data.
const ESCLUSI = new Set(['config.json', 'archivio', 'pratiche', 'impostazioni.json', '.staging', 'model', 'gettone', 'apri.html']);

// Services still running; the runner does not always call afterEach for a
// test that skips itself, so the file's after hook stops what is left.
const attivi = new Set();

export class Servizio {
  static async avvia() {
    const s = new Servizio();
    attivi.add(s);
    try {
      await s.#parti();
    } catch (e) {
      await s.ferma();
      throw e;
    }
    return s;
  }

  static async ferma_tutti() {
    for (const s of [...attivi]) await s.ferma();
  }

  #processo = null;
  #uscita = '';

  async #parti() {
    this.radice = fs.mkdtempSync(path.join(os.tmpdir(), 'velisca-pagina-'));
    this.programma = path.join(this.radice, 'programma');
    this.home = path.join(this.radice, 'home');
    this.archivio = path.join(this.programma, 'archivio');
    fs.mkdirSync(this.home);
    fs.mkdirSync(this.programma);
    for (const voce of fs.readdirSync(DATI_PROGRAMMA)) {
      if (ESCLUSI.has(voce)) continue;
      fs.cpSync(path.join(DATI_PROGRAMMA, voce), path.join(this.programma, voce), { recursive: true });
    }
    // The service picks a free port and writes it to a file once it listens:
    // a port chosen here could meanwhile be taken by another test's service.
    const file_porta = path.join(this.radice, 'porta');
    // Nothing leaves the machine: the vendor's addresses point at a
    // loopback port where nothing listens.
    const ambiente = {
      ...process.env,
      HOME: this.home,
      VELISCA_MANIFEST_URL: 'http://127.0.0.1:9/version.json',
      VELISCA_MODEL_ONNX_URL: 'http://127.0.0.1:9/model-onnx.tar',
    };
    delete ambiente.VELISCA_HOST;
    this.#uscita = '';
    const p = spawn(ESEGUIBILE, ['serve', '--cartella', this.programma, '--porta', '0', '--file-porta', file_porta], {
      env: ambiente, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let finito = false;
    p.stdout.on('data', (d) => { this.#uscita += d; });
    p.stderr.on('data', (d) => { this.#uscita += d; });
    p.on('exit', () => { finito = true; });
    p.on('error', (e) => { finito = true; this.#uscita += String(e); });
    this.#processo = p;
    const limite = Date.now() + 30000;
    while (Date.now() < limite && !finito) {
      let porta = 0;
      try {
        porta = parseInt(fs.readFileSync(file_porta, 'utf8'), 10);
      } catch {
        /* not listening yet */
      }
      if (porta > 0) {
        this.porta = porta;
        this.base = `http://127.0.0.1:${porta}`;
        try {
          const r = await fetch(`${this.base}/api/health`, { signal: AbortSignal.timeout(1000) });
          if (r.ok) {
            // The user's token, which the service made at its start.
            this.gettone = fs.readFileSync(path.join(this.programma, 'gettone'), 'utf8').trim();
            return;
          }
        } catch {
          /* not up yet */
        }
      }
      await pausa(50);
    }
    if (!finito) p.kill('SIGKILL');
    this.#processo = null;
    throw new Error(`il servizio non parte (${ESEGUIBILE}): ${this.#uscita}`);
  }

  uscita() {
    return this.#uscita;
  }

  // A request as the page makes it, with the token (`gettone: null` leaves it out).
  async api(metodo, percorso, corpo, { gettone = this.gettone } = {}) {
    const r = await fetch(this.base + percorso, {
      method: metodo,
      headers: gettone ? { 'X-Velisca-Token': gettone } : {},
      body: corpo === undefined ? undefined : corpo instanceof FormData ? corpo : JSON.stringify(corpo),
    });
    const testo = await r.text();
    let dati = null;
    try {
      dati = JSON.parse(testo);
    } catch {
      dati = testo;
    }
    return { stato: r.status, dati, intestazioni: r.headers };
  }

  mappe() {
    try {
      return fs.readdirSync(this.archivio).filter((n) => n.endsWith('.map.json')).sort();
    } catch {
      return [];
    }
  }

  async ferma() {
    attivi.delete(this);
    const p = this.#processo;
    this.#processo = null;
    if (p && p.exitCode === null && p.signalCode === null) {
      const fine = new Promise((r) => p.once('exit', r));
      p.kill('SIGTERM');
      await Promise.race([fine, pausa(10000)]);
      if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
    }
    fs.rmSync(this.radice, { recursive: true, force: true });
  }
}

export async function avvia_browser() {
  if (!CHROMIUM) throw new Error('Chromium non trovato (/usr/bin/chromium): apt-get install chromium');
  return playwright.chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A page of the program on a fresh context, opened with the user's token. Every request the page makes is
// recorded, and page errors fail the test that reads them.
export async function apri_pagina(browser, servizio, { larghezza = 1180, altezza = 820, percorso = '/' } = {}) {
  const contesto = await browser.newContext({ viewport: { width: larghezza, height: altezza }, acceptDownloads: true, locale: 'it-IT' });
  await contesto.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: servizio.base });
  const pagina = await contesto.newPage();
  pagina.richieste = [];
  pagina.errori = [];
  pagina.on('request', (r) => pagina.richieste.push(r.url()));
  pagina.on('pageerror', (e) => pagina.errori.push(e.message));
  // As the launcher opens it: the user's token in the fragment.
  await pagina.goto(`${servizio.base}${percorso}${percorso.includes('#') ? '' : `#gettone=${servizio.gettone}`}`);
  if (percorso === '/') {
    await pagina.waitForSelector('html[data-pronto="si"]');
    // Profiles arrive with the first health answer.
    await pagina.waitForFunction(() => document.querySelectorAll('#profilo option').length > 0);
  }
  return pagina;
}

// The life cycle of a file of page tests: one browser for the file, a fresh
// service for each test (with the personal lists `liste`, when given), the
// page a test opened (`prova.pagina`) closed after it, and no JavaScript
// error left on that page.
export function prove_della_pagina(liste = null) {
  const prova = { browser: null, servizio: null, pagina: null };
  before(async () => { prova.browser = await avvia_browser(); });
  after(async () => {
    await prova.browser?.close();
    await Servizio.ferma_tutti();
  });
  beforeEach(async () => {
    prova.servizio = await Servizio.avvia();
    if (liste) await prova.servizio.api('POST', '/api/config', liste);
  });
  afterEach(async () => {
    const errori = prova.pagina?.errori ?? [];
    await prova.pagina?.context().close();
    prova.pagina = null;
    await prova.servizio?.ferma();
    assert.deepEqual(errori, [], 'errori JavaScript nella pagina');
  });
  return prova;
}

export async function schermata(pagina, nome) {
  fs.mkdirSync(SCHERMATE, { recursive: true });
  const file = path.join(SCHERMATE, `${nome}.png`);
  await pagina.screenshot({ path: file });
  return file;
}

// Whether the service answers the file form of /api/mask (it may still be the
// placeholder of an unfinished build).
export async function file_disponibili(servizio) {
  const forma = new FormData();
  forma.append('file', new Blob(['prova di caricamento']), 'prova.txt');
  const r = await servizio.api('POST', '/api/mask', forma);
  if (r.stato === 404) return 'POST /api/mask non accetta file (404)';
  if (r.stato === 400 && r.dati?.error === 'caricamento di file non ancora disponibile') return `il servizio risponde «${r.dati.error}»`;
  // Anything else is the real behaviour, to be checked by the test.
  return null;
}

// ------------------------------------------------------- small real files

// A one-page PDF with the given lines of text (Helvetica, uncompressed).
export function pdf_di_testo(righe, pagine = 1) {
  const esc = (s) => s.replace(/[\\()]/g, (c) => `\\${c}`);
  const flusso = ['BT', '/F1 13 Tf', '72 760 Td', '18 TL',
    ...righe.map((r, i) => `${i ? 'T* ' : ''}(${esc(r)}) Tj`), 'ET'].join('\n');
  const oggetti = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [3 0 R${Array.from({ length: pagine - 1 }, (_, i) => ` ${i + 6} 0 R`).join('')}] /Count ${pagine} >>`,
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Length ${Buffer.byteLength(flusso, 'latin1')} >>\nstream\n${flusso}\nendstream`,
    // Further pages show the same content.
    ...Array.from({ length: pagine - 1 }, () => '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>'),
  ];
  let out = '%PDF-1.4\n';
  const posizioni = [];
  oggetti.forEach((o, i) => {
    posizioni.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${oggetti.length + 1}\n0000000000 65535 f \n`;
  for (const p of posizioni) out += `${String(p).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${oggetti.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

function crc32(b) {
  let c = 0xffffffff;
  for (const x of b) {
    c ^= x;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP archive: voci = [{nome, dati: Buffer, deflate: bool}].
export function zip_di(voci) {
  const locali = [];
  const centrali = [];
  let offset = 0;
  for (const v of voci) {
    const nome = Buffer.from(v.nome, 'utf8');
    const compressi = v.deflate ? zlib.deflateRawSync(v.dati) : v.dati;
    const crc = crc32(v.dati);
    const bandiere = /[^\x00-\x7f]/.test(v.nome) ? 0x800 : 0;
    const l = Buffer.alloc(30);
    l.writeUInt32LE(0x04034b50, 0); l.writeUInt16LE(20, 4); l.writeUInt16LE(bandiere, 6);
    l.writeUInt16LE(v.deflate ? 8 : 0, 8); l.writeUInt32LE(crc, 14);
    l.writeUInt32LE(compressi.length, 18); l.writeUInt32LE(v.dati.length, 22); l.writeUInt16LE(nome.length, 26);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0); c.writeUInt16LE(20, 4); c.writeUInt16LE(20, 6); c.writeUInt16LE(bandiere, 8);
    c.writeUInt16LE(v.deflate ? 8 : 0, 10); c.writeUInt32LE(crc, 16); c.writeUInt32LE(compressi.length, 20);
    c.writeUInt32LE(v.dati.length, 24); c.writeUInt16LE(nome.length, 28); c.writeUInt32LE(offset, 42);
    locali.push(l, nome, compressi);
    centrali.push(c, nome);
    offset += 30 + nome.length + compressi.length;
  }
  const dir = Buffer.concat(centrali);
  const fine = Buffer.alloc(22);
  fine.writeUInt32LE(0x06054b50, 0); fine.writeUInt16LE(voci.length, 8); fine.writeUInt16LE(voci.length, 10);
  fine.writeUInt32LE(dir.length, 12); fine.writeUInt32LE(offset, 16);
  return Buffer.concat([...locali, dir, fine]);
}
