// The archive view: the maps saved by earlier maskings, to read or to use
// for a restore.
import { leggi } from './api.js';
import { tag_di, leggi_nome_mappa } from './testo.js';
import { S, $, el, mostra_errore, gruppo_del_tag, chip_ph, carica_mappa, registra_vista, vai } from './comune.js';

export async function carica_mappe({ silenzioso = false } = {}) {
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

export function usa_mappa() {
  if (!S.mappa_scelta) return;
  S.sorgente = `archivio:${S.mappa_scelta}`;
  vai('ripristina');
}

export function collega_archivio() {
  registra_vista('archivio', { apri: carica_mappe, primo: () => $('cerca-mappe') });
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
}
