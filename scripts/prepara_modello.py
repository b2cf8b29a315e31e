#!/usr/bin/env python3
"""Prepares a hub token-classification model for Velisca (maintainers' tool).

    prepara_modello.py SORGENTE CARTELLA [--fp32] [--anche-fp32]

SORGENTE is a folder holding a BERT or DistilBERT token classifier as the
model hub ships it: config.json, model.safetensors and tokenizer.json (or
vocab.txt, from which a cased WordPiece tokenizer.json is built with the
`tokenizers` library). CARTELLA receives the three files the program reads:

    config.json      the model's own, unchanged (id2label, sizes)
    tokenizer.json   the model's own, or the one built from vocab.txt
    model.onnx       the network, weights quantised to int8 (fp32 with --fp32)

and `digests.txt`, the SHA-256 of each file, in the form the build settings
take (VELISCA_MODELLO_HUB_SHA256). With --anche-fp32 the fp32 network is
kept as model-fp32.onnx too, to measure both.

The graph is written with onnx.helper from the safetensors weights, no torch:
the export stays light enough for the test set-up. int8 needs onnxruntime
(PyPI) for its dynamic quantiser; the program itself never runs Python.
"""
import argparse
import hashlib
import json
import os
import shutil
import struct
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

TIPI = {"F32": np.float32, "F16": np.float16, "BF16": None, "I64": np.int64}


def leggi_safetensors(percorso):
    """The tensors of a safetensors file: 8-byte little-endian header length,
    JSON header, raw data."""
    with open(percorso, "rb") as f:
        (n,) = struct.unpack("<Q", f.read(8))
        intestazione = json.loads(f.read(n))
        dati = f.read()
    out = {}
    for nome, d in intestazione.items():
        if nome == "__metadata__":
            continue
        a, b = d["data_offsets"]
        if d["dtype"] == "BF16":
            grezzo = np.frombuffer(dati[a:b], dtype=np.uint16).astype(np.uint32) << 16
            t = grezzo.view(np.float32)
        else:
            tipo = TIPI.get(d["dtype"])
            if tipo is None:
                raise SystemExit("tipo di tensore non supportato: %s (%s)" % (d["dtype"], nome))
            t = np.frombuffer(dati[a:b], dtype=tipo)
        out[nome] = t.reshape(d["shape"]).astype(np.float32) if t.dtype != np.int64 else t.reshape(d["shape"])
    return out


class Grafo:
    def __init__(self, pesi):
        self.pesi = pesi
        self.nodi = []
        self.iniz = []
        self.n = 0

    def nome(self, base):
        self.n += 1
        return "%s_%d" % (base, self.n)

    def costante(self, valore, nome=None, tipo=np.float32):
        nome = nome or self.nome("c")
        self.iniz.append(numpy_helper.from_array(np.asarray(valore, dtype=tipo), nome))
        return nome

    def peso(self, chiave, trasposto=False):
        t = self.pesi[chiave]
        return self.costante(np.ascontiguousarray(t.T if trasposto else t), chiave)

    def op(self, tipo, ingressi, **attr):
        uscita = self.nome(tipo.lower())
        self.nodi.append(helper.make_node(tipo, ingressi, [uscita], **attr))
        return uscita

    def lineare(self, x, prefisso):
        return self.op("Add", [self.op("MatMul", [x, self.peso(prefisso + ".weight", True)]), self.peso(prefisso + ".bias")])

    def norma(self, x, prefisso, eps, nomi=("weight", "bias")):
        return self.op("LayerNormalization",
                       [x, self.peso(prefisso + "." + nomi[0]), self.peso(prefisso + "." + nomi[1])],
                       axis=-1, epsilon=eps)

    def gelu(self, x):
        # The exact GELU of BERT: x * (1 + erf(x / sqrt 2)) / 2.
        e = self.op("Erf", [self.op("Div", [x, self.costante(np.sqrt(2.0))])])
        return self.op("Mul", [self.op("Mul", [x, self.op("Add", [e, self.costante(1.0)])]), self.costante(0.5)])

    def attenzione(self, x, maschera, q, k, v, o, teste, dim):
        d = dim // teste
        forma = self.costante([0, 0, teste, d], tipo=np.int64)

        def teste_di(p, perm):
            return self.op("Transpose", [self.op("Reshape", [self.lineare(x, p), forma])], perm=perm)

        qt = teste_di(q, [0, 2, 1, 3])
        kt = teste_di(k, [0, 2, 3, 1])
        vt = teste_di(v, [0, 2, 1, 3])
        punteggi = self.op("Div", [self.op("MatMul", [qt, kt]), self.costante(np.sqrt(float(d)))])
        pesi = self.op("Softmax", [self.op("Add", [punteggi, maschera])], axis=-1)
        ctx = self.op("Transpose", [self.op("MatMul", [pesi, vt])], perm=[0, 2, 1, 3])
        ctx = self.op("Reshape", [ctx, self.costante([0, 0, dim], tipo=np.int64)])
        return self.lineare(ctx, o)


