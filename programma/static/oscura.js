// The mask view: text or files in, the masked text, its entities and the
// redacted PDF out; the manual entries that go with it.
import { richiesta, invia_json, nome_allegato, richiesta_seguita, problema_del_file } from './api.js';
import {
  escape_regex, sorgente_elastica, segmenta, tag_di, etichetta_manuale, dimensione_leggibile,
} from './testo.js';
import {
  S, LIMITE_RICHIESTA, NOME_GRUPPO, numero, per_gruppo, stesso_file, nuovo_id, $, el, sostituisci_figli, notifica, mostra_errore, occupa,
  avanzamento, copia_con_avviso, gruppo_del_tag, etichetta_del_tag, chip_ph, icona_file, chiudi_popover,
  registra_vista, tablist_a_frecce, zona_rilascio,
} from './comune.js';
import { aggiorna_sorgenti } from './ripristina.js';
import { pratica_attiva, riga_pratica, carica_pratiche, apri_nuova, al_cambio_pratica } from './pratiche.js';
import { mostra_documento, collega_documento } from './documento.js';
import { liste_pronte } from './liste.js';

const TIPI_DOCUMENTO = {
  visura_camerale: 'Visura camerale',
  visura_catastale: 'Visura catastale',
  generico: 'Documento generico',
};

const e_pdf = (nome) => /\.pdf$/i.test(nome || '');

const NOMI_SUGGERITI = ['Nome', 'Controparte', 'Perito di parte', 'Testimone', 'Indirizzo', 'Codice pratica'];

// ----------------------------------------------------------- manual entries

function manuali_validi() {
  return S.manuali
    .map((m) => ({ value: m.value.trim(), name: m.name.trim() }))
    .filter((m) => m.value && m.name);
}

