// Documents in their own format: the masked DOCX/XLSX of the current result
// (POST /api/mask_document, with the mapping already shown), and the file
// restore of the Ripristina view (POST /api/restore with a file).
import { richiesta, nome_allegato } from './api.js';
import { S, $, el, mostra_errore, occupa, avanzamento, zona_rilascio } from './comune.js';

const e_pacchetto = (nome) => /\.(docx|xlsx|xlsm)$/i.test(nome || '');
const e_ripristinabile = (nome) => /\.(docx|xlsx|xlsm|txt|md|markdown|csv)$/i.test(nome || '') || !/\.[^.]+$/.test(nome || '');

function scarica(blob, nome) {
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: nome });
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

function lista_intestazione(risposta, nome) {
  try {
    const v = JSON.parse(risposta.intestazione(nome) || '[]');
    return Array.isArray(v) ? v.map(String) : null;
  } catch {
    return null;
  }
}

// ------------------------------------------------------------ mask view

export function mostra_documento() {
  const r = S.risultati[S.corrente];
  const box = $('documento-mascherato');
  const possibile = !!(r?.dati && r.file && e_pacchetto(r.file.name));
  box.hidden = !possibile;
  if (!possibile) {
    mostra_errore('errore-documento', null);
    return;
  }
  const tipo = /\.docx$/i.test(r.file.name) ? 'DOCX' : 'XLSX';
  $('btn-documento').textContent = `Scarica ${tipo} mascherato`;
  $('btn-documento').disabled = !!S.occupato.documento;
  mostra_errore('errore-documento', r.documento?.errore || null);
  const esito = $('documento-esito');
  const d = r.documento;
  if (!d || d.errore) {
    esito.hidden = true;
    $('documento-nota').textContent = `Lo stesso ${tipo} con i segnaposto del testo: formattazione, tabelle e intestazioni restano; autore e proprietà vengono tolti.`;
    return;
  }
  $('documento-nota').textContent = `Scaricato: ${d.nome}`;
  const figli = [];
  if (d.residui === null) {
    figli.push(el('div', { class: 'avviso attenzione' }, el('strong', { testo: 'Verifica non leggibile.' }), ' Controlla il documento prima di condividerlo.'));
  } else if (d.residui.length) {
    figli.push(el('div', { class: 'avviso errore' },
      el('strong', { testo: d.residui.length === 1 ? '1 valore è ancora leggibile nel documento mascherato: ' : `${d.residui.length} valori sono ancora leggibili nel documento mascherato: ` }),
      d.residui.join(', '), '. Non condividerlo così.'));
  } else {
    figli.push(el('div', { class: 'avviso riuscito' }, el('strong', { testo: 'Nessun valore oscurato compare nel documento.' }),
      ' Riletto il documento cercando i valori della mappa; le immagini e i dati che la mappa non contiene non sono stati cercati.'));
  }
  if (d.immagini > 0) {
    figli.push(el('div', { class: 'avviso attenzione' },
      el('strong', { testo: d.immagini === 1 ? 'Il documento contiene 1 immagine.' : `Il documento contiene ${d.immagini} immagini.` }),
      ' Le immagini restano come sono e non vengono lette: guardale prima di condividere il file.'));
  }
  esito.replaceChildren(...figli);
  esito.hidden = false;
}

