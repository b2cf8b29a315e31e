// The batch view: many files in one request, one ZIP back with the masked
// texts, their maps and a summary shown here.
import { nome_allegato, richiesta_seguita, problema_del_file } from './api.js';
import { voci_zip, testo_voce, estrai_voce, crea_zip } from './zip.js';
import { dimensione_leggibile } from './testo.js';
import {
  S, LIMITE_RICHIESTA, nuovo_id, $, el, sostituisci_figli, mostra_errore, occupa, avanzamento, icona_file, registra_vista, zona_rilascio,
  stesso_file,
} from './comune.js';
import { carica_mappe } from './archivio.js';
import { pratica_attiva, riga_pratica, carica_pratiche } from './pratiche.js';

function aggiungi_lotto(lista) {
  for (const f of lista) {
    if (!S.lotto.file.some((g) => stesso_file(g.file, f))) {
      const v = { id: nuovo_id(), file: f, problema: null };
      S.lotto.file.push(v);
      // Said at once, and the file stays out of the ZIP.
      (f.size > LIMITE_RICHIESTA ? Promise.resolve('file troppo grande (massimo 200 MiB)') : problema_del_file(f)).then((p) => {
        v.problema = p;
        if (p) mostra_lotto();
      });
    }
  }
  mostra_lotto();
}

export function mostra_lotto() {
  const lista = S.lotto.file;
  $('conta-lotto').textContent = lista.length;
  $('lotto-vuoto').hidden = lista.length > 0;
  $('lotto-lista').replaceChildren(...lista.map((f) => el('li', { class: 'file-voce' },
    icona_file(f.file.name),
    el('div', {},
      el('div', { class: 'file-nome', title: f.file.name, testo: f.file.name }),
      el('div', { class: `file-dettaglio${f.problema ? ' errore' : ''}`, testo: f.problema ? `${f.problema} (resta fuori dallo ZIP)` : dimensione_leggibile(f.file.size) })),
    el('button', { type: 'button', class: 'btn minimo quieto pericolo', 'aria-label': `Togli ${f.file.name}`, title: 'Togli', testo: '✕', disabled: S.occupato.lotto, onclick: () => {
      S.lotto.file = S.lotto.file.filter((g) => g.id !== f.id);
      mostra_lotto();
    } }))));
  const tot = lista.reduce((a, f) => a + f.file.size, 0);
  $('lotto-totale').textContent = lista.length ? `${lista.length} file · ${dimensione_leggibile(tot)} in tutto` : '';
}

export async function crea_lotto() {
  if (S.occupato.lotto) return;
  mostra_errore('errore-lotto', null);
  const tot = S.lotto.file.reduce((a, f) => a + f.file.size, 0);
  if (tot > LIMITE_RICHIESTA) {
    mostra_errore('errore-lotto', 'I file insieme superano 200 MiB: dividili in più lotti.');
    return;
  }
  const usabili = S.lotto.file.filter((f) => !f.problema);
  if (!usabili.length) {
    mostra_errore('errore-lotto', S.lotto.file.length ? 'Nessuno dei file si può oscurare: i motivi sono nell\'elenco.' : 'Aggiungi almeno un file al lotto.');
    return;
  }
  const b = $('btn-lotto');
  occupa('lotto', b, true);
  mostra_lotto();
  const forma = new FormData();
  forma.append('profile', S.profilo);
  for (const t of S.esclusi) forma.append('exclude_tags', t);
  for (const f of usabili) forma.append('files', f.file, f.file.name);
  const pratica = pratica_attiva();
  if (pratica) forma.append('pratica', pratica);
  S.lotto.pratica = pratica;
  const n = usabili.length;
  avanzamento('av-lotto', 'Invio dei file…', 0);
  const r = await richiesta_seguita('/api/mask_batch', forma, {
    su_invio: (p) => avanzamento('av-lotto', `Invio dei file: ${Math.round(p * 100)}%`, p),
    su_inviato: () => avanzamento('av-lotto', `Elaborazione di ${n} file: estrazione, oscuramento e redazione dei PDF…`),
    su_stato: (st) => {
      if (!st.file) return;
      const pagine = st.pagine ? `, redazione: ${st.pagine_fatte} di ${st.pagine} pagine` : '';
      avanzamento('av-lotto', `File ${st.indice} di ${st.file_totali}: ${st.file}${pagine}…`, (st.indice - 1 + (st.pagine ? st.pagine_fatte / st.pagine : 0)) / st.file_totali);
    },
  });
  try {
    if (!r.ok) {
      mostra_errore('errore-lotto', r.errore);
      return;
    }
    await mostra_zip(r.dati, nome_allegato(r.intestazione('Content-Disposition')) || 'velisca.zip');
    carica_mappe({ silenzioso: true });
    if (pratica) carica_pratiche();
  } finally {
    occupa('lotto', b, false);
    avanzamento('av-lotto', false);
    mostra_lotto();
  }
}

