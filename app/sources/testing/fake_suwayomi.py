#!/usr/bin/env python3
"""A stand-in for a Suwayomi server on 127.0.0.1, answering the REST paths the program uses as a real one
does: chapter numbers as floats, 1-based chapter indexes, pageCount -1 in the chapter list and the real
count from /chapter/{index}, pages with their content type, the about answer and a source list.

Prints the port it listens on (port 0 unless --port), then serves until killed; --ignore-term keeps it
running through SIGTERM (a server that does not stop when asked). Tests steer it over HTTP:
  POST /_control  a JSON object of knobs (merged into the current ones; "reset": true starts afresh)
  GET  /_log      every request so far: [{"method", "path", "query", "auth", "agent", "body", "at"}]
  POST /_release  lets held requests go on
Knobs:
  fail_pages   {"<chapter index>/<page>": times}  answer 404 that many times (-1: always)
  page_body    {"<chapter index>/<page>": [times, "text"]}  answer 200 with this body that many times (-1: always)
  status       {"<path>": code}                   answer that status with a short HTML body
  html         ["<path>", ...]                    answer 200 with an HTML page
  basic        ["user", "password"]               require these Basic credentials, else 401
  stall        ["<path>", ...]                    accept and never answer
  hold         ["<path>", ...]                    answer only after /_release
  delay        {"<path>": ms}                     answer no sooner than that many milliseconds
  redirect     {"<path>": "<url>"}                answer 302 to that address
  endless      ["<path>", ...]                    answer 200 with a body that never ends
  page_count   {"<chapter index>": n}             what /chapter/{index} claims
  content_type {"<chapter index>": "type"}        the pages' content type (default image/png)
  page_bytes   n                                  pad every page to this many bytes
  junk_pages   {"<chapter index>/<page>": "text"} answer that page with the text, under the pages' content type
  series       {"<id>": {...}}                    replace the series (see SERIES below)
  chapter_list {"<id>": [...]}                    answer the series' chapter list with exactly this
  search       {"<source id>": {...}}             answer that source's title search with exactly this
  sources      [{...}, ...]                       replace the source list (SOURCES below)
  filters      {"<source id>": [...]}             that source's filter list (default: Author at index 2)
  graphql      [{...}, ...]                       answers of /api/graphql, one per request, the last kept
Sources 7001 and 7002 search the series by title (search) and by author (quick-search, through the filter
at index 2). Icons under /api/v1/extension/icon/ are PNGs of 16 x 16, or 200 x 100 for a name with "wide".
"""
import argparse
import base64
import copy
import http.server
import json
import signal
import struct
import sys
import threading
import time
import urllib.parse
import zlib

SERIES = {
    "1": {
        "title": "Harbor Lights",
        "author": "Mina Oda",
        "artist": "Mina Oda",
        "chapters": [{"number": n, "name": f"Chapter {n}", "pages": 3} for n in (1, 2, 3, 4)],
    },
    "2": {
        "title": "Volume Only",
        "author": "Someone",
        "chapters": [{"number": n, "name": f"Volume {n}", "pages": 2} for n in (1, 2, 3)],
    },
}
SOURCES = [
    {"id": "0", "name": "Local source", "lang": "localsourcelang", "displayName": "Local source", "iconUrl": ""},
    {
        "id": 7001,
        "name": "Alpha",
        "lang": "en",
        "displayName": "Alpha (EN)",
        "iconUrl": "/api/v1/extension/icon/alpha.png",
        "baseUrl": "https://alpha.test",
    },
    {
        "id": "7002",
        "name": "Weeb Central",
        "lang": "en",
        "displayName": "Weeb Central",
        "iconUrl": "/api/v1/extension/icon/weeb.png",
        "baseUrl": "https://weeb.test",
    },
]


