// The status bar: the service's health and neural recogniser, updates, and
// the clipboard guardian.
import { richiesta, leggi, invia_json } from './api.js';
import { S, numero, $, notifica, occupa } from './comune.js';
import { pratica_attiva } from './pratiche.js';
import { prepara_dopo_salute } from './profilo.js';

function stato_neurale(h) {
  if (h.neural) return 'pronto';
  if (h.neural_in_arrivo) return 'arrivo';
  if (h.neural_atteso) return 'caricamento';
  return 'assente';
}

const TESTI_NEURALE = {
  pronto: ['attivo', 'Il riconoscitore neurale è caricato: trova anche nomi e ditte che le regole non vedono.'],
  arrivo: ['in arrivo…', 'Il modello si sta scaricando (circa 1,1 GB). Intanto le regole oscurano già tutto il resto.'],
  caricamento: ['in caricamento…', 'Il modello è presente e si sta caricando. Intanto le regole oscurano già tutto il resto.'],
  assente: ['assente', 'Nessun modello neurale: l\'oscuramento usa le regole e le liste personali. Per aggiungerlo a mano copia model.onnx, config.json e tokenizer.json in ~/.velisca/model-onnx e riavvia Velisca (istruzioni nel README).'],
};

let timer_salute = null;

export async function carica_salute() {
  clearTimeout(timer_salute);
  const r = await leggi('/api/health');
  let attesa = 60000;
  if (r.ok) {
    const prima = S.salute;
    S.salute = r.dati;
    S.tags = r.dati.tags || {};
    if (!prima) prepara_dopo_salute();
    mostra_stato_neurale();
    $('versione').textContent = r.dati.version ?? '—';
    mostra_aggiornamento(r.dati.update);
    const stato = stato_neurale(r.dati);
    if (stato === 'arrivo' || stato === 'caricamento') attesa = 4000;
    else if (!prima) attesa = 15000;   // the start-up update check lands shortly after start
  } else {
    $('neurale-testo').textContent = 'servizio non raggiungibile';
    $('stato-neurale').dataset.stato = 'assente';
    attesa = 5000;
  }
  timer_salute = setTimeout(carica_salute, attesa);
}

function mostra_stato_neurale() {
  const stato = stato_neurale(S.salute);
  const [testo, spiegazione] = TESTI_NEURALE[stato];
  $('stato-neurale').dataset.stato = stato;
  $('stato-neurale').title = spiegazione;
  const percento = S.salute.neural_percento;
  $('neurale-testo').textContent =
    stato === 'arrivo' && Number.isInteger(percento) && percento >= 0 ? `in arrivo… ${percento}%` : testo;
}

function mostra_aggiornamento(u) {
  const t = $('aggiornamento-testo');
  t.className = '';
  $('btn-installa').hidden = true;
  let titolo = '';
  if (!u || typeof u !== 'object') {
    t.textContent = 'aggiornamenti: —';
  } else if (u.motivo === 'offline') {
    t.textContent = 'aggiornamenti: offline';
    titolo = 'Il server degli aggiornamenti non è raggiungibile: Velisca funziona lo stesso.';
  } else if (u.motivo === 'firma non valida') {
    t.textContent = 'aggiornamenti: firma non valida';
    titolo = 'L\'offerta di aggiornamento non è firmata dal produttore ed è stata scartata.';
  } else if (u.pronto && u.versione) {
    t.textContent = `${u.versione} al prossimo avvio`;
    t.className = 'pronto';
    titolo = `La versione ${u.versione} è pronta: si applica al prossimo avvio di Velisca.`;
  } else if (u.disponibile && u.versione && u.gestore_pacchetti) {
    // Installed by the system's package manager (the Debian package): updated
    // by it, not from here. The bar is narrow: the whole sentence is the title.
    t.textContent = `aggiorna a ${u.versione} con apt`;
    t.className = 'disponibile';
    titolo = `È disponibile la versione ${u.versione}. Velisca è installato dal gestore dei pacchetti del sistema: aggiornalo con quello (per esempio con apt) alla versione ${u.versione}.`;
  } else if (u.disponibile && u.versione) {
    t.textContent = `${u.versione} disponibile`;
    t.className = 'disponibile';
    $('btn-installa').hidden = false;
    titolo = `È disponibile la versione ${u.versione}.`;
  } else if (u.versione) {
    t.textContent = 'aggiornato';
    titolo = 'Nessuna versione più recente.';
  } else {
    t.textContent = 'nessun aggiornamento';
  }
  if (u?.note) titolo += `${titolo ? ' ' : ''}Novità: ${u.note}`;
  t.title = titolo;
}

