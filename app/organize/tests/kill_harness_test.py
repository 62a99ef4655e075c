#!/usr/bin/env python3
"""Organise (CBZ, EPUB, PDF), flow copy and flow move, each killed in a pagelin-cli child at several points
while it works: the originals never change, a run that answered answered the truth, the next start leaves
no temporary behind, and the run cut short is finished by running it again (then undone by the history's
undo). Small generated series; the kill points are conditions (the n-th progress line, a file appearing),
never times.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import hashlib
import io
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest
import zipfile
import zlib

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
HANG = 120  # seconds: only catches a child that hangs


def png(width, height, shade):
    raw = b"".join(b"\0" + bytes([shade, 255 - shade, (shade * 7) % 256]) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b"")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as h:
        h.write(data)


def digest(root):
    """Every file below `root` by relative path, with the SHA-256 of its bytes."""
    out = {}
    for folder, _, files in os.walk(root):
        for f in files:
            p = os.path.join(folder, f)
            with open(p, "rb") as h:
                out[os.path.relpath(p, root)] = hashlib.sha256(h.read()).hexdigest()
    return out


def temporaries(root):
    """What our writers leave only when cut short, below `root`: ".part" and ".covertmp" files, hidden
    ".<name>.pagelin-…" files and folders, and a run's record."""
    found = []
    for folder, dirs, files in os.walk(root):
        for n in dirs + files:
            if n.endswith((".part", ".covertmp")) or (n.startswith(".") and ".pagelin" in n):
                found.append(os.path.relpath(os.path.join(folder, n), root))
    return found


def chapters(series):
    """The digest of a series without the volumes organising writes."""
    return {k: v for k, v in digest(series).items() if not k.startswith("volumes ")}


def whole(path):
    """A volume file that reads to its end: every ZIP entry's CRC, or a PDF with its end marker."""
    if path.endswith(".pdf"):
        with open(path, "rb") as h:
            data = h.read()
        return data.startswith(b"%PDF-") and b"%%EOF" in data[-1024:]
    try:
        with zipfile.ZipFile(path) as z:
            return z.testzip() is None
    except zipfile.BadZipFile:
        return False


