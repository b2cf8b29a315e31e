#!/usr/bin/env python3
"""Genera l'insieme di conferma C (insieme.jsonl) in modo deterministico e lo verifica."""
import collections
import json
import os
import random
import re
import sys
sys.dont_write_bytecode = True

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from nucleo import cf_valido, piva_valida, iban_valido, luhn_valido, car_controllo, CATEGORIE  # noqa: E402
from modelli import MODELLI  # noqa: E402

SEME = 20270103
PER_MODELLO = 6          # 55 modelli x 6 = 330 documenti
LARGHEZZA = 64


def a_capo(testo, larghezza):
    """Va a capo a larghezza fissa sostituendo spazi con '\n' (gli indici restano invariati)."""
    s = list(testo)
    inizio = 0
    ultimo = -1
    i = 0
    while i < len(s):
        c = s[i]
        if c == "\n":
            inizio, ultimo = i + 1, -1
        elif c == " ":
            ultimo = i
        if i - inizio >= larghezza and ultimo > inizio:
            s[ultimo] = "\n"
            inizio, ultimo = ultimo + 1, -1
        i += 1
    return "".join(s)


FORME_A_CAPO = {"persona", "residenza", "indirizzo", "ditta", "IBAN", "telefono", "luogo di nascita",
                "data di nascita", "codice fiscale", "partita IVA", "carta", "documento", "targa", "e-mail"}


def controlla(doc):
    t = doc["testo"]
    vs = sorted(doc["valori"], key=lambda v: v["inizio"])
    fine = -1
    for v in vs:
        a, b = v["inizio"], v["fine"]
        assert v["categoria"] in CATEGORIE
        assert 0 <= a < b <= len(t), v
        assert a >= fine, ("sovrapposizione", doc["id"], v)
        fine = b
        x = t[a:b]
        assert x == x.strip() and not x[0].isspace() and not x[-1].isspace(), (doc["id"], x)
        c = v["categoria"]
        flat = re.sub(r"\s", "", x)
        if c == "codice fiscale":
            assert cf_valido(flat.upper()), x
        elif c == "partita IVA":
            assert piva_valida(flat.replace("IT", "")), x
        elif c == "IBAN":
            assert iban_valido(flat), x
            if flat.startswith("IT"):
                assert car_controllo(flat[5:]) == flat[4], ("CIN", x)
        elif c == "carta":
            assert luhn_valido(flat.replace("-", "")), x
        if "cognome" in v:
            assert c == "persona"
            ca, cb = v["cognome"]
            assert a <= ca < cb <= b, v

    return vs


def scoperti(testo, valori):
    """Parole di persone o valori annotati che ricompaiono fuori dalle annotazioni."""
    coperto = [False] * len(testo)
    for v in valori:
        for i in range(v["inizio"], v["fine"]):
            coperto[i] = True
    parole = set()
    for v in valori:
        x = testo[v["inizio"]:v["fine"]]
        if v["categoria"] == "persona":
            for w in re.findall(r"[^\W\d_]{3,}", x):
                if w.lower() not in ("del", "della", "dalla", "dal", "dela", "abdel"):
                    parole.add(w)
        elif v["categoria"] in ("telefono", "codice fiscale", "IBAN", "carta", "targa", "documento", "e-mail", "partita IVA"):
            parole.add(x)
    for w in parole:
        for m in re.finditer(r"(?<![\w])" + re.escape(w) + r"(?![\w])", testo, flags=re.I):
            if not all(coperto[m.start():m.end()]):
                return w
    return None


def main():
    r = random.Random(SEME)
    docs = []
    scarti = 0
    for giro in range(PER_MODELLO):
        for m in MODELLI:
            while True:
                d = m(r)
                testo = d.testo()
                valori = d.valori
                if r.random() < 0.12:
                    testo = a_capo(testo, r.choice([LARGHEZZA, 48, 72]))
                    for v in valori:
                        if "\n" in testo[v["inizio"]:v["fine"]] and "\n" not in d.testo()[v["inizio"]:v["fine"]]:
                            v["forma"] = "a capo"
                if scoperti(testo, valori) is None:
                    break
                scarti += 1
            docs.append({"tipo": d.tipo, "testo": testo, "valori": sorted(valori, key=lambda v: v["inizio"])})
    for i, d in enumerate(docs):
        d["id"] = "C-%04d" % (i + 1)
        controlla(d)
    dest = os.path.join(os.path.dirname(os.path.abspath(__file__)), "insieme.jsonl")
    with open(dest, "w", encoding="utf-8") as f:
        for d in docs:
            o = {"id": d["id"], "tipo": d["tipo"], "testo": d["testo"], "valori": []}
            for v in d["valori"]:
                w = {"categoria": v["categoria"], "forma": v["forma"], "inizio": v["inizio"], "fine": v["fine"]}
                if "cognome" in v:
                    w["cognome"] = v["cognome"]
                o["valori"].append(w)
            f.write(json.dumps(o, ensure_ascii=False) + "\n")
    # riletto dal file: ogni indice deve reggere anche dopo la serializzazione
    with open(dest, encoding="utf-8") as f:
        riletti = [json.loads(riga) for riga in f]
    assert len(riletti) == len(docs)
    for o in riletti:
        controlla(o)
    cat = collections.Counter(v["categoria"] for d in docs for v in d["valori"])
    forme = collections.Counter((v["categoria"], v["forma"]) for d in docs for v in d["valori"])
    tipi = collections.Counter(d["tipo"] for d in docs)
    print("documenti: %d  tipi: %d  valori: %d  (rigenerati per ripetizioni scoperte: %d)" % (len(docs), len(tipi), sum(cat.values()), scarti))
    print("\nper categoria:")
    for c in CATEGORIE:
        print("  %-17s %5d" % (c, cat[c]))
    print("\nper categoria e forma:")
    for (c, f), n in sorted(forme.items()):
        print("  %-17s %-34s %5d" % (c, f, n))
    print("\nforme distinte: %d" % len({f for _, f in forme}))


if __name__ == "__main__":
    main()
