// Velisca: the page. Everything goes through the local service's HTTP API.
import { richiesta, leggi, invia_json, nome_allegato } from './api.js';
import { voci_zip, testo_voce } from './zip.js';
import {
  escape_regex, sorgente_elastica, segmenta, tag_di, segnaposto_rimasti,
  etichetta_manuale, dimensione_leggibile, leggi_nome_mappa,
} from './testo.js';

// ---------------------------------------------------------------- constants

const LIMITE_RICHIESTA = 200 * 1024 * 1024;

const GRUPPI = [
  ['persona', 'Persona'],
  ['contatto', 'Contatti'],
  ['finanza', 'Finanza'],
  ['impresa', 'Impresa'],
  ['documento', 'Documento'],
  ['immobile', 'Immobile'],
  ['manuale', 'Voci manuali'],
];
const NOME_GRUPPO = Object.fromEntries(GRUPPI);

// What each profile leaves readable; a name the page does not know counts as
// "persona", as it does for the service.
const BASE = ['RG', 'CAP', 'DATA', 'CATASTO', 'INDIRIZZO', 'REPERTORIO'];
const ESCLUSI_PROFILO = {
  persona: BASE,
  legale: BASE.filter((t) => t !== 'RG'),
  commercialista: BASE,
  medico: ['RG', 'CATASTO', 'REPERTORIO'],
  notaio: BASE.filter((t) => t !== 'REPERTORIO'),
  lavoro: BASE,
  tutto: [],
};
const esclusi_del_profilo = (p) => ESCLUSI_PROFILO[p] ?? ESCLUSI_PROFILO.persona;

const TIPI_DOCUMENTO = {
  visura_camerale: 'Visura camerale',
  visura_catastale: 'Visura catastale',
  generico: 'Documento generico',
};

const NOMI_SUGGERITI = ['Nome', 'Controparte', 'Perito di parte', 'Testimone', 'Indirizzo', 'Codice pratica'];

const numero = new Intl.NumberFormat('it-IT');

// -------------------------------------------------------------------- state

const S = {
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
  lotto: { file: [], url: null },
  mappe: [],
  mappa_scelta: null,       // name of the map open in the archive
  mappe_cache: new Map(),   // name → mapping
  sorgente: null,           // value of the restore map selector
  liste: { sempre: [], mai: [] },
  liste_salvate: { sempre: [], mai: [] },
  guardiano: null,
};
let prossimo_id = 1;

// ------------------------------------------------------------------ helpers

const $ = (id) => document.getElementById(id);

