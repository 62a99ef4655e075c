#!/usr/bin/env python3
"""The saved translations from a shell, through pagelin-cli, on a store seeded by hand in the stored
format: an edit of a bubble past the last refused with the files unchanged, an edit of an unreadable
chapter refused with the file untouched, clearing everything leaving a stray file, and edits killed in the
middle of each of their writes (strace's fault injection) never leaving a file that fails to parse.

Run by ctest with PAGELIN_CLI naming build-test/pagelin-cli.
"""
import hashlib
import json
import os
import signal
import subprocess
import tempfile
import unittest

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
SERIES = "/lib/Dr. Stone"


def fnv(text):
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


def page(n, texts, out):
    return {"page": n, "source": "en", "target": "fr", "engine": "llm", "terms": [], "texts": texts, "out": out,
            "edited": [], "machine": [], "at": 1000 + n}


class HistoryShell(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_DATA_HOME=os.path.join(root, "data"))
        self.store = os.path.join(root, "config", "com.pagelin.desktop", "translate-history")
        self.folder = os.path.join(self.store, fnv(SERIES))
        os.makedirs(self.folder)

    def tearDown(self):
        self.tmp.cleanup()

    def chapter_path(self, chapter):
        return os.path.join(self.folder, fnv(chapter) + ".json")

    def seed(self, chapter, pages):
        with open(self.chapter_path(chapter), "w") as f:
            json.dump({"series": SERIES, "chapter": chapter, "pages": pages}, f, separators=(",", ":"))

    def invoke(self, name, args):
        r = subprocess.run([CLI, "invoke", name, json.dumps(args)], env=self.env, capture_output=True, text=True,
                           timeout=120)
        return r.stdout.strip().splitlines()[-1]

    def edit(self, chapter, index, text):
        return {"series": SERIES, "chapter": chapter, "page": 0, "source": None, "target": "fr", "engine": "llm",
                "index": index, "text": text}

    def digests(self):
        out = {}
        for name in sorted(os.listdir(self.folder)):
            with open(os.path.join(self.folder, name), "rb") as f:
                out[name] = hashlib.sha256(f.read()).hexdigest()
        return out

    def test_refused_edits_change_nothing(self):
        self.seed("v1.cbz", [page(0, ["Hello", "Bye"], ["Salut", "Adieu"])])
        with open(self.chapter_path("broken"), "w") as f:
            f.write('{"pages":[{"page":0,"page":1}]}')
        before = self.digests()
        self.assertEqual(self.invoke("edit_saved_translation", self.edit("v1.cbz", 2, "x")), "ERR no such bubble")
        self.assertEqual(self.invoke("edit_saved_translation", self.edit("broken", 0, "x")),
                         "ERR that page isn't saved any more")
        self.assertEqual(self.digests(), before)
        listed = json.loads(self.invoke("translation_history_list", {})[3:])
        self.assertEqual([(s["series"], s["title"], s["pages"]) for s in listed], [(SERIES, "Dr. Stone", 1)])

        answer = self.invoke("edit_saved_translation", self.edit("v1.cbz", 1, "  Au revoir "))
        self.assertTrue(answer.startswith("OK "), answer)
        self.assertEqual(json.loads(answer[3:])["out"], ["Salut", "Au revoir"])

    def test_clearing_everything_keeps_stray_files(self):
        self.seed("v1.cbz", [page(0, ["Hello"], ["Salut"])])
        stray = os.path.join(self.store, "notes.txt")
        with open(stray, "w") as f:
            f.write("mine")
        self.assertEqual(self.invoke("clear_all_translation_history", {}), "OK null")
        self.assertEqual(os.listdir(self.store), ["notes.txt"])
        self.assertEqual(self.invoke("translation_history_total", {}), 'OK {"pages":0,"chapters":0,"bytes":0}')

    def test_edits_killed_in_their_writes_leave_readable_files(self):
        # strace kills the edit at its k-th sync, then at its k-th rename, for every k the edit reaches: each
        # file of the store is cut off once with its data written but not yet synced or in place, and once at
        # its rename; each kill is checked to have landed in the store's own write.
        texts = [f"line {i}" for i in range(8)]
        self.seed("v1.cbz", [page(0, texts, [t.upper() for t in texts])])
        log = os.path.join(self.tmp.name, "strace.log")
        landed = {}
        for call in ("fsync", "rename"):
            for k in range(1, 200):
                args = json.dumps(self.edit("v1.cbz", k % 8, f"edit {call} {k}"))
                r = subprocess.run(["strace", "-f", "-qq", "-y", "-o", log, "-e", f"trace={call}",
                                    "-e", f"inject={call}:signal=SIGKILL:when={k}",
                                    CLI, "invoke", "edit_saved_translation", args],
                                   env=self.env, capture_output=True, text=True, timeout=120)
                if r.returncode != -signal.SIGKILL:
                    self.assertTrue(r.stdout.strip().startswith("OK "), r.stdout + r.stderr)
                    break
                with open(log) as f:
                    killed = [line for line in f if line.rstrip().endswith("= ?")]
                self.assertTrue(killed, f"{call} #{k}: no call was cut off")
                if "translate-history" in killed[-1]:
                    landed[call] = landed.get(call, 0) + 1
                with open(self.chapter_path("v1.cbz")) as f:
                    chapter = json.load(f)
                self.assertEqual(len(chapter["pages"]), 1)
                self.assertEqual(chapter["pages"][0]["texts"], texts)
                corrections = os.path.join(self.folder, "corrections.json")
                if os.path.exists(corrections):
                    with open(corrections) as f:
                        self.assertIsInstance(json.load(f), list)
        # Both files (the corrections and the chapter) were cut off before their sync and at their rename.
        self.assertGreaterEqual(landed.get("fsync", 0), 2, landed)
        self.assertGreaterEqual(landed.get("rename", 0), 2, landed)

if __name__ == "__main__":
    unittest.main()
