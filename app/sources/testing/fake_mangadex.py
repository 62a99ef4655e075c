#!/usr/bin/env python3
"""A stand-in for the MangaDex API and cover host on 127.0.0.1 for the covers tests.

One series, "Harbor Lights" (id m1), with covers listed for volumes 1, 2, 3 and 5; volume 5's image
answers 404 with an HTML page. Prints the port it listens on, then serves until killed.
"""
import http.server
import json
import struct
import sys
import urllib.parse
import zlib


def png(width, height):
    """A small valid PNG, as a cover image."""
    rows = b"".join(b"\x00" + bytes((x * 40 + y * 20) % 256 for x in range(width * 3)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PNG = png(20, 30)
COVERS = [
    {"volume": "1", "locale": "en", "fileName": "v1-en.png"},
    {"volume": "1", "locale": "ja", "fileName": "v1-ja.png"},
    {"volume": "2", "locale": "ja", "fileName": "v2.png"},
    {"volume": "3", "locale": "ko", "fileName": "v3.png"},
    {"volume": "5", "locale": "ja", "fileName": "v5.png"},
    {"volume": "6", "locale": "ja", "fileName": "../../escape.png"},
]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        # The API is asked by one client only; the cover images are fetched by anyone, as on the real host.
        if self.headers.get("User-Agent") != "PanelDrift/0.1" and not url.path.startswith("/covers/"):
            return self.answer(403, b"{}", "application/json")
        if url.path == "/manga":
            data = []
            if query.get("title", [""])[0].lower().startswith("harbor"):
                data = [
                    {"id": "m2", "attributes": {"title": {"en": "Harbor Lights 2"}, "altTitles": []}},
                    {"id": "m1", "attributes": {"title": {"en": "Harbor Lights"}, "altTitles": [{"ja": "ハーバー"}]}},
                ]
            return self.answer(200, json.dumps({"data": data}).encode(), "application/json")
        if url.path == "/cover":
            manga = query.get("manga[]", [""])[0]
            offset = int(query.get("offset", ["0"])[0])
            data = [{"attributes": c} for c in COVERS] if manga == "m1" and offset == 0 else []
            return self.answer(200, json.dumps({"data": data}).encode(), "application/json")
        if url.path.startswith("/covers/m1/"):
            name = url.path.rsplit("/", 1)[1]
            if name == "v5.png":
                return self.answer(404, b"<html><body>Not found</body></html>", "text/html")
            return self.answer(200, PNG, "image/png")
        return self.answer(404, b"{}", "application/json")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
