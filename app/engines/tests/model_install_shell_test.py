#!/usr/bin/env python3
"""Model installs from several pagelin-cli processes against fake_models.py: two installs of one pair at
once download it once and both answer installed, and a start tidies what a killed install left in the store
unless an install of that pair still holds its lock.

Run by ctest with PAGELIN_CLI naming build-test/pagelin-cli.
"""
import fcntl
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_models.py")
RECORDS = "v1/buckets/main/collections/translations-models-v2/records"
HANG = 120  # seconds: only a hang takes this long


def wait_for(condition, what):
    deadline = time.monotonic() + HANG
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"never happened: {what}")
        time.sleep(0.01)


class ModelInstallShell(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.env = dict(os.environ, HOME=root, XDG_CONFIG_HOME=os.path.join(root, "config"),
                        XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_DATA_HOME=os.path.join(root, "data"))
        self.store = os.path.join(root, "data", "com.pagelin.desktop", "offline-mt")
        self.served = os.path.join(root, "served")
        os.makedirs(self.served)
        self.fake = subprocess.Popen([sys.executable, FAKE, self.served], stdout=subprocess.PIPE, text=True)
        base = f"http://127.0.0.1:{int(self.fake.stdout.readline())}"
        self.base = base
        self.env.update(PAGELIN_MODELS_API=base + "/api", PAGELIN_MODELS_FILES=base + "/files")

    def tearDown(self):
        self.fake.kill()
        self.fake.wait()
        self.fake.stdout.close()
        self.tmp.cleanup()

    def write(self, path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def publish(self, src, trg):
        """The pair's model, vocabulary and shortlist; the locations of its files."""
        records, locations = [], []
        for kind in ("model", "vocab", "lex"):
            name = f"{kind}.{src}{trg}.bin"
            data = (f"{name} weights;" * 200).encode()
            packed = subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True, check=True).stdout
            location = f"models/3.0/{name}.zst"
            self.write(os.path.join(self.served, "files", location), packed)
            records.append({"name": name, "fileType": kind, "sourceLanguage": src, "targetLanguage": trg,
                            "version": "3.0", "decompressedHash": hashlib.sha256(data).hexdigest(),
                            "attachment": {"location": location, "size": len(packed)}})
            locations.append(location)
        self.write(os.path.join(self.served, "api", RECORDS), json.dumps({"data": records}).encode())
        return locations

    def requests(self):
        try:
            with open(os.path.join(self.served, "requests.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def install(self):
        return subprocess.Popen([CLI, "invoke", "offline_mt_install", json.dumps({"source": "ja", "target": "en"})],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def answer(self, process):
        out, _ = process.communicate(timeout=HANG)
        return out.strip().splitlines()[-1]

    def waits_on_lock(self, pid, lock):
        """Whether the process is queued for the lock of the file (a blocked entry in /proc/locks)."""
        if not os.path.exists(lock):
            return False
        inode = os.stat(lock).st_ino
        with open("/proc/locks") as f:
            for line in f:
                fields = line.split()
                if "->" in fields and "FLOCK" in fields:
                    at = fields.index("FLOCK")
                    if int(fields[at + 3]) == pid and int(fields[at + 4].split(":")[2]) == inode:
                        return True
        return False

    def test_two_processes_install_one_pair_once(self):
        locations = self.publish("ja", "en")
        # The first file's answer waits half sent until the gate opens: the first install holds the pair then.
        self.write(os.path.join(self.served, "files", locations[0] + ".json"),
                   json.dumps({"gate": "first", "head": 16}).encode())
        first = self.install()
        wait_for(lambda: "/files/" + locations[0] in self.requests(), "the first install downloads")
        second = self.install()
        wait_for(lambda: self.waits_on_lock(second.pid, os.path.join(self.store, ".ja-en.lock"))
                 or self.requests().count("/files/" + locations[0]) > 1 or second.poll() is not None,
                 "the second install waits or downloads")
        urllib.request.urlopen(self.base + "/_open", json.dumps({"gate": "first"}).encode(), timeout=HANG).close()
        answers = [self.answer(first), self.answer(second)]
        for answer in answers:
            self.assertTrue(answer.startswith("OK "), answers)
            self.assertEqual(json.loads(answer[3:])["status"], "installed")
        self.assertEqual([r for r in self.requests() if r.startswith("/files/")], ["/files/" + l for l in locations])
        self.assertEqual(sorted(os.listdir(self.store)), ["ja-en", "records.json"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.store, "ja-en"))),
                         ["VERSION", "lex.jaen.bin", "model.jaen.bin", "vocab.jaen.bin"])

    def test_a_start_tidies_what_killed_installs_left(self):
        leftovers = {
            ".ja-en.new/model.jaen.bin": b"half a download",  # staging of a killed install: goes
            ".it-en.old/model.iten.bin": b"old weights",  # the old pair moved aside, nothing at its name: back
            ".ko-en.new/model.koen.bin": b"new weights",  # beside the installed pair: goes
            "ko-en/VERSION": b"3.0",
            ".pl-en.lock": b"",  # a lock file whose holder was killed: goes
            ".de-en.new/model.deen.bin": b"downloading",  # an install at work (its lock held): stays
            ".x-y.new/kept": b"",  # no pair's name: none of ours to judge
        }
        for name, data in leftovers.items():
            self.write(os.path.join(self.store, name), data)
        with open(os.path.join(self.store, ".de-en.lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            r = subprocess.run([CLI, "invoke", "offline_mt_status", json.dumps({"source": "ja", "target": "en"})],
                               env=self.env, capture_output=True, text=True, timeout=HANG)
            self.assertTrue(r.stdout.strip().splitlines()[-1].startswith("OK "), r.stdout)
        found = sorted(os.path.relpath(os.path.join(d, f), self.store)
                       for d, _, files in os.walk(self.store) for f in files)
        self.assertEqual(found, [".de-en.lock", ".de-en.new/model.deen.bin", ".x-y.new/kept", "it-en/model.iten.bin",
                                 "ko-en/VERSION"])


if __name__ == "__main__":
    unittest.main()
