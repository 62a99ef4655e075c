#!/usr/bin/env python3
"""pagelin-cli update-check against a local HTTPS server (certificate made here with openssl): the answers
for a newer, an equal and a broken manifest, and the refusals of plain HTTP and of this build's empty
settings.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")


class UpdateCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-update-")
        cls.cert = os.path.join(cls.home, "cert.pem")
        key = os.path.join(cls.home, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-keyout", key, "-out", cls.cert, "-days", "1", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        pub = os.path.join(cls.home, "k.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", os.path.join(cls.home, "k.key")], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        with open(pub, "rb") as f:
            cls.key = base64.b64encode(f.read()).decode()
        cls.manifests = {}
        owner = cls

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = owner.manifests.get(self.path, "").encode()
                self.send_response(200 if body else 404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cls.cert, key)
        cls.server.socket = context.wrap_socket(cls.server.socket, server_side=True)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.base = "https://127.0.0.1:%d" % cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        shutil.rmtree(cls.home, ignore_errors=True)

    def check(self, *args):
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        r = subprocess.run([CLI, "update-check", *args], capture_output=True, text=True, env=env, timeout=60)
        return r.returncode, r.stdout.strip()

    def serve(self, path, version):
        # A release's signature names its version and file in the trusted comment; the check reads them there.
        name = "pagelin-%s-linux-x86_64.tar.gz" % version
        archive = os.path.join(self.home, name)
        with open(archive, "wb") as f:
            f.write(b"release " + version.encode())
        subprocess.run(["minisign", "-S", "-s", os.path.join(self.home, "k.key"), "-m", archive,
                        "-t", "version:%s file:%s" % (version, name)], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(archive + ".minisig") as f:
            signature = f.read()
        self.manifests[path] = json.dumps({"version": version, "notes": "- Reader: faster", "platforms": {
            "linux-x86_64": {"url": self.base + "/" + name, "signature": signature}}})

    def test_answers(self):
        self.serve("/newer.json", "0.12.0")
        self.serve("/same.json", "0.11.0")
        self.manifests["/broken.json"] = "{\"version\": 1}"
        cases = [
            ("/newer.json", 0, "OK "),
            ("/same.json", 0, "OK null"),
            ("/broken.json", 1, "ERR The update manifest is not valid: \"version\" is not a release version."),
            ("/missing.json", 1, "ERR The update server answered HTTP 404."),
        ]
        for path, code, start in cases:
            with self.subTest(path=path):
                rc, out = self.check(self.base + path, "--key", self.key, "--ca", self.cert, "--current", "0.11.0")
                self.assertEqual(rc, code, out)
                self.assertTrue(out.startswith(start), out)
        rc, out = self.check(self.base + "/newer.json", "--key", self.key, "--ca", self.cert, "--current", "0.11.0")
        answer = json.loads(out[3:])
        self.assertEqual((answer["version"], answer["currentVersion"], answer["body"]), ("0.12.0", "0.11.0", "- Reader: faster"))

    def test_refusals(self):
        self.assertEqual(self.check(), (1, "ERR This build of Pagelin has no update address."))
        self.assertEqual(self.check("http://127.0.0.1:1/latest.json", "--key", self.key),
                         (1, "ERR Updates are only fetched over HTTPS."))
        # Without the test's certificate the server is not trusted.
        rc, out = self.check(self.base + "/newer.json", "--key", self.key)
        self.assertEqual(rc, 1)
        self.assertTrue(out.startswith("ERR Could not reach the update server"), out)


if __name__ == "__main__":
    unittest.main()
