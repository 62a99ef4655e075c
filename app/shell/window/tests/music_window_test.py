#!/usr/bin/env python3
"""Music in the real window: WebKitGTK's media player does not load custom schemes, so an <audio> element
plays a generated 60 s FLAC from the music stream (the music: scheme's answers over loopback HTTP), a seek
to 45 s plays on (with the Range requests the player makes answered), and the folder's cover shows in an <img>
from the scheme. The player itself plays a song picked in its panel, and while it plays the web view offers it
on the session bus as an MPRIS player whose Next moves the queue on, as a desktop's media keys do.

Run by ctest as: xvfb-run -a python3 music_window_test.py, with PAGELIN_BINARY naming build/pagelin.
"""
import base64
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import urllib.request
import wave

from window_test import APP, Driver, png, poll


def flac_of_tone(path, seconds):
    """A FLAC of quiet noise (so that it does not compress to nothing and a seek needs a range), made with
    Debian's flac from a WAV written here."""
    src = path + ".wav"
    with wave.open(src, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(os.urandom(4 * 44100 * seconds))
    subprocess.run(["flac", "-s", "-f", "-o", path, src], check=True)
    os.remove(src)


class MusicWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-music-window-")
        cls.folder = os.path.join(cls.home, "Music", "Album")
        os.makedirs(cls.folder)
        cls.song = os.path.join(cls.folder, "01 Long Tone.flac")
        flac_of_tone(cls.song, 60)
        with open(os.path.join(cls.folder, "cover.png"), "wb") as f:
            f.write(png(24, 24))
        # Scheme answers are logged with their status at debug level.
        cls.driver = Driver(cls.home, ["--automation"], env={"PAGELIN_LOG": "debug"})
        # The page's own limits below only catch hangs; the session must outwait them on a loaded machine.
        cls.driver.command("POST", "/timeouts", {"script": 600000})

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_a_song_plays_seeks_with_a_range_and_shows_its_art(self):
        self.driver.invoke("music_set_roots", {"roots": [os.path.dirname(self.folder)]})
        p = base64.urlsafe_b64encode(self.song.encode()).rstrip(b"=").decode()
        answer = self.driver.invoke("plugin:music|stream_base")
        self.assertTrue(answer["ok"], answer)
        base = answer["value"]
        self.assertRegex(base, r"^http://127\.0\.0\.1:\d+/music/[0-9a-f]{64}/$")
        src = f"{base}?p={p}"
        art_url = f"music://localhost/?p={p}&art=1"
        got = self.driver.run("""
const [src, artUrl] = arguments;
const when = (el, name) => new Promise((resolve) => el.addEventListener(name, () => resolve(name), { once: true }));
const limit = (ms) => new Promise((resolve) => setTimeout(() => resolve('no answer'), ms));
const audio = document.createElement('audio');
audio.muted = true;
audio.preload = 'metadata';
document.body.appendChild(audio);
const meta = Promise.race([when(audio, 'loadedmetadata'), when(audio, 'error'), limit(120000)]);
audio.src = src;
const loaded = await meta;
// A listener seeks a song that plays and shows its length: WebKit's player drops a seek made while it still
// prerolls (the time stays at 0, or the length reads Infinity), so the seek waits for both.
const played = await audio.play().then(() => 'playing', (e) => 'refused: ' + e);
const seekable = () => audio.readyState >= 3 && Number.isFinite(audio.duration) && audio.seekable.length > 0
  && audio.seekable.end(audio.seekable.length - 1) >= 45;
await Promise.race([new Promise((resolve) => {
  const check = () => seekable() && resolve();
  for (const name of ['durationchange', 'canplay', 'progress', 'timeupdate']) audio.addEventListener(name, check);
  check();
}), limit(120000)]);
const seeked = Promise.race([when(audio, 'seeked'), when(audio, 'error'), limit(120000)]);
audio.currentTime = 45;
const sought = await seeked;
const img = new Image();
const art = await Promise.race([
  new Promise((resolve) => { img.onload = () => resolve([img.naturalWidth, img.naturalHeight]); img.onerror = () => resolve('failed'); img.src = artUrl; }),
  limit(120000)]);
return { loaded, played, sought, duration: Math.round(audio.duration), time: audio.currentTime, art,
         mediaError: audio.error ? audio.error.code : 0 };
""", src, art_url)
        self.assertEqual((got["loaded"], got["played"], got["sought"], got["mediaError"]),
                         ("loadedmetadata", "playing", "seeked", 0), got)
        self.assertEqual(got["duration"], 60)
        self.assertGreaterEqual(got["time"], 44.9)
        self.assertEqual(got["art"], [24, 24])
        # Whether the player asks for a range after the seek depends on what it had read already (it may take
        # the whole answer at once); every request it made was answered, whole or in part.
        streamed = [l for l in self.driver.log_text().splitlines() if "music stream answered" in l]
        self.assertTrue(streamed)
        self.assertTrue(all(re.search(r"answered (200|206)", l) for l in streamed), streamed)

    def test_the_media_keys_reach_the_player_over_mpris(self):
        folder = os.path.join(self.home, "Keys")
        os.makedirs(folder)
        for name in ("01 First", "02 Second"):
            flac_of_tone(os.path.join(folder, name + ".flac"), 20)
        with open(os.path.join(folder, "cover.png"), "wb") as f:
            f.write(png(32, 32))
        self.driver.run("localStorage.setItem('pagelin.music.folders', JSON.stringify([arguments[0]]));", folder)
        self.driver.go(APP)
        # Opening the panel needs no gesture, and a pointer click may land beside the button while the title bar
        # still fills in on a loaded machine; the song's own click below is a real one.
        poll(lambda: self.driver.run("return !!document.querySelector('.pln-mp-tb-info');"), bool)
        self.driver.run("document.querySelector('.pln-mp-tb-info').click();")
        expanded = lambda: self.driver.run("return document.querySelector('.pln-mp-tb-info').getAttribute('aria-expanded');")
        self.assertEqual(poll(expanded, lambda v: v == "true"), "true")
        self.click('button[title="Play 01 First"]')
        title = lambda: self.driver.run("return document.querySelector('.pln-mp-tb-info').getAttribute('aria-label');")
        self.assertEqual(poll(title, lambda t: t == "01 First"), "01 First")
        names = poll(self.mpris_names, bool)
        self.assertTrue(names, "no org.mpris.MediaPlayer2 name while a song plays")
        # The session carries the program's identity, and artwork a desktop's media controls can fetch: the
        # loopback address of the music stream, not the page's own music: scheme.
        self.assertTrue(names[0].startswith("org.mpris.MediaPlayer2.com.pagelin.desktop."), names)
        self.assertEqual(self.mpris_property(names[0], "org.mpris.MediaPlayer2", "Identity"), "(<'Pagelin'>,)")
        metadata = poll(lambda: self.mpris_property(names[0], "org.mpris.MediaPlayer2.Player", "Metadata"),
                        lambda m: "mpris:artUrl" in m)
        art = re.search(r"'mpris:artUrl': <'([^']*)'>", metadata)
        self.assertTrue(art, metadata)
        self.assertRegex(art.group(1), r"^http://127\.0\.0\.1:\d+/music/")
        with urllib.request.urlopen(art.group(1), timeout=60) as answer:
            self.assertEqual(answer.read()[:8], b"\x89PNG\r\n\x1a\n")
        shots = os.environ.get("PAGELIN_SHOTS")
        if shots:
            os.makedirs(shots, exist_ok=True)
            with open(os.path.join(shots, "music-window-panel.png"), "wb") as f:
                f.write(base64.b64decode(self.driver.command("GET", "/screenshot")))
        subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={names[0]}", "/org/mpris/MediaPlayer2",
                        "org.mpris.MediaPlayer2.Player.Next"], check=True, capture_output=True, timeout=60)
        self.assertEqual(poll(title, lambda t: t == "02 Second"), "02 Second")

    def click(self, css):
        """A real click (the page sees a user's gesture) on the first element that matches, once it exists."""
        found = poll(lambda: self.driver.request("POST", f"/session/{self.driver.session}/element",
                                                 {"using": "css selector", "value": css})["value"],
                     lambda v: isinstance(v, dict) and "error" not in v)
        self.assertNotIn("error", found, css)
        self.driver.command("POST", f"/element/{next(iter(found.values()))}/click", {})

    @staticmethod
    def mpris_property(name, interface, prop):
        """The property's value as gdbus prints it."""
        return subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", "/org/mpris/MediaPlayer2",
                               "--method", "org.freedesktop.DBus.Properties.Get", interface, prop],
                              capture_output=True, text=True, timeout=60).stdout.strip()

    @staticmethod
    def mpris_names():
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                             capture_output=True, text=True, timeout=60).stdout
        return [line.split('"')[1] for line in out.splitlines() if '"org.mpris.MediaPlayer2.' in line]


if __name__ == "__main__":
    unittest.main()