def png(width, height, seed):
    """A small valid PNG whose pixels depend on the seed, so every page has bytes of its own."""
    rows = b"".join(b"\x00" + bytes((seed * 7 + x * 13 + y * 29) % 256 for x in range(width * 3)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.release = threading.Event()
        self.reset()

    def reset(self):
        self.knobs = {"series": copy.deepcopy(SERIES)}
        self.failures = {}
        self.bodies = {}
        self.log = []
        self.release.clear()


STATE = State()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json", headers=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def json(self, value, status=200):
        self.answer(status, json.dumps(value))

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    # ---- control --------------------------------------------------------------------------------------

    def control(self, path):
        if path == "/_log":
            with STATE.lock:
                return self.json(STATE.log)
        if path == "/_release":
            STATE.release.set()
            return self.json({"ok": True})
        if path == "/_control":
            knobs = json.loads(self.body() or b"{}")
            with STATE.lock:
                if knobs.pop("reset", False):
                    STATE.reset()
                STATE.knobs.update(knobs)
                if "fail_pages" in knobs:
                    STATE.failures = dict(knobs["fail_pages"])
                if "page_body" in knobs:
                    STATE.bodies = {k: list(v) for k, v in knobs["page_body"].items()}
            return self.json({"ok": True})
        return self.json({"error": "no such control"}, 404)

    # ---- the server's paths ---------------------------------------------------------------------------

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        if path.startswith("/_"):
            return self.control(path)
        body = self.body() if self.command == "POST" else b""
        with STATE.lock:
            STATE.log.append(
                {
                    "method": self.command,
                    "path": path,
                    "query": url.query,
                    "auth": self.headers.get("Authorization"),
                    "agent": self.headers.get("User-Agent"),
                    "body": body.decode("utf-8", "replace"),
                    "at": time.monotonic(),
                }
            )
            knobs = copy.deepcopy(STATE.knobs)
        if path in knobs.get("stall", []):
            threading.Event().wait()  # never answers; the client gives up
        if path in knobs.get("hold", []):
            STATE.release.wait()
        if path in knobs.get("delay", {}):
            time.sleep(int(knobs["delay"][path]) / 1000)
        if path in knobs.get("endless", []):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.end_headers()
            block = b"[" * 65536
            while True:
                self.wfile.write(block)
        if path in knobs.get("redirect", {}):
            return self.answer(302, b"", "text/plain", {"Location": knobs["redirect"][path]})
        basic = knobs.get("basic")
        if basic:
            want = "Basic " + base64.b64encode(f"{basic[0]}:{basic[1]}".encode()).decode()
            if self.headers.get("Authorization") != want:
                return self.answer(401, "<html>Unauthorized</html>", "text/html")
        if path in knobs.get("status", {}):
            return self.answer(int(knobs["status"][path]), "<html><body>error</body></html>", "text/html")
        if path in knobs.get("html", []):
            return self.answer(200, "<!doctype html><html><body>Suwayomi</body></html>", "text/html")
        return self.route(path, urllib.parse.parse_qs(url.query), body, knobs)

    def route(self, path, query, body, knobs):
        parts = [p for p in path.split("/") if p]
        series = knobs["series"]
        if path == "/api/v1/settings/about":
            return self.json({"name": "Suwayomi-Server", "version": "2.0", "revision": "r1500", "buildType": "Stable"})
        if path == "/api/v1/source/list":
            return self.json(knobs.get("sources", SOURCES))
        if path.startswith("/api/v1/extension/icon/"):
            return self.answer(200, png(200, 100, 5) if "wide" in path else png(16, 16, 3), "image/png")
        if path == "/api/graphql":
            return self.graphql()
        if parts[:3] == ["api", "v1", "source"] and len(parts) == 5:
            return self.source(parts[3], parts[4], query, body, knobs)
        if parts[:3] == ["api", "v1", "manga"] and len(parts) >= 4:
            manga = series.get(parts[3])
            if manga is None:
                return self.json({"error": "no such manga"}, 404)
            if len(parts) == 4:
                return self.json({"id": int(parts[3]), "title": manga["title"], "author": manga.get("author"),
                                  "artist": manga.get("artist"), "realUrl": "https://alpha.test/series/" + parts[3]})
            if parts[4:] == ["chapters"]:
                if parts[3] in knobs.get("chapter_list", {}):
                    return self.json(knobs["chapter_list"][parts[3]])
                return self.json(
                    [
                        {
                            "id": 100 + i,
                            "name": c["name"],
                            "chapterNumber": float(c["number"]),
                            "index": i + 1,
                            "sourceOrder": i + 1,
                            "pageCount": -1,
                        }
                        for i, c in enumerate(manga["chapters"])
                    ]
                )
            if parts[4] == "chapter" and len(parts) >= 6:
                index = int(parts[5])
                if not 1 <= index <= len(manga["chapters"]):
                    return self.json({"error": "no such chapter"}, 404)
                chapter = manga["chapters"][index - 1]
                count = int(knobs.get("page_count", {}).get(str(index), chapter["pages"]))
                if len(parts) == 6:
                    return self.json({"name": chapter["name"], "chapterNumber": float(chapter["number"]),
                                      "index": index, "pageCount": count})
                if parts[6] == "page" and len(parts) == 8:
                    return self.page(index, int(parts[7]), chapter, knobs)
        return self.json({"error": "not found"}, 404)

    def source(self, source, what, query, body, knobs):
        if source not in [str(s["id"]) for s in knobs.get("sources", SOURCES) if str(s["id"]) != "0"]:
            return self.json({"error": "no such source"}, 404)

        def listed(match):
            found = [
                {"id": int(i), "title": m["title"], "url": f"/manga/{i}", "thumbnailUrl": f"/api/v1/manga/{i}/thumbnail",
                 "inLibrary": False}
                for i, m in knobs["series"].items() if match(m)
            ]
            return {"mangaList": found, "hasNextPage": False}

        if what == "search":
            if source in knobs.get("search", {}):
                return self.json(knobs["search"][source])
            term = query.get("searchTerm", [""])[0].lower()
            return self.json(listed(lambda m: term in m["title"].lower()))
        if what == "filters":
            default = [{"type": "Header", "filter": {"name": "Note"}}, {"type": "Text", "filter": {"name": "Artist"}},
                       {"type": "Text", "filter": {"name": "Author"}}]
            return self.json(knobs.get("filters", {}).get(source, default))
        if what == "quick-search":
            change = json.loads(body or b"{}").get("filter", [{}])[0]
            return self.json(listed(lambda m: m.get("author") == change.get("state")))
        return self.json({"error": "not found"}, 404)

    def graphql(self):
        with STATE.lock:
            scripted = STATE.knobs.get("graphql") or []
            answer = scripted.pop(0) if len(scripted) > 1 else (scripted[0] if scripted else None)
        if answer is None:
            answer = {"data": {"updateExtension": {"extension": {"isInstalled": True, "name": "Weeb Central"}}}}
        return self.json(answer)

    def page(self, index, page, chapter, knobs):
        key = f"{index}/{page}"
        with STATE.lock:
            left = STATE.failures.get(key, 0)
            if left:
                STATE.failures[key] = left - 1 if left > 0 else left
            body = STATE.bodies.get(key)
            if body and body[0]:
                body[0] = body[0] - 1 if body[0] > 0 else body[0]
            else:
                body = None
        if left or page >= chapter["pages"]:
            return self.answer(404, "<html><body>Not found</body></html>", "text/html")
        if body:
            return self.answer(200, body[1], knobs.get("content_type", {}).get(str(index), "image/png"))
        data = png(4, 4, index * 100 + page)
        if key in knobs.get("junk_pages", {}):
            data = knobs["junk_pages"][key].encode("latin-1")
        want = int(knobs.get("page_bytes", 0))
        if want > len(data):
            data += b"\0" * (want - len(data))  # after IEND: still a readable PNG
        kind = knobs.get("content_type", {}).get(str(index), "image/png")
        return self.answer(200, data, kind)

    do_GET = handle_any
    do_POST = handle_any
    do_HEAD = handle_any


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up on a held or slow answer is expected; anything else is worth a trace.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ignore-term", action="store_true", help="keep running through SIGTERM")
    parser.add_argument("rest", nargs=argparse.REMAINDER, help="a launcher's own arguments, ignored")
    args = parser.parse_args()
    if args.ignore_term:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    server = Server(("127.0.0.1", args.port), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
