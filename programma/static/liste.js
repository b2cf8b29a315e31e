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
  notifica(`Riconoscimento esteso ${c.checked ? 'attivo' : 'spento'}: vale dal prossimo oscuramento`);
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

export async function salva_liste() {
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
  $('btn-salva-liste').addEventListener('click', salva_liste);
  $('btn-annulla-liste').addEventListener('click', annulla_liste);
  collega_riconoscitori();
}
