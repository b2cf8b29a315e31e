// A small ZIP reader for the batch archive: central directory, stored and
// deflated entries (DecompressionStream 'deflate-raw'), CRC-32 checked; and a
// writer of stored entries, for the archive of the masked files alone.

const FIRMA_FINE = 0x06054b50;
const FIRMA_CENTRALE = 0x02014b50;
const FIRMA_LOCALE = 0x04034b50;

export class ErroreZip extends Error {}

let tabella_crc = null;
function crc32(dati) {
  if (!tabella_crc) {
    tabella_crc = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      tabella_crc[n] = c >>> 0;
    }
  }
  let c = 0xffffffff;
  for (let i = 0; i < dati.length; i++) c = tabella_crc[(c ^ dati[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const utf8 = new TextDecoder('utf-8');
const latino = new TextDecoder('windows-1252');

// The entries of an archive: [{nome, metodo, compressa, dimensione, crc, locale}].
export function voci_zip(buffer) {
  const u8 = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const dv = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
  let fine = -1;
  // The end record is 22 bytes plus a comment of up to 65535.
  for (let i = u8.length - 22; i >= 0 && i >= u8.length - 22 - 65535; i--) {
    if (dv.getUint32(i, true) === FIRMA_FINE) {
      fine = i;
      break;
    }
  }
  if (fine < 0) throw new ErroreZip('archivio ZIP non valido');
  const quante = dv.getUint16(fine + 10, true);
  let p = dv.getUint32(fine + 16, true);
  if (quante === 0xffff || p === 0xffffffff) throw new ErroreZip('archivio ZIP64 non supportato');
  const voci = [];
  for (let k = 0; k < quante; k++) {
    if (p + 46 > u8.length || dv.getUint32(p, true) !== FIRMA_CENTRALE) throw new ErroreZip('indice dello ZIP danneggiato');
    const bandiere = dv.getUint16(p + 8, true);
    const lung_nome = dv.getUint16(p + 28, true);
    const lung_extra = dv.getUint16(p + 30, true);
    const lung_commento = dv.getUint16(p + 32, true);
    if (p + 46 + lung_nome > u8.length) throw new ErroreZip('indice dello ZIP danneggiato');
    const byte_nome = u8.subarray(p + 46, p + 46 + lung_nome);
    voci.push({
      nome: (bandiere & 0x800 ? utf8 : latino).decode(byte_nome),
      cifrata: (bandiere & 1) !== 0,
      metodo: dv.getUint16(p + 10, true),
      crc: dv.getUint32(p + 16, true),
      compressa: dv.getUint32(p + 20, true),
      dimensione: dv.getUint32(p + 24, true),
      locale: dv.getUint32(p + 42, true),
    });
    p += 46 + lung_nome + lung_extra + lung_commento;
  }
  return voci;
}

async function gonfia(dati) {
  if (typeof DecompressionStream !== 'function') throw new ErroreZip('questa finestra non sa decomprimere lo ZIP');
  const flusso = new Blob([dati]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(flusso).arrayBuffer());
}

// The bytes of one entry.
export async function estrai_voce(buffer, voce) {
  const u8 = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const dv = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
  const p = voce.locale;
  if (voce.cifrata) throw new ErroreZip(`voce cifrata: ${voce.nome}`);
  if (p + 30 > u8.length || dv.getUint32(p, true) !== FIRMA_LOCALE) throw new ErroreZip(`voce danneggiata: ${voce.nome}`);
  const inizio = p + 30 + dv.getUint16(p + 26, true) + dv.getUint16(p + 28, true);
  if (inizio + voce.compressa > u8.length) throw new ErroreZip(`voce troncata: ${voce.nome}`);
  const grezzi = u8.subarray(inizio, inizio + voce.compressa);
  let dati;
  if (voce.metodo === 0) dati = grezzi.slice();
  else if (voce.metodo === 8) dati = await gonfia(grezzi);
  else throw new ErroreZip(`compressione non supportata (${voce.metodo}): ${voce.nome}`);
  if (dati.length !== voce.dimensione || crc32(dati) !== voce.crc) throw new ErroreZip(`voce corrotta: ${voce.nome}`);
  return dati;
}

// The text of the entry called nome, or null when the archive has none.
export async function testo_voce(buffer, nome) {
  const voce = voci_zip(buffer).find((v) => v.nome === nome);
  if (!voce) return null;
  return utf8.decode(await estrai_voce(buffer, voce));
}

// An archive of `voci` ([{nome, dati: Uint8Array}]) stored as they are, with
// UTF-8 names and the time of writing.
export function crea_zip(voci) {
  const codifica = new TextEncoder();
  const ora = new Date();
  const tempo = (ora.getHours() << 11) | (ora.getMinutes() << 5) | (ora.getSeconds() >> 1);
  const data = ((ora.getFullYear() - 1980) << 9) | ((ora.getMonth() + 1) << 5) | ora.getDate();
  const parti = [];
  const centrali = [];
  let offset = 0;
  for (const v of voci) {
    const nome = codifica.encode(v.nome);
    const crc = crc32(v.dati);
    const locale = new DataView(new ArrayBuffer(30));
    const centrale = new DataView(new ArrayBuffer(46));
    for (const [dv, base] of [[locale, 4], [centrale, 6]]) {
      dv.setUint16(base, 20, true);               // version needed
      dv.setUint16(base + 2, 0x800, true);        // UTF-8 name
      dv.setUint16(base + 4, 0, true);            // stored
      dv.setUint16(base + 6, tempo, true);
      dv.setUint16(base + 8, data, true);
      dv.setUint32(base + 10, crc, true);
      dv.setUint32(base + 14, v.dati.length, true);
      dv.setUint32(base + 18, v.dati.length, true);
      dv.setUint16(base + 22, nome.length, true);
    }
    locale.setUint32(0, FIRMA_LOCALE, true);
    centrale.setUint32(0, FIRMA_CENTRALE, true);
    centrale.setUint16(4, 0x0314, true);          // made by Unix, so the mode below counts
    centrale.setUint32(38, (0o100600 << 16) >>> 0, true);
    centrale.setUint32(42, offset, true);
    parti.push(new Uint8Array(locale.buffer), nome, v.dati);
    centrali.push(new Uint8Array(centrale.buffer), nome);
    offset += 30 + nome.length + v.dati.length;
  }
  const lung_dir = centrali.reduce((a, b) => a + b.length, 0);
  const fine = new DataView(new ArrayBuffer(22));
  fine.setUint32(0, FIRMA_FINE, true);
  fine.setUint16(8, voci.length, true);
  fine.setUint16(10, voci.length, true);
  fine.setUint32(12, lung_dir, true);
  fine.setUint32(16, offset, true);
  return new Blob([...parti, ...centrali, new Uint8Array(fine.buffer)], { type: 'application/zip' });
}