class KillHarness(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-kill-")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        self.library = os.path.join(self.home, "library")
        self.series = os.path.join(self.library, "Harbor")
        for c in range(1, 5):
            for p in range(1, 4):
                write(os.path.join(self.series, f"Chapter {c}", f"{p:03}.png"), png(300, 420, c * 40 + p))

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, name, args):
        cmd = [CLI, "invoke", name, json.dumps(args), "--library", self.library]
        return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)

    def invoke(self, name, args):
        proc = self.start(name, args)
        out, _ = proc.communicate(timeout=HANG)
        line = out.decode().strip().splitlines()[-1]
        return line.startswith("OK "), json.loads(line[3:]) if line.startswith("OK ") else line[4:]

    def killed_after(self, name, args, lines=None, appears=None):
        """Starts the command and kills it once it printed `lines` lines, or once a path below the library
        matching `appears` exists; answers the answer it gave before that, if any."""
        proc = self.start(name, args)
        seen, answer = [], None
        deadline = time.monotonic() + HANG
        os.set_blocking(proc.stdout.fileno(), False)
        buffer = b""
        while proc.poll() is None and time.monotonic() < deadline:
            if lines is not None and len(seen) >= lines:
                break
            if appears is not None and appears():
                break
            ready, _, _ = select.select([proc.stdout], [], [], 0.005 if appears else 1.0)
            if ready:
                chunk = proc.stdout.read() or b""
                buffer += chunk
                *done, buffer = buffer.split(b"\n")
                seen += [d.decode() for d in done]
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=HANG)
        self.assertLess(time.monotonic(), deadline, "the child hung")
        rest = proc.stdout.read() or b""
        proc.stdout.close()
        for line in (buffer + rest).decode().splitlines() + seen:
            if line.startswith("OK "):
                answer = json.loads(line[3:])
        return answer

    def next_start(self):
        """Any command is a start: it runs the start-up recovery and sweep."""
        done, _ = self.invoke("flow_free_space", {"path": self.library})
        self.assertTrue(done)

    def test_organize_killed_at_every_point_is_finished_by_a_rerun_and_undone(self):
        originals = chapters(self.series)
        for fmt in ("cbz", "epub", "pdf"):
            for lines in (1, 4, 8):
                with self.subTest(format=fmt, after_lines=lines):
                    args = {"path": self.series, "perVolume": 1, "format": fmt}
                    answer = self.killed_after("organize_series", args, lines=lines)
                    self.assertEqual(chapters(self.series), originals)
                    volumes = os.path.join(self.series, f"volumes {fmt}")
                    if answer is not None:  # it finished before the kill: its answer is the truth
                        self.assertEqual(len(answer), 4)
                        for v in answer:
                            self.assertTrue(whole(v["file"]), v["file"])
                    self.next_start()
                    # The rerun finishes what was cut short and answers every volume.
                    done, again = self.invoke("organize_series", args)
                    if answer is not None:
                        self.assertFalse(done)  # a run that answered was recorded by its caller: not taken over
                        again = answer
                    else:
                        self.assertTrue(done, again)
                    self.assertEqual(sorted(os.path.basename(v["file"]) for v in again),
                                     sorted(os.listdir(volumes)))
                    for v in again:
                        self.assertTrue(whole(v["file"]), v["file"])
                    self.assertEqual(temporaries(self.library), [])
                    # The history's undo of that answer puts the series back as it was.
                    done, moved = self.invoke("undo_organize", {"path": self.series,
                                                                "files": [v["file"] for v in again]})
                    self.assertTrue(done, moved)
                    self.assertEqual(moved, 4)
                    self.assertFalse(os.path.exists(volumes))
                    self.assertEqual(digest(self.series), originals)

    def test_flow_copy_killed_midway_leaves_the_source_and_a_rerun_copies_it_whole(self):
        for c in range(5, 40):  # enough files that the copy takes a while
            write(os.path.join(self.series, f"Chapter {c}", "001.png"), png(200, 200, c))
        originals = digest(self.series)
        shelf = os.path.join(self.library, "Shelf")
        os.makedirs(shelf)

        def partial_copy_has(n):
            return lambda: sum(len(files) for _, _, files in os.walk(shelf)) >= n

        for n in (1, 10, 30):
            with self.subTest(files_copied=n):
                answer = self.killed_after("flow_copy_path", {"path": self.series, "destDir": shelf},
                                           appears=partial_copy_has(n))
                self.assertEqual(digest(self.series), originals)
                copy = os.path.join(shelf, "Harbor")
                if answer is not None:
                    self.assertEqual(digest(answer), originals)
                else:
                    # Never a partial series under the final name.
                    self.assertTrue(not os.path.exists(copy) or digest(copy) == originals)
                self.next_start()
                self.assertEqual(temporaries(self.library), [])
                if not os.path.exists(copy):
                    done, path = self.invoke("flow_copy_path", {"path": self.series, "destDir": shelf})
                    self.assertTrue(done, path)
                self.assertEqual(digest(copy), originals)
                shutil.rmtree(copy)

    def test_flow_move_killed_leaves_the_series_whole_in_one_place(self):
        originals = digest(self.series)
        shelf = os.path.join(self.library, "Shelf")
        os.makedirs(shelf)
        moved = os.path.join(shelf, "Harbor")
        answer = self.killed_after("flow_move_path", {"path": self.series, "destDir": shelf}, lines=0)
        self.next_start()
        self.assertEqual(temporaries(self.library), [])
        here, there = os.path.exists(self.series), os.path.exists(moved)
        self.assertNotEqual(here, there)
        if answer is not None:
            self.assertEqual(answer, moved)
        if here:
            self.assertEqual(digest(self.series), originals)
            done, path = self.invoke("flow_move_path", {"path": self.series, "destDir": shelf})
            self.assertTrue(done, path)
        self.assertEqual(digest(moved), originals)
        self.assertFalse(os.path.exists(self.series))


if __name__ == "__main__":
    unittest.main()
