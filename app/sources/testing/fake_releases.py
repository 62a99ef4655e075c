#!/usr/bin/env python3
"""A stand-in for the server project's latest-release listing and its release file, on 127.0.0.1.

Usage: fake_releases.py RELEASE_FILE. Prints the port it listens on, then serves:
  GET /repos/Suwayomi/Suwayomi-Server/releases/latest  the listing (its asset points back here)
  GET /download/<name>                                 the release file
Knobs (POST /_control, a JSON object merged into the current ones):
  tag       the release's tag_name (default "v2.0.1727")
  status    the listing's status (default 200)
  assets    false: a listing without "assets"
  digest    "good", "upper", "wrong", "short" (63 digits), "none"
  size      "good", "wrong", "none"
  url       "local" (default) or an address to put in browser_download_url instead
  redirect  an address the download is sent on to (302)
  body      "whole", "truncated" (half, then the connection closes), "endless"
  release   another file to serve from now on
  rate      bytes a second to send the release at (default: as fast as it goes)
GET /_log lists the requests.
"""
import hashlib
import http.server
import json
import os
import sys
import threading
import time

RELEASE = sys.argv[1]
NAME = "Suwayomi-Server-v2.0.1727-linux-x64.tar.gz"
STATE = {"knobs": {}, "log": []}
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, kind="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path == "/_control":
            with LOCK:
                STATE["knobs"].update(json.loads(body or b"{}"))
            return self.send(200, b"{}")
        return self.send(404, b"{}")

    def do_GET(self):
        with LOCK:
            knobs = dict(STATE["knobs"])
            if self.path != "/_log":
                STATE["log"].append({"path": self.path, "agent": self.headers.get("User-Agent")})
            log = list(STATE["log"])
        if self.path == "/_log":
            return self.send(200, json.dumps(log).encode())
        release = knobs.get("release", RELEASE)
        base = f"http://127.0.0.1:{self.server.server_address[1]}"
        if self.path == "/repos/Suwayomi/Suwayomi-Server/releases/latest":
            with open(release, "rb") as f:
                data = f.read()
            digest = hashlib.sha256(data).hexdigest()
            kinds = {"good": "sha256:" + digest, "upper": "sha256:" + digest.upper(),
                     "wrong": "sha256:" + "0" * 64, "short": "sha256:" + digest[:63]}
            asset = {"name": NAME, "browser_download_url": knobs.get("url", "local")}
            if asset["browser_download_url"] == "local":
                asset["browser_download_url"] = f"{base}/download/{NAME}"
            if knobs.get("digest", "good") in kinds:
                asset["digest"] = kinds[knobs.get("digest", "good")]
            size = knobs.get("size", "good")
            if size != "none":
                asset["size"] = len(data) + (0 if size == "good" else 7)
            listing = {"tag_name": knobs.get("tag", "v2.0.1727"),
                       "assets": [{"name": "Suwayomi-Server-v2.0.1727-windows-x64.zip"}, asset]}
            if knobs.get("assets", True) is False:
                del listing["assets"]
            return self.send(int(knobs.get("status", 200)), json.dumps(listing).encode())
        if self.path.startswith("/download/"):
            if knobs.get("redirect"):
                return self.send(302, b"", "text/plain", [("Location", knobs["redirect"])])
            mode = knobs.get("body", "whole")
            if mode == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/gzip")
                self.end_headers()
                block = b"\0" * 65536
                try:
                    while True:
                        self.wfile.write(block)
                except OSError:
                    return None
            size = os.path.getsize(release)
            self.send_response(200)
            self.send_header("Content-Type", "application/gzip")
            self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            limit = size // 2 if mode == "truncated" else size
            rate = int(knobs.get("rate", 0))
            with open(release, "rb") as f:
                while sent < limit:
                    piece = f.read(min(64 << 10 if rate else 1 << 20, limit - sent))
                    if not piece:
                        break
                    self.wfile.write(piece)
                    sent += len(piece)
                    if rate:
                        time.sleep(len(piece) / rate)
            if mode == "truncated":
                self.close_connection = True
            return None
        return self.send(404, b"{}")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that stop reading are part of the tests


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
