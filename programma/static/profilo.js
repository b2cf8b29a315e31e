// The profile and the types left readable: one choice for the mask and the
// batch views, kept in the browser between sessions.
import { S, NOME_GRUPPO, per_gruppo, $, el, etichetta_del_tag } from './comune.js';

// What each profile leaves readable; a name the page does not know counts as
// "persona", as it does for the service.
const BASE = ['RG', 'CAP', 'DATA', 'CATASTO', 'INDIRIZZO', 'REPERTORIO'];
const ESCLUSI_PROFILO = {
  persona: BASE,
  legale: BASE.filter((t) => t !== 'RG'),
  commercialista: BASE,
  medico: ['RG', 'CATASTO', 'REPERTORIO'],
  notaio: BASE.filter((t) => t !== 'REPERTORIO'),
  lavoro: BASE,
  tutto: [],
};
const esclusi_del_profilo = (p) => ESCLUSI_PROFILO[p] ?? ESCLUSI_PROFILO.persona;

function salva_preferenze() {
  localStorage.setItem('velisca.profilo', S.profilo);
  localStorage.setItem('velisca.esclusi', JSON.stringify([...S.esclusi]));
}

export function prepara_dopo_salute() {
  const profili = S.salute.profiles?.length ? S.salute.profiles : Object.keys(ESCLUSI_PROFILO);
  if (!profili.includes(S.profilo)) S.profilo = profili[0];
  for (const id of ['profilo', 'profilo-lotto']) {
    const sel = $(id);
    sel.replaceChildren(...profili.map((p) => el('option', { value: p, testo: p.charAt(0).toUpperCase() + p.slice(1) })));
    sel.value = S.profilo;
  }
  for (const t of [...S.esclusi]) if (!S.tags[t]) S.esclusi.delete(t);
  mostra_profilo();
  costruisci_tag();
}

function mostra_profilo() {
  for (const id of ['profilo', 'profilo-lotto']) $(id).value = S.profilo;
  const esclusi = esclusi_del_profilo(S.profilo);
  const nota = esclusi.length
    ? `Restano leggibili: ${esclusi.map(etichetta_del_tag).join(', ')}`
    : 'Oscura ogni tipo di dato, anche date, indirizzi e CAP';
  $('profilo-nota').textContent = nota;
  $('profilo-nota').title = nota;
  for (const c of document.querySelectorAll('[data-conta-esclusi]')) {
    c.textContent = S.esclusi.size;
    c.classList.toggle('attivo', S.esclusi.size > 0);
  }
  aggiorna_tag();
}

function costruisci_tag() {
  const blocchi = [];
  for (const [g, voci] of per_gruppo(Object.entries(S.tags), ([, info]) => info.group)) {
    if (!voci.length) continue;
    voci.sort((a, b) => a[1].label.localeCompare(b[1].label, 'it'));
    blocchi.push(el('fieldset', {},
      el('legend', {}, el('span', { class: `punto-gruppo g-${g}`, 'aria-hidden': 'true' }), NOME_GRUPPO[g] ?? g),
      voci.map(([tag, info]) => el('label', { class: 'opzione-tag', dataset: { tag } },
        el('input', { type: 'checkbox', value: tag, onchange: (e) => {
          if (e.target.checked) S.esclusi.add(tag);
          else S.esclusi.delete(tag);
          salva_preferenze();
          mostra_profilo();
        } }),
        el('span', { testo: info.label }),
        el('span', { class: 'dal-profilo', testo: 'dal profilo', hidden: true })))));
  }
  $('elenco-tag').replaceChildren(...blocchi);
  aggiorna_tag();
}

function aggiorna_tag() {
  const del_profilo = new Set(esclusi_del_profilo(S.profilo));
  for (const riga of $('elenco-tag').querySelectorAll('.opzione-tag')) {
    const tag = riga.dataset.tag;
    const input = riga.querySelector('input');
    const bloccata = del_profilo.has(tag);
    input.checked = bloccata || S.esclusi.has(tag);
    input.disabled = bloccata;
    riga.classList.toggle('bloccata', bloccata);
    riga.querySelector('.dal-profilo').hidden = !bloccata;
  }
}

export function collega_profilo() {
  for (const id of ['profilo', 'profilo-lotto']) {
    $(id).addEventListener('change', (e) => {
      S.profilo = e.target.value;
      salva_preferenze();
      mostra_profilo();
    });
  }
  $('btn-azzera-esclusi').addEventListener('click', () => {
    S.esclusi.clear();
    salva_preferenze();
    mostra_profilo();
  });
}
