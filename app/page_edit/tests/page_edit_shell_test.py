#!/usr/bin/env python3
"""The page editor from a shell, through pagelin-cli, on generated series: units and page rows with the
pages' sizes and a signature, trim suggestions on pages with random margins, undo of records written
by hand in the stored format, refused without a library and byte for byte with one, saves (a CBZ
reordered, trimmed of a page and turned; a folder reordered; a 7z made a CBZ) undone byte for byte, and
a cover put into a CBZ from a file and undone byte for byte.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import hashlib
import io
import json
import os
import random
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")


def png(width, height, ground, box):
    """An RGB PNG of one grey `ground` with the box (left, top, right, bottom; half-open) in the
    opposite grey."""
    ink = 255 - ground
    left, top, right, bottom = box
    plain = b"\0" + bytes([ground]) * (3 * width)
    inked = b"\0" + bytes([ground]) * (3 * left) + bytes([ink]) * (3 * (right - left)) + \
        bytes([ground]) * (3 * (width - right))
    raw = b"".join(inked if top <= y < bottom else plain for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 1)) + \
        chunk(b"IEND", b"")


def zip_of(pages):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        for name, data in pages:
            z.writestr(name, data)
    return out.getvalue()


def tree(root):
    """Every file below `root` with its bytes and every folder, by relative path."""
    out = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for d in dirs:
            out[os.path.join(rel, d) + "/"] = b""
        for f in files:
            out[os.path.join(rel, f)] = read(os.path.join(folder, f))
    return out


def read(path):
    with open(path, "rb") as h:
        return h.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as h:
        h.write(data)


class PageEditShellTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-page-edit-")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.library = os.path.join(self.home, "library")
        self.store = os.path.join(self.home, "data", "com.pagelin.desktop", "page-edits")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def invoke(self, name, args, library=False):
        cmd = [CLI, "invoke", name, json.dumps(args)] + (["--library", self.library] if library else [])
        proc = subprocess.run(cmd, capture_output=True, env=self.env, timeout=120)
        line = proc.stdout.decode().strip().splitlines()[-1]
        if line.startswith("OK "):
            self.assertEqual(proc.returncode, 0)
            return True, json.loads(line[3:])
        self.assertTrue(line.startswith("ERR "), line)
        self.assertEqual(proc.returncode, 1)
        return False, line[4:]

    def events(self, name, args):
        """The command's answer with the events it printed before it."""
        cmd = [CLI, "invoke", name, json.dumps(args), "--library", self.library]
        proc = subprocess.run(cmd, capture_output=True, env=self.env, timeout=120)
        lines = proc.stdout.decode().strip().splitlines()
        self.assertTrue(lines[-1].startswith("OK "), lines[-1])
        events = [json.loads(l.split(" ", 2)[2]) for l in lines if l.startswith(f"EVENT page_edit:progress ")]
        return json.loads(lines[-1][3:]), events

    def ok(self, name, args, library=False):
        done, value = self.invoke(name, args, library)
        self.assertTrue(done, f"{name}: {value}")
        return value

    def test_units_info_and_trim_on_generated_pages(self):
        rng = random.Random(27)
        # Per page: its size, its ground (white or black) and its margins as fractions of the sides.
        pages = []
        for n in range(6):
            width, height = rng.choice([(800, 1200), (1000, 1400), (900, 1300)])
            margins = [round(rng.uniform(0.03, 0.2), 3) for _ in range(4)]
            ground = rng.choice([255, 0])
            box = (round(margins[0] * width), round(margins[1] * height),
                   width - round(margins[2] * width), height - round(margins[3] * height))
            pages.append((width, height, margins, png(width, height, ground, box)))
        # The same pages as loose files of a chapter folder, and in a CBZ of another series.
        folders = os.path.join(self.library, "Folders")
        for n, page in enumerate(pages):
            write(os.path.join(folders, "Chapter 1", f"{n + 1:03}.png"), page[3])
        zipped = os.path.join(self.library, "Zipped")
        write(os.path.join(zipped, "Vol 1.cbz"), zip_of([(f"{n + 1:03}.png", p[3]) for n, p in enumerate(pages)]))

        for series, label in ((folders, "Chapter 1"), (zipped, "Vol 1.cbz")):
            units = self.ok("page_edit_units", {"path": series})
            self.assertEqual([(u["label"], u["indices"]) for u in units], [(label, [0])])
            info = self.ok("page_edit_info", {"path": series, "indices": [0]})
            self.assertRegex(info["sig"], r"^[0-9a-f]{16}$")
            self.assertEqual([(p["width"], p["height"]) for p in info["pages"]], [(w, h) for w, h, _, _ in pages])
            items = [{"id": n} for n in range(len(pages))]
            got = self.ok("page_trim_suggest", {"path": series, "indices": [0], "items": items})
            for suggestion, (_, _, margins, _) in zip(got, pages):
                for side, margin in zip(suggestion, margins):
                    self.assertAlmostEqual(side, margin - 0.01, delta=0.006, msg=f"{suggestion} for {margins}")

        # Touching a file changes the signature the editor saves against.
        before = self.ok("page_edit_info", {"path": folders, "indices": [0]})["sig"]
        page = os.path.join(folders, "Chapter 1", "001.png")
        stat = os.stat(page)
        os.utime(page, ns=(stat.st_atime_ns, stat.st_mtime_ns + 1_000_000_000))
        self.assertNotEqual(self.ok("page_edit_info", {"path": folders, "indices": [0]})["sig"], before)

        a_file = os.path.join(zipped, "Vol 1.cbz")
        for args, error in (
                ({"path": folders, "indices": [99]}, "Nothing to edit here"),
                ({"path": a_file, "indices": [0]}, f"Not a folder: {a_file}"),
                ({"path": folders + "-missing", "indices": [0]}, f"Not a folder: {folders}-missing"),
                ({"path": folders + "\0x", "indices": [0]}, f"Not a folder: {folders}\0x"),
        ):
            self.assertEqual(self.invoke("page_edit_info", args), (False, error))

        # A key given twice in a record is refused, not read as its last value.
        text = '{"path": %s, "indices": [0], "items": [{"id": 0, "id": 1}]}' % json.dumps(folders)
        proc = subprocess.run([CLI, "invoke", "page_trim_suggest", text], capture_output=True, env=self.env, timeout=120)
        self.assertEqual(proc.stdout.decode().strip().splitlines()[-1], "ERR duplicate field `id`")

    def test_undo_of_hand_written_records(self):
        series = os.path.join(self.library, "Series")
        cbz = os.path.join(series, "Vol 1.cbz")
        chapter = os.path.join(series, "Chapter 2")
        extras = os.path.join(series, "Extras")
        write(cbz, zip_of([("001.png", png(40, 60, 255, (5, 5, 35, 55))), ("002.png", png(40, 60, 0, (1, 1, 2, 2)))]))
        write(os.path.join(chapter, "001.png"), png(30, 30, 255, (3, 3, 27, 27)))
        write(os.path.join(chapter, "002.png"), png(30, 30, 0, (3, 3, 27, 27)))
        write(os.path.join(series, "notes.txt"), b"not a page")
        before = tree(self.library)

        # The object form: a CBZ backup, and a folder the edit created.
        record = os.path.join(self.store, "1000")
        write(os.path.join(record, "0"), read(cbz))
        write(cbz, zip_of([("001.png", png(40, 60, 255, (10, 10, 30, 50)))]))
        write(os.path.join(extras, "0001.png"), png(40, 60, 0, (1, 1, 2, 2)))
        write(os.path.join(record, "manifest.json"), json.dumps({
            "title": "Vol 1", "series_path": series, "created": 1000, "kept": 1, "deleted": 1,
            "entries": [
                {"original": cbz, "zip": True, "replaced_by": None, "created": False,
                 "backup": os.path.join(record, "0")},
                {"original": extras, "zip": False, "replaced_by": None, "created": True, "backup": ""},
            ],
            "unremap": [[0, 0, 0, 0]], "unchapter_map": [[0, 0]]}).encode())
        # The older form, a list of entries: a folder backup.
        older = os.path.join(self.store, "2000")
        for name in ("001.png", "002.png"):
            write(os.path.join(older, "0", name), read(os.path.join(chapter, name)))
        os.remove(os.path.join(chapter, "001.png"))
        write(os.path.join(chapter, "002.png"), png(30, 30, 255, (0, 0, 15, 30)))
        write(os.path.join(chapter, "003.png"), png(30, 30, 255, (0, 0, 1, 1)))
        write(os.path.join(older, "manifest.json"), json.dumps([
            {"original": chapter, "zip": False, "backup": os.path.join(older, "0")}]).encode())
        edited = tree(self.library)
        history = self.ok("page_edit_history", {})
        self.assertEqual([r["id"] for r in history], ["2000", "1000"])

        page = self.ok("reader_page", {"path": series, "chapterIndex": 0, "pageIndex": 0})["src"]
        self.assertNotIn("&e=", page)

        for undo_id, first in (("1000", cbz), ("2000", chapter)):
            self.assertEqual(self.invoke("undo_page_edit", {"undoId": undo_id}),
                             (False, f"Refusing to edit pages outside your library: {first}"))
        self.assertEqual(tree(self.library), edited)
        self.assertEqual(sorted(os.listdir(self.store)), ["1000", "2000"])

        for undo_id, remap in (("1000", [[0, 0, 0, 0]]), ("2000", [])):
            result = self.ok("undo_page_edit", {"undoId": undo_id}, library=True)
            self.assertEqual(result["remap"], remap)
        self.assertEqual(tree(self.library), before)
        self.assertEqual(self.ok("page_edit_history", {}), [])
        self.assertEqual([n for n in os.listdir(self.store) if n != "epoch"], [])

        # Every page address made from now on differs from those made before the undo.
        after = self.ok("reader_page", {"path": series, "chapterIndex": 0, "pageIndex": 0})["src"]
        self.assertRegex(after, r"&e=[1-9][0-9]*&")
        self.assertEqual(re.sub(r"&e=[0-9]+", "", after), page)

    def test_saves_and_their_undo(self):
        series = os.path.join(self.library, "Series")
        cbz = os.path.join(series, "Chapter 1.cbz")
        pages = [png(40, 60, 255, (n, n, 20 + n, 30 + n)) for n in range(4)]
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            z.writestr("ComicInfo.xml", "<ComicInfo>\n<PageCount>4</PageCount>\n<Pages>\n<Page Image=\"0\"/>\n"
                       "</Pages>\n</ComicInfo>", zipfile.ZIP_DEFLATED)
            z.writestr("notes.txt", b"not a page", zipfile.ZIP_STORED)
            for n, page in enumerate(pages):
                z.writestr(f"{n + 1:03}.png", page, zipfile.ZIP_DEFLATED if n % 2 else zipfile.ZIP_STORED)
        write(cbz, out.getvalue())
        # Loose chapter folders make a series of their own: beside archives they are not listed.
        folders = os.path.join(self.library, "Folders")
        for n in range(3):
            write(os.path.join(folders, "Chapter 2", f"{n + 1:03}.png"), png(30, 30, 255, (n, n, 9, 9)))
        seven = shutil.which("7zz")
        if seven:
            staged = os.path.join(self.home, "staged")
            for n in range(2):
                write(os.path.join(staged, f"{n + 1:03}.png"), png(20, 20, 0, (n, n, 5, 5)))
            subprocess.run([seven, "a", "-bd", os.path.join(series, "Chapter 3.7z"), "."], cwd=staged, check=True,
                           capture_output=True)
        def sums():
            return {k: hashlib.sha256(v).hexdigest() for k, v in tree(self.library).items()}
        original = sums()
        units = {u["label"]: (series, u["indices"]) for u in self.ok("page_edit_units", {"path": series})}
        units.update({u["label"]: (folders, u["indices"]) for u in self.ok("page_edit_units", {"path": folders})})
        thumb_before = self.ok("reader_page", {"path": series, "chapterIndex": 0, "pageIndex": 0})["src"]
        (cover_before,) = self.ok("series_thumb_urls", {"paths": [series]})
        old = {i.filename: i for i in zipfile.ZipFile(cbz).infolist()}

        def save(label, keep):
            path, indices = next(v for k, v in units.items() if k.startswith(label))
            info = self.ok("page_edit_info", {"path": path, "indices": indices})
            return self.events("apply_page_edits", {"path": path, "indices": indices, "sig": info["sig"],
                                                    "keep": keep, "title": label})

        result, events = save("Chapter 1", [{"id": 1}, {"id": 0, "rotate": 90}, {"id": 3}])
        self.assertEqual((result["kept"], result["deleted"], result["changedFiles"]), (3, 1, 1))
        self.assertEqual(events, [{"done": n, "total": 3, "label": "Chapter 1.cbz"} for n in (1, 2, 3)])
        with zipfile.ZipFile(cbz) as z:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], ["ComicInfo.xml", "notes.txt", "001.png", "002.png",
                                                           "004.png"])
            info = z.read("ComicInfo.xml").decode()
            self.assertNotIn("<Pages>", info)
            self.assertIn("<PageCount>3</PageCount>", info)
            # Copied pages keep their method and CRC under their new names.
            for new, was in (("001.png", "002.png"), ("004.png", "004.png")):
                self.assertEqual((infos[[i.filename for i in infos].index(new)].compress_type,
                                  infos[[i.filename for i in infos].index(new)].CRC),
                                 (old[was].compress_type, old[was].CRC))
            turned = z.read("002.png")
            self.assertEqual(struct.unpack(">II", turned[16:24]), (60, 40))
        for tool in (["unzip", "-tq"], ["bsdtar", "-tf"], ["7zz", "t"]):
            if shutil.which(tool[0]):
                subprocess.run(tool + [cbz], check=True, capture_output=True)
        thumb_after = self.ok("reader_page", {"path": series, "chapterIndex": 0, "pageIndex": 0})["src"]
        self.assertRegex(thumb_after, r"&e=[1-9][0-9]*")
        self.assertNotEqual(thumb_after, thumb_before)
        # The series cover is asked for under the new epoch, so it is made again from the new first page.
        (cover_after,) = self.ok("series_thumb_urls", {"paths": [series]})
        self.assertRegex(cover_after, r"&e=[1-9][0-9]*")
        self.assertNotEqual(cover_after, cover_before)
        shown = subprocess.run([CLI, "reader", cover_after], capture_output=True, env=self.env, timeout=120)
        self.assertIn("STATUS 200", shown.stdout.decode())
        undos = [result["undoId"]]

        result, events = save("Chapter 2", [{"id": 2}, {"id": 0}, {"id": 1}])
        self.assertEqual(len(events), 3)
        self.assertEqual(read(os.path.join(folders, "Chapter 2", "001.png")), png(30, 30, 255, (2, 2, 9, 9)))
        undos.append(result["undoId"])
        if seven:
            result, events = save("Chapter 3", [{"id": 1}])
            self.assertFalse(os.path.exists(os.path.join(series, "Chapter 3.7z")))
            with zipfile.ZipFile(os.path.join(series, "Chapter 3.cbz")) as z:
                self.assertEqual(z.namelist(), ["002.png"])
                self.assertEqual(z.read("002.png"), png(20, 20, 0, (1, 1, 5, 5)))
            undos.append(result["undoId"])

        for undo_id in reversed(undos):
            self.ok("undo_page_edit", {"undoId": undo_id}, library=True)
        self.assertEqual(sums(), original)

    def test_file_cover_and_its_undo(self):
        series = os.path.join(self.library, "Series")
        cbz = os.path.join(series, "Vol 1.cbz")
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w") as z:
            z.writestr("ComicInfo.xml", "<ComicInfo>\n<PageCount>3</PageCount>\n</ComicInfo>", zipfile.ZIP_DEFLATED)
            z.writestr("cover.jpg", png(20, 30, 0, (1, 1, 2, 2)), zipfile.ZIP_STORED)
            for n in range(3):
                z.writestr(f"{n + 1:03}.png", png(20, 30, 255, (n, n, 9, 9)),
                           zipfile.ZIP_DEFLATED if n % 2 else zipfile.ZIP_STORED)
        write(cbz, out.getvalue())
        original = read(cbz)
        picked = os.path.join(self.home, "picked.png")
        write(picked, png(2000, 1000, 255, (100, 100, 1900, 900)))
        unit = {"path": series, "indices": [0]}

        info = self.ok("volume_cover_info", unit)
        self.assertEqual((info["editable"], info["reason"], info["hasCover"]), (True, "", True))
        preview = self.ok("cover_file_preview", {"file": picked})
        head = "data:image/jpeg;base64,"
        self.assertTrue(preview.startswith(head))
        jpeg = base64.b64decode(preview[len(head):])
        self.assertEqual(jpeg_size(jpeg), (480, 240))

        result = self.ok("set_volume_cover", dict(unit, file=picked, title="Vol 1"), library=True)
        self.assertEqual((result["kept"], result["deleted"], result["changedFiles"]), (4, 1, 1))
        with zipfile.ZipFile(cbz) as z, zipfile.ZipFile(io.BytesIO(original)) as old:
            self.assertIsNone(z.testzip())
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos],
                             ["!0000_cover_custom.png", "ComicInfo.xml", "001.png", "002.png", "003.png"])
            self.assertEqual((infos[0].compress_type, z.read(infos[0])), (zipfile.ZIP_STORED, read(picked)))
            for i in infos[2:]:
                was = old.getinfo(i.filename)
                self.assertEqual((i.CRC, i.compress_type, i.compress_size), (was.CRC, was.compress_type,
                                                                             was.compress_size))
        self.assertTrue(self.ok("volume_cover_info", unit)["hasCover"])
        self.ok("undo_page_edit", {"undoId": result["undoId"]}, library=True)
        self.assertEqual(read(cbz), original)

        # Refused before anything is read or sent.
        big = os.path.join(self.home, "big.png")
        with open(big, "wb") as h:
            h.truncate(41_943_041)
        tiff = os.path.join(self.home, "scan.tif")
        write(tiff, b"II*\0\x08\0\0\0" + bytes(64))
        for args, error in (
                ({"file": big}, "That image is over 40 MB, too big for a cover."),
                ({"file": tiff}, "That file isn't an image Pagelin can read (JPEG, PNG, WebP, GIF or BMP)."),
                ({"url": "http://uploads.mangadex.org/covers/a/b.jpg"}, "Covers are only fetched from MangaDex."),
                ({"url": "https://example.org/covers/a/b.jpg"}, "Covers are only fetched from MangaDex."),
        ):
            self.assertEqual(self.invoke("set_volume_cover", dict(unit, **args), library=True), (False, error))
        self.assertEqual(read(cbz), original)


def jpeg_size(data):
    """(width, height) from a JPEG's first start-of-frame marker."""
    at = 2
    while at < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


if __name__ == "__main__":
    unittest.main()
