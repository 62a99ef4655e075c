#!/usr/bin/env python3
"""pagelin-cli offline-translate against random models made by make_model.py and installed (with VERSION)
in a temporary local data folder: each lettered text comes back as the runner alone translates it, a route
through English takes the trimmed first output, five lower-case English bubbles go as groups of 4 and 1
with the joined translation split by length, and a missing or impossible pair is "offlineNotInstalled".

Run by ctest with PAGELIN_CLI naming build-test/pagelin-cli.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_MODEL = os.path.join(HERE, "..", "offline_mt", "runner", "testing", "make_model.py")
PUNCT = ("\u2026", ",", ".", ":", ";", "!", "\u2014", "?")


def split(translation, lengths):
    """A joined translation over its bubbles: cuts nearest the bubbles' share of characters, with a
    bonus after punctuation, each later bubble keeping a word where there are enough."""
    words = translation.split()
    n, w = len(lengths), len(words)
    before = [0]
    for word in words:
        before.append(before[-1] + len(word) + 1)
    total = max(1, before[-1])
    source = sum(lengths) or 1
    pieces, p, done = [], 0, 0
    for i in range(n - 1):
        done += lengths[i]
        best, cut = None, p + 1
        for c in range(p + 1, min(w, max(p + 1, w - (n - 1 - i))) + 1):
            cost = abs(before[c] / total - done / source) - (0.12 if words[c - 1].endswith(PUNCT) else 0)
            if best is None or cost < best:
                best, cut = cost, c
        pieces.append(" ".join(words[min(p, w):min(cut, w)]))
        p = cut
    pieces.append(" ".join(words[min(p, w):]))
    return pieces


class OfflineTranslateShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        root = cls.tmp.name
        cls.env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                       XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_DATA_HOME=os.path.join(root, "data"))
        cls.store = os.path.join(root, "data", "com.pagelin.desktop", "offline-mt")
        for pair, options in (("de-en", ["--seed", "31", "--shortlist"]), ("en-fr", ["--seed", "32", "--separate-vocabs"])):
            folder = os.path.join(cls.store, pair)
            subprocess.run(["/usr/bin/python3", MAKE_MODEL, folder, "--lines", "20", "--dim", "32", "--ffn", "64"],
                           check=True)
            with open(os.path.join(folder, "VERSION"), "w") as f:
                f.write("3.0")
        with open(os.path.join(cls.store, "de-en", "lines.txt"), encoding="utf-8") as f:
            cls.lines = [line for line in f.read().splitlines() if line.strip()]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def translate(self, *args):
        r = subprocess.run([CLI, "offline-translate", *args], env=self.env, capture_output=True, timeout=300)
        out = r.stdout.decode().strip().splitlines()[-1]
        if out.startswith("OK "):
            self.assertEqual(r.returncode, 0)
            return json.loads(out[3:])
        self.assertEqual(r.returncode, 1, out)
        return out

    def alone(self, pair, texts):
        """The runner alone on each text (mt-translate), trimmed as the worker trims."""
        r = subprocess.run([CLI, "mt-translate", "--dir", os.path.join(self.store, pair)], input="\n".join(texts) + "\n",
                           capture_output=True, text=True, check=True, timeout=300)
        return [json.loads(line[3:]).strip() for line in r.stdout.splitlines()]

    def test_each_text_as_the_runner_translates_it_alone(self):
        texts = [self.lines[0], "123", self.lines[1], "?!", self.lines[2]]
        want = self.alone("de-en", [texts[0], texts[2], texts[4]])
        self.assertEqual(self.translate("--from", "de", "--to", "en", *texts), [want[0], "123", want[1], "?!", want[2]])

    def test_a_route_through_english(self):
        texts = self.lines[3:6]
        want = self.alone("en-fr", self.alone("de-en", texts))
        self.assertEqual(self.translate("--from", "DE-AT", "--to", "fr", *texts), want)

    def test_english_fragments_go_as_groups_of_four_and_one(self):
        bubbles = [line.lower() for line in self.lines[6:11]]
        self.assertTrue(all(b[0].islower() and b[-1].isalpha() for b in bubbles), bubbles)
        joined, last = self.alone("en-fr", [" ".join(b.strip() for b in bubbles[:4]), bubbles[4]])
        want = split(joined, [len(b) for b in bubbles[:4]]) + [last]
        self.assertEqual(self.translate("--from", "en", "--to", "fr", *bubbles), want)

    def test_missing_or_impossible_pairs(self):
        for source, target in (("en", "ja"), ("zh-../../x", "en"), ("de/../en", "fr"), ("", "en"), ("a" * 300, "en")):
            self.assertEqual(self.translate("--from", source, "--to", target, "hallo"), "ERR offlineNotInstalled")
        self.assertEqual(self.translate("--from", "en", "--to", "ja"), [])
        self.assertEqual(self.translate("--from", "en", "--to", "ja", "?!", "42"), ["?!", "42"])

    def test_bad_arguments(self):
        r = subprocess.run([CLI, "offline-translate", "--from", "de", "hallo"], env=self.env, capture_output=True)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(self.translate("--from", "de", "--to", "en", "--glossary", "{", "x").startswith("ERR "))
        self.assertTrue(self.translate("--from", "de", "--to", "en", "--glossary", '[{"from": 1}]', "x").startswith("ERR "))
        out = subprocess.run([CLI, "offline-translate", "--from", "de", "--to", "en", b"\xff\xfe!"], env=self.env,
                             capture_output=True, timeout=60)
        texts = json.loads(out.stdout.decode()[3:])  # no letter: kept, its bytes read as UTF-8
        self.assertTrue(texts[0].startswith("\ufffd") and texts[0].endswith("!"), texts)


if __name__ == "__main__":
    unittest.main()