def costruisci(config, pesi):
    tipo = config.get("model_type")
    g = Grafo(pesi)
    etichette = len(config["id2label"])
    ingressi = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "sequenza"]),
                helper.make_tensor_value_info("attention_mask", TensorProto.INT64, ["batch", "sequenza"])]
    ids, mask = "input_ids", "attention_mask"
    # Padding positions get a large negative bias before the softmax.
    m = g.op("Unsqueeze", [g.op("Cast", [mask], to=TensorProto.FLOAT), g.costante([1, 2], tipo=np.int64)])
    maschera = g.op("Mul", [g.op("Sub", [g.costante(1.0), m]), g.costante(-10000.0)])
    lunghezza = g.op("Gather", [g.op("Shape", [ids]), g.costante(1, tipo=np.int64)], axis=0)
    posizioni = g.op("Range", [g.costante(0, tipo=np.int64), lunghezza, g.costante(1, tipo=np.int64)])

    if tipo == "distilbert":
        p = "distilbert."
        dim, teste, strati, eps = config["dim"], config["n_heads"], config["n_layers"], 1e-12
        x = g.op("Add", [g.op("Gather", [g.peso(p + "embeddings.word_embeddings.weight"), ids], axis=0),
                         g.op("Gather", [g.peso(p + "embeddings.position_embeddings.weight"), posizioni], axis=0)])
        x = g.norma(x, p + "embeddings.LayerNorm", eps)
        for i in range(strati):
            s = "%stransformer.layer.%d." % (p, i)
            a = g.attenzione(x, maschera, s + "attention.q_lin", s + "attention.k_lin", s + "attention.v_lin",
                             s + "attention.out_lin", teste, dim)
            x = g.norma(g.op("Add", [a, x]), s + "sa_layer_norm", eps)
            f = g.lineare(g.gelu(g.lineare(x, s + "ffn.lin1")), s + "ffn.lin2")
            x = g.norma(g.op("Add", [f, x]), s + "output_layer_norm", eps)
    elif tipo == "bert":
        p = "bert."
        dim, teste, strati = config["hidden_size"], config["num_attention_heads"], config["num_hidden_layers"]
        eps = config.get("layer_norm_eps", 1e-12)
        ingressi.append(helper.make_tensor_value_info("token_type_ids", TensorProto.INT64, ["batch", "sequenza"]))
        x = g.op("Add", [g.op("Gather", [g.peso(p + "embeddings.word_embeddings.weight"), ids], axis=0),
                         g.op("Gather", [g.peso(p + "embeddings.position_embeddings.weight"), posizioni], axis=0)])
        x = g.op("Add", [x, g.op("Gather", [g.peso(p + "embeddings.token_type_embeddings.weight"), "token_type_ids"],
                                 axis=0)])
        nomi = ("gamma", "beta") if p + "embeddings.LayerNorm.gamma" in pesi else ("weight", "bias")
        x = g.norma(x, p + "embeddings.LayerNorm", eps, nomi)
        for i in range(strati):
            s = "%sencoder.layer.%d." % (p, i)
            a = g.attenzione(x, maschera, s + "attention.self.query", s + "attention.self.key",
                             s + "attention.self.value", s + "attention.output.dense", teste, dim)
            x = g.norma(g.op("Add", [a, x]), s + "attention.output.LayerNorm", eps, nomi)
            f = g.lineare(g.gelu(g.lineare(x, s + "intermediate.dense")), s + "output.dense")
            x = g.norma(g.op("Add", [f, x]), s + "output.LayerNorm", eps, nomi)
    else:
        raise SystemExit("tipo di modello non supportato: %s (servono bert o distilbert)" % tipo)

    logits = g.lineare(x, "classifier")
    g.nodi.append(helper.make_node("Identity", [logits], ["logits"]))
    uscita = helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["batch", "sequenza", etichette])
    grafo = helper.make_graph(g.nodi, "riconoscitore", ingressi, [uscita], g.iniz)
    return helper.make_model(grafo, opset_imports=[helper.make_opsetid("", 17)], producer_name="velisca-prepara")


