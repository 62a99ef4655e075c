#!/usr/bin/env python3
"""Makes a random Marian model (transformer encoder, SSRU decoder, int8 weights) with SentencePiece
vocabularies and an optional lexical shortlist, plus random input lines, all from one seed.

Weights stay within +-64 and the embedding table reaches +-127 once beside a 0, so no pair of u8 x s8
products passes 16 bits: exact integer sums then agree with a saturating kernel.

usage: make_model.py OUT_DIR [--seed N] [--separate-vocabs] [--shortlist] [--dim D] [--heads H]
                     [--ffn F] [--enc N] [--dec N] [--vocab V] [--lines N]
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

FLOAT32, INT8, INTGEMM8 = 0x0404, 0x0101, 0x4101
SHORTLIST_MAGIC = 0xF11A48D5013417F5


def words(rng, count):
    """Made-up words from a small syllable set, so SentencePiece finds shared pieces."""
    syllables = ["ka", "to", "ri", "mo", "na", "shi", "el", "an", "or", "ve", "lu", "que", "st", "ba", "di",
                 "ne", "pa", "zu", "ho", "gi", "ye", "ou", "ra", "ti", "mi", "ä", "é", "ö", "ñ"]
    out = []
    for _ in range(count):
        n = int(rng.integers(1, 4))
        out.append("".join(syllables[int(rng.integers(0, len(syllables)))] for _ in range(n)))
    return out


def train_vocab(rng, path_prefix, vocab_size):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as corpus:
        for _ in range(max(3000, 10 * vocab_size)):
            corpus.write(" ".join(words(rng, int(rng.integers(3, 12)))) + "\n")
    try:
        subprocess.run(["spm_train", f"--input={corpus.name}", f"--model_prefix={path_prefix}",
                        f"--vocab_size={vocab_size}", "--model_type=unigram", "--character_coverage=1.0",
                        "--bos_id=-1", "--eos_id=0", "--unk_id=1", "--num_threads=1",
                        "--hard_vocab_limit=true", f"--random_seed={int(rng.integers(1, 1 << 30))}"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.unlink(corpus.name)
    os.rename(path_prefix + ".model", path_prefix + ".spm")
    os.unlink(path_prefix + ".vocab")
    return path_prefix + ".spm"


class Items:
    def __init__(self):
        self.items = []  # (name, type, shape, bytes)

    def f32(self, name, array):
        array = np.asarray(array, dtype=np.float32)
        self.items.append((name, FLOAT32, list(array.shape), array.tobytes()))

    def matrix(self, rng, name, k, n, quant_a=True):
        """An int8 [k, n] weight stored transposed, then its multiplier (real values near 1/sqrt(k));
        and the multiplier of the product's input."""
        q = rng.integers(-64, 65, size=(k, n)).astype(np.int8)
        multiplier = np.float32(37.0 * np.sqrt(k))
        self.items.append((name, INTGEMM8, [k, n], q.T.tobytes() + multiplier.tobytes()))
        if quant_a:
            self.f32(name + "_QuantMultA", [np.float32(127.0 / rng.uniform(2.0, 6.0))])

    def write(self, path):
        names = [n.encode() + b"\0" for n, _, _, _ in self.items]
        out = bytearray(struct.pack("<QQ", 1, len(self.items)))
        for (name, kind, shape, data), raw in zip(self.items, names):
            out += struct.pack("<QQQQ", len(raw), kind, len(shape), len(data))
        for raw in names:
            out += raw
        for _, _, shape, _ in self.items:
            out += struct.pack(f"<{len(shape)}i", *shape)
        pos = len(out)
        next_pos = ((pos + 8) // 256 + 1) * 256
        offset = next_pos - pos - 8
        out += struct.pack("<Q", offset) + b"\0" * offset
        for _, _, _, data in self.items:
            out += data
        with open(path + ".tmp", "wb") as f:
            f.write(out)
        os.rename(path + ".tmp", path)


def embedding(rng, items, name, vocab, dim):
    """The table reaches 127 once, beside a 0 in the same pair of columns."""
    q = rng.integers(-64, 65, size=(vocab, dim)).astype(np.int8)
    row = int(rng.integers(2, vocab))
    q[row, 0], q[row, 1] = 127, 0
    multiplier = np.float32(127.0 / rng.uniform(0.5, 1.0))
    items.items.append((name, INTGEMM8, [vocab, dim], q.tobytes() + multiplier.tobytes()))


def layer_norm(rng, items, prefix, dim):
    items.f32(prefix + "_ln_scale", rng.uniform(0.8, 1.2, size=(1, dim)))
    items.f32(prefix + "_ln_bias", rng.uniform(-0.1, 0.1, size=(1, dim)))


def attention(rng, items, prefix, dim):
    for w, b in (("Wq", "bq"), ("Wk", "bk"), ("Wv", "bv"), ("Wo", "bo")):
        items.matrix(rng, f"{prefix}_{w}", dim, dim)
        items.f32(f"{prefix}_{b}", rng.uniform(-0.1, 0.1, size=(1, dim)))
    layer_norm(rng, items, prefix + "_Wo", dim)


def ffn(rng, items, prefix, dim, ffn_dim):
    items.matrix(rng, prefix + "_W1", dim, ffn_dim)
    items.f32(prefix + "_b1", rng.uniform(-0.1, 0.1, size=(1, ffn_dim)))
    items.matrix(rng, prefix + "_W2", ffn_dim, dim)
    items.f32(prefix + "_b2", rng.uniform(-0.1, 0.1, size=(1, dim)))
    layer_norm(rng, items, prefix + "_ffn", dim)


def config(args, vocab_sizes, shared):
    lines = [
        "type: transformer", f"dim-emb: {args.dim}", "dim-vocabs:", f"  - {vocab_sizes[0]}", f"  - {vocab_sizes[1]}",
        f"enc-depth: {args.enc}", f"dec-depth: {args.dec}", f"transformer-heads: {args.heads}",
        f"transformer-dim-ffn: {args.ffn}", "transformer-ffn-depth: 2", "transformer-ffn-activation: relu",
        f"transformer-decoder-dim-ffn: {args.ffn}", "transformer-decoder-ffn-depth: 2",
        "transformer-decoder-autoreg: rnn", "dec-cell: ssru", "transformer-preprocess: \"\"",
        "transformer-postprocess: dan", "transformer-postprocess-emb: d", "transformer-postprocess-top: \"\"",
        "transformer-tied-layers: []", "transformer-guided-alignment-layer: last",
        "transformer-no-projection: false", "transformer-pool: false", "transformer-train-position-embeddings: false",
        "transformer-depth-scaling: false", "layer-normalization: false", "right-left: false",
        "skip: false", "output-omit-bias: false", "lemma-dim-emb: 0", "factors-combine: sum",
        f"tied-embeddings-all: {'true' if shared else 'false'}", "tied-embeddings: true",
        "tied-embeddings-src: false", "max-length: 256", "enc-cell: gru", "dec-cell-base-depth: 2",
        "dec-cell-high-depth: 1", "enc-type: bidirectional", "version: v1.12.14 (pagelin test model)",
    ]
    return "\n".join(lines) + "\n"


def make_shortlist(rng, path, src_vocab, trg_vocab, first_num):
    lists, offsets = [], [0]
    for _ in range(src_vocab):
        count = int(rng.integers(0, 12))
        ids = sorted(set(int(x) for x in rng.integers(0, trg_vocab, size=count)))
        lists.extend(ids)
        offsets.append(len(lists))
    body = struct.pack("<QQQQ", first_num, 50, len(offsets), len(lists))
    body += struct.pack(f"<{len(offsets)}Q", *offsets) + struct.pack(f"<{len(lists)}I", *lists)
    checksum = 0
    mask = (1 << 64) - 1
    for (word,) in struct.iter_unpack("<Q", body[: len(body) // 8 * 8]):
        checksum ^= (word + 0x9E3779B9 + ((checksum << 6) & mask) + (checksum >> 2)) & mask
    with open(path, "wb") as f:
        f.write(struct.pack("<QQ", SHORTLIST_MAGIC, checksum) + body)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--separate-vocabs", action="store_true")
    p.add_argument("--shortlist", action="store_true")
    p.add_argument("--dim", type=int, default=64)
    p.add_argument("--heads", type=int, default=4)
    p.add_argument("--ffn", type=int, default=128)
    p.add_argument("--enc", type=int, default=2)
    p.add_argument("--dec", type=int, default=2)
    p.add_argument("--vocab", type=int, default=256)
    p.add_argument("--lines", type=int, default=100)
    args = p.parse_args()
    if args.vocab % 8:
        sys.exit("the vocabulary size must be a multiple of 8")
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    items = Items()
    if args.separate_vocabs:
        src = train_vocab(rng, os.path.join(args.out, "srcvocab.xxyy"), args.vocab)
        trg = train_vocab(rng, os.path.join(args.out, "trgvocab.xxyy"), args.vocab)
        embedding(rng, items, "encoder_Wemb", args.vocab, args.dim)
        embedding(rng, items, "decoder_Wemb", args.vocab, args.dim)
        items.f32("decoder_Wemb_QuantMultA", [np.float32(127.0 / rng.uniform(2.0, 6.0))])
    else:
        train_vocab(rng, os.path.join(args.out, "vocab.xxyy"), args.vocab)
        embedding(rng, items, "Wemb", args.vocab, args.dim)
        items.f32("Wemb_QuantMultA", [np.float32(127.0 / rng.uniform(2.0, 6.0))])
    items.f32("decoder_ff_logit_out_b", rng.uniform(-0.5, 0.5, size=(1, args.vocab)))
    for layer in range(1, args.enc + 1):
        attention(rng, items, f"encoder_l{layer}_self", args.dim)
        ffn(rng, items, f"encoder_l{layer}_ffn", args.dim, args.ffn)
    for layer in range(1, args.dec + 1):
        prefix = f"decoder_l{layer}"
        items.matrix(rng, prefix + "_rnn_W", args.dim, args.dim)
        items.matrix(rng, prefix + "_rnn_Wf", args.dim, args.dim)
        items.f32(prefix + "_rnn_bf", rng.uniform(-0.1, 0.1, size=(1, args.dim)))
        layer_norm(rng, items, prefix + "_rnn_ffn", args.dim)
        attention(rng, items, prefix + "_context", args.dim)
        ffn(rng, items, prefix + "_ffn", args.dim, args.ffn)
    text = config(args, (args.vocab, args.vocab), not args.separate_vocabs).encode() + b"\0"
    items.items.append(("special:model.yml", INT8, [len(text)], text))
    items.write(os.path.join(args.out, "model.xxyy.intgemm.alphas.bin"))
    if args.shortlist:
        make_shortlist(rng, os.path.join(args.out, "lex.xxyy.s2t.bin"), args.vocab, args.vocab, 16)
    with open(os.path.join(args.out, "lines.txt"), "w", encoding="utf-8") as f:
        for _ in range(args.lines):
            line = " ".join(words(rng, int(rng.integers(1, 14))))
            if rng.random() < 0.1:
                line += " 漢"  # a character no vocabulary has
            f.write(line + "\n")


if __name__ == "__main__":
    main()
