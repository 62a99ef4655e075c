#!/usr/bin/env python3
"""The OPDS server run from pagelin-cli serve: started and listed over the command WebSocket, framed as curl
sees it, hostile requests refused one by one while the process keeps serving, and the device list.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
TOKEN = "f0e1d2c3b4a5968778695a4b3c2d1e0f"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Commands:
    """The front end's side of the command WebSocket, with just what these tests send."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /ws?token={TOKEN} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                          .encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            head += self.exactly(1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise RuntimeError(f"no WebSocket: {head!r}")
        self.last_id = 0

    def exactly(self, n):
        data = b""
        while len(data) < n:
            part = self.sock.recv(n - len(data))
            if not part:
                raise RuntimeError("the bridge closed the WebSocket")
            data += part
        return data

    def send(self, text):
        data, mask = text.encode(), os.urandom(4)
        n = len(data)
        if n < 126:
            head = struct.pack(">BB", 0x81, 0x80 | n)
        elif n < 65536:
            head = struct.pack(">BBH", 0x81, 0x80 | 126, n)
        else:
            head = struct.pack(">BBQ", 0x81, 0x80 | 127, n)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def receive(self):
        message = b""
        while True:
            first, second = self.exactly(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack(">H", self.exactly(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self.exactly(8))[0]
            payload = self.exactly(n)
            if first & 0x0F in (0x0, 0x1):
                message += payload
                if first & 0x80:
                    return message.decode()

    def invoke(self, cmd, args=None):
        self.last_id += 1
        self.send(json.dumps({"id": self.last_id, "cmd": cmd, "args": args or {}}))
        while True:
            msg = json.loads(self.receive())
            if msg.get("id") == self.last_id:
                return msg["ok"], msg["value"]


def exchange(port, data, half_close=False):
    """Sends raw bytes on a new connection and returns everything the server sends until it closes."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(data)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        out = b""
        while True:
            try:
                part = s.recv(65536)
            except ConnectionResetError:
                break
            if not part:
                break
            out += part
        return out


def statuses(raw):
    return [int(m) for m in re.findall(rb"HTTP/1\.1 (\d{3}) ", raw)]


def curl(*args):
    return subprocess.run(["curl", "--raw", "-sv", "--max-time", "30", *args], capture_output=True, timeout=60)


class ServeOpdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-opds-")
        web = os.path.join(cls.home, "web")
        os.makedirs(web)
        for name, size in (("below.txt", 32767), ("at.txt", 32768)):
            with open(os.path.join(web, name), "w") as f:
                f.write("x" * size)
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(cls.home, "cache"),
                   XDG_DATA_HOME=os.path.join(cls.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(cls.home, "config"), PAGELIN_SERVE_TOKEN=TOKEN)
        cls.proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", web], env=env, stdout=subprocess.PIPE,
                                    text=True)
        m = re.match(r"LISTENING (\d+)", cls.proc.stdout.readline())
        if not m:
            cls.proc.kill()
            raise RuntimeError("serve did not start")
        cls.bridge = int(m.group(1))
        cls.commands = Commands(cls.bridge)

    @classmethod
    def tearDownClass(cls):
        cls.commands.sock.close()
        cls.proc.terminate()
        cls.proc.wait(timeout=60)
        cls.proc.stdout.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def start(self, **given):
        args = {"roots": [self.home], "port": free_port(), "username": "", "password": "", "bind": "local"}
        args.update(given)
        ok, status = self.commands.invoke("opds_start", args)
        self.assertTrue(ok, status)
        return status["port"]

    def test_lifecycle(self):
        stopped = {"running": False, "port": 0, "auth": False, "urls": []}
        self.assertEqual(self.commands.invoke("opds_stop"), (True, stopped))
        port = self.start()
        self.assertEqual(self.commands.invoke("opds_status"),
                         (True, {"running": True, "port": port, "auth": False,
                                 "urls": [f"http://127.0.0.1:{port}/opds"]}))
        self.assertEqual(self.start(port=port), port)  # a second start on the same port
        for bind in ("lan", "Local"):
            self.assertEqual(self.commands.invoke("opds_start", {"roots": [], "port": 0, "username": "bob",
                                                                 "password": "", "bind": bind}),
                             (False, "Set a password before sharing on your network."))
        self.assertEqual(self.commands.invoke("opds_status"), (True, stopped))
        held = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "--bind", "127.0.0.1", "0"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=self.home)
        try:
            taken = int(re.search(r"port (\d+)", held.stdout.readline()).group(1))
            self.assertEqual(self.commands.invoke("opds_start", {"roots": [], "port": taken, "username": "",
                                                                 "password": "", "bind": "local"}),
                             (False, f"Could not start OPDS server on port {taken}: Address already in use"))
        finally:
            held.terminate()
            held.wait(timeout=60)
            held.stdout.close()

    def test_framing_as_curl_sees_it(self):
        base = f"http://127.0.0.1:{self.bridge}"
        cases = [
            # curl arguments, the framing header expected, the body size
            ([f"{base}/below.txt"], b"< Content-Length: 32767", 32767),
            ([f"{base}/at.txt"], b"< Transfer-Encoding: chunked", 32768),
            (["--http1.0", f"{base}/at.txt"], b"< Content-Length: 32768", 32768),
        ]
        for args, framing, size in cases:
            with self.subTest(args=args):
                out = curl(*args)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertIn(framing, out.stderr)
                if b"chunked" in framing:
                    self.assertEqual(out.stdout, b"8000\r\n" + b"x" * 32768 + b"\r\n0\r\n\r\n")
                else:
                    self.assertEqual(out.stdout, b"x" * size)
        # A HEAD answer carries no body: the answer after it on the same connection follows its head at once.
        raw = exchange(self.bridge, b"HEAD /at.txt HTTP/1.1\r\nHost: x\r\n\r\n"
                                    b"GET /below.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        head_end = raw.index(b"\r\n\r\n") + 4
        self.assertTrue(raw[head_end:].startswith(b"HTTP/1.1 200 OK\r\n"), raw[:300])
        self.assertIn(b"Transfer-Encoding: chunked", raw[:head_end])
        self.assertTrue(raw.endswith(b"\r\n\r\n" + b"x" * 32767))

    def test_hostile_requests_leave_the_server_serving(self):
        port = self.start()
        host = f"Host: 127.0.0.1:{port}\r\n".encode()
        caps = b"GET /opds/caps HTTP/1.1\r\n" + host
        cases = [
            # bytes sent, the statuses answered, whether the client half-closes after sending
            (b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", [400], False),
            (b"GET /opds/caps\r\n\r\n", [400], False),
            (b"GET  /opds/caps HTTP/1.1\r\n" + host + b"\r\n", [400], False),
            (b"GET /opds/caps HTTP/1.1 extra\r\n" + host + b"\r\n", [400], False),
            (b"GET /opds/caps HTTP/1.1\r\n" + host + b"X-Long: " + b"a" * 20480 + b"\r\n\r\n", [431], False),
            (caps + b"Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", [400], False),
            (caps + b"Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", [400], False),
            (caps + b"Bad Header Name: x\r\n\r\n", [400], False),
            # pipelined: both answered in order, the second after the unread body of the first is skipped
            (b"POST /opds/disconnect HTTP/1.1\r\n" + host + b"Content-Length: 5\r\n\r\nhello"
             + caps + b"Connection: close\r\n\r\n", [200, 200], False),
            (caps + b"\r\n" + b"GET /opds/nothing HTTP/1.1\r\n" + host + b"Connection: close\r\n\r\n", [200, 404], False),
            (caps + b"\r\n", [200], True),  # sent whole, then the sending side closed
            (caps, [400], True),  # the sending side closed halfway through the head
        ]
        baseline = self.descriptors()
        for data, expected, half_close in cases:
            with self.subTest(data=data[:60]):
                self.assertEqual(statuses(exchange(port, data, half_close)), expected)
                self.assertIsNone(self.proc.poll())
                self.assertEqual(statuses(exchange(port, caps + b"Connection: close\r\n\r\n")), [200])
        # Every connection of the burst is closed again; the server closes its side just after the client sees
        # the end, so give it a moment.
        for _ in range(100):
            if self.descriptors() <= baseline:
                break
            time.sleep(0.05)
        self.assertLessEqual(self.descriptors(), baseline)

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/fd"))

    def test_connected_devices(self):
        port = self.start()
        base = f"http://127.0.0.1:{port}"
        for name in ("Tab", "p" * 70):
            out = curl("-H", f"X-Pagelin-Device: {name}", f"{base}/opds")
            self.assertEqual(out.returncode, 0, out.stderr)
        ok, clients = self.commands.invoke("opds_clients")
        self.assertTrue(ok, clients)
        by_name = {c["name"]: c for c in clients}
        self.assertEqual(sorted(by_name), ["Tab", "p" * 60])
        tab = by_name["Tab"]
        self.assertEqual(list(tab), ["ip", "name", "last_seen", "requests", "downloads", "last_activity"])
        self.assertEqual((tab["ip"], tab["requests"], tab["downloads"], tab["last_activity"]),
                         ("127.0.0.1", 1, 0, "Browsing the library"))
        out = curl("-X", "POST", "-H", "X-Pagelin-Device: Tab", f"{base}/opds/disconnect")
        self.assertEqual(out.stdout, b'{"ok":true}')
        self.assertEqual([c["name"] for c in self.commands.invoke("opds_clients")[1]], ["p" * 60])
        self.commands.invoke("opds_stop")
        self.assertEqual(self.commands.invoke("opds_clients"), (True, []))


if __name__ == "__main__":
    unittest.main()
