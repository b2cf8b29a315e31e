// The archive view: the pratiche with their documents and the maps saved by
// earlier maskings, to read, to use for a restore or to delete.
import { leggi, richiesta, invia_json } from './api.js';
import { tag_di, leggi_nome_mappa, data_leggibile, data_del_servizio } from './testo.js';
import { S, $, el, notifica, mostra_errore, gruppo_del_tag, chip_ph, carica_mappa, registra_vista, vai } from './comune.js';
import { carica_pratiche, elimina_pratica, url_pratica, al_cambio_pratica } from './pratiche.js';

// What the detail panel shows: {tipo: 'mappa' | 'pratica', nome}.
let aperta = null;
const mappa_aperta = () => (aperta?.tipo === 'mappa' ? aperta.nome : null);

// The panel's two actions go together: there is something open to use or delete.
function abilita_azioni(si) {
  $('btn-usa-mappa').disabled = !si;
  $('btn-elimina-mappa').disabled = !si;
}

// A document's name as the archive shows it: the typed text has none of its
// own, and the "-2", "-3" that keeps two maps of one second apart is no part of it.
const nome_documento = (nome) => {
  const senza_numero = /^(testo|.+\.[A-Za-z0-9]{1,5})-\d+$/.exec(nome)?.[1] ?? nome;
  return senza_numero === 'testo' ? 'Testo digitato' : senza_numero;
};

// When a map was saved, in the one form every list uses: from its name, else
// from the file's time the service gives.
const quando_mappa = (m) => data_leggibile(leggi_nome_mappa(m.nome).quando) || data_leggibile(data_del_servizio(m.quando));

function mostra_pratiche() {
  const ul = $('elenco-pratiche');
  $('conta-pratiche').textContent = (S.pratiche || []).length;
  if (!S.pratiche?.length) {
    ul.replaceChildren(el('li', { class: 'vuoto-nota', role: 'presentation', testo: 'Nessuna pratica. Creane una dal selettore «Pratica» in alto: i documenti oscurati lì tengono gli stessi segnaposto.' }));
    return;
  }
  ul.replaceChildren(...S.pratiche.map((p) => {
    const scelta = aperta?.tipo === 'pratica' && aperta.nome === p.nome;
    const apri = () => apri_pratica(p.nome);
    return el('li', {
      class: 'mappa-voce pratica-voce', role: 'option', 'aria-selected': scelta ? 'true' : 'false', tabindex: '0',
      dataset: { pratica: p.nome }, title: p.nome, onclick: apri,
      onkeydown: (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          apri();
        }
      },
    },
    el('span', { class: 'mappa-nome', testo: p.nome }),
    el('span', { class: 'mappa-quando', testo: data_leggibile(data_del_servizio(p.modificata)) || p.modificata }),
    el('span', { class: 'mappa-file', testo: `${p.documenti.length} ${p.documenti.length === 1 ? 'documento' : 'documenti'}` }),
    el('span', { class: 'mappa-voci', testo: `${p.voci} ${p.voci === 1 ? 'voce' : 'voci'}` }));
  }));
}

function tabella_mappa(mapping) {
  return el('table', { class: 'tabella' },
    el('thead', {}, el('tr', {}, el('th', { scope: 'col', testo: 'Segnaposto' }), el('th', { scope: 'col', testo: 'Tipo' }), el('th', { scope: 'col', testo: 'Valore reale' }))),
    el('tbody', {}, Object.entries(mapping).map(([ph, v]) => {
      const tag = tag_di(ph);
      return el('tr', {},
        el('td', {}, chip_ph(ph, gruppo_del_tag(tag))),
        el('td', { testo: S.tags[tag]?.label ?? 'Voce manuale' }),
        el('td', { class: 'valore', testo: typeof v === 'string' ? v : JSON.stringify(v) }));
    })));
}

