#!/usr/bin/env python3
"""The reader's translation in the real window: the fill over each balloon hides the page's lettering and
stops at the balloon's outline, as WebKit draws the CSS mask (a mask it ignored would leave the lettering
or cover the outline with a plain rectangle).

Run by ctest as: xvfb-run -a python3 translate_window_test.py, with PAGELIN_BINARY naming build/pagelin and
PAGELIN_SHOTS the folder that receives the screenshots.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import APP, Driver, poll  # noqa: E402

SHOTS = os.environ.get("PAGELIN_SHOTS", "e2e-shots")
FAKE_LLM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "engines", "tests",
                        "fake_llm.py")
W, H = 800, 1200
# Centre and radii as fractions of the page, and the lettering, in DejaVu Sans Bold.
BALLOONS = [
    {"cx": 0.3, "cy": 0.22, "rx": 0.24, "ry": 0.11, "text": ["WHERE ARE", "THE KEYS"]},
    {"cx": 0.66, "cy": 0.68, "rx": 0.25, "ry": 0.11, "text": ["GOOD MORNING", "CAPTAIN"]},
]
ANSWER = "1. ¿Dónde están las llaves?\n2. Buenos días, capitán"

DRAW_PAGES = """
const [W, H, balloons, count] = arguments;
return Array.from({ length: count }, (_, n) => {
  const c = document.createElement('canvas');
  c.width = W; c.height = H;
  const g = c.getContext('2d');
  g.fillStyle = '#fff'; g.fillRect(0, 0, W, H);
  for (const b of balloons) {
    g.fillStyle = '#fff'; g.strokeStyle = '#000'; g.lineWidth = 4;
    g.beginPath(); g.ellipse(b.cx * W, b.cy * H, b.rx * W, b.ry * H, 0, 0, Math.PI * 2); g.fill(); g.stroke();
    g.fillStyle = '#000'; g.font = 'bold 24px DejaVu Sans'; g.textAlign = 'center'; g.textBaseline = 'middle';
    b.text.forEach((line, i) => g.fillText(line, b.cx * W, b.cy * H + (i - (b.text.length - 1) / 2) * 32));
  }
  g.font = '20px sans-serif'; g.fillText(String(n + 1), W - 30, H - 20);
  return c.toDataURL('image/png').split(',')[1];
});
"""

# Once both balloons have their fill and lettering: where the page image lies in the window.
TRANSLATED = """
if (document.querySelectorAll('.pln-tr-fill').length < 2 || !document.querySelector('.pln-tr-line, .pln-tr-box'))
  return null;
const r = document.querySelector('img.pln-page-img').getBoundingClientRect();
return { left: r.left, top: r.top, width: r.width, height: r.height, dpr: devicePixelRatio };
"""

# Dark pixels of a screenshot inside each balloon's lettering, and along each balloon's outline.
DARK_PIXELS = """
const [shot, img, balloons] = arguments;
const picture = new Image();
await new Promise((ok, fail) => { picture.onload = ok; picture.onerror = fail; picture.src = 'data:image/png;base64,' + shot; });
const c = document.createElement('canvas');
c.width = picture.width; c.height = picture.height;
const g = c.getContext('2d');
g.drawImage(picture, 0, 0);
const k = img.dpr;
const data = g.getImageData(0, 0, c.width, c.height).data;
const dark = (x, y) => {
  const i = (Math.round(y * k) * c.width + Math.round(x * k)) * 4;
  return 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2] < 100;
};
return balloons.map((b) => {
  const cx = img.left + b.cx * img.width, cy = img.top + b.cy * img.height;
  const rx = b.rx * img.width, ry = b.ry * img.height;
  let lettering = 0, outline = 0;
  // The lettering: the middle of the balloon, two lines tall.
  for (let y = cy - 0.3 * ry; y <= cy + 0.3 * ry; y += 1)
    for (let x = cx - 0.55 * rx; x <= cx + 0.55 * rx; x += 1) if (dark(x, y)) lettering++;
  // The outline: a point every few degrees, each looked at across the stroke.
  const points = 72;
  for (let i = 0; i < points; i++) {
    const a = (i / points) * Math.PI * 2;
    let hit = false;
    for (let d = -3; d <= 3 && !hit; d += 0.5)
      hit = dark(cx + (rx + d) * Math.cos(a), cy + (ry + d) * Math.sin(a));
    if (hit) outline++;
  }
  return { lettering, outline, points };
});
"""


class TranslateWindowTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-translate-window-")
        self.llm = subprocess.Popen([sys.executable, FAKE_LLM], stdout=subprocess.PIPE, text=True)
        self.url = f"http://127.0.0.1:{self.llm.stdout.readline().strip()}"
        for _ in range(6):
            body = {"kind": "chat", "status": 200, "body": {"choices": [{"message": {"content": ANSWER}}]}}
            urllib.request.urlopen(urllib.request.Request(f"{self.url}/_queue", json.dumps(body).encode(),
                                                          method="POST"), timeout=30).read()

    def tearDown(self):
        self.llm.terminate()
        self.llm.wait(timeout=30)
        shutil.rmtree(self.home, ignore_errors=True)

    def shot(self, driver, name):
        png = driver.command("GET", "/screenshot")
        os.makedirs(SHOTS, exist_ok=True)
        with open(os.path.join(SHOTS, name), "wb") as f:
            f.write(base64.b64decode(png))
        return png

    def test_the_fill_hides_the_lettering_inside_the_outline(self):
        driver = Driver(self.home, ["--automation"])
        try:
            pages = driver.run(DRAW_PAGES, W, H, BALLOONS, 2)
            series = os.path.join(self.home, "library", "Harbor Lights", "Chapter 1")
            os.makedirs(series)
            for i, page in enumerate(pages):
                with open(os.path.join(series, f"{i + 1:03d}.png"), "wb") as f:
                    f.write(base64.b64decode(page))
            progress = {"t:harbor-lights": {"read": 0.5, "chapterIndex": 0, "pageIndex": 0, "chapterPages": {"0": 0}}}
            driver.run("""
