#!/usr/bin/env python3
"""A stand-in for the product's relay on 127.0.0.1: a TLS WebSocket server at /opds-agent that sends the
agent "req" and "cancel" frames and collects its answers, checking that each request's frames come in order
(one "err", or one "res", binary chunks and one "end", nothing after). Used by the tunnel tests, the tunnel
benchmark and by hand:

    python3 stand_in_relay.py DIR      makes a CA and a certificate for localhost in DIR, prints the relay's
                                       port, then reads request paths from standard input, one a line, and
                                       prints each answer (status, headers, body size or the error)
"""
import asyncio
import base64
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import uuid

import websockets
import websockets.server


def make_certificates(folder, host_names=("localhost",), ip="127.0.0.1"):
    """A CA and a server certificate signed by it for the given names; returns (ca.pem, cert.pem, key.pem)."""
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Stand-in relay CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("req", *curve, "-keyout", "relay.key", "-out", "relay.csr", "-subj", f"/CN={host_names[0]}")
    names = ",".join([f"DNS:{n}" for n in host_names] + ([f"IP:{ip}"] if ip else []))
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write(f"subjectAltName={names}\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "relay.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
        "relay.pem", "-days", "2", "-extfile", "ext.cnf")
    return tuple(os.path.join(folder, n) for n in ("ca.pem", "relay.pem", "relay.key"))


class Answer:
    """What the agent sent for one request id."""

    def __init__(self):
        self.kind = None  # "res" or "err"
        self.status = None
        self.headers = None
        self.message = None
        self.body = bytearray()
        self.chunks = 0
        self.ended = False
        self.done = threading.Event()


class Relay:
    """mode: "serve" (keep connections and exchange frames), "refuse" (answer the upgrade with 403),
    "close" (accept the upgrade, then close at once)."""

    def __init__(self, cert, key, mode="serve", read_rate=None):
        self.mode = mode
        self.read_rate = read_rate  # bytes a second the relay takes from the agent; None: as fast as it can
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.attempts = []  # (monotonic time, request path) of every connection attempt
        self.violations = []
        self.answers = {}
        self.fields = {}  # 16-byte id field -> id
        self.unknown = []  # frames for ids never sent or after their end
        self.socket = None
        self.handled = 0  # connections that reached the handler
        self.connected = threading.Event()
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(ready,), daemon=True)
        self.thread.start()
        ready.wait()

    def _run(self, ready):
        asyncio.set_event_loop(self.loop)

        async def start():
            self.server = await websockets.serve(self._handler, "127.0.0.1", 0, ssl=self.context,
                                                 process_request=self._process_request, max_size=None,
                                                 ping_interval=None, max_queue=2 if self.read_rate else 32)
            self.port = self.server.sockets[0].getsockname()[1]
        self.loop.run_until_complete(start())
        ready.set()
        self.loop.run_forever()

    async def _process_request(self, path, headers):
        self.attempts.append((time.monotonic(), path))
        if self.mode == "refuse":
            return (403, [], b"refused\n")
        return None

    async def _handler(self, ws, path):
        if self.mode == "close":
            await ws.close()
            return
        self.socket = ws
        self.handled += 1
        self.connected.set()
        try:
            async for message in ws:
                self._receive(message)
                if self.read_rate:
                    await asyncio.sleep(len(message) / self.read_rate)
        except websockets.ConnectionClosed:
            pass
        finally:
            if self.socket is ws:
                self.socket = None
                self.connected.clear()

    def _receive(self, message):
        if isinstance(message, bytes):
            rid = self.fields.get(message[:16])
            a = self.answers.get(rid)
            if a is None or a.kind != "res" or a.ended:
                self.unknown.append(message[:16])
                return
            a.body += message[16:]
            a.chunks += 1
            return
        frame = json.loads(message)
        if list(frame) != sorted(frame):
            self.violations.append(f"keys not in order: {message}")
        a = self.answers.get(frame.get("id"))
        if a is None or a.done.is_set() or a.ended:
            self.unknown.append(frame)
            return
        t = frame.get("t")
        if t == "res" and a.kind is None:
            a.kind, a.status, a.headers = "res", frame["status"], frame["headers"]
        elif t == "err" and a.kind is None:
            a.kind, a.message = "err", frame["message"]
            a.done.set()
        elif t == "end" and a.kind == "res":
            a.ended = True
            a.done.set()
        else:
            self.violations.append(f"out of order for {frame.get('id')!r}: {message}")

    # --- called from the test's thread ---

    def send_raw(self, message):
        ws = self.socket
        if ws is None:
            raise RuntimeError("no agent connected")
        asyncio.run_coroutine_threadsafe(ws.send(message), self.loop).result(10)

    def request(self, path="/opds/caps", method="GET", headers=None, body=None, rid=None, **extra):
        """Sends a "req" frame; returns its id. `extra` overrides or removes (None) keys of the frame."""
        rid = uuid.uuid4().hex[:16] if rid is None else rid
        frame = {"t": "req", "id": rid, "method": method, "path": path, "headers": headers or {}}
        if isinstance(body, bytes):
            frame["body"] = base64.b64encode(body).decode()
        elif body is not None:
            frame["body"] = body
        for k, v in extra.items():
            if v is None:
                frame.pop(k, None)
            else:
                frame[k] = v
        self.expect(rid if "id" in frame else "")
        self.send_raw(json.dumps(frame))
        return rid if "id" in frame else ""

    def expect(self, rid):
        self.answers[rid] = Answer()
        self.fields[(rid.encode()[:16]).ljust(16, b"0")] = rid

    def cancel(self, rid):
        self.send_raw(json.dumps({"t": "cancel", "id": rid}))

    def answer(self, rid, timeout=30):
        a = self.answers[rid]
        if not a.done.wait(timeout):
            raise AssertionError(f"no complete answer for {rid!r}")
        return a

    def close_connection(self):
        ws = self.socket
        if ws is not None:
            asyncio.run_coroutine_threadsafe(ws.close(), self.loop).result(10)

    def stop(self):
        async def shut():
            self.server.close()
            await self.server.wait_closed()
        asyncio.run_coroutine_threadsafe(shut(), self.loop).result(10)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)
        self.loop.close()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    ca, cert, key = make_certificates(folder)
    relay = Relay(cert, key)
    print(f"RELAY wss://localhost:{relay.port}/opds-agent  (SSL_CERT_FILE={ca})", flush=True)
    for line in sys.stdin:
        path = line.strip()
        if not path:
            continue
        if not relay.connected.wait(30):
            print("no agent connected", flush=True)
            continue
        a = relay.answer(relay.request(path))
        if a.kind == "err":
            print(f"{path}: err {a.message!r}", flush=True)
        else:
            print(f"{path}: {a.status} {json.dumps(a.headers)} {len(a.body)} bytes in {a.chunks} chunks", flush=True)
    for v in relay.violations:
        print("VIOLATION", v)


if __name__ == "__main__":
    main()
