// What the sections of the page share: the state, the constants, the DOM
// helpers, the tabs, the popover and the map cache.
import { leggi } from './api.js';

// ---------------------------------------------------------------- constants

export const LIMITE_RICHIESTA = 200 * 1024 * 1024;

export const GRUPPI = [
  ['persona', 'Persona'],
  ['contatto', 'Contatti'],
  ['finanza', 'Finanza'],
  ['impresa', 'Impresa'],
  ['documento', 'Documento'],
  ['immobile', 'Immobile'],
  ['riconoscitore', 'I tuoi riconoscitori'],
  ['manuale', 'Voci manuali'],
];
export const NOME_GRUPPO = Object.fromEntries(GRUPPI);

// The items by group, the groups in GRUPPI's order and any other after them.
export function per_gruppo(voci, gruppo_di) {
  const out = new Map(GRUPPI.map(([g]) => [g, []]));
  for (const v of voci) {
    const g = gruppo_di(v);
    if (!out.has(g)) out.set(g, []);
    out.get(g).push(v);
  }
  return out;
}

// The same file picked or dropped twice.
export const stesso_file = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;

export const numero = new Intl.NumberFormat('it-IT');

// -------------------------------------------------------------------- state

export const S = {
  salute: null,
  tags: {},
  profilo: localStorage.getItem('velisca.profilo') || 'persona',
  esclusi: new Set(JSON.parse(localStorage.getItem('velisca.esclusi') || '[]')),
  manuali: [],              // [{value, name}]: personal values, kept in memory only
  modo: 'testo',
  file: [],                 // [{id, file, stato, pct, errore}]
  risultati: [],            // [{titolo, file, dati, errore, pdf}]
  corrente: -1,
  rvista: 'testo',
  occupato: { oscura: false, ripristina: false, lotto: false, pdf: false, liste: false, aggiornamento: false, guardiano: false },
  lotto: { file: [], url: null, url_oscurati: null },
  mappe: [],
  mappe_cache: new Map(),   // name → mapping
  sorgente: null,           // value of the restore map selector
  liste: { sempre: [], mai: [] },
  liste_salvate: { sempre: [], mai: [] },
  guardiano: null,
};
let prossimo_id = 1;

// Ids of the files in the mask and batch lists, one sequence for both.
export const nuovo_id = () => prossimo_id++;

// ------------------------------------------------------------------ helpers

export const $ = (id) => document.getElementById(id);

// A node's children replaced by those given, leaving out null, undefined and
// false (replaceChildren itself would write them as text: "null").
export function sostituisci_figli(nodo, ...figli) {
  nodo.replaceChildren(...figli.flat().filter((f) => f !== null && f !== undefined && f !== false));
}

export function el(tag, attributi = {}, ...figli) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributi)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'testo') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'dataset') Object.assign(e.dataset, v);
    else e.setAttribute(k, v === true ? '' : v);
  }
  for (const f of figli.flat()) if (f !== null && f !== undefined && f !== false) e.append(f);
  return e;
}

export function notifica(testo, tipo = '') {
  const n = el('div', { class: `notifica ${tipo}`, role: tipo === 'errore' ? 'alert' : 'status' },
    el('span', { testo }),
    el('button', { type: 'button', 'aria-label': 'Chiudi', testo: '✕', onclick: () => n.remove() }));
  $('notifiche').append(n);
  setTimeout(() => n.remove(), tipo ? 9000 : 3500);
}

export function mostra_errore(id, messaggio) {
  const box = $(id);
  if (!messaggio) {
    box.hidden = true;
    box.textContent = '';
    return;
  }
  box.textContent = messaggio;
  box.hidden = false;
}

export function occupa(chiave, bottone, si) {
  S.occupato[chiave] = si;
  if (bottone) {
    bottone.disabled = si;
    bottone.classList.toggle('occupato', si);
    bottone.setAttribute('aria-busy', si ? 'true' : 'false');
  }
}

// Progress strip: pct in 0..1, or null for an indeterminate state.
export function avanzamento(id, testo, pct = null) {
  const box = $(id);
  if (testo === false) {
    box.hidden = true;
    return;
  }
  box.hidden = false;
  box.classList.toggle('indeterminato', pct === null);
  box.querySelector('.avanzamento-barra').style.setProperty('--pct', `${Math.round((pct ?? 0) * 100)}%`);
  box.querySelector('.avanzamento-testo').textContent = testo;
}

async function copia(testo) {
  try {
    await navigator.clipboard.writeText(testo);
    return true;
  } catch {
    // Older web views: a hidden text area and the copy command.
    const t = el('textarea', { class: 'nascosto', 'aria-hidden': 'true' });
    t.value = testo;
    document.body.append(t);
    t.select();
    let ok = false;
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    t.remove();
    return ok;
  }
}

export async function copia_con_avviso(testo, cosa) {
  if (await copia(testo)) notifica(`${cosa} copiato negli appunti`);
  else notifica('copia non riuscita: seleziona il testo e usa Ctrl+C', 'errore');
}

export const gruppo_del_tag = (tag) => S.tags[tag]?.group ?? 'manuale';
export const etichetta_del_tag = (tag) => S.tags[tag]?.label ?? tag.replace(/_/g, ' ').toLowerCase().replace(/^./, (c) => c.toUpperCase());

