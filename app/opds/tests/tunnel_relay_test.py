#!/usr/bin/env python3
"""The relay tunnel end to end: pagelin-cli serve runs the agent against a stand-in relay on 127.0.0.1 (TLS
with a CA made here and trusted through SSL_CERT_FILE), which sends requests and checks each one's frames;
requests land on a local echo server or on the real OPDS server.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import http.server
import json
import os
import re
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "cli", "tests"))
from serve_opds_test import CLI, TOKEN, Commands, free_port  # noqa: E402
from stand_in_relay import Relay, make_certificates  # noqa: E402

ACCOUNT_TOKEN = "acct-Secret-7f3e9a"


def wait_until(check, timeout=30, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(step)
    return False


def settled_value(read, quiet=2.0, timeout=30):
    """The value once it has not changed for `quiet` seconds; None if it still changes at the deadline."""
    deadline = time.monotonic() + timeout
    value, since = read(), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.05)
        now = read()
        if now != value:
            value, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return value
    return None


class Echo(http.server.BaseHTTPRequestHandler):
    """Answers every request with what it received; /opds/slow streams 2 MiB slowly; /opds/odd sends a
    header value past ASCII; /opds/locked answers 401 with a challenge; /opds/held answers once `release`
    is set, counting the requests it holds."""
    protocol_version = "HTTP/1.1"
    seen = []
    release = threading.Event()
    lock = threading.Lock()
    holding = 0

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.answer
        raise AttributeError(name)

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": self.command, "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "body": base64.b64encode(body).decode()}
        Echo.seen.append(record)
        if self.path == "/opds/held":
            with Echo.lock:
                Echo.holding += 1
            Echo.release.wait(60)
            with Echo.lock:
                Echo.holding -= 1
        if self.path == "/opds/slow":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(32 * 65536))
            self.end_headers()
            try:
                for _ in range(32):
                    self.wfile.write(b"s" * 65536)
                    self.wfile.flush()
                    time.sleep(0.1)
            except (BrokenPipeError, ConnectionResetError):
                Echo.broken = getattr(Echo, "broken", 0) + 1
            return
        out = json.dumps(record).encode()
        if self.path == "/opds/locked":
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="x"')
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if self.path == "/opds/odd":
            self.send_header("ETag", '"caf\u00e9"')
            self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(out)


class ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 128


class TunnelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-tunnel-")
        cls.ca, cert, key = make_certificates(cls.home)
        other = os.path.join(cls.home, "other")
        os.makedirs(other)
        shutil.copy(os.path.join(cls.home, "ca.pem"), other)
        shutil.copy(os.path.join(cls.home, "ca.key"), other)
        cls.other_cert = cls.other_certificate(other)
        cls.cert, cls.key = cert, key
        cls.relay = Relay(cert, key)

        cls.echo = ThreadingServer(("127.0.0.1", 0), Echo)
        threading.Thread(target=cls.echo.serve_forever, daemon=True).start()
        cls.echo_port = cls.echo.server_address[1]

        library = os.path.join(cls.home, "library")
        os.makedirs(os.path.join(library, "Blue", "volumes"))
        cls.log_path = os.path.join(cls.home, "agent.log")
        cls.log = open(cls.log_path, "w")
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(cls.home, "cache"),
                   XDG_DATA_HOME=os.path.join(cls.home, "data"), XDG_CONFIG_HOME=os.path.join(cls.home, "config"),
                   PAGELIN_SERVE_TOKEN=TOKEN, SSL_CERT_FILE=cls.ca, PAGELIN_LOG="info")
        cls.proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", cls.home], env=env,
                                    stdout=subprocess.PIPE, stderr=cls.log, text=True)
        m = re.match(r"LISTENING (\d+)", cls.proc.stdout.readline())
        if not m:
            cls.proc.kill()
            raise RuntimeError("serve did not start")
        cls.commands = Commands(int(m.group(1)))
        cls.opds_port = free_port()
        ok, status = cls.commands.invoke("opds_start", {"roots": [library], "port": cls.opds_port,
                                                        "username": "bob", "password": "pw", "bind": "local"})
        assert ok, status

    @staticmethod
    def other_certificate(folder):
        """A certificate from the same CA for another host name only."""
        def run(*args):
            subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
        run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "o.key",
            "-out", "o.csr", "-subj", "/CN=other.invalid")
        with open(os.path.join(folder, "ext.cnf"), "w") as f:
            f.write("subjectAltName=DNS:other.invalid\n")
        run("x509", "-req", "-in", "o.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "o.pem",
            "-days", "2", "-extfile", "ext.cnf")
        return os.path.join(folder, "o.pem"), os.path.join(folder, "o.key")

    @classmethod
    def tearDownClass(cls):
        cls.commands.invoke("opds_tunnel_stop")
        cls.commands.sock.close()
        cls.proc.terminate()
        cls.proc.wait(30)
        cls.log.close()
        with open(cls.log_path, encoding="utf-8", errors="replace") as f:
            captured = f.read()
        cls.relay.stop()
        cls.echo.shutdown()
        shutil.rmtree(cls.home, ignore_errors=True)
        # The token never reaches a log line, raw or in its query form.
        for secret in (ACCOUNT_TOKEN, "a+b/c=", "a%2Bb%2Fc%3D", "opds-agent?token"):
            assert secret not in captured, f"{secret!r} in the agent's output"
        assert "opds tunnel connected" in captured, captured[-2000:]

    def setUp(self):
        self.relay.mode = "serve"

    def invoke(self, cmd, args=None):
        ok, value = self.commands.invoke(cmd, args)
        self.assertTrue(ok, value)
        return value

    def start(self, local_port, relay=None, token=ACCOUNT_TOKEN, wait=True, **extra):
        relay = relay or self.relay
        before = relay.handled
        args = {"token": token, "relayUrl": f"wss://localhost:{relay.port}/opds-agent", "localPort": local_port}
        args.update(extra)
        self.assertEqual(self.invoke("opds_tunnel_start", args), {"running": True, "connected": False})
        if wait:
            self.assertTrue(wait_until(lambda: relay.handled > before and relay.socket is not None
                                       and self.invoke("opds_tunnel_status")["connected"]), "never connected")
        return relay

    def fetch(self, *args, **kwargs):
        return self.relay.answer(self.relay.request(*args, **kwargs))

    def echoed(self, answer):
        self.assertEqual(answer.kind, "res", answer.message)
        return json.loads(bytes(answer.body))

    def tearDown(self):
        self.assertEqual(self.relay.violations, [])

    def test_commands_token_and_status(self):
        self.start(self.echo_port, token="a+b/c=")
        self.assertEqual(self.relay.attempts[-1][1], "/opds-agent?token=a%2Bb%2Fc%3D")
        ok, message = self.commands.invoke("opds_tunnel_start", {"token": "   ", "relayUrl": "wss://localhost:1/",
                                                                 "localPort": 1})
        self.assertEqual((ok, message), (False, "missing account token"))
        self.assertEqual(self.invoke("opds_tunnel_status"), {"running": True, "connected": True})
        self.assertEqual(self.invoke("opds_tunnel_stop"), {"running": False, "connected": False})
        self.assertEqual(self.invoke("opds_tunnel_stop"), {"running": False, "connected": False})
        self.assertTrue(wait_until(lambda: self.relay.socket is None), "the stopped tunnel kept its connection")

    def test_forwarding(self):
        self.start(self.echo_port)
        for path in ("/opd", "/opds/a b", "/opds/a@b", "/opds\\x", "/opds/\u3000"):
            a = self.fetch(path)
            self.assertEqual((a.kind, a.message), ("err", "bad path"), path)
        a = self.relay.answer(self.relay.request(path=None))  # no path: "/"
        self.assertEqual((a.kind, a.message), ("err", "bad path"))
        for path, reached in (("/opds/../x", "/x"), ("/opds/catalog?x=1", "/opds/catalog?x=1"),
                              ("/opds/a%20b", "/opds/a%20b"), ("/opds/\u00fc", "/opds/%C3%BC")):
            self.assertEqual(self.echoed(self.fetch(path))["path"], reached)

        seen = self.echoed(self.fetch("/opds/h", headers={"Host": "evil.example", "ORIGIN": "https://evil.example",
                                                          "X-Pagelin-Device": "Phone", "X-Number": 5, "X-Null": None,
                                                          "Authorization": "Basic relayed"}))
        names = {k.lower(): v for k, v in seen["headers"]}
        self.assertEqual(names["host"], f"127.0.0.1:{self.echo_port}")
        self.assertNotIn("origin", names)
        self.assertEqual(names["x-pagelin-device"], "Phone")
        self.assertNotIn("x-number", names)
        self.assertNotIn("x-null", names)
        self.assertEqual(names["authorization"], "Basic relayed")  # the agent has no credentials

        for method, sent in (("get", "get"), ("", "GET"), ("G T", "GET"), (None, "GET"), ("PATCH", "PATCH")):
            self.assertEqual(self.echoed(self.fetch("/opds/m", method=method))["method"], sent, method)
        for body, sent in (("aGk=", "hi"), ("aGk", ""), ("aGl=", ""), (17, "")):
            self.assertEqual(base64.b64decode(self.echoed(self.fetch("/opds/b", method="POST", body=body))["body"]),
                             sent.encode(), body)
        self.assertEqual(self.echoed(self.fetch("/opds/x", headers="not an object"))["path"], "/opds/x")

        head = self.fetch("/opds/caps", method="HEAD")
        self.assertEqual((head.kind, head.status, head.chunks), ("res", 200, 0))
        self.assertIn("content-length", head.headers)
        odd = self.fetch("/opds/odd")
        self.assertEqual(odd.headers, {"cache-control": "no-store", "content-length": odd.headers["content-length"],
                                       "content-type": "application/json"})
        locked = self.fetch("/opds/locked")
        self.assertEqual(locked.status, 401)
        self.assertNotIn("www-authenticate", locked.headers)

        # Ids: a short one is padded with "0", none at all is sixteen "0".
        self.assertGreater(self.relay.answer(self.relay.request("/opds/i", rid="abc")).chunks, 0)
        a = self.relay.answer(self.relay.request("/opds/i", id=None))
        self.assertGreater(a.chunks, 0)
        self.assertIn(b"0" * 16, self.relay.fields)
        self.assertEqual(self.relay.unknown, [])

        # With credentials the agent's own replace a relayed Authorization; the user name is trimmed.
        self.start(self.echo_port, username=" bob ", password="pw")
        seen = self.echoed(self.fetch("/opds/h", headers={"authorization": "Basic relayed"}))
        auth = [v for k, v in seen["headers"] if k.lower() == "authorization"]
        self.assertEqual(auth, ["Basic " + base64.b64encode(b"bob:pw").decode()])

    def test_opds_server_and_injection(self):
        self.start(self.opds_port, username=" bob ", password="pw")
        caps = self.fetch("/opds/caps", headers={"Host": "evil.example", "Origin": "https://evil.example"})
        self.assertEqual((caps.status, caps.headers["content-type"]), (200, "application/json"))
        self.assertIn(b'"features"', bytes(caps.body))
        self.assertEqual(int(caps.headers["content-length"]), len(caps.body))
        feed = self.fetch("/opds/catalog", headers={"X-Pagelin-Device": "Relayed phone", "Origin": "https://x"})
        self.assertEqual(feed.status, 200)

        # CR or LF in a header is refused, not written into the local request.
        for headers in ({"X-Pagelin-Device": "Phone\r\nX-Pagelin-Device: Smuggled"},
                        {"X-Pagelin-Device": "Phone\nSmuggled"}, {"X-Bad\r\nX-Pagelin-Device": "Smuggled"},
                        {"X-Pagelin-Device": "Phone\u0000Smuggled"}, {"Bad Name": "x"}):
            a = self.fetch("/opds/caps", headers=headers)
            self.assertEqual(a.kind, "err", headers)
        # A relayed Content-Length of 0 can't turn the body into a second request on the kept connection.
        smuggled = (b"GET /opds/caps HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pagelin-Device: Smuggled\r\n"
                    b"Authorization: Basic " + base64.b64encode(b"bob:pw") + b"\r\n\r\n")
        first = self.relay.request("/opds/disconnect", method="POST", body=smuggled,
                                   headers={"Content-Length": "0", "Connection": "keep-alive",
                                            "Transfer-Encoding": "identity"})
        second = self.relay.request("/opds/nothing-here")
        self.assertNotEqual(self.relay.answer(first).status, None)
        answer = self.relay.answer(second)
        self.assertEqual((answer.status, bytes(answer.body)), (404, b"Not found"))
        clients = json.dumps(self.invoke("opds_clients"))
        self.assertIn("Relayed phone", clients)
        self.assertNotIn("Smuggled", clients)

        # Without credentials the server's challenge comes back as a bare 401.
        self.start(self.opds_port)
        locked = self.fetch("/opds/caps")
        self.assertEqual(locked.status, 401)
        self.assertNotIn("www-authenticate", locked.headers)
        relayed = self.fetch("/opds/caps", headers={"Authorization": "Basic " + base64.b64encode(b"bob:pw").decode()})
        self.assertEqual(relayed.status, 200)

    def test_cancel_close_and_server_down(self):
        self.start(self.echo_port)
        rid = self.relay.request("/opds/slow")
        a = self.relay.answers[rid]
        self.assertTrue(wait_until(lambda: a.chunks > 0))
        self.relay.cancel(rid)
        # Frames already under way may still land; then nothing more comes.
        settled = settled_value(lambda: a.chunks)
        self.assertIsNotNone(settled, "frames went on after the cancel")
        time.sleep(1)
        self.assertEqual(a.chunks, settled, "frames went on after the cancel")
        self.assertFalse(a.done.is_set())
        self.assertLess(len(a.body), 32 * 65536)
        self.relay.cancel("not-in-flight")
        self.assertEqual(self.echoed(self.fetch("/opds/after-cancel"))["path"], "/opds/after-cancel")

        # A close from the relay aborts every request in flight; the agent comes back.
        slow = [self.relay.request("/opds/slow") for _ in range(2)]
        self.assertTrue(wait_until(lambda: all(self.relay.answers[r].chunks > 0 for r in slow)))
        before = len(self.relay.attempts)
        self.relay.close_connection()
        self.assertTrue(wait_until(lambda: len(self.relay.attempts) > before and self.relay.socket is not None))
        time.sleep(1)
        for r in slow:
            self.assertFalse(self.relay.answers[r].done.is_set())
        self.assertEqual(self.echoed(self.fetch("/opds/after-close"))["path"], "/opds/after-close")
        self.assertEqual(self.relay.unknown, [])

        # Nothing listening on the local port: each request gets an "err".
        self.start(free_port())
        a = self.fetch("/opds/caps")
        self.assertEqual(a.kind, "err")
        self.assertIn("refused", a.message.lower())

    def test_a_burst_is_capped(self):
        self.start(self.echo_port)
        Echo.release.clear()
        try:
            burst = [self.relay.request("/opds/held") for _ in range(200)]
            # 64 reach the local server and wait there; every other one is refused at once.
            refused = lambda: [r for r in burst if self.relay.answers[r].kind == "err"]
            self.assertTrue(wait_until(lambda: len(refused()) == 200 - 64 and Echo.holding == 64),
                            f"{len(refused())} refused, {Echo.holding} held")
            for r in refused():
                self.assertEqual(self.relay.answers[r].message, "too many requests at once")
        finally:
            Echo.release.set()
        held = [r for r in burst if self.relay.answers[r].kind != "err"]
        for r in held:
            self.assertEqual(self.echoed(self.relay.answer(r))["path"], "/opds/held")
        self.assertEqual(self.echoed(self.fetch("/opds/after-burst"))["path"], "/opds/after-burst")

    def test_bad_frames(self):
        self.start(self.echo_port)
        attempts = len(self.relay.attempts)
        self.relay.expect("h")
        for raw in ("not json", "[1,2]", "{}", '{"t":5}', '{"t":"nope","id":"x"}', '{"t":"cancel"}',
                    '{"t":"cancel","id":7}', b"\x00binary frame", '{"t":"req","id":"h","path":"/opds/x","headers":[1]}'):
            self.relay.send_raw(raw)
        self.assertEqual(self.echoed(self.relay.answer("h"))["path"], "/opds/x")
        self.assertEqual(self.echoed(self.fetch("/opds/still"))["path"], "/opds/still")
        self.assertEqual(len(self.relay.attempts), attempts, "a bad frame cost the connection")
        # A message above 4 MiB ends the connection; the agent reconnects.
        self.relay.send_raw(json.dumps({"t": "req", "id": "big", "body": "A" * (5 << 20)}))
        self.assertTrue(wait_until(lambda: len(self.relay.attempts) > attempts and self.relay.socket is not None))
        self.assertEqual(self.echoed(self.fetch("/opds/again"))["path"], "/opds/again")

    def test_certificate_for_another_host_never_connects(self):
        other = Relay(*self.other_cert)
        try:
            self.start(self.echo_port, relay=other, wait=False)
            time.sleep(2)
            self.assertEqual(other.attempts, [])
            self.assertFalse(self.invoke("opds_tunnel_status")["connected"])
        finally:
            self.invoke("opds_tunnel_stop")
            other.stop()
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            self.assertIn("opds tunnel connect failed: certificate verify failed", f.read())

    def test_backoff_in_real_time(self):
        refusing = Relay(self.cert, self.key, mode="refuse")
        try:
            self.start(self.echo_port, relay=refusing, wait=False)
            self.assertTrue(wait_until(lambda: len(refusing.attempts) >= 6, 120))
            self.invoke("opds_tunnel_stop")
            times = [t for t, _ in refusing.attempts]
            # Each wait starts when the attempt before it has failed, and a failing TLS attempt can itself take
            # a while on a busy machine: a gap is at least its delay; the upper bound only catches a hang.
            for i, delay in enumerate((0.5, 1, 2, 4, 8)):
                gap = times[i + 1] - times[i]
                self.assertGreaterEqual(gap, delay - 0.01, i)
                self.assertLessEqual(gap, delay + 30, i)
            # An attempt begun before the stop may still be taken in by the relay.
            settled = settled_value(lambda: len(refusing.attempts))
            time.sleep(1.5)
            self.assertEqual(len(refusing.attempts), settled, "attempts went on after the stop")
        finally:
            refusing.stop()
        closing = Relay(self.cert, self.key, mode="close")
        try:
            self.start(self.echo_port, relay=closing, wait=False)
            time.sleep(3)
            self.invoke("opds_tunnel_stop")
            self.assertTrue(4 <= len(closing.attempts) <= 8, len(closing.attempts))
        finally:
            closing.stop()


if __name__ == "__main__":
    unittest.main()
