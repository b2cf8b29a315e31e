// The lists view: the values to mask always and those never to mask, saved
// in the service's settings.
import { leggi, invia_json } from './api.js';
import { S, $, el, notifica, mostra_errore, occupa, registra_vista } from './comune.js';
import { carica_riconoscitori, collega_riconoscitori } from './riconoscitori.js';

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

// The switch of the extended recognition: saved as soon as it is turned.
const ESTESO = 'riconoscimento esteso';

async function carica_impostazioni() {
  const r = await leggi('/api/impostazioni');
  const c = $('riconoscimento-esteso');
  if (!r.ok) {
    mostra_errore('errore-liste', r.errore);
    return;
  }
  c.checked = r.dati[ESTESO] !== false;
  c.disabled = false;
  mostra_conserva(r.dati.conserva_giorni);
}

// How long unused maps and pratiche are kept, with the other settings.
function mostra_conserva(giorni) {
  $('conserva-giorni').value = giorni ?? '';
  $('conserva-nota').textContent = giorni ? 'applicata all\'avvio e una volta al giorno' : 'ora si conserva tutto';
}

async function salva_conserva(e) {
  e.preventDefault();
  const v = $('conserva-giorni').value.trim();
  const r = await invia_json('/api/impostazioni', { conserva_giorni: v === '' ? null : Number(v) });
  if (!r.ok) {
    notifica(r.errore, 'errore');
    return;
  }
  notifica(r.dati.conserva_giorni ? `Mappe e pratiche non usate da ${r.dati.conserva_giorni} giorni saranno eliminate` : 'Mappe e pratiche si conservano finché non le elimini');
  mostra_conserva(r.dati.conserva_giorni);
}

async function cambia_esteso() {
  const c = $('riconoscimento-esteso');
  const voluto = c.checked;
  c.disabled = true;
  const r = await invia_json('/api/impostazioni', { [ESTESO]: voluto });
  c.disabled = false;
  if (!r.ok) {
    c.checked = !voluto;
    mostra_errore('errore-liste', r.errore);
    return;
  }
  mostra_errore('errore-liste', null);
  c.checked = r.dati[ESTESO];
  notifica(c.checked ? 'Riconoscimento esteso attivo: vale dal prossimo oscuramento'
    : 'Riconoscimento esteso spento: dal prossimo oscuramento molti nomi nel testo e indirizzi resteranno leggibili', c.checked ? '' : 'attenzione');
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
        salva_liste();
        $(`nuovo-${k}`).focus();
      } }))));
  }
  const mod = liste_modificate();
  const stato = $('liste-stato');
  stato.textContent = mod ? 'Salvataggio…' : stato.textContent;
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
  salva_liste();
}

// Every change is saved at once, so the next masking uses it; saves go one
// after another, each sending the lists as they are when it starts.
let in_corso = Promise.resolve();

// Settles when the lists the user changed are on disk: a masking waits for it.
export const liste_pronte = () => in_corso;

export function salva_liste() {
  in_corso = in_corso.then(salva);
  return in_corso;
}

async function salva() {
  if (!liste_modificate()) return;
  mostra_errore('errore-liste', null);
  occupa('liste', null, true);
  const inviate = { sempre: [...S.liste.sempre], mai: [...S.liste.mai] };
  const r = await invia_json('/api/config', inviate);
  occupa('liste', null, false);
  if (!r.ok) {
    mostra_errore('errore-liste', `Liste non salvate: ${r.errore}`);
    $('liste-stato').textContent = 'Non salvate';
    return;
  }
  S.liste_salvate = { sempre: [...(r.dati.sempre || [])], mai: [...(r.dati.mai || [])] };
  // A change made meanwhile is saved by the next save in line; otherwise
  // the page takes the service's own form of what it keeps.
  if (JSON.stringify(inviate) !== JSON.stringify(S.liste)) return;
  S.liste = { sempre: [...S.liste_salvate.sempre], mai: [...S.liste_salvate.mai] };
  $('liste-stato').textContent = 'Liste salvate';
  mostra_liste();
}

export function collega_liste() {
  registra_vista('liste', {
    apri: () => {
      if (!S.liste_caricate) {
        carica_liste();
        carica_impostazioni();
        carica_riconoscitori();
      }
    },
    primo: () => $('nuovo-sempre'),
  });
  for (const k of ['sempre', 'mai']) {
    $(`form-${k}`).addEventListener('submit', (e) => {
      e.preventDefault();
      aggiungi_voce(k);
    });
  }
  $('riconoscimento-esteso').addEventListener('change', cambia_esteso);
  $('forma-conserva').addEventListener('submit', salva_conserva);
  collega_riconoscitori();
}