// What may go to the assistant: every entry but the maps and the summary,
// which hold the real values and names.
const da_condividere = (v) => !/\.map\.json$/i.test(v.nome) && v.nome !== 'riepilogo.json';

async function mostra_zip(blob, nome) {
  for (const u of [S.lotto.url, S.lotto.url_oscurati]) if (u) URL.revokeObjectURL(u);
  S.lotto.url = URL.createObjectURL(blob);
  S.lotto.url_oscurati = null;
  const scarica = $('btn-scarica-zip');
  scarica.href = S.lotto.url;
  scarica.download = nome;
  scarica.textContent = 'ZIP con le mappe';
  scarica.title = `${nome}: contiene le mappe con i valori reali, da tenere su questo computer`;
  scarica.hidden = false;
  const oscurati = $('btn-scarica-oscurati');
  oscurati.hidden = true;
  const box = $('riepilogo-lotto');
  const buffer = new Uint8Array(await blob.arrayBuffer());
  let riepilogo;
  let voci = [];
  try {
    voci = voci_zip(buffer);
    const solo = [];
    for (const v of voci.filter(da_condividere)) solo.push({ nome: v.nome, dati: await estrai_voce(buffer, v) });
    if (solo.length) {
      S.lotto.url_oscurati = URL.createObjectURL(crea_zip(solo));
      oscurati.href = S.lotto.url_oscurati;
      oscurati.download = nome.replace(/(\.zip)?$/i, '-oscurati.zip');
      oscurati.hidden = false;
    }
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
  const in_pratica = riepilogo.filter((v) => typeof v.nuovi === 'number');
  const pratica = in_pratica.length && S.lotto.pratica
    ? el('p', { class: 'nota riga-pratica', testo: riga_pratica({
      nome: S.lotto.pratica,
      nuovi: in_pratica.reduce((a, v) => a + v.nuovi, 0),
      noti: in_pratica.reduce((a, v) => a + v.noti, 0),
    }) })
    : null;
  sostituisci_figli(box, pratica,
    el('div', { class: `avviso ${riusciti === riepilogo.length ? 'riuscito' : 'attenzione'}` },
      el('strong', { testo: `${riusciti} di ${riepilogo.length} file elaborati.` }),
      riusciti === riepilogo.length ? '' : ' Quelli con errore non sono nello ZIP.'),
    el('div', { class: 'avviso attenzione', id: 'avviso-zip-mappe' },
      el('strong', { testo: 'Lo «ZIP con le mappe» contiene i valori reali: ' }),
      'non darlo all\'assistente. Per l\'assistente usa «Scarica solo i file oscurati»: testi, documenti e PDF redatti, senza mappe né riepilogo.'),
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

export function collega_lotto() {
  registra_vista('lotto', { primo: () => $('btn-apri-lotto') });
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
}