async function apri_pratica(nome) {
  aperta = { tipo: 'pratica', nome };
  mostra_pratiche();
  mostra_mappe();
  mostra_errore('errore-mappa', null);
  abilita_azioni(false);
  const r = await leggi(url_pratica(nome));
  if (aperta?.nome !== nome) return;
  if (!r.ok) {
    mostra_errore('errore-mappa', r.errore);
    $('dettaglio-mappa').replaceChildren();
    return;
  }
  const p = r.dati;
  $('titolo-mappa').textContent = `Pratica ${p.nome}`;
  $('dettaglio-mappa').replaceChildren(
    el('div', { class: 'dettaglio-testa' },
      el('span', {}, 'Creata ', el('strong', { testo: data_leggibile(data_del_servizio(p.creata)) || p.creata })),
      el('span', {}, 'modificata ', el('strong', { testo: data_leggibile(data_del_servizio(p.modificata)) || p.modificata })),
      el('span', {}, el('strong', { testo: String(p.voci) }), p.voci === 1 ? ' voce' : ' voci')),
    el('table', { class: 'tabella documenti-pratica' },
      el('thead', {}, el('tr', {},
        el('th', { scope: 'col', testo: 'Documento' }), el('th', { scope: 'col', testo: 'Quando' }),
        el('th', { scope: 'col', class: 'num', testo: 'Entità' }), el('th', { scope: 'col', class: 'num', testo: 'Nuove' }),
        el('th', { scope: 'col', class: 'num', testo: 'Già note' }))),
      el('tbody', {}, p.documenti.map((d) => el('tr', {},
        el('td', { class: 'valore', testo: nome_documento(d.nome) }),
        el('td', { testo: data_leggibile(data_del_servizio(d.quando)) || d.quando }),
        el('td', { class: 'num', testo: String(d.entita) }),
        el('td', { class: 'num', testo: String(d.nuovi) }),
        el('td', { class: 'num', testo: String(d.noti) }))))),
    tabella_mappa(p.mappa || {}));
  abilita_azioni(true);
}

// The page's own confirmation: {elimina, con_mappe}. `mappe`, for a pratica,
// are the saved maps that hold its values: offered for deletion too, checked.
function conferma_eliminazione(testo, mappe = []) {
  return new Promise((risolvi) => {
    const d = $('dlg-elimina');
    $('elimina-testo').textContent = testo;
    $('elimina-mappe-campo').hidden = !mappe.length;
    $('elimina-mappe').checked = true;
    $('elimina-mappe-testo').textContent = mappe.length === 1
      ? 'Elimina anche la mappa salvata che contiene gli stessi valori reali.'
      : `Elimina anche le ${mappe.length} mappe salvate che contengono gli stessi valori reali.`;
    d.addEventListener('close', () => risolvi({ elimina: d.returnValue === 'elimina', con_mappe: !!mappe.length && $('elimina-mappe').checked }), { once: true });
    d.returnValue = '';
    d.showModal();
    $('btn-annulla-elimina').focus();
  });
}

async function elimina_aperta() {
  if (!aperta) return;
  const { tipo, nome } = aperta;
  let mappe = [];
  if (tipo === 'pratica') {
    const p = await leggi(`${url_pratica(nome)}?mappe=1`);
    if (p.ok && Array.isArray(p.dati?.mappe_archivio)) mappe = p.dati.mappe_archivio;
  }
  const cosa = tipo === 'pratica' ? `la pratica «${nome}»` : `la mappa ${nome}`;
  const scelta = await conferma_eliminazione(`Eliminare ${cosa} con i suoi valori reali? Non si potrà più ripristinare con essa.`, mappe);
  if (!scelta.elimina) return;
  const r = tipo === 'pratica' ? await elimina_pratica(nome, scelta.con_mappe) : await richiesta('DELETE', `/api/maps/${encodeURIComponent(nome)}`);
  if (!r.ok) {
    mostra_errore('errore-mappa', r.errore);
    return;
  }
  if (tipo === 'pratica') {
    const via = Array.isArray(r.dati?.mappe_eliminate) ? r.dati.mappe_eliminate : [];
    for (const m of via) S.mappe_cache.delete(m);
    notifica(via.length ? `Pratica «${nome}» eliminata, con ${via.length === 1 ? 'la mappa salvata' : `le ${via.length} mappe salvate`} dei suoi valori`
      : mappe.length ? `Pratica «${nome}» eliminata; ${mappe.length === 1 ? 'la mappa salvata resta' : `le ${mappe.length} mappe salvate restano`} nell'archivio`
        : `Pratica «${nome}» eliminata`);
  } else {
    notifica('Mappa eliminata');
  }
  S.mappe_cache.delete(nome);
  aperta = null;
  $('titolo-mappa').textContent = 'Mappa';
  $('dettaglio-mappa').replaceChildren();
  abilita_azioni(false);
  await carica_mappe();
  mostra_pratiche();
}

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
  const lista = S.mappe.filter((m) => !filtro || m.nome.toLowerCase().includes(filtro)
    || (typeof m.anteprima === 'string' && m.anteprima.toLowerCase().includes(filtro)));
  $('conta-mappe').textContent = S.mappe.length;
  const ul = $('elenco-mappe');
  if (!lista.length) {
    ul.replaceChildren(el('li', { class: 'vuoto-nota', role: 'presentation', testo: S.mappe.length ? 'Nessuna mappa con questo nome.' : 'L\'archivio è vuoto: ogni oscuramento che trova dei dati salva qui la sua mappa.' }));
    return;
  }
  ul.replaceChildren(...lista.map((m) => {
    const { documento } = leggi_nome_mappa(m.nome);
    const scelta = m.nome === mappa_aperta();
    return el('li', {
      class: 'mappa-voce', role: 'option', 'aria-selected': scelta ? 'true' : 'false', tabindex: scelta || (!mappa_aperta() && m === lista[0]) ? '0' : '-1',
      dataset: { nome: m.nome }, title: m.nome,
      onclick: () => apri_mappa(m.nome),
      onkeydown: (e) => {
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          apri_mappa(m.nome);
        }
      },
    },
    el('span', { class: 'mappa-nome', testo: nome_documento(documento) }),
    el('span', { class: 'mappa-quando', testo: quando_mappa(m) }),
    // The first words of the masked text (never a real value); the file's name stays in the tooltip.
    el('span', { class: 'mappa-anteprima', testo: typeof m.anteprima === 'string' ? m.anteprima : '' }),
    el('span', { class: 'mappa-voci', testo: `${m.voci} ${m.voci === 1 ? 'voce' : 'voci'}` }));
  }));
}

