// The restore view: the answer of the assistant with its placeholders turned
// back into the real values, from the current result or an archived map.
import { invia_json, leggi } from './api.js';
import { sorgente_elastica, segmenta, tag_di, segnaposto_rimasti, leggi_nome_mappa } from './testo.js';
import {
  S, $, el, mostra_errore, occupa, avanzamento, copia_con_avviso, gruppo_del_tag, carica_mappa, registra_vista,
} from './comune.js';
import { pratica_attiva, url_pratica, al_cambio_pratica } from './pratiche.js';
import { collega_ripristino_file } from './documento.js';

export async function aggiorna_sorgenti() {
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
  // A pratica restores with its whole map: every document masked in it.
  const attiva = pratica_attiva();
  const pratiche = (S.pratiche || []).map((p) => el('option', { value: `pratica:${p.nome}`, testo: `Pratica ${p.nome} · ${p.voci} ${p.voci === 1 ? 'voce' : 'voci'}${p.nome === attiva ? ' (attiva)' : ''}` }));
  if (!opzioni.length && !archivio.length && !pratiche.length) {
    opzioni.push(el('option', { value: '', testo: 'Nessuna mappa: oscura prima un documento' }));
  }
  sel.replaceChildren(...opzioni, pratiche.length ? el('optgroup', { label: 'Pratiche' }, pratiche) : null,
    archivio.length ? el('optgroup', { label: 'Archivio' }, archivio) : null);
  const valori = [...sel.options].map((o) => o.value);
  const corrente = S.corrente >= 0 && S.risultati[S.corrente]?.dati && Object.keys(S.risultati[S.corrente].dati.mapping || {}).length ? `corrente:${S.corrente}` : null;
  const di_pratica = attiva && valori.includes(`pratica:${attiva}`) ? `pratica:${attiva}` : null;
  if (S.sorgente && valori.includes(S.sorgente) && !(di_pratica && S.sorgente.startsWith('corrente:'))) sel.value = S.sorgente;
  else if (di_pratica) sel.value = di_pratica;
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
  if (v.startsWith('pratica:')) {
    const r = await leggi(url_pratica(v.slice(8)));
    if (!r.ok) return { errore: r.errore };
    return { mapping: r.dati.mappa || {}, pratica: v.slice(8) };
  }
  return { errore: 'Scegli una mappa: oscura prima un documento o aprine una dall\'archivio.' };
}

export async function ripristina() {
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
    const r = await invia_json('/api/restore', scelta.pratica
      ? { text: $('risposta').value, pratica: scelta.pratica }
      : { text: $('risposta').value, mapping: scelta.mapping });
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

export function copia_ripristinato() {
  if (ultimo_ripristinato) copia_con_avviso(ultimo_ripristinato, 'Testo ripristinato');
}

export function collega_ripristina() {
  registra_vista('ripristina', { apri: aggiorna_sorgenti, primo: () => $('risposta') });
  $('btn-ripristina').addEventListener('click', ripristina);
  $('sorgente-mappa').addEventListener('change', (e) => {
    S.sorgente = e.target.value || null;
    mostra_nota_mappa();
  });
  $('btn-aggiorna-mappe').addEventListener('click', aggiorna_sorgenti);
  al_cambio_pratica(aggiorna_sorgenti);
  collega_ripristino_file(mappa_scelta);
  $('btn-svuota-risposta').addEventListener('click', () => {
    $('risposta').value = '';
    $('risposta').focus();
  });
}
