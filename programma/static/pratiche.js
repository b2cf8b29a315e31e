// Pratiche: the case the page works in, chosen in the header for every
// section. Masking in a pratica keeps one placeholder per value across all
// its documents; restoring and the clipboard guardian then use its map.
import { leggi, invia_json, richiesta } from './api.js';
import { S, $, el, sostituisci_figli, notifica, mostra_errore } from './comune.js';

const NESSUNA = '';
// No pratica's name can begin with a dot.
const NUOVA = '.nuova';
const CHIAVE = 'velisca.pratica';

// The name of the active pratica, or null.
export const pratica_attiva = () => S.pratica || null;

export const url_pratica = (nome) => `/api/pratiche/${encodeURIComponent(nome)}`;

// «Pratica «X»: 3 valori nuovi, 5 già noti» from an answer's "pratica" member
// ("in pratica" would read as the idiom).
export function riga_pratica(p) {
  if (!p || typeof p !== 'object') return '';
  const nuovi = p.nuovi ?? 0;
  const noti = p.noti ?? 0;
  return `Pratica «${p.nome}»: ${nuovi} ${nuovi === 1 ? 'valore nuovo' : 'valori nuovi'}, ${noti} già ${noti === 1 ? 'noto' : 'noti'}`;
}

const ascoltatori = [];
// Calls `f` whenever the active pratica or the list of pratiche changes.
export const al_cambio_pratica = (f) => ascoltatori.push(f);
const avvisa = () => ascoltatori.forEach((f) => f());

export async function carica_pratiche() {
  const r = await leggi('/api/pratiche');
  if (r.ok && Array.isArray(r.dati)) S.pratiche = r.dati;
  if (S.pratica && !S.pratiche.some((p) => p.nome === S.pratica)) scegli(null, { salva: true });
  mostra_selettore();
  avvisa();
  return r;
}

function mostra_selettore() {
  const sel = $('pratica');
  sostituisci_figli(sel,
    el('option', { value: NESSUNA, testo: 'Nessuna pratica' }),
    S.pratiche.length ? el('optgroup', { label: 'Pratiche' },
      S.pratiche.map((p) => el('option', { value: p.nome, testo: p.nome }))) : null,
    el('option', { value: NUOVA, testo: 'Nuova pratica…' }));
  sel.value = S.pratica || NESSUNA;
  sel.title = S.pratica
    ? `Pratica ${S.pratica}: gli stessi valori tengono gli stessi segnaposto in tutti i suoi documenti`
    : 'Scegli una pratica per dare gli stessi segnaposto agli stessi valori in più documenti';
  document.documentElement.dataset.pratica = S.pratica || '';
}

function scegli(nome, { salva = true } = {}) {
  S.pratica = nome || null;
  if (salva) {
    if (S.pratica) localStorage.setItem(CHIAVE, S.pratica);
    else localStorage.removeItem(CHIAVE);
  }
  mostra_selettore();
  avvisa();
  // The guardian follows the page: while a pratica is active it restores from its map alone.
  if (S.guardiano?.attivo) aggiorna_guardiano();
}

export async function aggiorna_guardiano() {
  const r = await invia_json('/api/clipboard', { on: true, pratica: pratica_attiva() });
  if (r.ok) S.guardiano = r.dati;
}

export async function crea_pratica(nome) {
  const r = await invia_json('/api/pratiche', { nome });
  if (!r.ok) return r;
  await carica_pratiche();
  scegli(r.dati.nome);
  notifica(`Pratica «${r.dati.nome}» creata: gli oscuramenti ora vanno in questa pratica`);
  return r;
}

// With con_mappe the saved maps holding its values go too (the answer lists them).
export async function elimina_pratica(nome, con_mappe = false) {
  const r = await richiesta('DELETE', url_pratica(nome) + (con_mappe ? '?mappe=1' : ''));
  if (r.ok) {
    if (S.pratica === nome) scegli(null);
    await carica_pratiche();
  }
  return r;
}

export function apri_nuova() {
  const d = $('dlg-pratica');
  $('nuova-pratica').value = '';
  mostra_errore('errore-pratica', null);
  d.showModal();
  $('nuova-pratica').focus();
}

export function collega_pratiche() {
  S.pratica = localStorage.getItem(CHIAVE) || null;
  S.pratiche = [];
  $('pratica').addEventListener('change', (e) => {
    if (e.target.value === NUOVA) {
      e.target.value = S.pratica || NESSUNA;
      apri_nuova();
      return;
    }
    scegli(e.target.value || null);
  });
  $('btn-annulla-pratica').addEventListener('click', () => $('dlg-pratica').close());
  $('forma-pratica').addEventListener('submit', async (e) => {
    e.preventDefault();
    const r = await crea_pratica($('nuova-pratica').value);
    if (!r.ok) {
      mostra_errore('errore-pratica', r.errore);
      return;
    }
    $('dlg-pratica').close();
  });
  mostra_selettore();
}
