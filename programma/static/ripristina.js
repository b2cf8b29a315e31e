// The restore view: the answer of the assistant with its placeholders turned
// back into the real values, from the current result or an archived map.
import { invia_json, leggi } from './api.js';
import { sorgente_elastica, segmenta, tag_di, segnaposto_rimasti, leggi_nome_mappa, data_leggibile, data_del_servizio } from './testo.js';
import {
  S, $, el, sostituisci_figli, mostra_errore, occupa, avanzamento, copia_con_avviso, gruppo_del_tag, carica_mappa, registra_vista,
} from './comune.js';
import { pratica_attiva, url_pratica, al_cambio_pratica } from './pratiche.js';
import { collega_ripristino_file } from './documento.js';

export async function aggiorna_sorgenti() {
  const sel = $('sorgente-mappa');
  const r = await leggi('/api/maps');
  if (r.ok && Array.isArray(r.dati)) S.mappe = r.dati;
  const opzioni = [];
  const con_mappa = S.risultati.filter((ris) => Object.keys(ris.dati?.mapping || {}).length);
  if (con_mappa.length > 1) {
    const n = Object.keys(oscuramento_corrente().mapping).length;
    opzioni.push(el('option', { value: 'corrente:tutti', testo: `Oscuramento corrente: tutti i ${con_mappa.length} file (${n} ${n === 1 ? 'voce' : 'voci'})` }));
  }
  S.risultati.forEach((ris, i) => {
    const n = Object.keys(ris.dati?.mapping || {}).length;
    if (n) opzioni.push(el('option', { value: `corrente:${i}`, testo: `Oscuramento corrente${ris.file ? `: ${ris.titolo}` : ''} (${n} ${n === 1 ? 'voce' : 'voci'})` }));
  });
  const archivio = S.mappe.map((m) => {
    const { documento } = leggi_nome_mappa(m.nome);
    const quando = data_leggibile(leggi_nome_mappa(m.nome).quando) || data_leggibile(data_del_servizio(m.quando));
    return el('option', { value: `archivio:${m.nome}`, title: m.nome, testo: `${documento === 'testo' ? 'Testo digitato' : documento} · ${quando} · ${m.voci} ${m.voci === 1 ? 'voce' : 'voci'}` });
  });
  // A pratica restores with its whole map: every document masked in it.
  const attiva = pratica_attiva();
  const pratiche = (S.pratiche || []).map((p) => el('option', { value: `pratica:${p.nome}`, testo: `Pratica ${p.nome} · ${p.voci} ${p.voci === 1 ? 'voce' : 'voci'}${p.nome === attiva ? ' (attiva)' : ''}` }));
  if (!opzioni.length && !archivio.length && !pratiche.length) {
    opzioni.push(el('option', { value: '', testo: 'Nessuna mappa: oscura prima un documento' }));
  }
  sostituisci_figli(sel, ...opzioni, pratiche.length ? el('optgroup', { label: 'Pratiche' }, pratiche) : null,
    archivio.length ? el('optgroup', { label: 'Archivio' }, archivio) : null);
  const valori = [...sel.options].map((o) => o.value);
  const corrente = con_mappa.length > 1 ? 'corrente:tutti'
    : S.corrente >= 0 && S.risultati[S.corrente]?.dati && Object.keys(S.risultati[S.corrente].dati.mapping || {}).length ? `corrente:${S.corrente}` : null;
  const di_pratica = attiva && valori.includes(`pratica:${attiva}`) ? `pratica:${attiva}` : null;
  if (S.sorgente && valori.includes(S.sorgente) && !(di_pratica && S.sorgente.startsWith('corrente:'))) sel.value = S.sorgente;
  else if (di_pratica) sel.value = di_pratica;
  else if (corrente && valori.includes(corrente)) sel.value = corrente;
  else sel.value = valori[0] ?? '';
  S.sorgente = sel.value || null;
  mostra_nota_mappa();
}

// The whole of the chosen entry in a tooltip: a narrow window cuts the menu.
function mostra_nota_mappa() {
  const sel = $('sorgente-mappa');
  const v = S.sorgente || '';
  const testo = sel.selectedOptions[0]?.textContent ?? '';
  sel.title = v.startsWith('archivio:') ? `${testo} (${v.slice(9)})` : testo;
}

async function mappa_scelta() {
  const v = $('sorgente-mappa').value;
  // The service picks, among the files' maps, the one that explains the answer.
  if (v === 'corrente:tutti') {
    const c = oscuramento_corrente();
    return { mapping: c.mapping, mappe: [...c.salvate] };
  }
  if (v.startsWith('corrente:')) return { mapping: S.risultati[+v.slice(9)]?.dati?.mapping ?? null };
  if (v.startsWith('archivio:')) return carica_mappa(v.slice(9));
  if (v.startsWith('pratica:')) {
    const r = await leggi(url_pratica(v.slice(8)));
    if (!r.ok) return { errore: r.errore };
    return { mapping: r.dati.mappa || {}, pratica: v.slice(8) };
  }
  return { errore: 'Scegli una mappa: oscura prima un documento o aprine una dall\'archivio.' };
}

