#!/usr/bin/env python3
"""open_file_target through pagelin-cli on a library tree made here: one table of files and the series
folder and chapter each opens, or the sentence it fails with.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_zip(path, names):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        for name in names:
            z.writestr(name, b"page")


class OpenFileTargetTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-cli-")
        self.lib = os.path.join(self.home, "lib")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def invoke(self, name, args):
        out = subprocess.run([CLI, "invoke", name, json.dumps(args)], capture_output=True, text=True,
                             env=self.env, timeout=60)
        line = out.stdout.strip().splitlines()[-1]
        kind, _, rest = line.partition(" ")
        return (True, json.loads(rest)) if kind == "OK" else (False, rest)

    def test_files_resolve_to_their_series_and_chapter(self):
        lib = self.lib
        write(f"{lib}/Folders/Ch 1/1.jpg")
        write(f"{lib}/Folders/Ch 2/1.jpg")
        write(f"{lib}/Folders/notes.txt")
        write_zip(f"{lib}/Loose/c1.cbz", ["001.jpg"])
        write_zip(f"{lib}/Loose/c2.cbz", ["001.jpg"])
        os.makedirs(f"{lib}/Series 1")
        write_zip(f"{lib}/Series 10/c1.cbz", ["001.jpg"])
        write_zip(f"{lib}/Series 10/c3.cbz", ["001.jpg"])
        write_zip(f"{lib}/Volumes/Series Vol 3.cbz", ["Chapter 2/001.jpg", "Chapter 1/001.jpg"])
        write_zip(f"{lib}/Sevens/c1.cb7", ["001.jpg"])
        write_zip(f"{lib}/Sevens/c2.cb7", ["001.jpg"])
        write(f"{lib}/Books/Book v01.pdf", b"%PDF-1.4")
        write(f"{lib}/Books/Book v02.epub", b"PK")
        books = (False, "Pagelin reads PDF and EPUB files only as the organised volumes of a series, not on their own")

        def found(series, index):
            return True, {"series_path": f"{lib}/{series}", "chapter_index": index}

        cases = [
            ("file inside a chapter folder", f"{lib}/Folders/Ch 2/1.jpg", f"{lib}/Folders", found("Folders", 1)),
            ("a loose chapter archive", f"{lib}/Loose/c2.cbz", None, found("Loose", 1)),
            ("series path that is only a name prefix", f"{lib}/Series 10/c3.cbz", f"{lib}/Series 1",
             found("Series 10", 1)),
            ("series path with a trailing separator", f"{lib}/Series 10/c3.cbz", f"{lib}/Series 10/",
             (True, {"series_path": f"{lib}/Series 10/", "chapter_index": 1})),
            ("a volume archive opens at its first inner chapter", f"{lib}/Volumes/Series Vol 3.cbz", None,
             found("Volumes", 0)),
            ("a .cb7 chapter", f"{lib}/Sevens/c2.cb7", None, found("Sevens", 1)),
            ("a PDF is answered in one sentence", f"{lib}/Books/Book v01.pdf", None, books),
            ("an EPUB too, from inside its series", f"{lib}/Books/Book v02.epub", f"{lib}/Books", books),
            ("a file that is no chapter", f"{lib}/Folders/notes.txt", f"{lib}/Folders",
             (False, "Pagelin can't read this file")),
            ("a missing file", f"{lib}/Loose/gone.cbz", None, (False, f"File not found: {lib}/Loose/gone.cbz")),
            ("a folder is not a file", f"{lib}/Folders/Ch 1", None, (False, f"File not found: {lib}/Folders/Ch 1")),
        ]
        for name, file, series, want in cases:
            with self.subTest(name):
                self.assertEqual(self.invoke("open_file_target", {"file": file, "seriesPath": series}), want)


if __name__ == "__main__":
    unittest.main(verbosity=2)
