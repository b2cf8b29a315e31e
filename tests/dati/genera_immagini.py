#!/usr/bin/env python3
"""Makes the image fixtures of the OCR and extraction tests (run once, commit the output).

Needs ImageMagick's convert with the DejaVu fonts and qrencode; the EAN-13
barcode is drawn here, since neither tool makes one.

    python3 tests/dati/genera_immagini.py
"""
import os
import struct
import subprocess
import zlib

QUI = os.path.dirname(os.path.abspath(__file__))

RIGHE = [
    "Il sottoscritto Mario Rossi, nato a Prato il 12/03/1975,",
    "residente in via Garibaldi 14, dichiara quanto segue.",
    "La perizia è stata depositata presso la cancelleria.",
]
CF = "RSSMRA80A01H501U"
EAN = "8001234567897"


def convert(*argomenti):
    subprocess.run(["convert", *argomenti], check=True)


def testo_italiano():
    args = ["-size", "1500x260", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "34", "-fill", "black"]
    for i, riga in enumerate(RIGHE):
        args += ["-annotate", "+40+%d" % (70 + i * 70), riga]
    convert(*args, "-type", "Grayscale", "-depth", "8", os.path.join(QUI, "testo_italiano.png"))


def qr():
    subprocess.run(["qrencode", "-s", "8", "-m", "4", "-o", os.path.join(QUI, "qr.png"), CF], check=True)


def qr_e_testo():
    # The same fiscal code printed as a line of text beside its QR code.
    riga = os.path.join(QUI, "_riga.png")
    convert("-size", "900x264", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "48", "-fill", "black",
            "-annotate", "+40+150", CF, riga)
    convert(riga, os.path.join(QUI, "qr.png"), "+append", "-type", "Grayscale", "-depth", "8",
            os.path.join(QUI, "qr_e_testo.png"))
    os.remove(riga)


def png_grigio(percorso, pixel, w, h):
    righe = b"".join(b"\x00" + bytes(pixel[y * w:(y + 1) * w]) for y in range(h))
    def blocco(tipo, dati):
        return struct.pack(">I", len(dati)) + tipo + dati + struct.pack(">I", zlib.crc32(tipo + dati) & 0xFFFFFFFF)
    with open(percorso, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + blocco(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
                + blocco(b"IDAT", zlib.compress(righe, 9)) + blocco(b"IEND", b""))


def ean13():
    L = ["0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"]
    G = ["0100111", "0110011", "0011011", "0100001", "0011101", "0111001", "0000101", "0010001", "0001001", "0010111"]
    R = ["1110010", "1100110", "1101100", "1000010", "1011100", "1001110", "1010000", "1000100", "1001000", "1110100"]
    PARITA = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"]
    cifre = [int(c) for c in EAN]
    assert (10 - sum(c * (3 if i % 2 else 1) for i, c in enumerate(cifre[:12])) % 10) % 10 == cifre[12]
    moduli = "101"
    for i, c in enumerate(cifre[1:7]):
        moduli += (L if PARITA[cifre[0]][i] == "L" else G)[c]
    moduli += "01010"
    for c in cifre[7:]:
        moduli += R[c]
    moduli += "101"
    # Two pixels a module, bars 100 pixels high from (266, 133) in an
    # 800 x 400 white picture: a barcode as it sits on a page.
    scala, x0, y0, altezza, w, h = 2, 266, 133, 100, 800, 400
    pixel = [255] * (w * h)
    for i, m in enumerate(moduli):
        if m == "1":
            for y in range(y0, y0 + altezza):
                for x in range(x0 + i * scala, x0 + (i + 1) * scala):
                    pixel[y * w + x] = 0
    png_grigio(os.path.join(QUI, "ean13.png"), pixel, w, h)


if __name__ == "__main__":
    testo_italiano()
    qr()
    qr_e_testo()
    ean13()