// Placeholders of an answer, also in the forms an assistant mangles them
// into (**[NOME_1]**, `NOME_1`, [ NOME _ 1 ]), as "[NOME_1]".
function segnaposto_della_risposta(testo) {
  const trovati = testo.match(/[A-Z][A-Z]*(?:_[A-Z]+)*\s*_\s*\d+/g) || [];
  return [...new Set(trovati.map((t) => `[${t.replace(/\s+/g, '')}]`))];
}

// The current masking: its mappings (one per file) and the map names it saved.
function oscuramento_corrente() {
  const riusciti = S.risultati.filter((r) => Object.keys(r.dati?.mapping || {}).length);
  return {
    mapping: Object.assign({}, ...riusciti.map((r) => r.dati.mapping)),
    salvate: new Set(riusciti.map((r) => r.dati.map_saved).filter(Boolean)),
    pratica: riusciti.find((r) => r.dati.pratica)?.dati.pratica?.nome ?? null,
  };
}

// Why the chosen map may not be the one the answer came from, or null: it
// explains placeholders of the answer otherwise than the current masking, or
// it is older than the current masking.
function dubbio_sulla_mappa(scelta, risposta) {
  const v = $('sorgente-mappa').value;
  if (v.startsWith('corrente:')) return null;
  const c = oscuramento_corrente();
  const fonti = Object.keys(c.mapping);
  if (!fonti.length) return null;
  if (v.startsWith('archivio:') && c.salvate.has(v.slice(9))) return null;
  if (v.startsWith('pratica:') && c.pratica === v.slice(8)) return null;
  const diversi = segnaposto_della_risposta(risposta)
    .filter((ph) => ph in c.mapping && ph in (scelta.mapping || {}) && c.mapping[ph] !== scelta.mapping[ph]);
  if (diversi.length) {
    return `La mappa scelta non è quella dell'ultimo oscuramento e dà a ${diversi.slice(0, 4).join(', ')}${diversi.length > 4 ? '…' : ''} valori diversi da quelli dell'oscuramento corrente. Se la risposta viene dall'ultimo documento oscurato, usa l'oscuramento corrente.`;
  }
  return 'La mappa scelta è più vecchia dell\'ultimo oscuramento: se la risposta viene dall\'ultimo documento oscurato, usa l\'oscuramento corrente.';
}

// The restore waits on this warning until the user picks one of its two ways.
function chiedi_conferma(testo) {
  return new Promise((risolvi) => {
    const box = $('avviso-mappa');
    const fine = (scelta) => {
      box.hidden = true;
      box.replaceChildren();
      risolvi(scelta);
    };
    box.replaceChildren(el('p', {}, el('strong', { testo: 'Controlla la mappa. ' }), testo),
      el('div', { class: 'avviso-azioni' },
        el('button', { type: 'button', class: 'btn piccolo primario', id: 'btn-mappa-corrente', testo: 'Usa l\'oscuramento corrente', onclick: () => fine('corrente') }),
        el('button', { type: 'button', class: 'btn piccolo', id: 'btn-mappa-scelta', testo: 'Ripristina con la mappa scelta', onclick: () => fine('scelta') })));
    box.hidden = false;
    $('btn-mappa-corrente').focus();
  });
}

export async function ripristina() {
  if (S.occupato.ripristina) return;
  mostra_errore('errore-ripristina', null);
  const b = $('btn-ripristina');
  occupa('ripristina', b, true);
  avanzamento('av-ripristina', 'Ripristino dei valori…');
  try {
    let scelta = await mappa_scelta();
    if (scelta.errore) {
      mostra_errore('errore-ripristina', scelta.errore);
      return;
    }
    const dubbio = dubbio_sulla_mappa(scelta, $('risposta').value);
    if (dubbio) {
      avanzamento('av-ripristina', false);
      if (await chiedi_conferma(dubbio) === 'corrente') {
        S.sorgente = null;
        await aggiorna_sorgenti();
        scelta = await mappa_scelta();
        if (scelta.errore) {
          mostra_errore('errore-ripristina', scelta.errore);
          return;
        }
      }
    }
    const testo = $('risposta').value;
    const r = await invia_json('/api/restore', scelta.pratica ? { text: testo, pratica: scelta.pratica }
      : scelta.mappe?.length ? { text: testo, mappe: scelta.mappe }
        : { text: testo, mapping: scelta.mapping });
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