export function chip_ph(ph, gruppo, titolo) {
  return el('span', { class: `ph g-${gruppo}`, title: titolo || null, testo: ph });
}

function estensione(nome) {
  const m = /\.([^.]+)$/.exec(nome);
  return m ? m[1].toLowerCase() : '';
}

export function icona_file(nome) {
  const ext = estensione(nome);
  const img = ['png', 'jpg', 'jpeg', 'heic', 'tif', 'tiff', 'webp', 'gif', 'bmp'].includes(ext);
  return el('span', { class: `file-icona ${img ? 'img' : ext}`, 'aria-hidden': 'true', testo: (img ? 'img' : ext || 'txt').slice(0, 4) });
}

// ------------------------------------------------------------------- views

export const VISTE = ['oscura', 'ripristina', 'lotto', 'archivio', 'liste'];
let vista = 'oscura';
export const vista_corrente = () => vista;

// What a view does as it opens, and what takes the focus: each view's module
// registers it at start-up, so that the tabs need not know the views.
const APERTURE = {};

export function registra_vista(nome, { apri = null, primo }) {
  APERTURE[nome] = { apri, primo };
}

export function vai(nome, { fuoco = true } = {}) {
  vista = nome;
  for (const v of VISTE) {
    const scheda = $(`scheda-${v}`);
    const attiva = v === nome;
    scheda.setAttribute('aria-selected', attiva ? 'true' : 'false');
    scheda.tabIndex = attiva ? 0 : -1;
    $(`vista-${v}`).hidden = !attiva;
  }
  chiudi_popover();
  APERTURE[nome]?.apri?.();
  if (fuoco) APERTURE[nome]?.primo()?.focus();
}

export function tablist_a_frecce(lista, su_scelta) {
  lista.addEventListener('keydown', (e) => {
    const schede = [...lista.querySelectorAll('[role="tab"]')].filter((s) => !s.hidden);
    const i = schede.indexOf(document.activeElement);
    if (i < 0) return;
    let j = null;
    if (e.key === 'ArrowRight') j = (i + 1) % schede.length;
    else if (e.key === 'ArrowLeft') j = (i - 1 + schede.length) % schede.length;
    else if (e.key === 'Home') j = 0;
    else if (e.key === 'End') j = schede.length - 1;
    if (j === null) return;
    e.preventDefault();
    schede[j].focus();
    su_scelta(schede[j]);
  });
}

// ----------------------------------------------------------------- popover

let popover_aperto = null;

function apri_popover(bottone) {
  const pop = $(bottone.dataset.pop);
  if (popover_aperto === bottone) {
    chiudi_popover();
    return;
  }
  chiudi_popover();
  pop.hidden = false;
  const r = bottone.getBoundingClientRect();
  const larghezza = pop.offsetWidth;
  pop.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - larghezza - 8))}px`;
  pop.style.top = `${r.bottom + 6}px`;
  bottone.setAttribute('aria-expanded', 'true');
  popover_aperto = bottone;
  pop.querySelector('input:not(:disabled)')?.focus();
}

export function chiudi_popover({ rendi_fuoco = false } = {}) {
  if (!popover_aperto) return;
  $(popover_aperto.dataset.pop).hidden = true;
  popover_aperto.setAttribute('aria-expanded', 'false');
  if (rendi_fuoco) popover_aperto.focus();
  popover_aperto = null;
}

export const popover_aperto_ora = () => popover_aperto !== null;

export function collega_popover() {
  for (const b of document.querySelectorAll('[data-pop]')) b.addEventListener('click', () => apri_popover(b));
  document.addEventListener('pointerdown', (e) => {
    if (!popover_aperto) return;
    if ($(popover_aperto.dataset.pop).contains(e.target) || popover_aperto.contains(e.target)) return;
    chiudi_popover();
  });
  window.addEventListener('resize', () => chiudi_popover());
}

// -------------------------------------------------------------------- maps

// A map of the archive, fetched once.
export async function carica_mappa(nome) {
  if (S.mappe_cache.has(nome)) return { mapping: S.mappe_cache.get(nome) };
  const r = await leggi(`/api/maps/${encodeURIComponent(nome)}`);
  if (!r.ok) return { errore: r.errore };
  if (!r.dati || typeof r.dati !== 'object' || Array.isArray(r.dati)) return { errore: 'mappa non leggibile' };
  S.mappe_cache.set(nome, r.dati);
  return { mapping: r.dati };
}

// ---------------------------------------------------------- drag and drop

export function con_file(e) {
  return [...(e.dataTransfer?.types || [])].includes('Files');
}

export function zona_rilascio(zona, vista_el, su_file) {
  let profondita = 0;
  vista_el.addEventListener('dragenter', (e) => {
    if (!con_file(e)) return;
    e.preventDefault();
    profondita++;
    zona.classList.add('sopra');
  });
  vista_el.addEventListener('dragover', (e) => {
    if (!con_file(e)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  vista_el.addEventListener('dragleave', (e) => {
    if (!con_file(e)) return;
    profondita = Math.max(0, profondita - 1);
    if (!profondita) zona.classList.remove('sopra');
  });
  vista_el.addEventListener('drop', (e) => {
    if (!con_file(e)) return;
    e.preventDefault();
    profondita = 0;
    zona.classList.remove('sopra');
    if (e.dataTransfer.files.length) su_file(e.dataTransfer.files);
  });
}
