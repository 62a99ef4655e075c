#!/usr/bin/env python3
"""The reader in the real window: the first page of a CBZ chapter and of a RAR5 chapter is on screen.

Run by ctest as: xvfb-run -a python3 reader_window_test.py, with PAGELIN_BINARY naming build/pagelin.
"""
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from window_test import APP, Driver, png


def stored_zip(entries):
    """A ZIP of stored entries."""
    local, central, offset = b"", b"", 0
    for name, data in entries:
        n = name.encode()
        crc = zlib.crc32(data)
        local_header = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0800, 0, 0, 0, crc, len(data), len(data), len(n), 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x0800, 0, 0, 0, crc, len(data), len(data),
                               len(n), 0, 0, 0, 0, 0, offset) + n
        local += local_header + n + data
        offset += len(local_header) + len(n) + len(data)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), offset, 0)
    return local + central + end


def vint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        out.append(b | (0x80 if v else 0))
        if not v:
            return bytes(out)


def rar5(entries):
    """A RAR5 archive of stored entries."""
    def block(header):
        sized = vint(len(header)) + header
        return struct.pack("<I", zlib.crc32(sized)) + sized

    out = b"Rar!\x1a\x07\x01\x00" + block(vint(1) + vint(0) + vint(0))
    for name, data in entries:
        n = name.encode()
        h = (vint(2) + vint(0x02) + vint(len(data)) + vint(0x04) + vint(len(data)) + vint(0x20)
             + struct.pack("<I", zlib.crc32(data)) + vint(0) + vint(0) + vint(len(n)) + n)
        out += block(h) + data
    return out + block(vint(5) + vint(0) + vint(0))


# The page image the reader shows: its natural size once loaded, and whether it lies in the window.
SHOWN = """
const img = document.querySelector('img.pln-page-img');
if (!img || !img.complete || img.naturalWidth === 0) return null;
const r = img.getBoundingClientRect();
return [img.naturalWidth, r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0
        && r.left < innerWidth && r.top < innerHeight];
"""


def make_series(home):
    """A series of a CBZ chapter and a RAR5 chapter, each page a width of its own."""
    series = os.path.join(home, "library", "Atlas")
    os.makedirs(series)
    with open(os.path.join(series, "Chapter 1.cbz"), "wb") as f:
        f.write(stored_zip([("001.png", png(37, 53)), ("002.png", png(38, 53))]))
    with open(os.path.join(series, "Chapter 2.cbr"), "wb") as f:
        f.write(rar5([("001.png", png(41, 59)), ("002.png", png(42, 59))]))
    return series


class ReaderWindowTest(unittest.TestCase):
    def test_a_file_named_on_the_command_line_opens_in_the_reader(self):
        home = tempfile.mkdtemp(prefix="pagelin-reader-window-")
        series = make_series(home)
        # A series the library has never seen: it is scanned in and opened at the file's chapter.
        driver = Driver(home, ["--automation", os.path.join(series, "Chapter 2.cbr")])
        try:
            self.wait(driver, SHOWN, [41, True])
            self.assertEqual(driver.run("return document.querySelector('.pln-opening') === null;"), True)
            # The window drew the page itself until the interface had it on screen, then let go of it.
            preview = self.wait_preview(driver, lambda p: not p["showing"])
            self.assertGreater(preview["draws"], 0)
            # A key pressed in the window reaches the page: the window was shown for the preview before the
            # view was made, and the view has the focus all the same.
            subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Pagelin desktop", "windowfocus", "--sync",
                            "key", "Right"], check=True)
            self.wait(driver, SHOWN, [42, True])
            subprocess.run(["xdotool", "key", "Left"], check=True)
            self.wait(driver, SHOWN, [41, True])
        finally:
            driver.close()
        # The reader has listed this series now: it may resume elsewhere, so the window leaves it to the
        # interface.
        driver = Driver(home, ["--automation", os.path.join(series, "Chapter 2.cbr")])
        try:
            self.wait(driver, SHOWN, [41, True])
            self.assertEqual(driver.invoke("test_page_preview")["value"], {"draws": 0, "showing": False})
        finally:
            driver.close()
            shutil.rmtree(home, ignore_errors=True)

    def wait_preview(self, driver, done, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            state = driver.invoke("test_page_preview")["value"]
            if done(state) or time.monotonic() > deadline:
                return state
            time.sleep(0.1)

    def test_first_pages_of_cbz_and_rar5_chapters_show(self):
        home = tempfile.mkdtemp(prefix="pagelin-reader-window-")
        series = make_series(home)
        driver = Driver(home, ["--automation"])
        try:
            # The series is being read: the library's spotlight offers to resume it.
            progress = {"t:atlas": {"read": 1, "chapterIndex": 0, "pageIndex": 0, "chapterPages": {"0": 0}}}
            driver.run("localStorage.setItem('pagelin.roots', arguments[0]);"
                       "localStorage.setItem('pagelin.progress', arguments[1]);",
                       json.dumps([os.path.dirname(series)]), json.dumps(progress))
            driver.go(APP)
            self.wait(driver, """
const slide = document.querySelector('.pln-spot-slide:not([hidden])');
if (slide?.querySelector('.pln-spot-title')?.textContent !== 'Atlas') return false;
const button = Array.from(slide.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Resume');
button?.click();
return !!button;""", True)
            self.wait(driver, SHOWN, [37, True])
            driver.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));")
            self.wait(driver, SHOWN, [38, True])
            driver.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight'}));")
            self.wait(driver, SHOWN, [41, True])
        finally:
            driver.close()
            shutil.rmtree(home, ignore_errors=True)

    def wait(self, driver, script, want, seconds=30):
        deadline = time.monotonic() + seconds
        got = None
        while time.monotonic() < deadline:
            got = driver.run(script)
            if got == want:
                return
            time.sleep(0.1)
        self.fail(f"waited for {want}, last saw {got}\n{driver.log_text()[-2000:]}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
