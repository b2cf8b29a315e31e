#!/usr/bin/env python3
"""Writes cifrato.pdf: a one-page PDF encrypted with the standard security
handler (revision 2, 40-bit RC4), user password "segreta", owner password
"proprietario". Standard library only; run once and commit the output.

    python3 tests/dati/genera_pdf_cifrato.py
"""
import hashlib
import os

QUI = os.path.dirname(os.path.abspath(__file__))
PAD = bytes.fromhex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A")
ID = hashlib.md5(b"velisca cifrato").digest()
P = -44


def rc4(chiave, dati):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + chiave[i % len(chiave)]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for b in dati:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def riempi(password):
    return (password + PAD)[:32]


def main():
    utente, proprietario = b"segreta", b"proprietario"
    o = rc4(hashlib.md5(riempi(proprietario)).digest()[:5], riempi(utente))
    chiave = hashlib.md5(riempi(utente) + o + (P & 0xFFFFFFFF).to_bytes(4, "little") + ID).digest()[:5]
    u = rc4(chiave, PAD)

    def cifra(num, dati):
        k = hashlib.md5(chiave + num.to_bytes(3, "little") + (0).to_bytes(2, "little")).digest()[:10]
        return rc4(k, dati)

    contenuto = b"BT /F1 14 Tf 72 760 Td (Documento riservato di Mario Rossi, codice RSSMRA80A01H501U) Tj ET"
    oggetti = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        None,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Filter /Standard /V 1 /R 2 /O <" + o.hex().encode() + b"> /U <" + u.hex().encode() + b"> /P "
        + str(P).encode() + b" >>",
    ]
    flusso = cifra(4, contenuto)
    oggetti[3] = b"<< /Length " + str(len(flusso)).encode() + b" >>\nstream\n" + flusso + b"\nendstream"
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    posizioni = []
    for n, corpo in enumerate(oggetti, start=1):
        posizioni.append(len(out))
        out += str(n).encode() + b" 0 obj\n" + corpo + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 " + str(len(oggetti) + 1).encode() + b"\n0000000000 65535 f \n"
    for p in posizioni:
        out += b"%010d 00000 n \n" % p
    out += (b"trailer\n<< /Size " + str(len(oggetti) + 1).encode() + b" /Root 1 0 R /Encrypt 6 0 R /ID [<"
            + ID.hex().encode() + b"> <" + ID.hex().encode() + b">] >>\nstartxref\n" + str(xref).encode()
            + b"\n%%EOF\n")
    with open(os.path.join(QUI, "cifrato.pdf"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