async function apri_mappa(nome) {
  aperta = { tipo: 'mappa', nome };
  mostra_pratiche();
  mostra_mappe();
  ul_fuoco(nome);
  mostra_errore('errore-mappa', null);
  abilita_azioni(false);
  const r = await carica_mappa(nome);
  if (mappa_aperta() !== nome) return;
  if (r.errore) {
    mostra_errore('errore-mappa', r.errore);
    $('dettaglio-mappa').replaceChildren();
    return;
  }
  const m = S.mappe.find((x) => x.nome === nome);
  const { documento, quando } = leggi_nome_mappa(nome);
  $('titolo-mappa').textContent = nome_documento(documento);
  const voci = Object.entries(r.mapping);
  $('dettaglio-mappa').replaceChildren(
    el('div', { class: 'dettaglio-testa' },
      el('span', {}, 'Salvata ', el('strong', { testo: data_leggibile(quando) || (m ? quando_mappa(m) : '') })),
      el('span', {}, el('strong', { testo: String(voci.length) }), voci.length === 1 ? ' voce' : ' voci'),
      el('code', { testo: nome })),
    tabella_mappa(r.mapping));
  abilita_azioni(true);
}

function ul_fuoco(nome) {
  const voce = [...$('elenco-mappe').querySelectorAll('.mappa-voce')].find((li) => li.dataset.nome === nome);
  if (voce && document.activeElement?.classList?.contains('mappa-voce')) voce.focus();
}

// Where this user's maps, pratiche and lists are kept: the program's folder
// (a portable install) or the user's own data folder (an installed one).
async function mostra_cartella_dati() {
  let cartella = S.salute?.cartella_dati;
  if (!cartella) {
    const r = await leggi('/api/health');
    cartella = r.ok ? r.dati.cartella_dati : null;
  }
  const p = $('cartella-dati');
  p.hidden = !cartella;
  if (cartella) p.textContent = `Mappe, pratiche e liste sono salvate in ${cartella}`;
}

export function usa_mappa() {
  if (aperta?.tipo === 'pratica') S.sorgente = `pratica:${aperta.nome}`;
  else if (mappa_aperta()) S.sorgente = `archivio:${mappa_aperta()}`;
  else return;
  vai('ripristina');
}

export function collega_archivio() {
  registra_vista('archivio', {
    apri: () => {
      carica_mappe();
      carica_pratiche();
      mostra_cartella_dati();
    },
    primo: () => $('cerca-mappe'),
  });
  al_cambio_pratica(mostra_pratiche);
  $('btn-aggiorna-archivio').addEventListener('click', () => {
    carica_mappe();
    carica_pratiche();
  });
  $('btn-elimina-mappa').addEventListener('click', elimina_aperta);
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
