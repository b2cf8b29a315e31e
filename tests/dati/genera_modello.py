#!/usr/bin/python3
"""Builds a tiny token-classification model for the neural recogniser's tests.

    genera_modello.py CARTELLA DESCRIZIONE.json

writes CARTELLA/model.onnx and CARTELLA/config.json. The network looks each
token id up in a table of logits, so the description decides the label and
the score of every token:

    {
      "etichette": ["O", "B-FULLNAME", "I-FULLNAME", ...],   # id2label, in order
      "vocabolario": 120,                                     # number of token ids
      "ingressi": ["input_ids", "attention_mask"],            # declared inputs
      "token": {                                              # other ids: "O" with score 1
        "17": {"etichetta": "B-FULLNAME", "score": 0.9},
        "18": {"logits": [0, 0, -1000, ...]}
      },
      "config": {"max_position_embeddings": 512}              # merged into config.json
    }

A token given a label with score s gets logit 0 for it and the same lower
logit for every other label, so that the softmax of its row is exactly s
(up to float rounding; s = 1 is exact). "logits" gives a row as is.
Every declared input takes part in the computation, so a model run that
leaves one out, or feeds one it does not declare, fails.
"""
import json
import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def riga(etichette, etichetta, score):
    n = len(etichette)
    if etichetta not in etichette:
        raise SystemExit("etichetta sconosciuta: %s" % etichetta)
    if not (1.0 / n < score <= 1.0):
        raise SystemExit("score fuori intervallo per %s: %s" % (etichetta, score))
    altro = -1000.0 if score >= 1.0 else math.log((1.0 - score) / (score * (n - 1)))
    r = [altro] * n
    r[etichette.index(etichetta)] = 0.0
    return r


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    cartella, descrizione = sys.argv[1], sys.argv[2]
    with open(descrizione, encoding="utf-8") as f:
        d = json.load(f)
    etichette = d["etichette"]
    vocabolario = int(d["vocabolario"])
    ingressi = d.get("ingressi", ["input_ids", "attention_mask"])
    if "input_ids" not in ingressi:
        raise SystemExit("serve input_ids")

    tabella = np.array([riga(etichette, "O", 1.0)] * vocabolario, dtype=np.float32)
    for k, v in d.get("token", {}).items():
        i = int(k)
        if "logits" in v:
            if len(v["logits"]) != len(etichette):
                raise SystemExit("logits di lunghezza sbagliata per %s" % k)
            tabella[i] = np.array(v["logits"], dtype=np.float32)
        else:
            tabella[i] = np.array(riga(etichette, v["etichetta"], float(v["score"])), dtype=np.float32)

    nodi = [helper.make_node("Gather", ["tabella", "input_ids"], ["base"], axis=0)]
    ultimo = "base"
    inizializzatori = [
        numpy_helper.from_array(tabella, "tabella"),
        numpy_helper.from_array(np.array([2], dtype=np.int64), "asse"),
        numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero"),
    ]
    # The other inputs add zero, but only when fed with the right shape and type.
    for nome in ingressi:
        if nome == "input_ids":
            continue
        nodi += [
            helper.make_node("Cast", [nome], [nome + "_f"], to=TensorProto.FLOAT),
            helper.make_node("Mul", [nome + "_f", "zero"], [nome + "_0"]),
            helper.make_node("Unsqueeze", [nome + "_0", "asse"], [nome + "_3"]),
            helper.make_node("Add", [ultimo, nome + "_3"], [ultimo + "_" + nome]),
        ]
        ultimo = ultimo + "_" + nome
    nodi.append(helper.make_node("Identity", [ultimo], ["logits"]))

    grafo = helper.make_graph(
        nodi,
        "classificazione_token",
        [helper.make_tensor_value_info(n, TensorProto.INT64, [1, "n"]) for n in ingressi],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n", len(etichette)])],
        inizializzatori,
    )
    modello = helper.make_model(grafo, opset_imports=[helper.make_opsetid("", 13)], producer_name="velisca-prove")
    modello.ir_version = 8
    onnx.checker.check_model(modello)

    os.makedirs(cartella, exist_ok=True)
    onnx.save(modello, os.path.join(cartella, "model.onnx"))
    config = {
        "id2label": {str(i): e for i, e in enumerate(etichette)},
        "label2id": {e: i for i, e in enumerate(etichette)},
    }
    config.update(d.get("config", {}))
    with open(os.path.join(cartella, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, ensure_ascii=False, indent=2)


if __name__ == "__main__":
    main()