export function mostra_manuali() {
  const validi = manuali_validi();
  $('conta-manuali').textContent = validi.length;
  $('conta-manuali').classList.toggle('attivo', validi.length > 0);
  sostituisci_figli($('chip-manuali'), ...S.manuali.map((m, i) => (m.value.trim() && m.name.trim()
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

export function segna_selezione() {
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

export function imposta_modo(modo) {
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
    $('conta-caratteri').textContent = `${S.file.length} file · ${dimensione_leggibile(tot)}`;
  }
}

function aggiorna_selezione() {
  const t = $('testo');
  // Marking a selection is for typed text: files have none to mark.
  $('btn-segna').hidden = S.modo !== 'testo';
  $('btn-segna').disabled = S.modo !== 'testo' || t.selectionEnd <= t.selectionStart;
}

function aggiungi_file(lista) {
  const nuovi = [...lista].filter((f) => !S.file.some((g) => stesso_file(g.file, f)));
  const voci = nuovi.map((f) => ({ id: nuovo_id(), file: f, stato: 'controllo', pct: 0, errore: null }));
  S.file.push(...voci);
  imposta_modo('file');
  mostra_file();
  for (const v of voci) controlla_voce(v);
}

// What is wrong with a file is said as soon as it is chosen: the service
// looks at it (no masking), and an unusable file is listed with its reason
// and never sent for masking.
async function controlla_voce(v) {
  const problema = v.file.size > LIMITE_RICHIESTA ? 'file troppo grande (massimo 200 MiB)' : await problema_del_file(v.file);
  if (v.stato !== 'controllo') return;   // masking already took it over
  v.stato = problema ? 'scartato' : 'pronto';
  v.errore = problema;
  mostra_file();
}

const STATI_FILE = {
  controllo: 'controllo del file…',
  scartato: 'non utilizzabile',
  pronto: 'pronto da oscurare',
  invio: 'invio',
  estrazione: 'estrazione del testo e oscuramento…',
  fatto: 'oscurato',
  errore: 'errore',
};

export function mostra_file() {
  $('conta-file').textContent = S.file.length;
  $('file-vuoto').hidden = S.file.length > 0;
  const scelto = S.risultati[S.corrente]?.id_file;
  $('file-lista').replaceChildren(...S.file.map((f) => {
    let dettaglio = `${dimensione_leggibile(f.file.size)} · ${STATI_FILE[f.stato]}`;
    if (f.stato === 'invio') dettaglio = `${dimensione_leggibile(f.file.size)} · invio ${Math.round(f.pct * 100)}%`;
    if (f.stato === 'fatto' && f.riassunto) dettaglio = `${dimensione_leggibile(f.file.size)} · ${f.riassunto}`;
    const classe = f.stato === 'errore' || f.stato === 'scartato' ? 'errore' : f.stato === 'fatto' ? 'ok' : '';
    const barra = f.stato === 'invio' || f.stato === 'estrazione'
      ? el('div', { class: `file-barra${f.stato === 'estrazione' ? ' indeterminata' : ''}`, role: 'progressbar', 'aria-label': `Avanzamento di ${f.file.name}`, 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': f.stato === 'invio' ? String(Math.round(f.pct * 100)) : null }, el('span'))
      : null;
    if (barra && f.stato === 'invio') barra.firstChild.style.width = `${Math.round(f.pct * 100)}%`;
    const indice = S.risultati.findIndex((r) => r.id_file === f.id);
    return el('li', { class: `file-voce${f.id === scelto ? ' scelto' : ''}`, dataset: { id: f.id } },
      icona_file(f.file.name),
      el('div', { class: 'file-testo' },
        el('div', { class: 'file-nome', title: f.file.name, testo: f.file.name }),
        el('div', { class: `file-dettaglio ${classe}`, testo: f.stato === 'errore' || f.stato === 'scartato' ? f.errore : dettaglio }),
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
  const campi = { profile: S.profilo, exclude_tags: [...S.esclusi], manual: manuali_validi() };
  if (pratica_attiva()) campi.pratica = pratica_attiva();
  return campi;
}

export async function oscura() {
  if (S.occupato.oscura) return;
  mostra_errore('errore-oscura', null);
  chiudi_popover();
  const bottone = $('btn-oscura');
  occupa('oscura', bottone, true);
  try {
    // A list changed a moment ago counts for this masking.
    await liste_pronte();
    if (S.modo === 'testo') await oscura_testo();
    else await oscura_file();
  } finally {
    occupa('oscura', bottone, false);
    avanzamento('av-oscura', false);
    mostra_file();
  }
  // Restoring follows the masking just made, whatever map was chosen before.
  S.sorgente = null;
  aggiorna_sorgenti();
  if (pratica_attiva()) carica_pratiche();
}

function mostra_suggerimento_pratica() {
  const box = $('suggerisci-pratica');
  box.hidden = !S.suggerisci_pratica || !!pratica_attiva() || S.rvista === 'pdf';
}

async function oscura_testo() {
  S.suggerisci_pratica = false;
  mostra_suggerimento_pratica();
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
  // A file the check refused keeps its reason and is not sent.
  const da_oscurare = S.file.filter((f) => f.stato !== 'scartato');
  if (!da_oscurare.length) {
    mostra_errore('errore-oscura', S.file.length === 1 ? 'Il file scelto non si può oscurare: il motivo è nell\'elenco.'
      : 'Nessuno dei file scelti si può oscurare: i motivi sono nell\'elenco.');
    return;
  }
  libera_risultati();
  S.risultati = [];
  S.corrente = -1;
  mostra_risultato();
  for (const f of da_oscurare) Object.assign(f, { stato: 'pronto', pct: 0, errore: null, riassunto: null });
  const campi = campi_oscuramento();
  let primo_riuscito = -1;
  for (const [n, f] of da_oscurare.entries()) {
    const etichetta = da_oscurare.length > 1 ? `File ${n + 1} di ${da_oscurare.length}: ${f.file.name}` : f.file.name;
    let risultato;
    if (f.file.size > LIMITE_RICHIESTA) {
      risultato = { ok: false, errore: 'file troppo grande (massimo 200 MiB)' };
    } else {
      const forma = new FormData();
      forma.append('file', f.file, f.file.name);
      forma.append('profile', campi.profile);
      for (const t of campi.exclude_tags) forma.append('exclude_tags', t);
      forma.append('manual', JSON.stringify(campi.manual));
      if (campi.pratica) forma.append('pratica', campi.pratica);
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
  // Outside a pratica each file numbers its own placeholders.
  S.suggerisci_pratica = !campi.pratica && S.risultati.length - falliti > 1;
  mostra_suggerimento_pratica();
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

export function mostra_risultato() {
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
  // From the text, a redacted PDF waiting in its tab shows on the tab.
  const pronto = !!r?.pdf?.url;
  $('rvista-pdf').textContent = pronto ? 'PDF redatto ✓' : 'PDF redatto';
  $('rvista-pdf').title = pronto ? 'Il PDF redatto è pronto da scaricare' : '';
  $('titolo-risultato').textContent = r?.file ? r.titolo : 'Testo oscurato';
  $('titolo-risultato').title = r?.file ? r.titolo : '';
  $('btn-copia-oscurato').disabled = !dati;
  $('testo-oscurato').hidden = S.rvista !== 'testo';
  $('pdf-vista').hidden = S.rvista !== 'pdf';
  // A file's error is said once, where its result would be (and in the list).
  if (r) mostra_errore('errore-oscura', null);

  mostra_riassunto(dati);
  if (S.rvista === 'pdf') $('riassunto').hidden = true;
  mostra_suggerimento_pratica();
  mostra_perdite(dati);
  mostra_testo_oscurato(dati, r?.errore);
  mostra_entita(dati);
  mostra_documento();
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
    // Two switches, two pills: the neural recogniser and the extended rules.
    el('span', { class: 'pillola', dataset: { riconoscimento: 'neurale' }, title: dati.neural ? 'Il riconoscitore neurale ha cercato nomi e ditte oltre alle regole' : 'Il riconoscitore neurale non è attivo (vedi la barra di stato)', testo: dati.neural ? 'Neurale attivo' : 'Senza neurale' }),
    dati.esteso === undefined ? null
      : el('span', { class: `pillola${dati.esteso ? '' : ' pillola-attenzione'}`, dataset: { riconoscimento: 'esteso' }, title: dati.esteso ? 'Regole di base e regole estese (nomi nel testo, ditte, indirizzi, telefoni)' : 'Riconoscimento esteso spento (Liste): molti nomi nel testo e indirizzi restano leggibili', testo: dati.esteso ? 'Regole estese' : 'Solo regole di base' }),
    n ? null : el('span', { class: 'pillola', testo: 'Nessun dato personale trovato' }),
    ...(dati.riconoscitori_saltati || []).map((r) => el('span', { class: 'pillola pillola-saltato', role: 'status', title: r.motivo, testo: `Riconoscitore «${r.nome}» saltato: ${r.motivo}` })),
    dati.pratica ? el('span', { class: 'pillola pillola-pratica', title: 'I valori già noti alla pratica hanno ripreso il loro segnaposto', testo: riga_pratica(dati.pratica) }) : null,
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
  const blocchi = [];
  // In a pratica, the values this document added to it.
  const nuovi = new Set(Array.isArray(dati?.pratica?.segnaposto_nuovi) ? dati.pratica.segnaposto_nuovi : []);
  // Each of the user's recognisers is a group of its own, under its name.
  const UTENTE = 'riconoscitore:';
  const gruppo_entita = (e) => (e.group === 'riconoscitore' ? UTENTE + e.label : e.group);
  for (const [g, voci] of per_gruppo(entita, gruppo_entita)) {
    if (!voci.length) continue;
    const n = voci.reduce((a, e) => a + (e.count || 0), 0);
    const nome = NOME_GRUPPO[g] ?? (g.startsWith(UTENTE) ? g.slice(UTENTE.length) : g);
    const colore = g.startsWith(UTENTE) ? 'riconoscitore' : g;
    blocchi.push(el('section', { class: 'gruppo', dataset: { gruppo: g }, 'aria-label': nome },
      el('h3', { class: 'gruppo-testa' },
        el('span', { class: `punto-gruppo g-${colore}`, 'aria-hidden': 'true' }),
        el('span', { class: 'gruppo-nome', testo: nome }),
        el('span', { class: `conteggio`, 'data-conta-gruppo': g, title: `${voci.length} valori, ${n} occorrenze`, testo: String(voci.length) }),
        el('span', { class: 'riempi' }),
        el('span', { class: 'nota', testo: `${n} ${n === 1 ? 'occorrenza' : 'occorrenze'}` })),
      el('ul', { class: 'entita-lista' }, voci.map((e) => el('li', {},
        el('button', { type: 'button', class: 'entita-voce', title: 'Mostra nel testo', onclick: () => evidenzia_ph(e.ph) },
          chip_ph(e.ph, colore),
          el('span', { class: 'entita-meta', testo: `×${e.count}` }),
          el('span', { class: 'entita-valore', testo: e.value }),
          el('span', { class: 'entita-etichetta' }, e.label, e.manual ? el('span', { class: 'etichetta-manuale', testo: 'manuale' }) : null,
            nuovi.has(e.ph) ? el('span', { class: 'etichetta-nuova', title: 'Valore nuovo per la pratica', testo: 'nuovo' }) : null)))))));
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
  // Once made, the next step is to download it.
  b.classList.toggle('primario', !p.url);
  $('btn-scarica-pdf').classList.toggle('primario', !!p.url);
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
    // What was checked, and only that: the masked values, not the whole page.
    const n = Object.keys(mapping).length;
    figli.push(el('div', { class: 'avviso riuscito' },
      el('strong', { testo: n === 1 ? 'Il valore oscurato non è leggibile.' : `Nessuno dei ${n} valori oscurati è leggibile.` }),
      ' Le pagine redatte sono state rilette con l\'OCR cercando i valori della mappa, anche spezzati su due righe. Altri dati che la mappa non contiene non sono stati cercati: guarda l\'anteprima prima di condividere.'));
  }
  box.replaceChildren(...figli);
  box.hidden = false;
}

let redazione_in_corso = null;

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
  // A long redaction can be given up: the page stops waiting for it.
  const interrompi = new AbortController();
  redazione_in_corso = interrompi;
  $('btn-annulla-pdf').hidden = false;
  const risposta = await richiesta_seguita('/api/redact', forma, {
    segnale: interrompi.signal,
    su_invio: (p) => avanzamento('av-pdf', `Invio del PDF: ${Math.round(p * 100)}%`, p),
    su_inviato: () => avanzamento('av-pdf', 'Redazione in corso: le pagine diventano immagini, i valori vengono coperti e le pagine rilette con l\'OCR…'),
    su_stato: (st) => {
      if (!st.pagine) return;
      avanzamento('av-pdf', `Redazione di ${st.file}: ${st.pagine_fatte} di ${st.pagine} pagine pronte…`, st.pagine_fatte / st.pagine);
    },
  });
  occupa('pdf', b, false);
  avanzamento('av-pdf', false);
  redazione_in_corso = null;
  $('btn-annulla-pdf').hidden = true;
  if (interrompi.signal.aborted) {
    r.pdf.errore = null;
    notifica('Redazione annullata: nessun PDF redatto');
  } else if (!risposta.ok) {
    r.pdf.errore = risposta.errore;
  } else {
    if (r.pdf.url) URL.revokeObjectURL(r.pdf.url);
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
      // The service names it without the values; a name of our own must not bring them back.
      nome: nome_allegato(risposta.intestazione('Content-Disposition')) || 'documento.redatto.pdf',
      residui: residui.map(String),
      pagine,
      errore: null,
    };
  }
  if (S.risultati[S.corrente] === r) mostra_pdf();
}

export function copia_oscurato() {
  const dati = S.risultati[S.corrente]?.dati;
  if (dati) copia_con_avviso(dati.masked_text, 'Testo oscurato');
}

export function collega_oscura() {
  registra_vista('oscura', { primo: () => (S.modo === 'testo' ? $('testo') : $('btn-apri-file')) });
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
  $('btn-annulla-pdf').addEventListener('click', () => redazione_in_corso?.abort());
  $('btn-suggerisci-pratica').addEventListener('click', apri_nuova);
  al_cambio_pratica(mostra_suggerimento_pratica);
  collega_documento();
  zona_rilascio($('zona-oscura'), $('vista-oscura'), aggiungi_file);
}
