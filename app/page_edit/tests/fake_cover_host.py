#!/usr/bin/env python3
"""A stand-in for the MangaDex cover host: HTTPS on 127.0.0.1 with the certificate and key given.

Usage: fake_cover_host.py CERT KEY FOLDER LOG. Serves the files of FOLDER under /covers/, and:
  /covers/fail.png       500
  /covers/to-http.png    302 to the same host over plain http
  /covers/hop.png        302 over https to /covers/<the rest of the query> (e.g. hop.png?ok.png)
  /covers/loop.png       302 to itself, for ever
  /covers/hang.png       announces 1000 bytes, sends 10, then waits
  /covers/bytes-N        N bytes
  /covers/flood          400 MiB without a length, in 1 MiB pieces
Appends "GET <path> <user agent>" to LOG for every request, and "SENT <n>" when the flood ends.
Prints the port it listens on, then serves until killed.
"""
import http.server
import os
import ssl
import sys
import threading
import time

CERT, KEY, FOLDER, LOG = sys.argv[1:5]
log_lock = threading.Lock()


def log(line):
    with log_lock, open(LOG, "a") as out:
        out.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def head(self, status, length=None, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def do_GET(self):
        log(f"GET {self.path} {self.headers.get('User-Agent')}")
        path, _, query = self.path.partition("?")
        name = path[len("/covers/"):] if path.startswith("/covers/") else ""
        port = self.server.server_address[1]
        if name == "fail.png":
            return self.head(500, 0)
        if name == "to-http.png":
            return self.head(302, 0, [("Location", f"http://127.0.0.1:{port}/covers/ok.png")])
        if name == "hop.png":
            return self.head(302, 0, [("Location", f"https://127.0.0.1:{port}/covers/{query}")])
        if name == "loop.png":
            return self.head(302, 0, [("Location", f"https://127.0.0.1:{port}/covers/loop.png")])
        if name == "hang.png":
            self.head(200, 1000)
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            time.sleep(60)
            return None
        if name.startswith("bytes-"):
            n = int(name[len("bytes-"):])
            self.head(200, n)
            piece = b"x" * (1 << 20)
            while n > 0:
                self.wfile.write(piece[:min(n, len(piece))])
                n -= min(n, len(piece))
            return None
        if name == "flood":
            self.head(200)
            sent = 0
            try:
                for _ in range(400):
                    self.wfile.write(b"x" * (1 << 20))
                    sent += 1 << 20
            except OSError:
                pass
            log(f"SENT {sent}")
            return None
        file = os.path.join(FOLDER, name)
        if not name or "/" in name or not os.path.isfile(file):
            return self.head(404, 0)
        with open(file, "rb") as f:
            body = f.read()
        self.head(200, len(body))
        self.wfile.write(body)
        return None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are what the tests do


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
