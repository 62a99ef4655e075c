#!/usr/bin/env python3
"""The music: scheme from a shell: pagelin-cli reader with --music-root and --range, and pagelin-cli serve's
/music/ route with the token. A whole file streams: a 2 GiB sparse file is answered by a process that stays
far below its size.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import serve_opds_test  # noqa: E402  (its command WebSocket and token)

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
MIB = 1 << 20


def url_of(path, art=False):
    p = base64.urlsafe_b64encode(path.encode()).decode().rstrip("=")
    return f"music://localhost/?p={p}" + ("&art=1" if art else "")


class MusicSchemeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-music-")
        cls.root = os.path.join(cls.home, "music")
        os.makedirs(cls.root)
        with open(os.path.join(cls.root, "ten.ogg"), "wb") as f:
            f.write(os.urandom(10 * MIB))
        with open(os.path.join(cls.root, "k.mp3"), "wb") as f:
            f.write(b"k" * 1000)
        with open(os.path.join(cls.home, "secret.mp3"), "wb") as f:
            f.write(b"secret")
        os.symlink(os.path.join(cls.home, "secret.mp3"), os.path.join(cls.root, "escape.mp3"))
        with open(os.path.join(cls.root, "huge.flac"), "wb") as f:
            f.truncate(2048 * MIB)
        cls.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(cls.home, "cache"),
                       XDG_DATA_HOME=os.path.join(cls.home, "data"),
                       XDG_CONFIG_HOME=os.path.join(cls.home, "config"))
        # The sanitizers' own bookkeeping is no part of what an answer costs.
        cls.env["ASAN_OPTIONS"] = "detect_leaks=0:malloc_fill_byte=0:max_free_fill_size=0"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def reader(self, url, *args):
        proc = subprocess.Popen([CLI, "reader", url, "--music-root", self.root, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=self.env)
        out = proc.stdout.read().decode()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.stdout.close()
        return out.splitlines(), os.waitstatus_to_exitcode(status), usage.ru_maxrss

    def test_ranges_and_refusals(self):
        lines, code, _ = self.reader(url_of(os.path.join(self.root, "ten.ogg")), "--range", "bytes=0-")
        self.assertEqual(code, 0)
        self.assertEqual(lines[0], "STATUS 206")
        self.assertIn("Content-Range: bytes 0-2097151/10485760", lines)
        self.assertEqual(lines[-1], "BODY 2097152 bytes")
        lines, _, _ = self.reader(url_of(os.path.join(self.root, "k.mp3")), "--range", "bytes=-500")
        self.assertIn("Content-Range: bytes 500-999/1000", lines)
        for bad in ("bytes=100-50", "bytes=1000-", "items=0-10", "bytes=", "bytes=a-b"):
            lines, code, _ = self.reader(url_of(os.path.join(self.root, "k.mp3")), "--range", bad)
            self.assertEqual((lines[0], lines[1], code), ("STATUS 416", "Content-Range: bytes */1000", 1), bad)
        lines, code, _ = self.reader(url_of(os.path.join(self.root, "escape.mp3")))
        self.assertEqual((lines, code), (["STATUS 403", "BODY 0 bytes"], 1))

    def test_a_whole_file_streams(self):
        _, _, base_kib = self.reader(url_of(os.path.join(self.root, "k.mp3")))
        out = os.path.join(self.home, "copy.flac")
        lines, code, peak_kib = self.reader(url_of(os.path.join(self.root, "huge.flac")))
        self.assertEqual(code, 0)
        self.assertEqual(lines[0], "STATUS 200")
        self.assertEqual(lines[-1], f"BODY {2048 * MIB} bytes")
        self.assertLess(peak_kib - base_kib, 64 * 1024, f"peak {peak_kib} KiB against {base_kib} KiB")
        lines, _, _ = self.reader(url_of(os.path.join(self.root, "ten.ogg")), "--body", out)
        with open(out, "rb") as a, open(os.path.join(self.root, "ten.ogg"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_serve_answers_music_with_the_token(self):
        web = os.path.join(self.home, "web")
        os.makedirs(web, exist_ok=True)
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<html></html>")
        env = dict(self.env, PAGELIN_SERVE_TOKEN=serve_opds_test.TOKEN)
        proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", web], env=env, stdout=subprocess.PIPE,
                                text=True)
        try:
            m = re.match(r"LISTENING (\d+)", proc.stdout.readline())
            self.assertTrue(m)
            port = int(m.group(1))
            # The music folders come from the front end, as the player sends them.
            commands = serve_opds_test.Commands(port)
            self.assertEqual(commands.invoke("music_set_roots", {"roots": [self.root]}), (True, None))
            commands.sock.close()
            query = url_of(os.path.join(self.root, "k.mp3")).split("?", 1)[1]
            target = f"http://127.0.0.1:{port}/music/?{query}"
            request = urllib.request.Request(f"{target}&token={serve_opds_test.TOKEN}", headers={"Range": "bytes=10-19"})
            with urllib.request.urlopen(request, timeout=60) as r:
                self.assertEqual((r.status, r.headers["Content-Range"], r.read()), (206, "bytes 10-19/1000", b"k" * 10))
            with urllib.request.urlopen(f"{target}&token={serve_opds_test.TOKEN}", timeout=60) as r:
                self.assertEqual((r.status, len(r.read())), (200, 1000))
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(target, timeout=60)
            self.assertEqual(refused.exception.code, 403)
        finally:
            proc.terminate()
            proc.wait(timeout=60)


if __name__ == "__main__":
    unittest.main()
