#!/usr/bin/env python3
"""The language-model commands from a shell, through pagelin-cli, against fake_llm.py: the model list
without its embedding model, Learn lookups refused for blank text and answered "llmOffline" by a closed
port, the series notes saved and read back, and learning two remembered chapters into the notes on disk.

Run by ctest with PAGELIN_CLI naming build-test/pagelin-cli.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import urllib.request

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_llm.py")
SERIES = "/lib/Dr. Stone"


def fnv(text):
    h = 0xcbf29ce484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{h:016x}"


class EnginesShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fake = subprocess.Popen([sys.executable, FAKE], stdout=subprocess.PIPE, text=True)
        cls.url = f"http://127.0.0.1:{int(cls.fake.stdout.readline())}"
        closed = subprocess.Popen([sys.executable, FAKE], stdout=subprocess.PIPE, text=True)
        cls.closed = f"http://127.0.0.1:{int(closed.stdout.readline())}"
        closed.kill()
        closed.wait()
        closed.stdout.close()

    @classmethod
    def tearDownClass(cls):
        cls.fake.kill()
        cls.fake.wait()
        cls.fake.stdout.close()

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_DATA_HOME=os.path.join(root, "data"))
        self.context = os.path.join(root, "config", "com.pagelin.desktop", "translate-context", fnv(SERIES) + ".json")

    def tearDown(self):
        self.tmp.cleanup()

    def invoke(self, name, args):
        r = subprocess.run([CLI, "invoke", name, json.dumps(args)], env=self.env, capture_output=True, text=True,
                           timeout=120)
        return r.stdout.strip().splitlines()[-1]

    def queue_chat(self, content):
        body = json.dumps({"kind": "chat", "body": {"choices": [{"message": {"content": content}}]}}).encode()
        urllib.request.urlopen(urllib.request.Request(self.url + "/_queue", data=body), timeout=30).read()

    def lookup(self, text, url, brief):
        return {"text": text, "sentence": "", "source": "ja", "target": "en", "sourceName": "Japanese",
                "targetName": "English", "llm": {"url": url, "model": "chat-a"}, "brief": brief}

    def test_models_and_lookups(self):
        self.assertEqual(self.invoke("llm_models", {"url": self.url}), 'OK ["chat-a","chat-b"]')
        self.assertEqual(self.invoke("llm_models", {"url": "file:///etc/passwd"}),
                         "ERR Only http and https addresses can reach a language model.")
        self.assertEqual(self.invoke("learn_lookup", self.lookup("  ", self.url, False)), "ERR nothing to look up")
        for brief in (True, False):
            self.assertEqual(self.invoke("learn_lookup", self.lookup("kawaii", self.closed, brief)), "ERR llmOffline")

    def test_notes_saved_and_learnt(self):
        self.assertEqual(self.invoke("save_translation_context", {
            "series": SERIES, "summary": "Senku wakes up.", "notes": "Keep -san.",
            "characters": [{"name": "Senku", "gender": "male", "notes": "genius"}, {"name": "  "}]}), "OK null")
        got = json.loads(self.invoke("translation_context", {"series": SERIES})[3:])
        self.assertEqual(got["characters"], [{"name": "Senku", "gender": "male", "notes": "genius"}])

        with open(self.context) as f:
            stored = json.load(f)
        stored["memory"] = [{"chapter": 0, "page": 0, "lines": [["Hello", "Hola"]]},
                            {"chapter": 2, "page": 1, "lines": [["Bye", "Adiós"]]}]
        with open(self.context, "w") as f:
            json.dump(stored, f, indent=2)
        self.queue_chat("SUMMARY:\nSenku rebuilds science.\nCHARACTERS:\n- Chrome | male | sorcerer\n"
                        "TERMS:\n- Kingdom of Science | Reino de la Ciencia | name")
        self.queue_chat("SUMMARY: Stone wars begin.")
        llm = {"url": self.url, "model": "chat-a"}
        self.assertEqual(self.invoke("learn_translation_context", {"series": SERIES, "llm": llm}), "OK 2")
        with open(self.context) as f:
            learnt = json.load(f)
        self.assertEqual(learnt["summary"], "Stone wars begin.")
        self.assertEqual([c["name"] for c in learnt["characters"]], ["Senku", "Chrome"])
        self.assertEqual(learnt["learned"], [0, 2])
        self.assertEqual(learnt["suggestions"][0]["from"], "Kingdom of Science")
        self.assertEqual(self.invoke("learn_translation_context", {"series": SERIES, "llm": llm}), "OK 0")


if __name__ == "__main__":
    unittest.main()
