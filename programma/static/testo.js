// Text helpers of the page: finding placeholders and values in a text so
// that they can be highlighted.

export const escape_regex = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const LETTERA_O_CIFRA = /^[\p{L}\p{Nd}]$/u;

// The same elastic form the service uses to find a value: whitespace inside
// the value matches any run of whitespace, case is ignored, and a value that
// begins or ends with a letter or digit does not match inside a longer word.
export function sorgente_elastica(valore) {
  const pezzi = String(valore).split(/\s+/u).filter(Boolean);
  if (!pezzi.length) return null;
  let s = pezzi.map(escape_regex).join('\\s+');
  const primo = pezzi[0][0];
  const ultimo = [...pezzi[pezzi.length - 1]].pop();
  if (LETTERA_O_CIFRA.test(primo)) s = '(?<![\\p{L}\\p{Nd}_])' + s;
  if (LETTERA_O_CIFRA.test(ultimo)) s += '(?![\\p{L}\\p{Nd}_])';
  return s;
}

// Splits a text into pieces: [{testo, indice}] where indice is the position
// in `voci` of the item whose pattern matched, or -1 for plain text.
// voci: [{sorgente}] regular-expression sources, tried longest first.
export function segmenta(testo, voci, flag = 'gu') {
  const ordinate = voci
    .map((v, i) => ({ s: v.sorgente, i }))
    .filter((v) => v.s)
    .sort((a, b) => b.s.length - a.s.length);
  if (!ordinate.length || !testo) return [{ testo, indice: -1 }];
  const re = new RegExp(ordinate.map((v) => `(${v.s})`).join('|'), flag);
  const pezzi = [];
  let ultimo = 0;
  for (const m of testo.matchAll(re)) {
    if (m[0] === '') continue;
    if (m.index > ultimo) pezzi.push({ testo: testo.slice(ultimo, m.index), indice: -1 });
    const gruppo = m.slice(1).findIndex((g) => g !== undefined);
    pezzi.push({ testo: m[0], indice: ordinate[gruppo].i });
    ultimo = m.index + m[0].length;
  }
  if (ultimo < testo.length) pezzi.push({ testo: testo.slice(ultimo), indice: -1 });
  return pezzi;
}

// Tag of a placeholder: "[PERITO_DI_PARTE_1]" gives "PERITO_DI_PARTE".
export function tag_di(ph) {
  const interno = ph.slice(1, -1);
  const u = interno.lastIndexOf('_');
  return u < 0 ? interno : interno.slice(0, u);
}

// Placeholders left in a restored text: bracketed, in the form the service writes.
export function segnaposto_rimasti(testo) {
  return [...new Set(testo.match(/\[[A-Z][A-Z0-9_]*_\d+\]/g) || [])];
}

// The label the service makes from a manual name: accents dropped, every run
// of other characters one "_", upper case, at most 24 characters.
export function etichetta_manuale(nome) {
  let s = String(nome).normalize('NFKD').replace(/[^\x00-\x7f]/g, '');
  s = s.replace(/[^A-Za-z]+/g, '_').replace(/^_+|_+$/g, '').toUpperCase().replace(/_+/g, '_');
  return s.slice(0, 24);
}

export function dimensione_leggibile(byte) {
  if (byte < 1024) return `${byte} B`;
  if (byte < 1024 * 1024) return `${(byte / 1024).toFixed(byte < 10240 ? 1 : 0).replace('.', ',')} KB`;
  return `${(byte / 1024 / 1024).toFixed(1).replace('.', ',')} MB`;
}

// "20250107-093015_contratto.pdf.map.json" → {quando: Date, documento: "contratto.pdf"}.
// The one way the page writes a moment: «3 gen 2027, 06:01».
export function data_leggibile(d) {
  if (!(d instanceof Date) || Number.isNaN(d.getTime())) return '';
  return d.toLocaleString('it-IT', { dateStyle: 'medium', timeStyle: 'short' });
}

// A local time as the service writes it ("2027-01-03 05:43:40") as a Date.
export function data_del_servizio(s) {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec(String(s ?? ''));
  return m ? new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] ?? 0)) : null;
}

export function leggi_nome_mappa(nome) {
  const m = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(\d{2})_(.*)\.map\.json$/.exec(nome);
  if (!m) return { quando: null, documento: nome.replace(/\.map\.json$/, '') };
  const [, a, me, g, h, mi, s, doc] = m;
  return { quando: new Date(+a, +me - 1, +g, +h, +mi, +s), documento: doc };
}