function el(tag, attributi = {}, ...figli) {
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

function notifica(testo, tipo = '') {
  const n = el('div', { class: `notifica ${tipo}`, role: tipo === 'errore' ? 'alert' : 'status' },
    el('span', { testo }),
    el('button', { type: 'button', 'aria-label': 'Chiudi', testo: '✕', onclick: () => n.remove() }));
  $('notifiche').append(n);
  setTimeout(() => n.remove(), tipo === 'errore' ? 9000 : 3500);
}

function mostra_errore(id, messaggio) {
  const box = $(id);
  if (!messaggio) {
    box.hidden = true;
    box.textContent = '';
    return;
  }
  box.textContent = messaggio;
  box.hidden = false;
}

function occupa(chiave, bottone, si) {
  S.occupato[chiave] = si;
  if (bottone) {
    bottone.disabled = si;
    bottone.classList.toggle('occupato', si);
    bottone.setAttribute('aria-busy', si ? 'true' : 'false');
  }
}

// Progress strip: pct in 0..1, or null for an indeterminate state.
function avanzamento(id, testo, pct = null) {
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

async function copia_con_avviso(testo, cosa) {
  if (await copia(testo)) notifica(`${cosa} copiato negli appunti`);
  else notifica('copia non riuscita: seleziona il testo e usa Ctrl+C', 'errore');
}

const gruppo_del_tag = (tag) => S.tags[tag]?.group ?? 'manuale';
const etichetta_del_tag = (tag) => S.tags[tag]?.label ?? tag.replace(/_/g, ' ').toLowerCase().replace(/^./, (c) => c.toUpperCase());

function chip_ph(ph, gruppo, titolo) {
  return el('span', { class: `ph g-${gruppo}`, title: titolo || null, testo: ph });
}

function estensione(nome) {
  const m = /\.([^.]+)$/.exec(nome);
  return m ? m[1].toLowerCase() : '';
}

function icona_file(nome) {
  const ext = estensione(nome);
  const img = ['png', 'jpg', 'jpeg', 'heic', 'tif', 'tiff', 'webp'].includes(ext);
  return el('span', { class: `file-icona ${img ? 'img' : ext}`, 'aria-hidden': 'true', testo: (img ? 'img' : ext || 'txt').slice(0, 4) });
}

const e_pdf = (nome) => /\.pdf$/i.test(nome || '');

function salva_preferenze() {
  localStorage.setItem('velisca.profilo', S.profilo);
  localStorage.setItem('velisca.esclusi', JSON.stringify([...S.esclusi]));
}

// ------------------------------------------------------------------- views

const VISTE = ['oscura', 'ripristina', 'lotto', 'archivio', 'liste'];
let vista = 'oscura';

function vai(nome, { fuoco = true } = {}) {
  vista = nome;
  for (const v of VISTE) {
    const scheda = $(`scheda-${v}`);
    const attiva = v === nome;
    scheda.setAttribute('aria-selected', attiva ? 'true' : 'false');
    scheda.tabIndex = attiva ? 0 : -1;
    $(`vista-${v}`).hidden = !attiva;
  }
  chiudi_popover();
  if (nome === 'ripristina') aggiorna_sorgenti();
  if (nome === 'archivio') carica_mappe();
  if (nome === 'liste' && !S.liste_caricate) carica_liste();
  if (fuoco) {
    const primo = { oscura: S.modo === 'testo' ? $('testo') : $('btn-apri-file'), ripristina: $('risposta'), lotto: $('btn-apri-lotto'), archivio: $('cerca-mappe'), liste: $('nuovo-sempre') }[nome];
    primo?.focus();
  }
}

function tablist_a_frecce(lista, su_scelta) {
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

// ------------------------------------------------------------ health, status

function stato_neurale(h) {
  if (h.neural) return 'pronto';
  if (h.neural_in_arrivo) return 'arrivo';
  if (h.neural_atteso) return 'caricamento';
  return 'assente';
}

const TESTI_NEURALE = {
  pronto: ['attivo', 'Il riconoscitore neurale è caricato: trova anche nomi e ditte che le regole non vedono.'],
  arrivo: ['in arrivo…', 'Il modello si sta scaricando (circa 1,1 GB). Intanto le regole oscurano già tutto il resto.'],
  caricamento: ['in caricamento…', 'Il modello è presente e si sta caricando. Intanto le regole oscurano già tutto il resto.'],
  assente: ['assente', 'Nessun modello neurale: l\'oscuramento usa le regole e le liste personali.'],
};

let timer_salute = null;

async function carica_salute() {
  clearTimeout(timer_salute);
  const r = await leggi('/api/health');
  let attesa = 60000;
  if (r.ok) {
    const prima = S.salute;
    S.salute = r.dati;
    S.tags = r.dati.tags || {};
    if (!prima) prepara_dopo_salute();
    mostra_stato_neurale();
    $('versione').textContent = r.dati.version ?? '—';
    mostra_aggiornamento(r.dati.update);
    const stato = stato_neurale(r.dati);
    if (stato === 'arrivo' || stato === 'caricamento') attesa = 4000;
    else if (!prima) attesa = 15000;   // the start-up update check lands shortly after start
  } else {
    $('neurale-testo').textContent = 'servizio non raggiungibile';
    $('stato-neurale').dataset.stato = 'assente';
    attesa = 5000;
  }
  timer_salute = setTimeout(carica_salute, attesa);
}

function mostra_stato_neurale() {
  const stato = stato_neurale(S.salute);
  const [testo, spiegazione] = TESTI_NEURALE[stato];
  $('stato-neurale').dataset.stato = stato;
  $('stato-neurale').title = spiegazione;
  $('neurale-testo').textContent = testo;
}

function mostra_aggiornamento(u) {
  const t = $('aggiornamento-testo');
  t.className = '';
  $('btn-installa').hidden = true;
  let titolo = '';
  if (!u || typeof u !== 'object') {
    t.textContent = 'aggiornamenti: —';
  } else if (u.motivo === 'offline') {
    t.textContent = 'aggiornamenti: offline';
    titolo = 'Il server degli aggiornamenti non è raggiungibile: Velisca funziona lo stesso.';
  } else if (u.motivo === 'firma non valida') {
    t.textContent = 'aggiornamenti: firma non valida';
    titolo = 'L\'offerta di aggiornamento non è firmata dal produttore ed è stata scartata.';
  } else if (u.pronto && u.versione) {
    t.textContent = `${u.versione} al prossimo avvio`;
    t.className = 'pronto';
    titolo = `La versione ${u.versione} è pronta: si applica al prossimo avvio di Velisca.`;
  } else if (u.disponibile && u.versione) {
    t.textContent = `${u.versione} disponibile`;
    t.className = 'disponibile';
    $('btn-installa').hidden = false;
    titolo = `È disponibile la versione ${u.versione}.`;
  } else if (u.versione) {
    t.textContent = 'aggiornato';
    titolo = 'Nessuna versione più recente.';
  } else {
    t.textContent = 'nessun aggiornamento';
  }
  if (u?.note) titolo += `${titolo ? ' ' : ''}Novità: ${u.note}`;
  t.title = titolo;
}

async function controlla_aggiornamenti() {
  if (S.occupato.aggiornamento) return;
  const b = $('btn-controlla');
  occupa('aggiornamento', b, true);
  $('aggiornamento-testo').textContent = 'verifica in corso…';
  const r = await leggi('/api/update/check');
  occupa('aggiornamento', b, false);
  if (r.ok) {
    mostra_aggiornamento(r.dati);
    if (S.salute) S.salute.update = r.dati;
  } else {
    mostra_aggiornamento(S.salute?.update);
    notifica(`aggiornamenti: ${r.errore}`, 'errore');
  }
}

async function installa_aggiornamento() {
  if (S.occupato.aggiornamento) return;
  const b = $('btn-installa');
  occupa('aggiornamento', b, true);
  $('btn-controlla').disabled = true;
  $('aggiornamento-testo').textContent = 'scaricamento e verifica del pacchetto…';
  const r = await richiesta('POST', '/api/update');
  occupa('aggiornamento', b, false);
  $('btn-controlla').disabled = false;
  if (!r.ok) {
    mostra_aggiornamento(S.salute?.update);
    notifica(`aggiornamento: ${r.errore}`, 'errore');
    return;
  }
  const { ok, msg } = r.dati;
  notifica(ok ? `aggiornamento: ${msg}` : `aggiornamento non riuscito: ${msg}`, ok ? '' : 'errore');
  await controlla_aggiornamenti();
}

// The clipboard guardian.
let timer_guardiano = null;

function mostra_guardiano() {
  const g = S.guardiano;
  const s = $('guardiano');
  clearTimeout(timer_guardiano);
  if (!g) return;
  s.disabled = S.occupato.guardiano;
  s.checked = !!g.attivo;
  const n = g.ripristinati ?? 0;
  $('guardiano-conta').textContent = `${numero.format(n)} ${n === 1 ? 'ripristino' : 'ripristini'}`;
  if (g.attivo) timer_guardiano = setTimeout(carica_guardiano, 3000);
}

async function carica_guardiano() {
  const r = await leggi('/api/clipboard');
  if (r.ok) {
    S.guardiano = r.dati;
    mostra_guardiano();
  } else {
    S.guardiano = null;
    const s = $('guardiano');
    s.disabled = true;
    s.checked = false;
    $('guardiano-conta').textContent = r.errore;
    $('stato-guardiano').title = `Guardiano appunti: ${r.errore}`;
  }
}

async function cambia_guardiano() {
  const s = $('guardiano');
  const voluto = s.checked;
  if (S.occupato.guardiano) return;
  S.occupato.guardiano = true;
  s.disabled = true;
  const r = await invia_json('/api/clipboard', { on: voluto });
  S.occupato.guardiano = false;
  if (r.ok) {
    S.guardiano = r.dati;
    notifica(r.dati.attivo ? 'Guardiano appunti acceso: i segnaposto copiati tornano valori reali' : 'Guardiano appunti spento');
  } else {
    notifica(`guardiano appunti: ${r.errore}`, 'errore');
  }
  mostra_guardiano();
  if (!S.guardiano) s.checked = !voluto;
}

// ------------------------------------------------- profile and exclusions

function prepara_dopo_salute() {
  const profili = S.salute.profiles?.length ? S.salute.profiles : Object.keys(ESCLUSI_PROFILO);
  if (!profili.includes(S.profilo)) S.profilo = profili[0];
  for (const id of ['profilo', 'profilo-lotto']) {
    const sel = $(id);
    sel.replaceChildren(...profili.map((p) => el('option', { value: p, testo: p.charAt(0).toUpperCase() + p.slice(1) })));
    sel.value = S.profilo;
  }
  for (const t of [...S.esclusi]) if (!S.tags[t]) S.esclusi.delete(t);
  mostra_profilo();
  costruisci_tag();
}

function mostra_profilo() {
  for (const id of ['profilo', 'profilo-lotto']) $(id).value = S.profilo;
  const esclusi = esclusi_del_profilo(S.profilo);
  const nota = esclusi.length
    ? `Restano leggibili: ${esclusi.map(etichetta_del_tag).join(', ')}`
    : 'Oscura ogni tipo di dato, anche date, indirizzi e CAP';
  $('profilo-nota').textContent = nota;
  $('profilo-nota').title = nota;
  for (const c of document.querySelectorAll('[data-conta-esclusi]')) {
    c.textContent = S.esclusi.size;
    c.classList.toggle('attivo', S.esclusi.size > 0);
  }
  aggiorna_tag();
}

function costruisci_tag() {
  const per_gruppo = new Map(GRUPPI.map(([g]) => [g, []]));
  for (const [tag, info] of Object.entries(S.tags)) {
    if (!per_gruppo.has(info.group)) per_gruppo.set(info.group, []);
    per_gruppo.get(info.group).push([tag, info]);
  }
  const blocchi = [];
  for (const [g, voci] of per_gruppo) {
    if (!voci.length) continue;
    voci.sort((a, b) => a[1].label.localeCompare(b[1].label, 'it'));
    blocchi.push(el('fieldset', {},
      el('legend', {}, el('span', { class: `punto-gruppo g-${g}`, 'aria-hidden': 'true' }), NOME_GRUPPO[g] ?? g),
      voci.map(([tag, info]) => el('label', { class: 'opzione-tag', dataset: { tag } },
        el('input', { type: 'checkbox', value: tag, onchange: (e) => {
          if (e.target.checked) S.esclusi.add(tag);
          else S.esclusi.delete(tag);
          salva_preferenze();
          mostra_profilo();
        } }),
        el('span', { testo: info.label }),
        el('span', { class: 'dal-profilo', testo: 'dal profilo', hidden: true })))));
  }
  $('elenco-tag').replaceChildren(...blocchi);
  aggiorna_tag();
}

function aggiorna_tag() {
  const del_profilo = new Set(esclusi_del_profilo(S.profilo));
  for (const riga of $('elenco-tag').querySelectorAll('.opzione-tag')) {
    const tag = riga.dataset.tag;
    const input = riga.querySelector('input');
    const bloccata = del_profilo.has(tag);
    input.checked = bloccata || S.esclusi.has(tag);
    input.disabled = bloccata;
    riga.classList.toggle('bloccata', bloccata);
    riga.querySelector('.dal-profilo').hidden = !bloccata;
  }
}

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

function chiudi_popover({ rendi_fuoco = false } = {}) {
  if (!popover_aperto) return;
  $(popover_aperto.dataset.pop).hidden = true;
  popover_aperto.setAttribute('aria-expanded', 'false');
  if (rendi_fuoco) popover_aperto.focus();
  popover_aperto = null;
}

// ----------------------------------------------------------- manual entries

function manuali_validi() {
  return S.manuali
    .map((m) => ({ value: m.value.trim(), name: m.name.trim() }))
    .filter((m) => m.value && m.name);
}

function mostra_manuali() {
  const validi = manuali_validi();
  $('conta-manuali').textContent = validi.length;
  $('conta-manuali').classList.toggle('attivo', validi.length > 0);
  $('chip-manuali').replaceChildren(...S.manuali.map((m, i) => (m.value.trim() && m.name.trim()
    ? el('span', { class: 'chip', title: `${m.value} → ${m.name}` },
      el('span', { testo: `${m.value.trim()} → ${m.name.trim()}` }),
      el('button', { type: 'button', 'aria-label': `Togli la voce manuale ${m.value.trim()}`, testo: '✕', onclick: () => {
        S.manuali.splice(i, 1);
        mostra_manuali();
      } }))
    : null)));
  const usati = new Set([...NOMI_SUGGERITI, ...S.manuali.map((m) => m.name.trim()).filter(Boolean)]);
  $('nomi-manuali').replaceChildren(...[...usati].map((n) => el('option', { value: n })));
}

function righe_manuali() {
  const corpo = $('righe-manuali');
  corpo.replaceChildren(...S.manuali.map((m, i) => {
    const anteprima = el('div', { class: 'anteprima-ph' });
    const aggiorna = () => {
      const et = etichetta_manuale(m.name);
      anteprima.textContent = !m.name.trim() ? '' : et ? `segnaposto [${et}_n]` : 'il nome deve contenere delle lettere';
    };
    aggiorna();
    return el('tr', {},
      el('td', {}, el('input', { type: 'text', value: m.value, 'aria-label': `Valore della voce ${i + 1}`, placeholder: 'Valore come compare nel testo', oninput: (e) => {
        m.value = e.target.value;
        mostra_manuali();
      } })),
      el('td', {}, el('input', { type: 'text', value: m.name, list: 'nomi-manuali', 'aria-label': `Nome del tipo della voce ${i + 1}`, placeholder: 'Per esempio: Perito di parte', oninput: (e) => {
        m.name = e.target.value;
        aggiorna();
        mostra_manuali();
      } }), anteprima),
      el('td', {}, el('button', { type: 'button', class: 'btn minimo quieto pericolo', 'aria-label': `Elimina la voce ${i + 1}`, title: 'Elimina', testo: '✕', onclick: () => {
        S.manuali.splice(i, 1);
        righe_manuali();
        mostra_manuali();
      } })));
  }));
  $('manuali-vuoto').hidden = S.manuali.length > 0;
}

function apri_manuali(fuoco_riga = null) {
  righe_manuali();
  const d = $('dlg-manuali');
  if (!d.open) d.showModal();
  const righe = $('righe-manuali').querySelectorAll('tr');
  if (fuoco_riga !== null && righe[fuoco_riga]) righe[fuoco_riga].querySelectorAll('input')[1].focus();
  else if (!S.manuali.length) $('btn-aggiungi-manuale').focus();
}

function segna_selezione() {
  const t = $('testo');
  if (S.modo !== 'testo') return;
  const scelto = t.value.slice(t.selectionStart, t.selectionEnd).trim();
  if (!scelto) {
    notifica('seleziona prima nel testo il valore da oscurare', 'errore');
    return;
  }
  const ultimo = [...S.manuali].reverse().find((m) => m.name.trim())?.name ?? '';
  S.manuali.push({ value: scelto, name: ultimo });
  mostra_manuali();
  apri_manuali(S.manuali.length - 1);
}

// ------------------------------------------------------------ mask: input

function imposta_modo(modo) {
  S.modo = modo;
  $('modo-testo').setAttribute('aria-selected', modo === 'testo' ? 'true' : 'false');
  $('modo-file').setAttribute('aria-selected', modo === 'file' ? 'true' : 'false');
  $('modo-testo').tabIndex = modo === 'testo' ? 0 : -1;
  $('modo-file').tabIndex = modo === 'file' ? 0 : -1;
  $('testo').hidden = modo !== 'testo';
  $('elenco-file').hidden = modo !== 'file';
  aggiorna_selezione();
  conta_caratteri();
}

function conta_caratteri() {
  if (S.modo === 'testo') {
    const n = [...$('testo').value].length;
    $('conta-caratteri').textContent = `${numero.format(n)} ${n === 1 ? 'carattere' : 'caratteri'}`;
  } else {
    const tot = S.file.reduce((a, f) => a + f.file.size, 0);
    $('conta-caratteri').textContent = `${S.file.length} ${S.file.length === 1 ? 'file' : 'file'} · ${dimensione_leggibile(tot)}`;
  }
}

function aggiorna_selezione() {
  const t = $('testo');
  $('btn-segna').disabled = S.modo !== 'testo' || t.selectionEnd <= t.selectionStart;
}

function aggiungi_file(lista) {
  const nuovi = [...lista].filter((f) => !S.file.some((g) => g.file.name === f.name && g.file.size === f.size && g.file.lastModified === f.lastModified));
  for (const f of nuovi) S.file.push({ id: prossimo_id++, file: f, stato: 'pronto', pct: 0, errore: null });
  imposta_modo('file');
  mostra_file();
}

const STATI_FILE = {
  pronto: 'pronto da oscurare',
  invio: 'invio',
  estrazione: 'estrazione del testo e oscuramento…',
  fatto: 'oscurato',
  errore: 'errore',
};

function mostra_file() {
  $('conta-file').textContent = S.file.length;
  $('file-vuoto').hidden = S.file.length > 0;
  const scelto = S.risultati[S.corrente]?.id_file;
  $('file-lista').replaceChildren(...S.file.map((f) => {
    let dettaglio = `${dimensione_leggibile(f.file.size)} · ${STATI_FILE[f.stato]}`;
    if (f.stato === 'invio') dettaglio = `${dimensione_leggibile(f.file.size)} · invio ${Math.round(f.pct * 100)}%`;
    if (f.stato === 'fatto' && f.riassunto) dettaglio = `${dimensione_leggibile(f.file.size)} · ${f.riassunto}`;
    const classe = f.stato === 'errore' ? 'errore' : f.stato === 'fatto' ? 'ok' : '';
    const barra = f.stato === 'invio' || f.stato === 'estrazione'
      ? el('div', { class: `file-barra${f.stato === 'estrazione' ? ' indeterminata' : ''}`, role: 'progressbar', 'aria-label': `Avanzamento di ${f.file.name}`, 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': f.stato === 'invio' ? String(Math.round(f.pct * 100)) : null }, el('span'))
      : null;
    if (barra && f.stato === 'invio') barra.firstChild.style.width = `${Math.round(f.pct * 100)}%`;
    const indice = S.risultati.findIndex((r) => r.id_file === f.id);
    return el('li', { class: `file-voce${f.id === scelto ? ' scelto' : ''}`, dataset: { id: f.id } },
      icona_file(f.file.name),
      el('div', { class: 'file-testo' },
        el('div', { class: 'file-nome', title: f.file.name, testo: f.file.name }),
        el('div', { class: `file-dettaglio ${classe}`, testo: f.stato === 'errore' ? f.errore : dettaglio }),
        barra),
      el('div', { class: 'file-azioni' },
        indice >= 0 && f.stato === 'fatto' ? el('button', { type: 'button', class: 'btn minimo', testo: 'Vedi', onclick: () => scegli_risultato(indice) }) : null,
        el('button', { type: 'button', class: 'btn minimo quieto pericolo', 'aria-label': `Togli ${f.file.name}`, title: 'Togli', testo: '✕', disabled: S.occupato.oscura, onclick: () => {
          S.file = S.file.filter((g) => g.id !== f.id);
          mostra_file();
          conta_caratteri();
        } })));
  }));
  conta_caratteri();
}

function svuota_tutto() {
  if (S.occupato.oscura) return;
  $('testo').value = '';
  S.file = [];
  S.manuali = [];
  libera_risultati();
  S.risultati = [];
  S.corrente = -1;
  mostra_manuali();
  mostra_file();
  imposta_modo('testo');
  mostra_risultato();
  mostra_errore('errore-oscura', null);
  aggiorna_sorgenti();
  $('testo').focus();
}

function libera_risultati() {
  for (const r of S.risultati) if (r.pdf?.url) URL.revokeObjectURL(r.pdf.url);
}

// ------------------------------------------------------------- mask: action

function campi_oscuramento() {
  return { profile: S.profilo, exclude_tags: [...S.esclusi], manual: manuali_validi() };
}

async function oscura() {
  if (S.occupato.oscura) return;
  mostra_errore('errore-oscura', null);
  chiudi_popover();
  const bottone = $('btn-oscura');
  occupa('oscura', bottone, true);
  try {
    if (S.modo === 'testo') await oscura_testo();
    else await oscura_file();
  } finally {
    occupa('oscura', bottone, false);
    avanzamento('av-oscura', false);
    mostra_file();
  }
  aggiorna_sorgenti();
}

async function oscura_testo() {
  avanzamento('av-oscura', 'Ricerca dei dati personali…');
  const r = await invia_json('/api/mask', { text: $('testo').value, ...campi_oscuramento() });
  if (!r.ok) {
    mostra_errore('errore-oscura', r.errore);
    return;
  }
  libera_risultati();
  S.risultati = [{ titolo: 'Testo', file: null, dati: r.dati, errore: null, pdf: null }];
  scegli_risultato(0);
}

async function oscura_file() {
  if (!S.file.length) {
    mostra_errore('errore-oscura', 'Aggiungi almeno un file, oppure torna al testo.');
    return;
  }
  libera_risultati();
  S.risultati = [];
  S.corrente = -1;
  mostra_risultato();
  for (const f of S.file) Object.assign(f, { stato: 'pronto', pct: 0, errore: null, riassunto: null });
  const campi = campi_oscuramento();
  let primo_riuscito = -1;
  for (const [n, f] of S.file.entries()) {
    const etichetta = S.file.length > 1 ? `File ${n + 1} di ${S.file.length}: ${f.file.name}` : f.file.name;
    let risultato;
    if (f.file.size > LIMITE_RICHIESTA) {
      risultato = { ok: false, errore: 'file troppo grande (massimo 200 MiB)' };
    } else {
      const forma = new FormData();
      forma.append('file', f.file, f.file.name);
      forma.append('profile', campi.profile);
      for (const t of campi.exclude_tags) forma.append('exclude_tags', t);
      forma.append('manual', JSON.stringify(campi.manual));
      f.stato = 'invio';
      mostra_file();
      avanzamento('av-oscura', `${etichetta} — invio…`, 0);
      risultato = await richiesta('POST', '/api/mask', {
        corpo: forma,
        su_invio: (p) => {
          f.pct = p;
          avanzamento('av-oscura', `${etichetta} — invio ${Math.round(p * 100)}%`, p);
          mostra_file();
        },
        su_inviato: () => {
          f.stato = 'estrazione';
          avanzamento('av-oscura', `${etichetta} — estrazione del testo e oscuramento…`);
          mostra_file();
        },
      });
    }
    const voce = { titolo: f.file.name, file: f.file, id_file: f.id, dati: null, errore: null, pdf: null };
    if (risultato.ok) {
      f.stato = 'fatto';
      const n_ent = Object.keys(risultato.dati.mapping || {}).length;
      f.riassunto = n_ent ? `${n_ent} ${n_ent === 1 ? 'valore oscurato' : 'valori oscurati'}` : 'nessun dato personale trovato';
      voce.dati = risultato.dati;
      if (primo_riuscito < 0) primo_riuscito = S.risultati.length;
    } else {
      f.stato = 'errore';
      f.errore = risultato.errore;
      voce.errore = risultato.errore;
    }
    S.risultati.push(voce);
    mostra_file();
  }
  scegli_risultato(primo_riuscito >= 0 ? primo_riuscito : 0);
  const falliti = S.risultati.filter((r) => r.errore).length;
  if (S.risultati.length > 1) {
    notifica(falliti ? `${S.risultati.length - falliti} file oscurati, ${falliti} con errore` : `${S.risultati.length} file oscurati`, falliti ? 'errore' : '');
  }
}

// ------------------------------------------------------------ mask: result

function scegli_risultato(i) {
  S.corrente = i;
  const r = S.risultati[i];
  S.rvista = 'testo';
  if (r && !r.errore && r.file && e_pdf(r.file.name) && r.pdf?.url) S.rvista = 'pdf';
  mostra_risultato();
  mostra_file();
}

function gruppo_di_ph(ph, dati) {
  const ent = dati?.entities?.find((e) => e.ph === ph);
  return ent?.group ?? gruppo_del_tag(tag_di(ph));
}

function mostra_schede_file() {
  const box = $('schede-file');
  if (S.risultati.length < 2) {
    box.hidden = true;
    box.replaceChildren();
    return;
  }
  box.hidden = false;
  box.replaceChildren(...S.risultati.map((r, i) => el('button', {
    type: 'button', role: 'tab', class: r.errore ? 'con-errore' : null,
    'aria-selected': i === S.corrente ? 'true' : 'false', tabindex: i === S.corrente ? '0' : '-1',
    title: r.errore ? `${r.titolo}: ${r.errore}` : r.titolo, testo: (r.errore ? '⚠ ' : '') + r.titolo,
    onclick: () => scegli_risultato(i),
  })));
}

function mostra_risultato() {
  mostra_schede_file();
  const r = S.risultati[S.corrente];
  const dati = r?.dati;
  const pdf_possibile = !!(dati && r.file && e_pdf(r.file.name));
  $('vista-risultato').hidden = !pdf_possibile;
  if (!pdf_possibile) S.rvista = 'testo';
  $('rvista-testo').setAttribute('aria-selected', S.rvista === 'testo' ? 'true' : 'false');
  $('rvista-pdf').setAttribute('aria-selected', S.rvista === 'pdf' ? 'true' : 'false');
  $('rvista-testo').tabIndex = S.rvista === 'testo' ? 0 : -1;
  $('rvista-pdf').tabIndex = S.rvista === 'pdf' ? 0 : -1;
  $('titolo-risultato').textContent = r?.file ? r.titolo : 'Testo oscurato';
  $('titolo-risultato').title = r?.file ? r.titolo : '';
  $('btn-copia-oscurato').disabled = !dati;
  $('testo-oscurato').hidden = S.rvista !== 'testo';
  $('pdf-vista').hidden = S.rvista !== 'pdf';
  if (r?.errore) mostra_errore('errore-oscura', S.risultati.length > 1 ? `${r.titolo}: ${r.errore}` : r.errore);
  else if (r) mostra_errore('errore-oscura', null);

  mostra_riassunto(dati);
  if (S.rvista === 'pdf') $('riassunto').hidden = true;
  mostra_perdite(dati);
  mostra_testo_oscurato(dati, r?.errore);
  mostra_entita(dati);
  if (S.rvista === 'pdf') mostra_pdf();
}

function mostra_riassunto(dati) {
  const box = $('riassunto');
  if (!dati) {
    box.hidden = true;
    $('piede-risultato').hidden = true;
    return;
  }
  const n = Object.keys(dati.mapping || {}).length;
  const pillole = [
    el('span', { class: 'pillola', title: 'Tipo di documento riconosciuto', testo: TIPI_DOCUMENTO[dati.doc_type] ?? dati.doc_type }),
    el('span', { class: 'pillola', title: 'Profilo usato', testo: `Profilo ${dati.profile}` }),
    el('span', { class: 'pillola', title: dati.neural ? 'Regole, liste personali e riconoscitore neurale' : 'Regole e liste personali (riconoscitore neurale non attivo)', testo: dati.neural ? 'Regole + neurale' : 'Solo regole' }),
    n ? null : el('span', { class: 'pillola', testo: 'Nessun dato personale trovato' }),
  ];
  box.replaceChildren(...pillole.filter(Boolean));
  box.hidden = false;
  $('piede-risultato').hidden = false;
  const salvata = $('mappa-salvata');
  salvata.textContent = dati.map_saved ? '✓ Mappa salvata nell\'archivio' : n ? '' : 'Nessuna mappa da salvare';
  salvata.title = dati.map_saved || '';
  const c = [...dati.masked_text].length;
  $('conta-oscurato').textContent = `${numero.format(c)} ${c === 1 ? 'carattere' : 'caratteri'}`;
}

function mostra_perdite(dati) {
  const box = $('avviso-leaks');
  const leaks = dati?.leaks || [];
  if (!leaks.length) {
    box.hidden = true;
    return;
  }
  box.replaceChildren(
    el('strong', { testo: leaks.length === 1 ? 'Ancora leggibile nel testo: ' : `${leaks.length} valori ancora leggibili nel testo: ` }),
    ...leaks.flatMap((l, i) => [i ? ', ' : '', el('span', { class: 'perdita', title: l.ph, testo: l.value })]),
    '. Controlla prima di condividere, o aggiungili alle voci manuali.');
  box.hidden = false;
}

function mostra_testo_oscurato(dati, errore) {
  const box = $('testo-oscurato');
  if (!dati) {
    box.replaceChildren(el('div', { class: 'stato-vuoto' },
      el('p', { class: 'stato-vuoto-titolo', testo: errore ? 'Questo file non è stato oscurato' : 'Qui comparirà il testo oscurato' }),
      el('p', {}, errore || 'I dati personali diventano segnaposto come ', errore ? null : chip_ph('[NOME_1]', 'persona'), errore ? null : '; la mappa per rimetterli resta su questo computer.')));
    return;
  }
  const mapping = dati.mapping || {};
  const chiavi = Object.keys(mapping);
  const per_ph = Object.fromEntries((dati.entities || []).map((e) => [e.ph, e]));
  const pezzi = segmenta(dati.masked_text, chiavi.map((k) => ({ sorgente: escape_regex(k) })));
  const leak = (dati.leaks || []).map((l) => ({ sorgente: sorgente_elastica(l.value), l }));
  const nodi = [];
  for (const p of pezzi) {
    if (p.indice >= 0) {
      const ph = chiavi[p.indice];
      const e = per_ph[ph];
      const gruppo = e?.group ?? gruppo_del_tag(tag_di(ph));
      nodi.push(el('span', { class: `ph g-${gruppo}`, dataset: { ph }, title: `${e?.label ?? etichetta_del_tag(tag_di(ph))}: ${mapping[ph]}`, testo: p.testo }));
    } else if (leak.length) {
      for (const q of segmenta(p.testo, leak, 'giu')) {
        nodi.push(q.indice >= 0 ? el('span', { class: 'perdita', title: `Ancora leggibile (${leak[q.indice].l.ph})`, testo: q.testo }) : q.testo);
      }
    } else {
      nodi.push(p.testo);
    }
  }
  box.replaceChildren(...nodi);
  box.scrollTop = 0;
}

function mostra_entita(dati) {
  const box = $('elenco-entita');
  const entita = dati?.entities || [];
  // With nothing to list, the panel gives its room back to the input.
  document.querySelector('.griglia-oscura').classList.toggle('senza-entita', !entita.length);
  $('conta-entita').textContent = entita.length;
  const occorrenze = entita.reduce((a, e) => a + (e.count || 0), 0);
  $('tipo-documento').textContent = entita.length ? `${numero.format(occorrenze)} ${occorrenze === 1 ? 'occorrenza' : 'occorrenze'}` : '';
  if (!entita.length) {
    box.replaceChildren(el('p', { class: 'vuoto-nota', testo: dati ? 'Nessun dato personale trovato con questo profilo. Puoi aggiungere voci manuali o usare la lista «Da oscurare sempre».' : 'Nessuna entità ancora.' }));
    return;
  }
  const per_gruppo = new Map(GRUPPI.map(([g]) => [g, []]));
  for (const e of entita) {
    if (!per_gruppo.has(e.group)) per_gruppo.set(e.group, []);
    per_gruppo.get(e.group).push(e);
  }
  const blocchi = [];
  for (const [g, voci] of per_gruppo) {
    if (!voci.length) continue;
    const n = voci.reduce((a, e) => a + (e.count || 0), 0);
    blocchi.push(el('section', { class: 'gruppo', dataset: { gruppo: g }, 'aria-label': NOME_GRUPPO[g] ?? g },
      el('h3', { class: 'gruppo-testa' },
        el('span', { class: `punto-gruppo g-${g}`, 'aria-hidden': 'true' }),
        el('span', { class: 'gruppo-nome', testo: NOME_GRUPPO[g] ?? g }),
        el('span', { class: `conteggio`, 'data-conta-gruppo': g, title: `${voci.length} valori, ${n} occorrenze`, testo: String(voci.length) }),
        el('span', { class: 'riempi' }),
        el('span', { class: 'nota', testo: `${n} ${n === 1 ? 'occorrenza' : 'occorrenze'}` })),
      el('ul', { class: 'entita-lista' }, voci.map((e) => el('li', {},
        el('button', { type: 'button', class: 'entita-voce', title: 'Mostra nel testo', onclick: () => evidenzia_ph(e.ph) },
          chip_ph(e.ph, g),
          el('span', { class: 'entita-meta', testo: `×${e.count}` }),
          el('span', { class: 'entita-valore', testo: e.value }),
          el('span', { class: 'entita-etichetta' }, e.label, e.manual ? el('span', { class: 'etichetta-manuale', testo: 'manuale' }) : null)))))));
  }
  box.replaceChildren(...blocchi);
}

function evidenzia_ph(ph) {
  if (S.rvista !== 'testo') {
    S.rvista = 'testo';
    mostra_risultato();
  }
  const segni = [...$('testo-oscurato').querySelectorAll('.ph')].filter((s) => s.dataset.ph === ph);
  if (!segni.length) return;
  segni[0].scrollIntoView({ block: 'center', behavior: 'smooth' });
  for (const s of segni) {
    s.classList.remove('lampeggia');
    void s.offsetWidth;
    s.classList.add('lampeggia');
  }
}

// ---------------------------------------------------------------------- PDF

function mostra_pdf() {
  const r = S.risultati[S.corrente];
  if (!r?.dati) return;
  const p = r.pdf || {};
  const vuota = !Object.keys(r.dati.mapping || {}).length;
  const b = $('btn-redigi');
  b.disabled = vuota || S.occupato.pdf;
  b.querySelector('.etichetta').textContent = p.url ? 'Rifai PDF redatto' : 'Crea PDF redatto';
  $('pdf-nota').textContent = vuota
    ? 'Nessun valore trovato in questo PDF: non c\'è nulla da coprire.'
    : p.url ? '' : 'Le pagine diventano immagini con barre nere sui valori, poi vengono rilette con l\'OCR per verifica.';
  const scarica = $('btn-scarica-pdf');
  scarica.hidden = !p.url;
  if (p.url) {
    scarica.href = p.url;
    scarica.download = p.nome;
    scarica.textContent = `Scarica ${p.nome}`;
  }
  mostra_errore('errore-pdf', p.errore || null);
  mostra_residui(r, p);
  const anteprima = $('anteprima-pdf');
  anteprima.hidden = !p.url;
  const iframe = $('iframe-pdf');
  if (p.url && iframe.dataset.url !== p.url) {
    iframe.dataset.url = p.url;
    iframe.src = `${p.url}#view=FitH`;
  }
}

function mostra_residui(r, p) {
  const box = $('residui');
  if (!p.url) {
    box.hidden = true;
    return;
  }
  const mapping = r.dati.mapping || {};
  const ocr_assente = p.residui.includes('?');
  const veri = p.residui.filter((ph) => ph !== '?');
  const figli = [];
  if (veri.length) {
    // One row per placeholder; the same one listed twice was read on two pages.
    const righe = new Map();
    veri.forEach((ph, i) => {
      if (!righe.has(ph)) righe.set(ph, []);
      righe.get(ph).push(p.pagine?.[i]);
    });
    const con_pagine = Array.isArray(p.pagine) && p.pagine.length === p.residui.length;
    figli.push(el('div', { class: 'avviso errore' },
      el('strong', { testo: righe.size === 1 ? '1 valore è ancora leggibile nel PDF redatto.' : `${righe.size} valori sono ancora leggibili nel PDF redatto.` }),
      ' Non condividere il file così: controlla le pagine indicate.',
      el('table', {},
        el('thead', {}, el('tr', {}, el('th', { testo: 'Segnaposto' }), el('th', { testo: 'Valore' }), el('th', { testo: 'Pagine' }))),
        el('tbody', {}, [...righe].map(([ph, pagine]) => el('tr', {},
          el('td', {}, chip_ph(ph, gruppo_di_ph(ph, r.dati))),
          el('td', { testo: mapping[ph] ?? '' }),
          el('td', { testo: con_pagine ? `pag. ${pagine.join(', ')}` : `${pagine.length} ${pagine.length === 1 ? 'pagina' : 'pagine'}` })))))));
  }
  if (ocr_assente) {
    figli.push(el('div', { class: 'avviso attenzione' },
      el('strong', { testo: 'Verifica OCR non disponibile su questo sistema.' }),
      ' Le barre coprono i valori del testo del PDF, ma le pagine non sono state rilette: guarda l\'anteprima prima di condividere il file.'));
  }
  if (!veri.length && !ocr_assente) {
    figli.push(el('div', { class: 'avviso riuscito' },
      el('strong', { testo: 'Verifica superata.' }), ' Nessun valore della mappa è leggibile nelle pagine redatte.'));
  }
  box.replaceChildren(...figli);
  box.hidden = false;
}

async function redigi() {
  const r = S.risultati[S.corrente];
  if (!r?.file || S.occupato.pdf) return;
  const b = $('btn-redigi');
  occupa('pdf', b, true);
  r.pdf = { ...(r.pdf || {}), errore: null };
  mostra_errore('errore-pdf', null);
  const forma = new FormData();
  forma.append('file', r.file, r.file.name);
  forma.append('mapping', JSON.stringify(r.dati.mapping || {}));
  avanzamento('av-pdf', 'Invio del PDF…', 0);
  const risposta = await richiesta('POST', '/api/redact', {
    corpo: forma,
    binario: true,
    su_invio: (p) => avanzamento('av-pdf', `Invio del PDF: ${Math.round(p * 100)}%`, p),
    su_inviato: () => avanzamento('av-pdf', 'Redazione in corso: le pagine diventano immagini, i valori vengono coperti e le pagine rilette con l\'OCR…'),
  });
  occupa('pdf', b, false);
  avanzamento('av-pdf', false);
  if (!risposta.ok) {
    r.pdf.errore = risposta.errore;
  } else {
    if (r.pdf.url) URL.revokeObjectURL(r.pdf.url);
    const stem = r.file.name.replace(/^.*[\\/]/, '').replace(/(.)\.[^.]*$/, '$1');
    let residui = [];
    try {
      residui = JSON.parse(risposta.intestazione('X-Residui-Dettaglio') || '[]');
    } catch {
      residui = [];
    }
    const quanti = parseInt(risposta.intestazione('X-Residui') || '', 10);
    if (!Array.isArray(residui) || (Number.isFinite(quanti) && residui.length !== quanti)) {
      // Never claim a clean result from a detail we could not read.
      residui = Array.from({ length: Number.isFinite(quanti) ? quanti : 1 }, () => '?');
    }
    let pagine = null;
    try {
      pagine = JSON.parse(risposta.intestazione('X-Residui-Pagine') || 'null');
    } catch {
      pagine = null;
    }
    r.pdf = {
      url: URL.createObjectURL(risposta.dati.type === 'application/pdf' ? risposta.dati : new Blob([risposta.dati], { type: 'application/pdf' })),
      nome: nome_allegato(risposta.intestazione('Content-Disposition')) || `${stem}.redatto.pdf`,
      residui: residui.map(String),
      pagine,
      errore: null,
    };
  }
  if (S.risultati[S.corrente] === r) mostra_pdf();
}

// ------------------------------------------------------------------ restore

async function aggiorna_sorgenti() {
  const sel = $('sorgente-mappa');
  const r = await leggi('/api/maps');
  if (r.ok && Array.isArray(r.dati)) S.mappe = r.dati;
  const opzioni = [];
  S.risultati.forEach((ris, i) => {
    const n = Object.keys(ris.dati?.mapping || {}).length;
    if (n) opzioni.push(el('option', { value: `corrente:${i}`, testo: `Oscuramento corrente${ris.file ? `: ${ris.titolo}` : ''} (${n} ${n === 1 ? 'voce' : 'voci'})` }));
  });
  const archivio = S.mappe.map((m) => {
    const { documento } = leggi_nome_mappa(m.nome);
    return el('option', { value: `archivio:${m.nome}`, title: m.nome, testo: `${documento === 'testo' ? 'Testo' : documento} · ${m.quando} · ${m.voci} ${m.voci === 1 ? 'voce' : 'voci'}` });
  });
  if (!opzioni.length && !archivio.length) {
    opzioni.push(el('option', { value: '', testo: 'Nessuna mappa: oscura prima un documento' }));
  }
  sel.replaceChildren(...opzioni, archivio.length ? el('optgroup', { label: 'Archivio' }, archivio) : null);
  const valori = [...sel.options].map((o) => o.value);
  const corrente = S.corrente >= 0 && S.risultati[S.corrente]?.dati && Object.keys(S.risultati[S.corrente].dati.mapping || {}).length ? `corrente:${S.corrente}` : null;
  if (S.sorgente && valori.includes(S.sorgente)) sel.value = S.sorgente;
  else if (corrente && valori.includes(corrente)) sel.value = corrente;
  else sel.value = valori[0] ?? '';
  S.sorgente = sel.value || null;
  mostra_nota_mappa();
}

function mostra_nota_mappa() {
  const v = S.sorgente || '';
  $('sorgente-mappa').title = v.startsWith('archivio:') ? v.slice(9) : '';
}

async function mappa_scelta() {
  const v = $('sorgente-mappa').value;
  if (v.startsWith('corrente:')) return { mapping: S.risultati[+v.slice(9)]?.dati?.mapping ?? null };
  if (v.startsWith('archivio:')) return carica_mappa(v.slice(9));
  return { errore: 'Scegli una mappa: oscura prima un documento o aprine una dall\'archivio.' };
}

async function carica_mappa(nome) {
  if (S.mappe_cache.has(nome)) return { mapping: S.mappe_cache.get(nome) };
  const r = await leggi(`/api/maps/${encodeURIComponent(nome)}`);
  if (!r.ok) return { errore: r.errore };
  if (!r.dati || typeof r.dati !== 'object' || Array.isArray(r.dati)) return { errore: 'mappa non leggibile' };
  S.mappe_cache.set(nome, r.dati);
  return { mapping: r.dati };
}

async function ripristina() {
  if (S.occupato.ripristina) return;
  mostra_errore('errore-ripristina', null);
  const b = $('btn-ripristina');
  occupa('ripristina', b, true);
  avanzamento('av-ripristina', 'Ripristino dei valori…');
  try {
    const scelta = await mappa_scelta();
    if (scelta.errore) {
      mostra_errore('errore-ripristina', scelta.errore);
      return;
    }
    const r = await invia_json('/api/restore', { text: $('risposta').value, mapping: scelta.mapping });
    if (!r.ok) {
      mostra_errore('errore-ripristina', r.errore);
      return;
    }
    mostra_ripristinato(r.dati.restored, scelta.mapping);
  } finally {
    occupa('ripristina', b, false);
    avanzamento('av-ripristina', false);
  }
}

let ultimo_ripristinato = '';

function mostra_ripristinato(testo, mapping) {
  ultimo_ripristinato = testo;
  $('btn-copia-ripristinato').disabled = false;
  const chiavi = Object.keys(mapping);
  const voci = chiavi.map((k) => ({ sorgente: typeof mapping[k] === 'string' ? sorgente_elastica(mapping[k]) : null }));
  const nodi = segmenta(testo, voci, 'giu').map((p) => {
    if (p.indice < 0) return p.testo;
    const ph = chiavi[p.indice];
    return el('span', { class: `valore-ripristinato g-${gruppo_del_tag(tag_di(ph))}`, title: `Da ${ph}`, testo: p.testo });
  });
  $('testo-ripristinato').replaceChildren(...nodi);
  const rimasti = segnaposto_rimasti(testo);
  const box = $('avviso-mancanti');
  if (rimasti.length) {
    box.replaceChildren(
      el('strong', { testo: rimasti.length === 1 ? '1 segnaposto non è nella mappa scelta: ' : `${rimasti.length} segnaposto non sono nella mappa scelta: ` }),
      rimasti.slice(0, 12).join(', '), rimasti.length > 12 ? '…' : '',
      '. Forse la risposta viene da un altro documento: prova un\'altra mappa dall\'archivio.');
    box.hidden = false;
  } else {
    box.hidden = true;
  }
}

// -------------------------------------------------------------------- batch

function aggiungi_lotto(lista) {
  for (const f of lista) {
    if (!S.lotto.file.some((g) => g.file.name === f.name && g.file.size === f.size && g.file.lastModified === f.lastModified)) {
      S.lotto.file.push({ id: prossimo_id++, file: f });
    }
  }
  mostra_lotto();
}

function mostra_lotto() {
  const lista = S.lotto.file;
  $('conta-lotto').textContent = lista.length;
  $('lotto-vuoto').hidden = lista.length > 0;
  $('lotto-lista').replaceChildren(...lista.map((f) => el('li', { class: 'file-voce' },
    icona_file(f.file.name),
    el('div', {},
      el('div', { class: 'file-nome', title: f.file.name, testo: f.file.name }),
      el('div', { class: 'file-dettaglio', testo: dimensione_leggibile(f.file.size) })),
    el('button', { type: 'button', class: 'btn minimo quieto pericolo', 'aria-label': `Togli ${f.file.name}`, title: 'Togli', testo: '✕', disabled: S.occupato.lotto, onclick: () => {
      S.lotto.file = S.lotto.file.filter((g) => g.id !== f.id);
      mostra_lotto();
    } }))));
  const tot = lista.reduce((a, f) => a + f.file.size, 0);
  $('lotto-totale').textContent = lista.length ? `${lista.length} file · ${dimensione_leggibile(tot)} in tutto` : '';
}

async function crea_lotto() {
  if (S.occupato.lotto) return;
  mostra_errore('errore-lotto', null);
  const tot = S.lotto.file.reduce((a, f) => a + f.file.size, 0);
  if (tot > LIMITE_RICHIESTA) {
    mostra_errore('errore-lotto', 'I file insieme superano 200 MiB: dividili in più lotti.');
    return;
  }
  const b = $('btn-lotto');
  occupa('lotto', b, true);
  mostra_lotto();
  const forma = new FormData();
  forma.append('profile', S.profilo);
  for (const t of S.esclusi) forma.append('exclude_tags', t);
  for (const f of S.lotto.file) forma.append('files', f.file, f.file.name);
  const n = S.lotto.file.length;
  avanzamento('av-lotto', 'Invio dei file…', 0);
  const r = await richiesta('POST', '/api/mask_batch', {
    corpo: forma,
    binario: true,
    su_invio: (p) => avanzamento('av-lotto', `Invio dei file: ${Math.round(p * 100)}%`, p),
    su_inviato: () => avanzamento('av-lotto', `Elaborazione di ${n} ${n === 1 ? 'file' : 'file'}: estrazione, oscuramento e redazione dei PDF…`),
  });
  try {
    if (!r.ok) {
      mostra_errore('errore-lotto', r.errore);
      return;
    }
    await mostra_zip(r.dati, nome_allegato(r.intestazione('Content-Disposition')) || 'velisca.zip');
    carica_mappe({ silenzioso: true });
  } finally {
    occupa('lotto', b, false);
    avanzamento('av-lotto', false);
    mostra_lotto();
  }
}

async function mostra_zip(blob, nome) {
  if (S.lotto.url) URL.revokeObjectURL(S.lotto.url);
  S.lotto.url = URL.createObjectURL(blob);
  const scarica = $('btn-scarica-zip');
  scarica.href = S.lotto.url;
  scarica.download = nome;
  scarica.textContent = `Scarica ${nome}`;
  scarica.hidden = false;
  const box = $('riepilogo-lotto');
  const buffer = new Uint8Array(await blob.arrayBuffer());
  let riepilogo;
  let voci = [];
  try {
    voci = voci_zip(buffer);
    const testo = await testo_voce(buffer, 'riepilogo.json');
    if (testo === null) throw new Error('lo ZIP non contiene riepilogo.json');
    riepilogo = JSON.parse(testo);
    if (!Array.isArray(riepilogo)) throw new Error('riepilogo.json non è un elenco');
  } catch (e) {
    box.replaceChildren(el('div', { class: 'avviso attenzione', testo: `Lo ZIP è pronto, ma il riepilogo non è leggibile: ${e.message}` }));
    return;
  }
  const righe = riepilogo.map((v) => {
    if (typeof v.errore === 'string') {
      return el('tr', { class: 'riga-errore' },
        el('td', { class: 'valore', testo: v.file }),
        el('td', { colspan: '3', class: 'errore-testo', testo: v.errore }),
        el('td', {}, el('span', { class: 'esito male', testo: 'Errore' })));
    }
    const residui = v.residui_pdf;
    let esito = el('span', { class: 'esito ok', testo: 'Pronto' });
    if (v.leaks > 0) esito = el('span', { class: 'esito forse', testo: 'Da controllare' });
    if (typeof residui === 'number' && residui > 0) esito = el('span', { class: 'esito forse', testo: 'Controlla il PDF' });
    return el('tr', {},
      el('td', { class: 'valore', testo: v.file }),
      el('td', { class: 'num', testo: String(v.entita ?? 0) }),
      el('td', { class: 'num', testo: String(v.leaks ?? 0) }),
      el('td', { class: 'num', title: residui === null ? 'Nessun PDF redatto per questo file' : null, testo: residui === null || residui === undefined ? '—' : String(residui) }),
      el('td', {}, esito));
  });
  const riusciti = riepilogo.filter((v) => typeof v.errore !== 'string').length;
  box.replaceChildren(
    el('div', { class: `avviso ${riusciti === riepilogo.length ? 'riuscito' : 'attenzione'}` },
      el('strong', { testo: `${riusciti} di ${riepilogo.length} file elaborati.` }),
      riusciti === riepilogo.length ? ' Lo ZIP contiene per ciascuno il testo oscurato e la mappa.' : ' Quelli con errore non sono nello ZIP.'),
    el('table', { class: 'tabella' },
      el('thead', {}, el('tr', {},
        el('th', { scope: 'col', testo: 'File' }),
        el('th', { scope: 'col', class: 'num', title: 'Valori diversi oscurati', testo: 'Entità' }),
        el('th', { scope: 'col', class: 'num', title: 'Valori ancora leggibili nel testo oscurato', testo: 'Leggibili' }),
        el('th', { scope: 'col', class: 'num', title: 'Valori ancora leggibili nel PDF redatto', testo: 'Residui PDF' }),
        el('th', { scope: 'col', testo: 'Esito' }))),
      el('tbody', {}, righe)),
    el('details', { class: 'contenuto-zip' },
      el('summary', { testo: `Contenuto dello ZIP (${voci.length} file)` }),
      el('ul', {}, voci.map((v) => el('li', { testo: `${v.nome} — ${dimensione_leggibile(v.dimensione)}` })))));
}

// ------------------------------------------------------------------ archive

async function carica_mappe({ silenzioso = false } = {}) {
  const r = await leggi('/api/maps');
  if (!r.ok) {
    if (!silenzioso) mostra_errore('errore-archivio', r.errore);
    return;
  }
  mostra_errore('errore-archivio', null);
  S.mappe = Array.isArray(r.dati) ? r.dati : [];
  mostra_mappe();
}

function mostra_mappe() {
  const filtro = $('cerca-mappe').value.trim().toLowerCase();
  const lista = S.mappe.filter((m) => !filtro || m.nome.toLowerCase().includes(filtro));
  $('conta-mappe').textContent = S.mappe.length;
  const ul = $('elenco-mappe');
  if (!lista.length) {
    ul.replaceChildren(el('li', { class: 'vuoto-nota', role: 'presentation', testo: S.mappe.length ? 'Nessuna mappa con questo nome.' : 'L\'archivio è vuoto: ogni oscuramento che trova dei dati salva qui la sua mappa.' }));
    return;
  }
  ul.replaceChildren(...lista.map((m) => {
    const { documento } = leggi_nome_mappa(m.nome);
    const scelta = m.nome === S.mappa_scelta;
    return el('li', {
      class: 'mappa-voce', role: 'option', 'aria-selected': scelta ? 'true' : 'false', tabindex: scelta || (!S.mappa_scelta && m === lista[0]) ? '0' : '-1',
      dataset: { nome: m.nome }, title: m.nome,
      onclick: () => apri_mappa(m.nome),
      onkeydown: (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          apri_mappa(m.nome);
        }
      },
    },
    el('span', { class: 'mappa-nome', testo: documento === 'testo' ? 'Testo digitato' : documento }),
    el('span', { class: 'mappa-quando', testo: m.quando }),
    el('span', { class: 'mappa-file', testo: m.nome }),
    el('span', { class: 'mappa-voci', testo: `${m.voci} ${m.voci === 1 ? 'voce' : 'voci'}` }));
  }));
}

async function apri_mappa(nome) {
  S.mappa_scelta = nome;
  mostra_mappe();
  ul_fuoco(nome);
  mostra_errore('errore-mappa', null);
  $('btn-usa-mappa').disabled = true;
  const r = await carica_mappa(nome);
  if (S.mappa_scelta !== nome) return;
  if (r.errore) {
    mostra_errore('errore-mappa', r.errore);
    $('dettaglio-mappa').replaceChildren();
    return;
  }
  const m = S.mappe.find((x) => x.nome === nome);
  const { documento, quando } = leggi_nome_mappa(nome);
  $('titolo-mappa').textContent = documento === 'testo' ? 'Testo digitato' : documento;
  const voci = Object.entries(r.mapping);
  $('dettaglio-mappa').replaceChildren(
    el('div', { class: 'dettaglio-testa' },
      el('span', {}, 'Salvata ', el('strong', { testo: quando ? quando.toLocaleString('it-IT', { dateStyle: 'medium', timeStyle: 'short' }) : (m?.quando ?? '') })),
      el('span', {}, el('strong', { testo: String(voci.length) }), voci.length === 1 ? ' voce' : ' voci'),
      el('code', { testo: nome })),
    el('table', { class: 'tabella' },
      el('thead', {}, el('tr', {}, el('th', { scope: 'col', testo: 'Segnaposto' }), el('th', { scope: 'col', testo: 'Tipo' }), el('th', { scope: 'col', testo: 'Valore reale' }))),
      el('tbody', {}, voci.map(([ph, v]) => {
        const tag = tag_di(ph);
        return el('tr', {},
          el('td', {}, chip_ph(ph, gruppo_del_tag(tag))),
          el('td', { testo: S.tags[tag]?.label ?? 'Voce manuale' }),
          el('td', { class: 'valore', testo: typeof v === 'string' ? v : JSON.stringify(v) }));
      }))));
  $('btn-usa-mappa').disabled = false;
}

function ul_fuoco(nome) {
  const voce = [...$('elenco-mappe').querySelectorAll('.mappa-voce')].find((li) => li.dataset.nome === nome);
  if (voce && document.activeElement?.classList?.contains('mappa-voce')) voce.focus();
}

function usa_mappa() {
  if (!S.mappa_scelta) return;
  S.sorgente = `archivio:${S.mappa_scelta}`;
  vai('ripristina');
}

// -------------------------------------------------------------------- lists

const chiave_voce = (s) => s.trim().replace(/\s+/g, ' ').toUpperCase();

async function carica_liste() {
  const r = await leggi('/api/config');
  if (!r.ok) {
    mostra_errore('errore-liste', r.errore);
    return;
  }
  mostra_errore('errore-liste', null);
  S.liste_caricate = true;
  S.liste = { sempre: [...(r.dati.sempre || [])], mai: [...(r.dati.mai || [])] };
  S.liste_salvate = { sempre: [...S.liste.sempre], mai: [...S.liste.mai] };
  mostra_liste();
}

function liste_modificate() {
  return ['sempre', 'mai'].some((k) => JSON.stringify(S.liste[k]) !== JSON.stringify(S.liste_salvate[k]));
}

function mostra_liste() {
  for (const k of ['sempre', 'mai']) {
    const salvate = new Set(S.liste_salvate[k]);
    $(`conta-${k}`).textContent = S.liste[k].length;
    const ul = $(`lista-${k}`);
    if (!S.liste[k].length) {
      ul.replaceChildren(el('li', { class: 'vuoto-nota', testo: 'Nessuna voce.' }));
      continue;
    }
    ul.replaceChildren(...S.liste[k].map((v, i) => el('li', { class: salvate.has(v) ? null : 'nuova' },
      el('span', { class: 'voce-testo', testo: v }),
      el('button', { type: 'button', class: 'btn minimo quieto pericolo', 'aria-label': `Rimuovi «${v}»`, title: 'Rimuovi', testo: '✕', onclick: () => {
        S.liste[k].splice(i, 1);
        mostra_liste();
        $(`nuovo-${k}`).focus();
      } }))));
  }
  const mod = liste_modificate();
  $('btn-salva-liste').disabled = !mod || S.occupato.liste;
  $('btn-annulla-liste').disabled = !mod || S.occupato.liste;
  const stato = $('liste-stato');
  stato.textContent = mod ? 'Modifiche non salvate' : '';
  stato.classList.toggle('modificato', mod);
}

function aggiungi_voce(k) {
  const input = $(`nuovo-${k}`);
  const v = input.value;
  if (!v.trim()) return;
  if (S.liste[k].some((x) => chiave_voce(x) === chiave_voce(v))) {
    notifica(`«${v.trim()}» è già nella lista`);
    input.select();
    return;
  }
  const altra = k === 'sempre' ? 'mai' : 'sempre';
  if (S.liste[altra].some((x) => chiave_voce(x) === chiave_voce(v))) {
    notifica(`Attenzione: «${v.trim()}» è anche nella lista «${altra === 'mai' ? 'Da non oscurare mai' : 'Da oscurare sempre'}»`, 'errore');
  }
  S.liste[k].push(v);
  input.value = '';
  mostra_liste();
}

async function salva_liste() {
  if (S.occupato.liste || !liste_modificate()) return;
  mostra_errore('errore-liste', null);
  const b = $('btn-salva-liste');
  occupa('liste', b, true);
  const r = await invia_json('/api/config', { sempre: S.liste.sempre, mai: S.liste.mai });
  occupa('liste', b, false);
  if (!r.ok) {
    mostra_errore('errore-liste', r.errore);
    mostra_liste();
    return;
  }
  S.liste = { sempre: [...(r.dati.sempre || [])], mai: [...(r.dati.mai || [])] };
  S.liste_salvate = { sempre: [...S.liste.sempre], mai: [...S.liste.mai] };
  mostra_liste();
  $('liste-stato').textContent = 'Liste salvate';
  notifica('Liste salvate: valgono dal prossimo oscuramento');
}

function annulla_liste() {
  S.liste = { sempre: [...S.liste_salvate.sempre], mai: [...S.liste_salvate.mai] };
  mostra_liste();
}

// ---------------------------------------------------------- drag and drop

function con_file(e) {
  return [...(e.dataTransfer?.types || [])].includes('Files');
}

function zona_rilascio(zona, vista_el, su_file) {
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

// ----------------------------------------------------------------- keyboard

function azione_principale() {
  if (vista === 'oscura') oscura();
  else if (vista === 'ripristina') ripristina();
  else if (vista === 'lotto') crea_lotto();
  else if (vista === 'archivio' && S.mappa_scelta) usa_mappa();
  else if (vista === 'liste') salva_liste();
}

function copia_della_vista() {
  if (vista === 'oscura') {
    const dati = S.risultati[S.corrente]?.dati;
    if (dati) copia_con_avviso(dati.masked_text, 'Testo oscurato');
  } else if (vista === 'ripristina' && ultimo_ripristinato) {
    copia_con_avviso(ultimo_ripristinato, 'Testo ripristinato');
  }
}

function tastiera(e) {
  const mod = e.ctrlKey || e.metaKey;
  const finestra_aperta = document.querySelector('dialog[open]');
  if (e.key === 'Escape' && popover_aperto) {
    e.preventDefault();
    chiudi_popover({ rendi_fuoco: true });
    return;
  }
  if (finestra_aperta) return;
  if (mod && e.key === 'Enter') {
    e.preventDefault();
    azione_principale();
  } else if (e.altKey && !mod && /^[1-5]$/.test(e.key)) {
    e.preventDefault();
    vai(VISTE[+e.key - 1]);
  } else if (e.altKey && !mod && (e.key === 'c' || e.key === 'C' || e.code === 'KeyC')) {
    e.preventDefault();
    copia_della_vista();
  } else if (mod && !e.shiftKey && (e.key === 'o' || e.key === 'O')) {
    e.preventDefault();
    if (vista === 'lotto') $('input-lotto').click();
    else {
      if (vista !== 'oscura') vai('oscura', { fuoco: false });
      $('input-file').click();
    }
  } else if (mod && !e.shiftKey && (e.key === 'm' || e.key === 'M') && vista === 'oscura') {
    e.preventDefault();
    segna_selezione();
  } else if (mod && (e.key === 's' || e.key === 'S')) {
    e.preventDefault();
    if (vista === 'liste') salva_liste();
  } else if (e.key === 'F1') {
    e.preventDefault();
    $('dlg-scorciatoie').showModal();
  }
}

// ------------------------------------------------------------------- wiring

function collega() {
  for (const v of VISTE) $(`scheda-${v}`).addEventListener('click', () => vai(v, { fuoco: false }));
  tablist_a_frecce(document.querySelector('.schede'), (s) => vai(s.dataset.vista, { fuoco: false }));

  for (const id of ['profilo', 'profilo-lotto']) {
    $(id).addEventListener('change', (e) => {
      S.profilo = e.target.value;
      salva_preferenze();
      mostra_profilo();
    });
  }
  for (const b of document.querySelectorAll('[data-pop]')) b.addEventListener('click', () => apri_popover(b));
  $('btn-azzera-esclusi').addEventListener('click', () => {
    S.esclusi.clear();
    salva_preferenze();
    mostra_profilo();
  });
  document.addEventListener('pointerdown', (e) => {
    if (!popover_aperto) return;
    if ($(popover_aperto.dataset.pop).contains(e.target) || popover_aperto.contains(e.target)) return;
    chiudi_popover();
  });
  window.addEventListener('resize', () => chiudi_popover());

  // Mask view
  $('btn-oscura').addEventListener('click', oscura);
  $('btn-manuali').addEventListener('click', () => apri_manuali());
  $('btn-aggiungi-manuale').addEventListener('click', () => {
    S.manuali.push({ value: '', name: '' });
    righe_manuali();
    const righe = $('righe-manuali').querySelectorAll('tr');
    righe[righe.length - 1].querySelector('input').focus();
  });
  $('forma-manuali').addEventListener('submit', (e) => {
    e.preventDefault();
    S.manuali = S.manuali.filter((m) => m.value.trim() || m.name.trim());
    mostra_manuali();
    $('dlg-manuali').close();
  });
  $('dlg-manuali').addEventListener('close', () => {
    mostra_manuali();
    $('btn-manuali').focus();
  });
  $('dlg-scorciatoie').querySelector('form').addEventListener('submit', (e) => {
    e.preventDefault();
    $('dlg-scorciatoie').close();
  });
  $('btn-scorciatoie').addEventListener('click', () => $('dlg-scorciatoie').showModal());

  const testo = $('testo');
  testo.addEventListener('input', conta_caratteri);
  for (const ev of ['select', 'keyup', 'mouseup', 'focus', 'blur']) testo.addEventListener(ev, aggiorna_selezione);
  testo.addEventListener('paste', (e) => {
    if (e.clipboardData?.files?.length) {
      e.preventDefault();
      aggiungi_file(e.clipboardData.files);
    }
  });
  $('btn-segna').addEventListener('mousedown', (e) => e.preventDefault());   // keep the selection
  $('btn-segna').addEventListener('click', segna_selezione);
  $('btn-apri-file').addEventListener('click', () => $('input-file').click());
  $('input-file').addEventListener('change', (e) => {
    if (e.target.files.length) aggiungi_file(e.target.files);
    e.target.value = '';
  });
  $('btn-svuota').addEventListener('click', svuota_tutto);
  for (const id of ['modo-testo', 'modo-file']) $(id).addEventListener('click', (e) => imposta_modo(e.currentTarget.dataset.modo));
  tablist_a_frecce($('modo-testo').parentElement, (s) => imposta_modo(s.dataset.modo));
  $('btn-copia-oscurato').addEventListener('click', copia_della_vista);
  for (const id of ['rvista-testo', 'rvista-pdf']) {
    $(id).addEventListener('click', (e) => {
      S.rvista = e.currentTarget.dataset.rvista;
      mostra_risultato();
    });
  }
  tablist_a_frecce($('vista-risultato'), (s) => {
    S.rvista = s.dataset.rvista;
    mostra_risultato();
  });
  tablist_a_frecce($('schede-file'), (s) => s.click());
  $('btn-redigi').addEventListener('click', redigi);
  zona_rilascio($('zona-oscura'), $('vista-oscura'), aggiungi_file);

  // Restore view
  $('btn-ripristina').addEventListener('click', ripristina);
  $('sorgente-mappa').addEventListener('change', (e) => {
    S.sorgente = e.target.value || null;
    mostra_nota_mappa();
  });
  $('btn-aggiorna-mappe').addEventListener('click', aggiorna_sorgenti);
  $('btn-svuota-risposta').addEventListener('click', () => {
    $('risposta').value = '';
    $('risposta').focus();
  });
  $('btn-copia-ripristinato').addEventListener('click', copia_della_vista);

  // Batch view
  $('btn-lotto').addEventListener('click', crea_lotto);
  $('btn-apri-lotto').addEventListener('click', () => $('input-lotto').click());
  $('input-lotto').addEventListener('change', (e) => {
    if (e.target.files.length) aggiungi_lotto(e.target.files);
    e.target.value = '';
  });
  $('btn-svuota-lotto').addEventListener('click', () => {
    if (S.occupato.lotto) return;
    S.lotto.file = [];
    mostra_lotto();
  });
  zona_rilascio($('zona-lotto'), $('vista-lotto'), aggiungi_lotto);

  // Archive view
  $('btn-aggiorna-archivio').addEventListener('click', () => carica_mappe());
  $('cerca-mappe').addEventListener('input', mostra_mappe);
  $('btn-usa-mappa').addEventListener('click', usa_mappa);
  $('elenco-mappe').addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const voci = [...$('elenco-mappe').querySelectorAll('.mappa-voce')];
    const i = voci.indexOf(document.activeElement);
    if (i < 0) return;
    e.preventDefault();
    const j = Math.max(0, Math.min(voci.length - 1, i + (e.key === 'ArrowDown' ? 1 : -1)));
    for (const v of voci) v.tabIndex = -1;
    voci[j].tabIndex = 0;
    voci[j].focus();
  });

  // Lists view
  for (const k of ['sempre', 'mai']) {
    $(`form-${k}`).addEventListener('submit', (e) => {
      e.preventDefault();
      aggiungi_voce(k);
    });
  }
  $('btn-salva-liste').addEventListener('click', salva_liste);
  $('btn-annulla-liste').addEventListener('click', annulla_liste);

  // Status bar
  $('btn-controlla').addEventListener('click', controlla_aggiornamenti);
  $('btn-installa').addEventListener('click', installa_aggiornamento);
  $('guardiano').addEventListener('change', cambia_guardiano);

  document.addEventListener('keydown', tastiera);
  // A file dropped outside the drop zones must not replace the page.
  window.addEventListener('dragover', (e) => con_file(e) && e.preventDefault());
  window.addEventListener('drop', (e) => con_file(e) && e.preventDefault());
}

collega();
mostra_manuali();
mostra_file();
imposta_modo('testo');
mostra_risultato();
mostra_lotto();
carica_salute();
carica_guardiano();
aggiorna_sorgenti();
document.documentElement.dataset.pronto = 'si';
