#!/usr/bin/env python3
"""The library view in the real window: covers come through reader:// thumbnails, not a web route.

Run by ctest as: xvfb-run -a python3 library_window_test.py, with PAGELIN_BINARY naming build/pagelin and
PAGELIN_SHOTS the folder that receives the screenshot.
"""
import base64
import os
import shutil
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import Driver, poll  # noqa: E402

SHOTS = os.environ.get("PAGELIN_SHOTS", "e2e-shots")

# Every card whose cover lies in the visible area, with whether its image has pixels and where it came from.
VISIBLE_COVERS = """
const out = [];
for (const card of document.querySelectorAll('.pln-card')) {
  const r = card.getBoundingClientRect();
  if (r.bottom <= 0 || r.top >= window.innerHeight) continue;
  const img = card.querySelector('img');
  out.push({ title: card.querySelector('.pln-card-btn').getAttribute('aria-label'),
             ok: !!img && img.complete && img.naturalWidth > 0 && getComputedStyle(img).opacity === '1', src: img ? img.getAttribute('src') : null });
}
return out;
"""


def cover_png(width, height, colour):
    """An RGB PNG in one colour with a lighter band across the middle, so each series looks its own."""
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    light = bytes(min(255, c + 80) for c in colour)
    rows = b"".join(b"\x00" + (light if height // 3 <= y < 2 * height // 3 else bytes(colour)) * width
                    for y in range(height))
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def sampled_colours(png, step=40):
    """The distinct colours on a grid of points of a PNG: one for a blank picture."""
    import gi  # Debian's Python has it; scripts/bench-idle imports this file for cover_png alone
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    loader = GdkPixbuf.PixbufLoader.new_with_type("png")
    loader.write(png)
    loader.close()
    pb = loader.get_pixbuf()
    pixels, stride, n = pb.get_pixels(), pb.get_rowstride(), pb.get_n_channels()
    return {bytes(pixels[y * stride + x * n:y * stride + x * n + 3])
            for y in range(0, pb.get_height(), step) for x in range(0, pb.get_width(), step)}


class LibraryWindowTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-library-window-")
        self.library = os.path.join(self.home, "library")
        for i in range(1, 25):
            colour = ((i * 47) % 200, (i * 89) % 200, (i * 131) % 200)
            for chapter in ("Chapter 1", "Chapter 2"):
                folder = os.path.join(self.library, f"Series {i:02d}", chapter)
                os.makedirs(folder)
                with open(os.path.join(folder, "001.png"), "wb") as f:
                    f.write(cover_png(120, 180, colour))

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def open_library(self):
        driver = Driver(self.home, ["--automation"])
        driver.run("localStorage.setItem('pagelin.roots', JSON.stringify([arguments[0]]))", self.library)
        driver.go("app://localhost/")
        count = poll(lambda: driver.run(
            "const e = document.querySelector('.pln-library-count'); return e && e.textContent;"),
            lambda v: v == "24 series")
        self.assertEqual(count, "24 series")
        return driver

    def test_every_visible_card_shows_its_cover_from_the_reader_scheme(self):
        driver = self.open_library()
        try:
            covers = poll(lambda: driver.run(VISIBLE_COVERS),
                         lambda v: len(v) > 0 and all(c["ok"] for c in v))
            self.assertTrue(covers, "no card on screen")
            self.assertEqual([c["title"] for c in covers if not c["ok"]], [])
            for c in covers:
                self.assertTrue(c["src"].startswith("reader://localhost/?"), c["src"])
            time.sleep(0.6)
            shot = driver.command("GET", "/screenshot")
            os.makedirs(SHOTS, exist_ok=True)
            with open(os.path.join(SHOTS, "library-window.png"), "wb") as f:
                f.write(base64.b64decode(shot))
        finally:
            driver.close()

    def test_the_window_keeps_drawing_once_the_toolbar_sticks(self):
        # The toolbar's change of look may run as a view transition, which an engine painting without a
        # graphics card never draws: the whole window stayed blank from then on.
        driver = self.open_library()
        try:
            # Only a change made more than half a second after the toolbar appeared is animated.
            driver.run("await new Promise((r) => setTimeout(r, 600)); document.querySelector('.pln-main').scrollTop = 400")
            stuck = poll(lambda: driver.run(
                "return document.querySelector('.view-toolbar').hasAttribute('data-stuck')"), bool)
            self.assertTrue(stuck, "the toolbar did not stick")
            shot = base64.b64decode(driver.command("GET", "/screenshot"))
            self.assertGreater(len(sampled_colours(shot)), 8, "the window is blank")
        finally:
            driver.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
