#!/usr/bin/env python3
"""A stand-in for YouTube's search and oEmbed endpoints on 127.0.0.1 for the video tests.

The search query picks the answer: "shelves" answers two shelves that list one video twice, a live stream,
a video without a length and others; "busy" answers 429; "deep" answers JSON nested 100,000 levels. oEmbed
knows the video id "good" (any other id answers 404). Prints the port, then serves until killed.
"""
import http.server
import json
import sys
import urllib.parse


def renderer(vid, title, length=None, owner=None, byline=None, runs=False):
    r = {"videoId": vid, "title": {"runs": [{"text": title}]} if runs else {"simpleText": title}}
    if length is not None:
        r["lengthText"] = {"simpleText": length}
    if owner:
        r["ownerText"] = {"runs": [{"text": owner}]}
    if byline:
        r["longBylineText"] = {"runs": [{"text": byline}]}
    return {"videoRenderer": r}


SHELVES = {
    "contents": [
        {"shelf": {"items": [renderer("a1", "First", "4:05", owner="Chan A"), renderer("live", "Live now", "LIVE")]}},
        {"shelf": {"items": [renderer("a1", "First again", "9:99"), renderer("b2", "Second", "1:02:03", byline="Chan B", runs=True)]}},
        {"zz": renderer("nolen", "No length")},
        {"aa": renderer("c3", "Third", " 0:07 ")},
    ]
}


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        url = urllib.parse.urlparse(self.path)
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
        if url.path != "/youtubei/v1/search" or url.query != "prettyPrint=false":
            return self.answer(404, b"{}")
        query = body.get("query")
        if body.get("params") != "EgIQAQ==" or body.get("context", {}).get("client", {}).get("clientName") != "WEB":
            return self.answer(400, b"{}")
        if query == "busy":
            return self.answer(429, b"{}")
        if query == "deep":
            return self.answer(200, b"[" * 100000 + b"]" * 100000)
        if query == "shelves":
            return self.answer(200, json.dumps(SHELVES).encode())
        return self.answer(200, b'{"contents": []}')

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path != "/oembed":
            return self.answer(404, b"")
        q = urllib.parse.parse_qs(url.query)
        link = q.get("url", [""])[0]
        if q.get("format") != ["json"] or "v=good" not in link:
            return self.answer(404, b"Not Found", "text/plain")
        return self.answer(200, json.dumps({"title": "Good song", "thumbnail_url": "https://i/x.jpg"}).encode())


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