// `a_mano` when the user asked: the answer is said in a toast too, also when
// the update server cannot be reached.
async function controlla_aggiornamenti(a_mano = false) {
  if (S.occupato.aggiornamento) return;
  const b = $('btn-controlla');
  occupa('aggiornamento', b, true);
  $('aggiornamento-testo').textContent = 'verifica in corso…';
  const r = await leggi('/api/update/check');
  occupa('aggiornamento', b, false);
  if (r.ok) {
    mostra_aggiornamento(r.dati);
    if (S.salute) S.salute.update = r.dati;
    if (a_mano === true) {
      const u = r.dati || {};
      if (u.motivo === 'offline') notifica('Aggiornamenti: il server non è raggiungibile. Velisca funziona lo stesso; riprova più tardi.', 'attenzione');
      else if (u.motivo) notifica(`Aggiornamenti: ${u.motivo}`, 'attenzione');
      else if (u.disponibile && u.versione) notifica(`È disponibile la versione ${u.versione}: usa «Installa».`);
      else notifica('Velisca è aggiornato.');
    }
  } else {
    mostra_aggiornamento(S.salute?.update);
    notifica(`aggiornamenti: ${r.errore}`, 'errore');
  }
}

async function installa_aggiornamento() {
  if (S.occupato.aggiornamento) return;
  const b = $('btn-installa');
  occupa('aggiornamento', b, true);
  $('btn-controlla').disabled = true;
  $('aggiornamento-testo').textContent = 'scaricamento e verifica del pacchetto…';
  const r = await richiesta('POST', '/api/update');
  occupa('aggiornamento', b, false);
  $('btn-controlla').disabled = false;
  if (!r.ok) {
    mostra_aggiornamento(S.salute?.update);
    notifica(`aggiornamento: ${r.errore}`, 'errore');
    return;
  }
  const { ok, msg } = r.dati;
  notifica(ok ? `aggiornamento: ${msg}` : `aggiornamento non riuscito: ${msg}`, ok ? '' : 'errore');
  await controlla_aggiornamenti();
}

// The clipboard guardian.
let timer_guardiano = null;

function mostra_guardiano() {
  const g = S.guardiano;
  const s = $('guardiano');
  clearTimeout(timer_guardiano);
  if (!g) return;
  s.disabled = S.occupato.guardiano;
  s.checked = !!g.attivo;
  const n = g.ripristinati ?? 0;
  const c = g.conflitti ?? 0;
  // A conflict: copied text whose placeholders the recent maps give different
  // values; the guardian left it alone rather than guess.
  $('guardiano-conta').textContent = `${numero.format(n)} ${n === 1 ? 'ripristino' : 'ripristini'}`
    + (c ? ` · ${numero.format(c)} ${c === 1 ? 'conflitto' : 'conflitti'}` : '');
  $('guardiano-conta').classList.toggle('conflitto', c > 0);
  $('stato-guardiano').title = [
    g.pratica ? `Guardiano appunti: usa solo la mappa della pratica «${g.pratica}».` : 'Guardiano appunti: usa le mappe più recenti.',
    c ? `${c === 1 ? 'Un testo copiato è rimasto' : `${c} testi copiati sono rimasti`} com'era: le mappe davano valori diversi agli stessi segnaposto. Scegli una pratica o ripristina dalla sezione Ripristina con la mappa giusta.` : '',
  ].filter(Boolean).join(' ');
  if (g.attivo) timer_guardiano = setTimeout(carica_guardiano, 3000);
}

export async function carica_guardiano() {
  const r = await leggi('/api/clipboard');
  if (r.ok) {
    S.guardiano = r.dati;
    mostra_guardiano();
  } else {
    S.guardiano = null;
    const s = $('guardiano');
    s.disabled = true;
    s.checked = false;
    $('guardiano-conta').textContent = r.errore;
    $('stato-guardiano').title = `Guardiano appunti: ${r.errore}`;
  }
}

async function cambia_guardiano() {
  const s = $('guardiano');
  const voluto = s.checked;
  if (S.occupato.guardiano) return;
  S.occupato.guardiano = true;
  s.disabled = true;
  const r = await invia_json('/api/clipboard', { on: voluto, pratica: pratica_attiva() });
  S.occupato.guardiano = false;
  if (r.ok) {
    S.guardiano = r.dati;
    notifica(r.dati.attivo ? 'Guardiano appunti acceso: i segnaposto copiati tornano valori reali' : 'Guardiano appunti spento');
  } else {
    notifica(`guardiano appunti: ${r.errore}`, 'errore');
  }
  mostra_guardiano();
  if (!S.guardiano) s.checked = !voluto;
}

export function collega_stato() {
  $('btn-controlla').addEventListener('click', () => controlla_aggiornamenti(true));
  $('btn-installa').addEventListener('click', installa_aggiornamento);
  $('guardiano').addEventListener('change', cambia_guardiano);
}