def tokenizer_da_vocab(sorgente, destinazione):
    from tokenizers import BertWordPieceTokenizer

    with open(os.path.join(sorgente, "tokenizer_config.json"), encoding="utf-8") if os.path.exists(
            os.path.join(sorgente, "tokenizer_config.json")) else open(os.devnull) as f:
        testo = f.read()
    impostazioni = json.loads(testo) if testo.strip() else {}
    minuscolo = bool(impostazioni.get("do_lower_case", False))
    tok = BertWordPieceTokenizer(os.path.join(sorgente, "vocab.txt"), lowercase=minuscolo,
                                 strip_accents=minuscolo if minuscolo else False)
    tok.save(destinazione)


def sha256(percorso):
    h = hashlib.sha256()
    with open(percorso, "rb") as f:
        for blocco in iter(lambda: f.read(1 << 20), b""):
            h.update(blocco)
    return h.hexdigest()


def main():
    a = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    a.add_argument("sorgente")
    a.add_argument("cartella")
    a.add_argument("--fp32", action="store_true", help="pesi fp32, senza quantizzare")
    a.add_argument("--anche-fp32", action="store_true", help="tiene anche model-fp32.onnx")
    args = a.parse_args()

    with open(os.path.join(args.sorgente, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    os.makedirs(args.cartella, exist_ok=True)
    shutil.copyfile(os.path.join(args.sorgente, "config.json"), os.path.join(args.cartella, "config.json"))
    tok = os.path.join(args.sorgente, "tokenizer.json")
    if os.path.exists(tok):
        shutil.copyfile(tok, os.path.join(args.cartella, "tokenizer.json"))
    else:
        tokenizer_da_vocab(args.sorgente, os.path.join(args.cartella, "tokenizer.json"))

    modello = costruisci(config, leggi_safetensors(os.path.join(args.sorgente, "model.safetensors")))
    onnx.checker.check_model(modello)
    fp32 = os.path.join(args.cartella, "model-fp32.onnx")
    finale = os.path.join(args.cartella, "model.onnx")
    onnx.save(modello, fp32)
    if args.fp32:
        os.replace(fp32, finale)
    else:
        from onnxruntime.quantization import QuantType, quantize_dynamic

        quantize_dynamic(fp32, finale, weight_type=QuantType.QInt8, per_channel=True)
        if not args.anche_fp32:
            os.remove(fp32)

    with open(os.path.join(args.cartella, "digests.txt"), "w", encoding="utf-8") as f:
        for nome in ("config.json", "tokenizer.json", "model.onnx"):
            f.write("%s %s\n" % (nome, sha256(os.path.join(args.cartella, nome))))
    print("pronto: %s" % args.cartella)


if __name__ == "__main__":
    sys.exit(main())
