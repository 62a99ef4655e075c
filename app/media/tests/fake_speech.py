#!/usr/bin/env python3
"""A stand-in speech server on 127.0.0.1 for the speech-client tests.

The first path segment picks the behaviour, so one server plays every kind of answer: a base address
http://127.0.0.1:PORT/<kind> leads to /<kind>/v1/audio/voices and /<kind>/v1/audio/speech. A speech request
of kind "echo" answers its own request body, so a test can read what was sent. Prints the port, then serves
until killed.
"""
import http.server
import json
import sys
import threading

VOICES = {
    "strings": {"voices": ["b", "a", "a"]},
    "objects": {"voices": [{"id": "x", "name": "y"}, {"name": "z"}, {"id": 5, "name": "w"}, 7, None]},
    "empty": {"voices": []},
    "nolist": {"other": 1},
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading (a body past its limit)

    def route(self):
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        body = b""
        if "Content-Length" in self.headers:
            body = self.rfile.read(int(self.headers["Content-Length"]))
        if kind == "hang":
            threading.Event().wait()
        if kind == "notfound":
            return self.answer(404, b"{}")
        if kind == "broken":
            return self.answer(500, b"<html>oops</html>", "text/html")
        if self.path.endswith("/audio/voices"):
            if kind == "notjson":
                return self.answer(200, b"hello", "text/plain")
            return self.answer(200, json.dumps(VOICES.get(kind, {})).encode())
        if kind == "echo":
            return self.answer(200, body, "audio/mpeg")
        if kind == "silent":
            return self.answer(200, b"", "audio/mpeg")
        if kind == "novoice":
            return self.answer(400, json.dumps({"error": {"message": "No such voice"}}).encode())
        if kind == "invalid":
            return self.answer(422, json.dumps({"detail": [{"loc": ["body"]}]}).encode())
        if kind == "detail":
            return self.answer(409, json.dumps({"detail": "Busy  "}).encode())
        if kind == "unavailable":
            return self.answer(503, b"Service down", "text/plain")
        if kind == "huge":
            return self.answer(200, b"\0" * (65 << 20), "audio/mpeg")
        return self.answer(404, b"")

    do_GET = route
    do_POST = route


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
