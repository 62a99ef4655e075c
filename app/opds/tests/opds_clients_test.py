#!/usr/bin/env python3
"""The catalogue as OPDS reader apps meet it, on a generated library: every feed parsed by libxml2 (lxml and
xmllint) and feedparser, every link followed and checked against the files it names.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "tests"))
from serve_opds_test import CLI, TOKEN, Commands, free_port  # noqa: E402

import feedparser  # noqa: E402
from lxml import etree  # noqa: E402

ATOM = "http://www.w3.org/2005/Atom"
OPDS = "http://opds-spec.org/2010/catalog"
PSE = "http://vaemendis.net/opds-pse/ns"
NAVIGATION = "application/atom+xml;profile=opds-catalog;kind=navigation"
ACQUISITION = "application/atom+xml;profile=opds-catalog;kind=acquisition"
REL_ACQUISITION = "http://opds-spec.org/acquisition"
REL_THUMBNAIL = "http://opds-spec.org/image/thumbnail"
REL_STREAM = "http://vaemendis.net/opds-pse/stream"
IMAGE = re.compile(r"\.(jpe?g|png|webp|gif|avif|bmp)$", re.I)


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_zip(path, entries):
    with open(path, "wb") as f, zipfile.ZipFile(f, "w") as z:
        for name, data in entries:
            z.writestr(name, data, zipfile.ZIP_STORED if name == "mimetype" else zipfile.ZIP_DEFLATED)


def natural_key(name):
    return [(0, int(t), "") if t.isdigit() else (1, 0, t.lower()) for t in re.split(r"(\d+)", name) if t]


def jpeg_size(data):
    """Width and height from a JPEG's first frame header."""
    assert data[:2] == b"\xff\xd8", data[:4]
    i = 2
    while i < len(data):
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError("no frame header")


def fetch(url, headers=None):
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()


class OpdsClientsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-opds-clients-")
        root = os.path.join(cls.home, "library")
        blue = os.path.join(root, "Blue Sky", "volumes")
        moon = os.path.join(root, "Moon & <Stars>")
        os.makedirs(blue)
        os.makedirs(moon)
        os.makedirs(os.path.join(root, ".hidden", "volumes"))
        colours = [(200, 30, 30), (30, 200, 30), (30, 30, 200), (200, 200, 30)]
        write_zip(os.path.join(blue, "Blue Sky Vol. 1.cbz"),
                  [("10.png", png(800, 1200, colours[0])), ("2.png", png(300, 200, colours[1])),
                   ("notes.txt", b"notes"), ("1.png", png(50, 60, colours[2]))])
        write_zip(os.path.join(blue, "Blue Sky Vol. 2 #1.cbz"),
                  [("page 03.png", png(40, 40, colours[3])), ("page 1.png", png(40, 40, colours[0]))])
        write_zip(os.path.join(blue, "Blue Sky Vol. 3.epub"),
                  [("mimetype", b"application/epub+zip"), ("OEBPS/cover.png", png(600, 900, colours[1])),
                   ("OEBPS/text.xhtml", b"<html/>")])
        with open(os.path.join(blue, "Blue Sky Vol. 4.pdf"), "wb") as f:
            # Larger than loopback's socket buffers can take, so a slow download lasts for minutes.
            f.write(b"%PDF-1.4\n" + os.urandom(32 << 20))
        write_zip(os.path.join(moon, "Moon vol 1 \x01 odd.cbz"), [("a.png", png(20, 20, colours[2]))])
        write_zip(os.fsencode(os.path.join(moon, "Moon vol 2 ")) + b"\xff.cbz", [("a.png", png(20, 20, colours[2]))])
        with open(os.path.join(moon, "Moon vol 3.cbz"), "wb") as f:
            f.write(b"PK\x03\x04 not really a zip")
        write_zip(os.path.join(root, ".hidden", "volumes", "h vol 1.cbz"), [("a.png", png(20, 20, colours[0]))])
        cls.root = root

        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(cls.home, "cache"),
                   XDG_DATA_HOME=os.path.join(cls.home, "data"),
                   XDG_CONFIG_HOME=os.path.join(cls.home, "config"), PAGELIN_SERVE_TOKEN=TOKEN)
        cls.proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", cls.home], env=env,
                                    stdout=subprocess.PIPE, text=True)
        m = re.match(r"LISTENING (\d+)", cls.proc.stdout.readline())
        if not m:
            cls.proc.kill()
            raise RuntimeError("serve did not start")
        cls.commands = Commands(int(m.group(1)))
        ok, status = cls.commands.invoke("opds_start", {"roots": [root], "port": free_port(), "username": "",
                                                        "password": "", "bind": "local"})
        assert ok, status
        cls.base = f"http://127.0.0.1:{status['port']}"

    @classmethod
    def tearDownClass(cls):
        cls.commands.invoke("opds_stop")
        cls.commands.sock.close()
        cls.proc.terminate()
        cls.proc.wait(timeout=60)
        cls.proc.stdout.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def feed(self, href, kind):
        status, headers, body = fetch(self.base + href)
        self.assertEqual(status, 200, href)
        self.assertEqual(headers["Content-Type"], kind)
        lint = subprocess.run(["xmllint", "--noout", "-"], input=body, capture_output=True)
        self.assertEqual(lint.returncode, 0, lint.stderr)
        tree = etree.fromstring(body)
        self.assertEqual(tree.tag, f"{{{ATOM}}}feed")
        self.assertEqual(tree.nsmap.get(None), ATOM)
        self.assertEqual(tree.nsmap.get("opds"), OPDS)
        parsed = feedparser.parse(body)
        self.assertFalse(parsed.bozo, parsed.get("bozo_exception"))
        return tree, parsed

    def links(self, entry, rel):
        return [link for link in entry.iter(f"{{{ATOM}}}link") if link.get("rel") == rel]

    def test_every_link_answers_with_its_type(self):
        root, parsed = self.feed("/opds", NAVIGATION)
        self.assertEqual([e.title for e in parsed.entries], ["Blue Sky", "Moon & <Stars>"])
        books = 0
        for entry in root.iter(f"{{{ATOM}}}entry"):
            (sub,) = self.links(entry, "subsection")
            self.assertEqual(sub.get("type"), ACQUISITION)
            (cover,) = self.links(entry, REL_THUMBNAIL)
            self.check_cover(cover.get("href"), cover.get("type"), may_be_missing=True)
            series, series_parsed = self.feed(sub.get("href"), ACQUISITION)
            self.assertEqual(series.nsmap.get("pse"), PSE)
            for book in series.iter(f"{{{ATOM}}}entry"):
                books += 1
                self.check_book(book)
        self.assertEqual(books, 6)  # the name that is not UTF-8 is left out; the control character is not

    def check_cover(self, href, kind, may_be_missing=False):
        self.assertEqual(kind, "image/jpeg")
        status, headers, body = fetch(self.base + href)
        if status == 404 and may_be_missing:
            self.assertEqual(body, b"No cover")
            return
        self.assertEqual(status, 200, href)
        self.assertEqual(headers["Content-Type"], "image/jpeg")
        width, height = jpeg_size(body)
        self.assertLessEqual(width, 400)
        self.assertLessEqual(height, 600)
        self.assertTrue(width == 400 or height == 600, (width, height))

    def check_book(self, book):
        (acq,) = self.links(book, REL_ACQUISITION)
        href = acq.get("href")
        name = urllib.request.url2pathname(href.rsplit("/", 1)[1])
        path = os.path.join(self.root, "Blue Sky", "volumes", name)
        if not os.path.exists(path):
            path = os.path.join(self.root, "Moon & <Stars>", name)
        with open(path, "rb") as f:
            data = f.read()
        status, headers, body = fetch(self.base + href)
        self.assertEqual((status, body, acq.get("length")), (200, data, str(len(data))), href)
        self.assertEqual(headers["Content-Type"], acq.get("type"))
        out = subprocess.run(["curl", "-sf", "-r", "10-19", self.base + href], capture_output=True)
        self.assertEqual(out.stdout, data[10:20])
        (thumb,) = self.links(book, REL_THUMBNAIL)
        self.check_cover(thumb.get("href"), thumb.get("type"), may_be_missing=not name.endswith((".cbz", ".epub"))
                         or name == "Moon vol 3.cbz")
        streams = self.links(book, REL_STREAM)
        if name.endswith(".pdf") or name == "Moon vol 3.cbz":
            self.assertEqual(streams, [])
            return
        (stream,) = streams
        count = int(stream.get(f"{{{PSE}}}count"))
        listed = subprocess.run(["unzip", "-Z1", path], capture_output=True, text=True).stdout.split("\n")
        images = sorted([n for n in listed if IMAGE.search(n)], key=natural_key)
        self.assertEqual(count, len(images))
        template = stream.get("href")
        self.assertTrue(template.endswith("?page={pageNumber}"), template)
        for page, entry in enumerate(images):
            status, headers, body = fetch(self.base + template.replace("{pageNumber}", str(page)))
            self.assertEqual(status, 200)
            expected = subprocess.run(["unzip", "-p", path, entry], capture_output=True).stdout
            self.assertEqual(body, expected, (name, page, entry))
        status, _, body = fetch(self.base + template.replace("{pageNumber}", str(count)))
        self.assertEqual((status, body), (404, b"Not found"))

    def test_slow_downloads_hold_no_slots(self):
        port = int(self.base.rsplit(":", 1)[1])
        path = "/opds/file/blue-sky/Blue%20Sky%20Vol.%204.pdf"
        slow = []
        try:
            # More readers than request slots, one after another, each stopping after the head of its answer.
            for _ in range(70):
                s = socket.create_connection(("127.0.0.1", port), timeout=30)
                slow.append(s)
                s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
                head = b""
                while b"\r\n\r\n" not in head:
                    part = s.recv(4096)
                    self.assertTrue(part, "closed before the head")
                    head += part
                self.assertTrue(head.startswith(b"HTTP/1.1 200 "), head[:40])
            status, _, body = fetch(self.base + "/opds/caps")
            self.assertEqual(status, 200, body)
        finally:
            for s in slow:
                s.close()
        status, _, body = fetch(self.base + path, {"Range": "bytes=0-7"})
        self.assertEqual((status, body), (206, b"%PDF-1.4"))

    def test_volume_numbers(self):
        status, headers, body = fetch(self.base + "/opds/volumes")
        self.assertEqual((status, headers["Content-Type"]), (200, "application/json"))
        self.assertEqual(body, b'[{"id":"blue-sky","title":"Blue Sky","vols":[1,2,3,4]},'
                               b'{"id":"moon-stars","title":"Moon & <Stars>","vols":[1,3]}]')


if __name__ == "__main__":
    unittest.main()
