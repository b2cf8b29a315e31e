// Velisca: the page. Everything goes through the local service's HTTP API;
// each view is its own module, and this one wires them together with the
// tabs and the keyboard.
import {
  VISTE, $, vai, vista_corrente, tablist_a_frecce, chiudi_popover, popover_aperto_ora, collega_popover, con_file,
} from './comune.js';
import { collega_profilo } from './profilo.js';
import {
  oscura, segna_selezione, copia_oscurato, mostra_manuali, mostra_file, imposta_modo, mostra_risultato, collega_oscura,
} from './oscura.js';
import { ripristina, copia_ripristinato, aggiorna_sorgenti, collega_ripristina } from './ripristina.js';
import { crea_lotto, mostra_lotto, collega_lotto } from './lotto.js';
import { usa_mappa, collega_archivio } from './archivio.js';
import { salva_liste, collega_liste } from './liste.js';
import { carica_salute, carica_guardiano, collega_stato } from './stato.js';
import { collega_pratiche, carica_pratiche } from './pratiche.js';

// ----------------------------------------------------------------- keyboard

function azione_principale() {
  const vista = vista_corrente();
  if (vista === 'oscura') oscura();
  else if (vista === 'ripristina') ripristina();
  else if (vista === 'lotto') crea_lotto();
  else if (vista === 'archivio') usa_mappa();
  else if (vista === 'liste') salva_liste();
}

function copia_della_vista() {
  const vista = vista_corrente();
  if (vista === 'oscura') copia_oscurato();
  else if (vista === 'ripristina') copia_ripristinato();
}

function tastiera(e) {
  const mod = e.ctrlKey || e.metaKey;
  const vista = vista_corrente();
  const finestra_aperta = document.querySelector('dialog[open]');
  if (e.key === 'Escape' && popover_aperto_ora()) {
    e.preventDefault();
    chiudi_popover({ rendi_fuoco: true });
    return;
  }
  if (finestra_aperta) return;
  if (mod && e.key === 'Enter') {
    e.preventDefault();
    azione_principale();
  } else if (e.altKey && !mod && /^[1-5]$/.test(e.key)) {
    e.preventDefault();
    vai(VISTE[+e.key - 1]);
  } else if (e.altKey && !mod && (e.key === 'c' || e.key === 'C' || e.code === 'KeyC')) {
    e.preventDefault();
    copia_della_vista();
  } else if (mod && !e.shiftKey && (e.key === 'o' || e.key === 'O')) {
    e.preventDefault();
    if (vista === 'lotto') $('input-lotto').click();
    else {
      if (vista !== 'oscura') vai('oscura', { fuoco: false });
      $('input-file').click();
    }
  } else if (mod && !e.shiftKey && (e.key === 'm' || e.key === 'M') && vista === 'oscura') {
    e.preventDefault();
    segna_selezione();
  } else if (mod && (e.key === 's' || e.key === 'S')) {
    e.preventDefault();
    if (vista === 'liste') salva_liste();
  } else if (e.key === 'F1') {
    e.preventDefault();
    $('dlg-scorciatoie').showModal();
  }
}

// ------------------------------------------------------------------- wiring

function collega() {
  for (const v of VISTE) $(`scheda-${v}`).addEventListener('click', () => vai(v, { fuoco: false }));
  tablist_a_frecce(document.querySelector('.schede'), (s) => vai(s.dataset.vista, { fuoco: false }));
  collega_profilo();
  collega_popover();
  collega_pratiche();

  collega_oscura();
  collega_ripristina();
  collega_lotto();
  collega_archivio();
  collega_liste();
  collega_stato();

  $('dlg-scorciatoie').querySelector('form').addEventListener('submit', (e) => {
    e.preventDefault();
    $('dlg-scorciatoie').close();
  });
  $('btn-scorciatoie').addEventListener('click', () => $('dlg-scorciatoie').showModal());
  // Alt+C and the copy buttons copy what the open view shows.
  $('btn-copia-oscurato').addEventListener('click', copia_della_vista);
  $('btn-copia-ripristinato').addEventListener('click', copia_della_vista);

  document.addEventListener('keydown', tastiera);
  // A file dropped outside the drop zones must not replace the page.
  window.addEventListener('dragover', (e) => con_file(e) && e.preventDefault());
  window.addEventListener('drop', (e) => con_file(e) && e.preventDefault());
}

collega();
mostra_manuali();
mostra_file();
imposta_modo('testo');
mostra_risultato();
mostra_lotto();
carica_salute();
carica_guardiano();
carica_pratiche();
aggiorna_sorgenti();
// The cursor waits in the text box from the first moment.
$('testo').focus();
document.documentElement.dataset.pronto = 'si';
