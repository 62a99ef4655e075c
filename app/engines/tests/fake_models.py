#!/usr/bin/env python3
"""A stand-in for the translation models' service on 127.0.0.1: records and files alike.

Serves the files under ROOT (the first argument) by path; a file's answer is scripted by a sidecar
PATH.json beside it: {"status": 503} answers that status, {"location": URL} a 302 to URL, {"cut": N}
announces the whole length but closes after N bytes, {"stall": N} sends N bytes and then nothing,
{"zeros": N} serves N zero bytes in place of the file, {"gate": G, "head": N} sends N bytes and the
rest once POST /_open {"gate": G} came. Every request's path is appended to ROOT/requests.log. Prints the
port it listens on, then serves until killed.
"""
import http.server
import json
import os
import sys
import threading

ROOT = os.path.realpath(sys.argv[1])
LOG = threading.Lock()
GATES = threading.Condition()
OPENED = set()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, length, extra=()):
        self.send_response(status)
        self.send_header("Content-Length", str(length))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with LOG, open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(path + "\n")
        if self.headers.get("User-Agent") != "Pagelin-Desktop":
            self.head(403, 0)
            return
        local = os.path.realpath(os.path.join(ROOT, path.lstrip("/")))
        script = {}
        if os.path.isfile(local + ".json"):
            with open(local + ".json") as f:
                script = json.load(f)
        if "location" in script:
            self.head(302, 0, [("Location", script["location"])])
            return
        if "status" in script:
            body = b"<html>scripted</html>"
            self.head(script["status"], len(body))
            self.wfile.write(body)
            return
        if "zeros" in script:
            n = script["zeros"]
            self.head(200, n)
            block = b"\0" * 65536
            while n > 0:
                self.wfile.write(block[: min(n, len(block))])
                n -= min(n, len(block))
            return
        if not local.startswith(ROOT + os.sep) or not os.path.isfile(local):
            self.head(404, 0)
            return
        with open(local, "rb") as f:
            body = f.read()
        self.head(200, len(body))
        if "cut" in script:
            self.wfile.write(body[: script["cut"]])
            self.wfile.flush()
            self.close_connection = True
            return
        if "gate" in script:
            self.wfile.write(body[: script.get("head", 0)])
            self.wfile.flush()
            with GATES:
                GATES.wait_for(lambda: script["gate"] in OPENED)
            self.wfile.write(body[script.get("head", 0):])
            return
        if "stall" in script:
            self.wfile.write(body[: script["stall"]])
            self.wfile.flush()
            threading.Event().wait()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path != "/_open":
            self.head(404, 0)
            return
        with GATES:
            OPENED.add(json.loads(body)["gate"])
            GATES.notify_all()
        self.head(200, 0)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hung up on a long answer


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