const [root, engine, progress] = arguments;
localStorage.setItem('pagelin.roots', JSON.stringify([root]));
localStorage.setItem('pagelin.translate.engine', engine);
localStorage.setItem('pagelin.translate.source', 'en');
localStorage.setItem('pagelin.translate.target', 'es');
localStorage.setItem('pagelin.progress', progress);""", os.path.join(self.home, "library"),
                       json.dumps({"kind": "llm", "url": self.url, "model": ""}), json.dumps(progress))
            driver.go(APP)
            resumed = poll(lambda: driver.run("""
const slide = document.querySelector('.pln-spot-slide:not([hidden])');
if (slide?.querySelector('.pln-spot-title')?.textContent !== 'Harbor Lights') return false;
const button = Array.from(slide.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Resume');
button?.click();
return !!button;"""), bool, 60)
            self.assertTrue(resumed, driver.log_text()[-2000:])
            loaded = "const i = document.querySelector('img.pln-page-img'); return !!i && i.complete && i.naturalWidth > 0;"
            self.assertTrue(poll(lambda: driver.run(loaded), bool, 60))
            self.shot(driver, "translate-window-original.png")
            driver.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 't'}));")
            img = poll(lambda: driver.run(TRANSLATED), bool, 300)
            self.assertTrue(img, driver.log_text()[-3000:])
            self.shot(driver, "translate-window.png")
            # The translation's own lettering hidden, the fills kept: what is left dark is the page's.
            driver.run("const s = document.createElement('style'); s.id = 'bare';"
                       "s.textContent = '.pln-tr-line, .pln-tr-box { visibility: hidden !important; }';"
                       "document.head.append(s);")
            filled = self.shot(driver, "translate-window-fills.png")
            driver.run("document.getElementById('bare').remove();"
                       "window.dispatchEvent(new KeyboardEvent('keydown', {key: 't'}));")
            self.assertEqual(poll(lambda: driver.run("return document.querySelectorAll('.pln-tr-fill').length;"),
                                       lambda n: n == 0), 0)
            bare = self.shot(driver, "translate-window-off.png")
            before = driver.run(DARK_PIXELS, bare, img, BALLOONS)
            after = driver.run(DARK_PIXELS, filled, img, BALLOONS)
            for b, a in zip(before, after):
                self.assertGreater(b["lettering"], 200, before)
                self.assertLessEqual(a["lettering"], b["lettering"] // 50, after)
                self.assertGreaterEqual(a["outline"], b["outline"] * 0.9, (before, after))
                self.assertGreater(b["outline"], b["points"] * 0.9, before)
        finally:
            driver.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
