#!/usr/bin/env python3
"""pagelin-cli serve answering reader-scheme requests at /reader/ with the token from the environment.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.request
import zlib

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
TOKEN = "a1b2c3d4e5f6a7b8c9d0e1f2"


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x80\x20\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class ServeReaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-serve-")
        cls.series = os.path.join(cls.home, "lib", "Series")
        os.makedirs(os.path.join(cls.series, "Ch 1"))
        with open(os.path.join(cls.series, "Ch 1", "001.png"), "wb") as f:
            f.write(png(40, 60))
        web = os.path.join(cls.home, "web")
        os.makedirs(web)
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<html></html>")
        cls.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(cls.home, "cache"),
                       XDG_DATA_HOME=os.path.join(cls.home, "data"),
                       XDG_CONFIG_HOME=os.path.join(cls.home, "config"), PAGELIN_SERVE_TOKEN=TOKEN)
        cls.proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", web], env=cls.env,
                                    stdout=subprocess.PIPE, text=True)
        line = cls.proc.stdout.readline()
        m = re.match(r"LISTENING (\d+)", line)
        if not m:
            cls.proc.kill()
            raise RuntimeError(f"serve did not start: {line!r}")
        cls.base = f"http://127.0.0.1:{m.group(1)}"

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(timeout=60)
        shutil.rmtree(cls.home, ignore_errors=True)

    def get(self, target, method="GET"):
        req = urllib.request.Request(self.base + target, method=method)
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.headers, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.headers, e.read()

    def p(self, path):
        return base64.urlsafe_b64encode(path.encode()).decode().rstrip("=")

    def test_answers_as_the_scheme_does_only_with_the_token(self):
        page = f"p={self.p(self.series)}&c=0&pg=0"
        cases = [
            # target, status, content type (None: not checked)
            (f"/reader/?{page}", 403, None),
            (f"/reader/?{page}&token={TOKEN[:-1]}x", 403, None),
            (f"/reader/?{page}&token={TOKEN}&token={TOKEN}", 403, None),
            (f"/reader/?{page}&token={TOKEN}", 200, "image/png"),
            (f"/reader/?token={TOKEN}&{page}", 200, "image/png"),
            (f"/reader/?p={self.p(self.series)}&c=0&t=2&token={TOKEN}", 200, "image/jpeg"),
            (f"/reader/?p={self.p(self.series)}&c=0&pg=0&tp=1&v=1&token={TOKEN}", 200, "image/jpeg"),
            (f"/reader/?p={self.p('/no/such/folder')}&c=0&pg=0&token={TOKEN}", 404, None),
        ]
        for target, status, kind in cases:
            with self.subTest(target=target):
                got, headers, body = self.get(target)
                self.assertEqual(got, status)
                if kind:
                    self.assertEqual(headers["Content-Type"], kind)
                    self.assertIn("max-age", headers["Cache-Control"])
                    self.assertGreater(len(body), 0)
        with open(os.path.join(self.series, "Ch 1", "001.png"), "rb") as f:
            self.assertEqual(self.get(f"/reader/?{page}&token={TOKEN}")[2], f.read())

    def test_the_token_is_refused_on_the_command_line(self):
        env = dict(self.env)
        del env["PAGELIN_SERVE_TOKEN"]
        cases = [
            (["--port", "0", "--token", TOKEN, "--web", self.home], env),
            (["--port", "0", "--web", self.home], env),
            (["--port", "0", "--web", self.home], dict(env, PAGELIN_SERVE_TOKEN="short")),
        ]
        for args, e in cases:
            with self.subTest(args=args):
                out = subprocess.run([CLI, "serve", *args], env=e, capture_output=True, text=True, timeout=30)
                self.assertEqual(out.returncode, 2)
                self.assertNotIn("LISTENING", out.stdout)


if __name__ == "__main__":
    unittest.main()
