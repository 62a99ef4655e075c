#!/usr/bin/python3
"""ctest marian_oracle: random models made with fixed seeds translate 100 random lines each exactly as the
reference translator does (npm @browsermt/bergamot-translator under Node, installed by install-deps).
Float details may round one value the other way, so one line per model may differ after its first third;
a wrong component breaks most lines at the first word."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTING = os.path.join(HERE, "..", "testing")
ORACLE = os.path.join(TESTING, "oracle")
CLI = os.environ["PAGELIN_CLI"]

MODELS = [  # (name, make_model arguments)
    ("shared vocabulary with shortlist", ["--seed", "11", "--shortlist"]),
    ("separate vocabularies", ["--seed", "12", "--separate-vocabs"]),
    ("no shortlist", ["--seed", "13"]),
]


def make(dir, args):
    subprocess.run([sys.executable, os.path.join(TESTING, "make_model.py"), dir, *args], check=True)
    pair = os.path.join(dir, "pair")
    os.mkdir(pair)
    files = {}
    for name in os.listdir(dir):
        for prefix in ("model.", "vocab.", "srcvocab.", "trgvocab.", "lex."):
            if name.startswith(prefix):
                shutil.copy(os.path.join(dir, name), pair)
                files[prefix.rstrip(".")] = os.path.join(dir, name)
    return pair, files


def reference(files, lines):
    args = ["node", "translate.mjs", "--model", files["model"]]
    for kind in ("vocab", "srcvocab", "trgvocab", "lex"):
        if kind in files:
            args += [f"--{kind}", files[kind]]
    out = subprocess.run(args, cwd=ORACLE, input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True, timeout=600)
    return [json.loads(line) for line in out.stdout.splitlines()]


def ours(pair, lines):
    out = subprocess.run([CLI, "mt-translate", "--dir", pair], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True, timeout=600)
    answers = out.stdout.splitlines()
    assert all(a.startswith("OK ") for a in answers), answers
    return [json.loads(a[3:]) for a in answers]


def main():
    if not os.path.isdir(os.path.join(ORACLE, "node_modules", "@browsermt", "bergamot-translator")):
        print("marian_oracle skipped: the reference translator is not installed (run scripts/install-deps)")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, args) in enumerate(MODELS):
            pair, files = make(os.path.join(tmp, str(i)), args)
            with open(os.path.join(tmp, str(i), "lines.txt"), encoding="utf-8") as f:
                lines = f.read().splitlines()
            want, got = reference(files, lines), ours(pair, lines)
            assert len(want) == len(got) == len(lines), (len(want), len(got), len(lines))
            differing = [(l, w, g) for l, w, g in zip(lines, want, got) if w != g]
            first_third_agrees = all(g[: len(w) // 3] == w[: len(w) // 3] for _, w, g in differing)
            print(f"{name}: {len(lines) - len(differing)} of {len(lines)} lines equal")
            if len(differing) > 1 or not first_third_agrees:
                for line, w, g in differing[:5]:
                    print(f"  input     {line!r}\n  reference {w!r}\n  ours      {g!r}")
                failures.append(name)
    if failures:
        print("differs from the reference: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
