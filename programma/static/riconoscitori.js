// "I tuoi riconoscitori" in the Liste view: the user's own recognisers, each
// saved at once through POST /api/config (the service tries it first and
// says why it refuses one), with a live preview on a sample text.
import { leggi, invia_json } from './api.js';
import { S, $, el, notifica, mostra_errore, chip_ph } from './comune.js';
import { prepara_dopo_salute } from './profilo.js';

let in_modifica = null;  // index of the recogniser in the form, null for a new one
let timer_anteprima = null;
let richiesta_anteprima = 0;

export async function carica_riconoscitori() {
  const r = await leggi('/api/config');
  if (!r.ok) {
    mostra_errore('errore-riconoscitori', r.errore);
    return;
  }
  S.riconoscitori = r.dati.riconoscitori || [];
  mostra_riconoscitori();
}

const descrizione = (r) => (r.espressione ? r.espressione : `parole: ${r.parole.join(', ')}`)
  + (r.contesto?.length ? ` · dopo ${r.contesto.join(', ')}` : '')
  + (r.controllo && r.controllo !== 'nessuno' ? ` · controllo ${r.controllo}` : '');

function mostra_riconoscitori() {
  const lista = S.riconoscitori || [];
  $('conta-riconoscitori').textContent = lista.length;
  const ul = $('lista-riconoscitori');
  if (!lista.length) {
    ul.replaceChildren(el('li', { class: 'vuoto-nota', testo: 'Nessun riconoscitore. Aggiungine uno per i codici del tuo ufficio.' }));
    return;
  }
  ul.replaceChildren(...lista.map((r, i) => el('li', { class: r.attivo ? 'riconoscitore' : 'riconoscitore spento', dataset: { etichetta: r.etichetta } },
    chip_ph(`[${r.etichetta}_n]`, 'riconoscitore'),
    el('span', { class: 'riconoscitore-nome', testo: r.nome }),
    el('code', { class: 'riconoscitore-descrizione', testo: descrizione(r) }),
    el('span', { class: 'riempi' }),
    el('label', { class: 'interruttore', title: r.attivo ? 'Attivo' : 'Spento' },
      el('input', { type: 'checkbox', role: 'switch', checked: r.attivo, 'aria-label': `Attivo: ${r.nome}`, onchange: (e) => {
        salva_elenco(lista.map((x, k) => (k === i ? { ...x, attivo: e.target.checked } : x)),
          `«${r.nome}» ${e.target.checked ? 'attivo' : 'spento'}`);
      } }),
      el('span', { class: 'interruttore-pista', 'aria-hidden': 'true' })),
    el('button', { type: 'button', class: 'btn minimo quieto', 'aria-label': `Modifica «${r.nome}»`, testo: 'Modifica', onclick: () => apri_form(i) }),
    el('button', { type: 'button', class: 'btn minimo quieto pericolo', 'aria-label': `Elimina «${r.nome}»`, title: 'Elimina', testo: '✕', onclick: () => {
      salva_elenco(lista.filter((_, k) => k !== i), `«${r.nome}» eliminato`);
      $('btn-nuovo-riconoscitore').focus();
    } }))));
}

// The recognisers as types of the page: the exclusion popover lists the active ones.
function aggiorna_tipi() {
  for (const [t, info] of Object.entries(S.tags)) if (info.group === 'riconoscitore') delete S.tags[t];
  for (const r of S.riconoscitori || []) if (r.attivo) S.tags[r.etichetta] = { label: r.nome, group: 'riconoscitore' };
  if (S.salute) prepara_dopo_salute();
}

async function salva_elenco(lista, fatto) {
  const r = await invia_json('/api/config', { riconoscitori: lista });
  if (!r.ok) {
    mostra_errore('errore-riconoscitori', r.errore);
    mostra_riconoscitori();
    return r;
  }
  mostra_errore('errore-riconoscitori', null);
  S.riconoscitori = r.dati.riconoscitori || [];
  mostra_riconoscitori();
  aggiorna_tipi();
  if (fatto) notifica(`${fatto}: vale dal prossimo oscuramento`);
  return r;
}

function tipo_scelto() {
  return $('ric-tipo-parole').checked ? 'parole' : 'espressione';
}

function mostra_tipo() {
  const parole = tipo_scelto() === 'parole';
  $('campo-parole').hidden = !parole;
  $('campo-espressione').hidden = parole;
}

function dal_form() {
  const r = {
    etichetta: $('ric-etichetta').value.trim(),
    nome: $('ric-nome').value.trim(),
    contesto: $('ric-contesto').value.split(',').map((s) => s.trim()).filter(Boolean),
    controllo: $('ric-controllo').value,
    attivo: $('ric-attivo').checked,
  };
  if (tipo_scelto() === 'parole') r.parole = $('ric-parole').value.split('\n').map((s) => s.trim()).filter(Boolean);
  else r.espressione = $('ric-espressione').value;
  return r;
}

