// Requests to the local service. XMLHttpRequest rather than fetch, because
// only XHR reports upload progress.

// The user's token: the launcher opens the page with it in the fragment
// (#gettone=…), which never reaches a log or a Referer. It is kept for this
// tab's session, taken out of the address bar at once, and sent with every
// request.
const CHIAVE_GETTONE = 'velisca-gettone';
function gettone_della_sessione() {
  const trovato = /(?:^#|&)gettone=([0-9a-f]+)/.exec(location.hash);
  if (trovato) {
    try {
      sessionStorage.setItem(CHIAVE_GETTONE, trovato[1]);
    } catch {
      /* storage refused: the token lives as long as the page */
    }
    history.replaceState(history.state, '', location.pathname + location.search);
    return trovato[1];
  }
  try {
    return sessionStorage.getItem(CHIAVE_GETTONE) ?? '';
  } catch {
    return '';
  }
}
const GETTONE = gettone_della_sessione();

// Error text for an answer that is not a success. The service answers
// {"error": "..."} in Italian; an endpoint the service does not have yet
// gives its generic 404.
export function messaggio_errore(stato, dati) {
  const err = dati && typeof dati === 'object' && typeof dati.error === 'string' ? dati.error : null;
  if (stato === 404 && (err === null || err === 'non trovato')) return 'funzione non disponibile';
  if (err) return err;
  if (stato === 0) return 'servizio non raggiungibile: Velisca è ancora in esecuzione?';
  if (stato === 413) return 'richiesta troppo grande (massimo 200 MiB)';
  return `errore del servizio (${stato})`;
}

function analizza_json(testo) {
  if (!testo) return null;
  try {
    return JSON.parse(testo);
  } catch {
    return null;
  }
}

// metodo, url; opzioni: json (body sent as JSON), corpo (FormData or other),
// binario (answer as a Blob when successful), su_invio(frazione) during the
// upload, su_inviato() once the upload is complete, segnale (an AbortSignal
// that gives the request up).
// Resolves to {ok, stato, dati, errore, intestazione(nome)}; never rejects.
export function richiesta(metodo, url, opzioni = {}) {
  return new Promise((risolvi) => {
    const x = new XMLHttpRequest();
    x.open(metodo, url);
    x.responseType = 'blob';
    if (GETTONE) x.setRequestHeader('X-Velisca-Token', GETTONE);
    let corpo = opzioni.corpo ?? null;
    if (opzioni.json !== undefined) {
      x.setRequestHeader('Content-Type', 'application/json');
      corpo = JSON.stringify(opzioni.json);
    }
    if (opzioni.su_invio) {
      x.upload.addEventListener('progress', (e) => {
        if (e.lengthComputable && e.total > 0) opzioni.su_invio(e.loaded / e.total);
      });
    }
    if (opzioni.su_inviato) x.upload.addEventListener('load', () => opzioni.su_inviato());
    const intestazione = (nome) => x.getResponseHeader(nome);
    x.addEventListener('load', async () => {
      const stato = x.status;
      const ok = stato >= 200 && stato < 300;
      const blob = x.response instanceof Blob ? x.response : new Blob([]);
      if (ok && opzioni.binario) {
        risolvi({ ok, stato, dati: blob, errore: null, intestazione });
        return;
      }
      const dati = analizza_json(await blob.text());
      if (ok && dati === null) {
        risolvi({ ok: false, stato, dati: null, errore: 'risposta del servizio non leggibile', intestazione });
        return;
      }
      risolvi({ ok, stato, dati, errore: ok ? null : messaggio_errore(stato, dati), intestazione });
    });
    const fallita = () => risolvi({ ok: false, stato: 0, dati: null, errore: messaggio_errore(0, null), intestazione });
    x.addEventListener('error', fallita);
    x.addEventListener('timeout', fallita);
    x.addEventListener('abort', () => risolvi({ ok: false, stato: 0, dati: null, errore: 'richiesta annullata', intestazione }));
    if (opzioni.segnale) {
      if (opzioni.segnale.aborted) {
        x.abort();
        return;
      }
      opzioni.segnale.addEventListener('abort', () => x.abort(), { once: true });
    }
    x.send(corpo);
  });
}

export const leggi = (url) => richiesta('GET', url);
export const invia_json = (url, json) => richiesta('POST', url, { json });

// File name of an attachment from Content-Disposition (RFC 6266: filename*
// wins over filename).
export function nome_allegato(intestazione) {
  if (!intestazione) return null;
  const esteso = /filename\*\s*=\s*([^']*)'[^']*'([^;]+)/i.exec(intestazione);
  if (esteso) {
    try {
      return decodeURIComponent(esteso[2].trim());
    } catch {
      /* fall through to the plain form */
    }
  }
  const semplice = /filename\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;]+))/i.exec(intestazione);
  if (!semplice) return null;
  const nome = semplice[1] !== undefined ? semplice[1].replace(/\\(.)/g, '$1') : semplice[2].trim();
  // Only a bare file name, whatever the header says.
  return nome.split(/[\\/]/).pop() || null;
}

// An id for a long request, sent in its "avanzamento" field, under which
// GET /api/progress tells what the request is working on.
function id_avanzamento() {
  const casuale = globalThis.crypto?.getRandomValues ? Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, '0')).join('') : String(Math.random()).slice(2);
  return `av-${Date.now().toString(36)}-${casuale}`;
}

// Polls GET /api/progress for `id` and hands every state of an active request
// to su_stato; returns the function that stops it.
function segui_avanzamento(id, su_stato, intervallo = 400) {
  let fermo = false;
  let timer = null;
  const giro = async () => {
    if (fermo) return;
    const r = await richiesta('GET', `/api/progress?id=${encodeURIComponent(id)}`);
    if (fermo) return;
    if (r.ok && r.dati?.attivo) su_stato(r.dati);
    timer = setTimeout(giro, intervallo);
  };
  timer = setTimeout(giro, intervallo);
  return () => {
    fermo = true;
    if (timer !== null) clearTimeout(timer);
  };
}

// A long upload whose work the page follows: the form gets an "avanzamento"
// id, and from the end of the upload to the answer every state GET
// /api/progress gives goes to su_stato. Answers as `richiesta` (binary).
export async function richiesta_seguita(url, forma, { su_invio, su_inviato, su_stato, segnale }) {
  const id = id_avanzamento();
  forma.append('avanzamento', id);
  let ferma = () => {};
  try {
    return await richiesta('POST', url, {
      corpo: forma,
      binario: true,
      segnale,
      su_invio,
      su_inviato: () => {
        su_inviato();
        ferma = segui_avanzamento(id, su_stato);
      },
    });
  } finally {
    ferma();
  }
}

// What makes a file unusable, in the service's words, or null when it looks
// fit (or cannot be looked at: masking will then say what is wrong).
export async function problema_del_file(file) {
  const forma = new FormData();
  forma.append('file', file, file.name);
  const r = await richiesta('POST', '/api/check', { corpo: forma });
  return r.ok && r.dati?.utilizzabile === false ? String(r.dati.messaggio) : null;
}