async function scarica_mascherato() {
  const r = S.risultati[S.corrente];
  if (!r?.file || !r.dati || S.occupato.documento) return;
  const b = $('btn-documento');
  occupa('documento', b, true);
  r.documento = null;
  const forma = new FormData();
  forma.append('file', r.file, r.file.name);
  forma.append('mapping', JSON.stringify(r.dati.mapping || {}));
  avanzamento('av-documento', 'Scrittura e verifica del documento mascherato…');
  const risposta = await richiesta('POST', '/api/mask_document', { corpo: forma, binario: true });
  occupa('documento', b, false);
  avanzamento('av-documento', false);
  if (!risposta.ok) {
    r.documento = { errore: risposta.errore };
  } else {
    // The service names it without the values; a name of our own must not bring them back.
    const nome = nome_allegato(risposta.intestazione('Content-Disposition')) || `documento.masked${/\.[^.]+$/.exec(r.file.name)?.[0] ?? ''}`;
    const residui = lista_intestazione(risposta, 'X-Residui-Dettaglio');
    const quanti = parseInt(risposta.intestazione('X-Residui') || '', 10);
    r.documento = {
      nome,
      // Never claim a clean result from a detail we could not read.
      residui: residui && (!Number.isFinite(quanti) || residui.length === quanti) ? residui : null,
      immagini: parseInt(risposta.intestazione('X-Immagini') || '0', 10) || 0,
      errore: null,
    };
    scarica(risposta.dati, nome);
  }
  if (S.risultati[S.corrente] === r) mostra_documento();
}

// ------------------------------------------------------------ restore view

let file_da_ripristinare = null;

function mostra_file_ripristino() {
  const f = file_da_ripristinare;
  $('nome-file-ripristino').textContent = f ? f.name : 'Nessun file scelto (DOCX, XLSX, TXT o Markdown)';
  $('btn-ripristina-file').disabled = !f;
}

function scegli_file(files) {
  const f = [...files][0];
  mostra_errore('errore-ripristina-file', null);
  $('esito-ripristino-file').hidden = true;
  if (f && !e_ripristinabile(f.name)) {
    mostra_errore('errore-ripristina-file', `${f.name}: si ripristinano file DOCX, XLSX, testo e Markdown.`);
    return;
  }
  file_da_ripristinare = f || null;
  mostra_file_ripristino();
}

async function ripristina_file(mappa_scelta) {
  const f = file_da_ripristinare;
  if (!f || S.occupato.ripristina_file) return;
  mostra_errore('errore-ripristina-file', null);
  const b = $('btn-ripristina-file');
  occupa('ripristina_file', b, true);
  try {
    const scelta = await mappa_scelta();
    if (scelta.errore) {
      mostra_errore('errore-ripristina-file', scelta.errore);
      return;
    }
    const forma = new FormData();
    forma.append('file', f, f.name);
    forma.append('mapping', JSON.stringify(scelta.mapping || {}));
    const risposta = await richiesta('POST', '/api/restore', { corpo: forma, binario: true });
    if (!risposta.ok) {
      mostra_errore('errore-ripristina-file', risposta.errore);
      return;
    }
    const nome = nome_allegato(risposta.intestazione('Content-Disposition')) || f.name;
    scarica(risposta.dati, nome);
    const sconosciuti = lista_intestazione(risposta, 'X-Sconosciuti') || [];
    const box = $('esito-ripristino-file');
    box.className = sconosciuti.length ? 'avviso attenzione' : 'avviso riuscito';
    box.replaceChildren(
      el('strong', { testo: `Scaricato: ${nome}.` }),
      sconosciuti.length
        ? ` ${sconosciuti.length === 1 ? '1 segnaposto non è' : `${sconosciuti.length} segnaposto non sono`} nella mappa scelta: ${sconosciuti.slice(0, 12).join(', ')}${sconosciuti.length > 12 ? '…' : ''}.`
        : ' Tutti i segnaposto sono stati ripristinati.');
    box.hidden = false;
  } finally {
    occupa('ripristina_file', b, false);
  }
}

export function collega_documento() {
  $('btn-documento').addEventListener('click', scarica_mascherato);
}

export function collega_ripristino_file(mappa_scelta) {
  $('btn-scegli-file-ripristino').addEventListener('click', () => $('input-file-ripristino').click());
  $('input-file-ripristino').addEventListener('change', (e) => {
    if (e.target.files.length) scegli_file(e.target.files);
    e.target.value = '';
  });
  $('btn-ripristina-file').addEventListener('click', () => ripristina_file(mappa_scelta));
  zona_rilascio($('zona-ripristino-file'), $('vista-ripristina'), scegli_file);
  mostra_file_ripristino();
}