function apri_form(indice) {
  in_modifica = indice;
  const r = indice === null ? { etichetta: '', nome: '', espressione: '', contesto: [], controllo: 'nessuno', attivo: true } : S.riconoscitori[indice];
  $('titolo-form-riconoscitore').textContent = indice === null ? 'Nuovo riconoscitore' : `Modifica «${r.nome}»`;
  $('ric-nome').value = r.nome;
  $('ric-etichetta').value = r.etichetta;
  $('ric-tipo-parole').checked = Boolean(r.parole);
  $('ric-tipo-espressione').checked = !r.parole;
  $('ric-espressione').value = r.espressione || '';
  $('ric-parole').value = (r.parole || []).join('\n');
  $('ric-contesto').value = (r.contesto || []).join(', ');
  $('ric-controllo').value = r.controllo || 'nessuno';
  $('ric-attivo').checked = r.attivo !== false;
  mostra_tipo();
  mostra_errore('ric-errore', null);
  $('form-riconoscitore').hidden = false;
  $('ric-nome').focus();
  pianifica_anteprima();
}

function chiudi_form() {
  $('form-riconoscitore').hidden = true;
  in_modifica = null;
  $('btn-nuovo-riconoscitore').focus();
}

function campo_del_tipo() {
  return tipo_scelto() === 'parole' ? $('ric-parole') : $('ric-espressione');
}

function pianifica_anteprima() {
  clearTimeout(timer_anteprima);
  timer_anteprima = setTimeout(anteprima, 250);
}

// What the recogniser being written finds in the sample, highlighted with its
// tag; a refusal shows its reason next to the pattern.
async function anteprima() {
  const box = $('ric-anteprima');
  const def = dal_form();
  const campione = $('ric-campione').value;
  if (!(def.espressione?.trim() || def.parole?.length)) {
    mostra_errore('ric-errore', null);
    box.replaceChildren();
    return;
  }
  const numero = ++richiesta_anteprima;
  const r = await invia_json('/api/riconoscitori/prova', { riconoscitore: def, testo: campione });
  if (numero !== richiesta_anteprima) return;  // a newer one is on its way
  if (!r.ok) {
    mostra_errore('ric-errore', r.errore);
    box.replaceChildren();
    return;
  }
  mostra_errore('ric-errore', null);
  if (!campione) {
    box.replaceChildren(el('span', { class: 'nota', testo: 'L\'espressione supera le prove. Scrivi un testo di prova per vedere che cosa trova.' }));
    return;
  }
  const tag = r.dati.etichetta;
  const numeri = new Map();
  const nodi = r.dati.pezzi.map((p) => {
    if (!p.trovato) return p.testo;
    const chiave = p.testo.trim().replace(/\s+/g, ' ').toUpperCase();
    if (!numeri.has(chiave)) numeri.set(chiave, numeri.size + 1);
    return el('mark', { class: 'ph g-riconoscitore trovato', title: `[${tag}_${numeri.get(chiave)}]` },
      p.testo, el('span', { class: 'tag-trovato', testo: `[${tag}_${numeri.get(chiave)}]` }));
  });
  const n = r.dati.trovati.length;
  box.replaceChildren(el('p', { class: 'nota conta-anteprima', testo: n ? `${n} ${n === 1 ? 'valore trovato' : 'valori trovati'}` : 'Nessun valore trovato nel testo di prova' }),
    el('div', { class: 'testo-anteprima' }, ...nodi));
}

async function salva_form(e) {
  e.preventDefault();
  const def = dal_form();
  const lista = [...(S.riconoscitori || [])];
  if (in_modifica === null) lista.push(def);
  else lista[in_modifica] = def;
  const b = $('btn-salva-riconoscitore');
  b.disabled = true;
  const r = await invia_json('/api/config', { riconoscitori: lista });
  b.disabled = false;
  if (!r.ok) {
    // The reason next to the field it is about.
    mostra_errore('ric-errore', r.errore);
    campo_del_tipo().focus();
    return;
  }
  S.riconoscitori = r.dati.riconoscitori || [];
  mostra_riconoscitori();
  aggiorna_tipi();
  notifica(`Riconoscitore «${def.nome}» salvato: vale dal prossimo oscuramento`);
  chiudi_form();
}

export function collega_riconoscitori() {
  $('btn-nuovo-riconoscitore').addEventListener('click', () => apri_form(null));
  $('btn-annulla-riconoscitore').addEventListener('click', chiudi_form);
  const form = $('form-riconoscitore');
  form.addEventListener('submit', salva_form);
  form.addEventListener('input', pianifica_anteprima);
  form.addEventListener('change', (e) => {
    if (e.target.name === 'ric-tipo') mostra_tipo();
    pianifica_anteprima();
  });
  form.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      chiudi_form();
    }
  });
  // The tag is written in capitals whatever is typed.
  $('ric-etichetta').addEventListener('input', (e) => {
    const v = e.target.value.toUpperCase().replace(/[^A-Z0-9_]/g, '_');
    if (v !== e.target.value) e.target.value = v;
  });
}
