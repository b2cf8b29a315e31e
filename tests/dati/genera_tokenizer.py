#!/usr/bin/env python3
"""Reference token ids for the tokenizer parity tests (test helper).

    genera_tokenizer.py CARTELLA FRASI.json [NOME=TOKENIZER.json ...]

Trains three small real tokenizers with the `tokenizers` library (PyPI) on
the sentences themselves and a few more - WordPiece (BERT's normalizer and
pre-tokenizer, [CLS]/[SEP]), Unigram (NFKC, Metaspace, SentencePiece's
<s>/</s>) and byte-level BPE (GPT-2's pre-tokenizer, RoBERTa's post-processor)
- and writes CARTELLA/wordpiece.json, unigram.json, bpe.json. Every
tokenizer, those and the NOME=file ones given, encodes each sentence of
FRASI.json (a list of strings); CARTELLA/attesi.json gets
{"nome": {"file": ..., "ids": [[...], ...]}}.
"""
import json
import os
import sys

from tokenizers import Tokenizer, decoders, models, normalizers, pre_tokenizers, processors, trainers

TESTO = [
    "L'avvocato Mario Rossi ha scritto a D'Angelo per la pratica n. 1234 del 12/03/2024.",
    "La società Costruzioni Bianchi S.r.l. ha sede in via Garibaldi 15, Milano.",
    "Perché l'udienza è stata rinviata? Né il giudice né la cancelleria hanno risposto.",
    "Scrivete a segreteria@studio-legale.it oppure chiamate il 333 1234567.",
    "Città, università, caffè, più, così: gli accenti non mancano mai nei documenti italiani.",
    "Il sig. Giuseppe Verdi e la dott.ssa Anna Neri firmano il contratto d'affitto.",
]


def wordpiece(frasi):
    t = Tokenizer(models.WordPiece(unk_token="[UNK]"))
    t.normalizer = normalizers.BertNormalizer(lowercase=False)
    t.pre_tokenizer = pre_tokenizers.BertPreTokenizer()
    t.train_from_iterator(frasi, trainers.WordPieceTrainer(
        show_progress=False, vocab_size=400, special_tokens=["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]"]))
    t.post_processor = processors.TemplateProcessing(
        single="[CLS] $A [SEP]", special_tokens=[("[CLS]", t.token_to_id("[CLS]")), ("[SEP]", t.token_to_id("[SEP]"))])
    t.decoder = decoders.WordPiece()
    return t


def unigram(frasi):
    t = Tokenizer(models.Unigram())
    t.normalizer = normalizers.NFKC()
    t.pre_tokenizer = pre_tokenizers.Metaspace()
    t.train_from_iterator(frasi, trainers.UnigramTrainer(
        show_progress=False, vocab_size=300, special_tokens=["<pad>", "<unk>", "<s>", "</s>"], unk_token="<unk>"))
    t.post_processor = processors.TemplateProcessing(
        single="<s> $A </s>", special_tokens=[("<s>", t.token_to_id("<s>")), ("</s>", t.token_to_id("</s>"))])
    t.decoder = decoders.Metaspace()
    return t


def bpe(frasi):
    t = Tokenizer(models.BPE())
    t.pre_tokenizer = pre_tokenizers.ByteLevel(add_prefix_space=True)
    t.train_from_iterator(frasi, trainers.BpeTrainer(
        show_progress=False, vocab_size=500, special_tokens=["<s>", "<pad>", "</s>", "<unk>"],
        initial_alphabet=pre_tokenizers.ByteLevel.alphabet()))
    t.post_processor = processors.RobertaProcessing(("</s>", t.token_to_id("</s>")), ("<s>", t.token_to_id("<s>")),
                                                    trim_offsets=True, add_prefix_space=True)
    t.decoder = decoders.ByteLevel()
    return t


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    cartella = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as f:
        frasi = json.load(f)
    os.makedirs(cartella, exist_ok=True)
    corpus = TESTO + [s for s in frasi if len(s) < 2000]
    tokenizer = {}
    for nome, crea in (("wordpiece", wordpiece), ("unigram", unigram), ("bpe", bpe)):
        percorso = os.path.join(cartella, nome + ".json")
        crea(corpus).save(percorso)
        tokenizer[nome] = percorso
    for voce in sys.argv[3:]:
        nome, percorso = voce.split("=", 1)
        tokenizer[nome] = percorso
    attesi = {}
    for nome, percorso in tokenizer.items():
        t = Tokenizer.from_file(percorso)
        t.no_truncation()
        t.no_padding()
        attesi[nome] = {"file": percorso, "ids": [t.encode(s).ids for s in frasi]}
    with open(os.path.join(cartella, "attesi.json"), "w", encoding="utf-8") as f:
        json.dump(attesi, f)


if __name__ == "__main__":
    main()
