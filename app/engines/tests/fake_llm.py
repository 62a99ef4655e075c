#!/usr/bin/env python3
"""A stand-in for a local OpenAI-style chat server on 127.0.0.1 (python3 standard library only).

Prints the port it listens on, then serves until killed:
  POST /v1/chat/completions, GET /v1/models: the next queued answer for "chat" or "models", else a default
      (a chat whose content is "1. ok"; the models chat-a, text-embed-small, chat-b);
  POST /_queue {"kind", "status", "body", "gate", "cut", "size"}: queues an answer. `body` is sent as is
      (a string) or as JSON; `gate` holds the answer until POST /_open {"gate"}; `cut` announces more bytes
      than it sends and closes; `size` sends that many bytes of JSON string instead of `body`; status 0
      never answers (the connection stays open without a word);
  GET /_log: every request so far: method, path, headers, body, and its start and end (monotonic seconds).
"""
import http.server
import json
import sys
import threading
import time

lock = threading.Condition()
queues = {"chat": [], "models": []}
gates = set()
log = []

DEFAULTS = {
    "chat": {"status": 200, "body": {"choices": [{"message": {"role": "assistant", "content": "1. ok"}}]}},
    "models": {"status": 200, "body": {"object": "list", "data": [{"id": "chat-a"}, {"id": "text-embed-small"},
                                                                   {"id": "chat-b"}]}},
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def send(self, status, body, cut=False):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body) + (100 if cut else 0)))
        if cut:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if cut:
            self.close_connection = True

    def answer(self, kind):
        start = time.monotonic()
        body = self.read_body()
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "body": body.decode("utf-8", "replace"), "start": start, "end": None}
        with lock:
            log.append(entry)
            reply = queues[kind].pop(0) if queues[kind] else DEFAULTS[kind]
            gate = reply.get("gate")
            while gate and gate not in gates:
                lock.wait()
        status = reply.get("status", 200)
        if status == 0:
            while True:
                time.sleep(3600)
        if "size" in reply:
            payload = b'"' + b"x" * reply["size"] + b'"'
        else:
            raw = reply.get("body", "")
            payload = (raw if isinstance(raw, str) else json.dumps(raw)).encode()
        with lock:
            entry["end"] = time.monotonic()
        self.send(status, payload, reply.get("cut", False))

    def do_GET(self):
        if self.path == "/_log":
            with lock:
                return self.send(200, json.dumps(log).encode())
        if self.path.endswith("/models"):
            return self.answer("models")
        self.send(404, b'{"error":"no such path"}')

    def do_POST(self):
        if self.path == "/_queue":
            reply = json.loads(self.read_body())
            with lock:
                queues[reply.get("kind", "chat")].append(reply)
            return self.send(200, b"null")
        if self.path == "/_open":
            reply = json.loads(self.read_body())
            with lock:
                gates.add(reply["gate"])
                lock.notify_all()
            return self.send(200, b"null")
        if self.path.endswith("/chat/completions"):
            return self.answer("chat")
        self.read_body()
        self.send(404, b'{"error":"no such path"}')


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up on a cut or oversized answer is what the test asked for


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
