#!/usr/bin/env python3
"""The real window, driven through WebKitWebDriver under Xvfb: the command bridge, events, the capability
check, frames of other origins, and storage across restarts.

Run by ctest as: xvfb-run -a python3 window_test.py, with PAGELIN_BINARY naming build/pagelin.
"""
import base64
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

BINARY = os.environ.get("PAGELIN_BINARY", "build/pagelin")
APP = "app://localhost/"

# Resolves {ok, value} for one call of the page's invoke; the rejection's type is kept.
INVOKE = """
const [cmd, args] = arguments;
return window.__PAGELIN_INTERNALS__.invoke(cmd, args).then(
  (value) => ({ ok: true, value }), (value) => ({ ok: false, type: typeof value, value }));
"""


def png(width, height):
    """A small RGB PNG of one colour."""
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    rows = b"".join(b"\x00" + b"\xc0\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def poll(read, done, timeout=60):
    """Reads until `done` says so or the time is up; answers the last reading."""
    deadline = time.monotonic() + timeout
    value = read()
    while not done(value) and time.monotonic() < deadline:
        time.sleep(0.25)
        value = read()
    return value


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    """One WebKitWebDriver process and one session of the program, over plain HTTP JSON."""

    def __init__(self, home, args, binary=None, env=None):
        self.port = free_port()
        self.log_path = os.path.join(home, f"driver-{self.port}.log")
        # A runtime folder of its own: a program still ending elsewhere must not take this start over.
        self.runtime = tempfile.mkdtemp(prefix="run-", dir=home)
        # The translation models' service and the product site on a closed loopback port: no window test reaches
        # past this machine.
        env = {**os.environ, "XDG_DATA_HOME": os.path.join(home, "data"),
               "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_RUNTIME_DIR": self.runtime, "PAGELIN_LOG": "info",
               "PAGELIN_MODELS_API": "http://127.0.0.1:1/api", "PAGELIN_MODELS_FILES": "http://127.0.0.1:1/files",
               "PAGELIN_SITE_API": "http://127.0.0.1:1",
               **(env or {})}
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while True:
            try:
                self.request("GET", "/status")
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        options = {"binary": os.path.abspath(binary or BINARY), "args": args}
        answer = self.request("POST", "/session",
                              {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        self.session = answer["value"]["sessionId"]
        self.go(APP)

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            # Longer than any script's own limit (the session's script time-out), so a slow step answers
            # with what it waited for instead of the client giving up first.
            with urllib.request.urlopen(req, timeout=660) as r:
                return json.loads(r.read())
        except urllib.error.HTTPError as e:
            return json.loads(e.read())

    def command(self, method, path, body=None):
        answer = self.request(method, f"/session/{self.session}{path}", body)
        value = answer.get("value")
        if isinstance(value, dict) and "error" in value:
            raise AssertionError(f"{path}: {value['error']}: {value.get('message')}")
        return value

    def go(self, url):
        self.command("POST", "/url", {"url": url})

    def run(self, script, *args):
        """Runs the body of an async function in the page and returns what it resolves with."""
        wrapped = f"return (async function() {{ {script} }}).apply(null, arguments);"
        return self.command("POST", "/execute/sync", {"script": wrapped, "args": list(args)})

    def invoke(self, cmd, args=None):
        return self.run(INVOKE, cmd, args if args is not None else {})

    def close(self):
        try:
            self.request("DELETE", f"/session/{self.session}")
        finally:
            self.process.terminate()
            self.process.wait(timeout=30)
            self.log.close()

    def log_text(self):
        with open(self.log_path) as f:
            return f.read()


class ForeignSite:
    """A page of another origin on 127.0.0.1 that tries to reach the bridge and reports what it saw."""

    PAGE = b"""<!doctype html><script>
const seen = { internals: typeof window.__PAGELIN_INTERNALS__ };
try { seen.parent = typeof parent.__PAGELIN_INTERNALS__; } catch (e) { seen.parent = 'blocked'; }
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pagelin;
const posted = channel
  ? channel.postMessage('guess\\n{"id":777,"cmd":"cpu_count","args":{}}').then((v) => 'answered ' + v, (e) => 'failed ' + e)
  : Promise.resolve('no channel');
posted.then((v) => { seen.post = v; parent.postMessage(seen, '*'); });
</script>"""

    def __init__(self):
        page = self.PAGE

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def window_geometry(title):
    """(id, width, height, x, y) of the X window with that title, from xwininfo. A window that GTK
    destroys while xwininfo walks the tree (a drag's grab window, a tooltip) makes it fail with
    BadWindow; that says nothing of ours, so the walk is made again."""
    for _ in range(20):
        run = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        if run.returncode == 0:
            break
    else:
        raise AssertionError(f"xwininfo failed 20 times in a row: {run.stderr.strip()}")
    tree = run.stdout
    for line in tree.splitlines():
        if f'"{title}"' in line:
            parts = line.split()
            size = next(p for p in parts if "x" in p and "+" in p)
            dims, x, y = size.split("+")[0], size.split("+")[1], size.split("+")[2]
            w, h = dims.split("x")
            return parts[0], int(w), int(h), int(x), int(y)
    return None


def pointer_drag(title, start, end, expect):
    """Drags with the primary button from start to end; the window's geometry once it matches what
    the test expects. On a loaded machine the X server may deliver a press before the window has
    finished the previous grab and drop it, so a drag left wholly unanswered is made again (at most three
    times); what is asserted is the geometry, never the timing."""
    (x0, y0), (x1, y1) = start, end
    before = geometry = window_geometry(title)
    for _ in range(3):
        subprocess.run(["xdotool", "mousemove", str(x0), str(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.2",
                        "mousemove", str((x0 + x1) // 2), str((y0 + y1) // 2), "sleep", "0.2",
                        "mousemove", str(x1), str(y1), "sleep", "0.2", "mouseup", "1"], check=True)
        deadline = time.monotonic() + 20
        geometry = window_geometry(title)
        while not expect(geometry) and time.monotonic() < deadline:
            time.sleep(0.05)
            geometry = window_geometry(title)
        if expect(geometry) or geometry != before:
            break  # answered: a partial drag is not made again from a point that has moved
        time.sleep(0.5)
    return geometry


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(fields["Width"]), int(fields["Height"])


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-window-")
        cls.driver = Driver(cls.home, ["--automation"])
        cls.geometry = window_geometry("Pagelin desktop (beta)")

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_window_is_one_frameless_centred_window_with_a_minimum_size(self):
        self.assertIsNotNone(self.geometry, "no window titled 'Pagelin desktop (beta)'")
        wid, w, h, x, y = self.geometry
        self.assertEqual((w, h), (1340, 880))
        sw, sh = screen_size()
        self.assertEqual((x, y), ((sw - w) // 2, (sh - h) // 2))
        props = subprocess.run(["xprop", "-id", wid, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"], capture_output=True,
                               text=True, check=True).stdout
        self.assertIn("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0", props)  # decorations: none
        self.assertIn("program specified minimum size: 900 by 600", props)
        rect = self.driver.command("POST", "/window/rect", {"width": 500, "height": 400})
        self.assertEqual((rect["width"], rect["height"]), (900, 600))
        rect = self.driver.command("POST", "/window/rect", {"width": 1340, "height": 880})
        self.assertEqual((rect["width"], rect["height"]), (1340, 880))

    def test_window_has_the_program_icon(self):
        wid = self.geometry[0]
        props = subprocess.run(["xprop", "-id", wid, "_NET_WM_ICON"], capture_output=True, text=True, check=True).stdout
        self.assertTrue(props.startswith("_NET_WM_ICON(CARDINAL) ="), props[:200])

    def test_title_bar_and_rail_are_drawn(self):
        labels = self.driver.run("""
for (let i = 0; i < 200 && !document.querySelector('nav[aria-label="Sections"] [data-section]'); i++)
  await new Promise((r) => setTimeout(r, 50));
return [...document.querySelectorAll('.pln-titlebar button, nav[aria-label="Sections"] [data-section]')]
  .map((b) => b.dataset.section || b.getAttribute('aria-label'));
""")
        for label in ["Hide sidebar (Ctrl+B)", "Open on the right", "Full screen", "Minimize", "Maximize or restore",
                      "Close", "library", "settings"]:
            self.assertIn(label, labels)
        self.driver.run("await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 500)));")
        shot = base64.b64decode(self.driver.command("GET", "/screenshot"))
        self.assertEqual(shot[:8], b"\x89PNG\r\n\x1a\n")
        path = os.environ.get("PAGELIN_WINDOW_SHOT")
        if path:
            with open(path, "wb") as f:
                f.write(shot)

    def test_window_resizes_from_its_edges_and_moves_from_drag_regions(self):
        title = "Pagelin desktop (beta)"
        self.driver.command("POST", "/window/rect", {"width": 1340, "height": 880})
        try:
            _, w, h, x, y = window_geometry(title)
            right = x + w - 2
            wider = lambda g: g[1:3] == (w + 100, h)
            self.assertEqual(pointer_drag(title, (right, y + h // 2), (right + 100, y + h // 2), wider)[1:3], (w + 100, h))
            right += 100
            narrowest = lambda g: g[1:3] == (900, h)
            self.assertEqual(pointer_drag(title, (right, y + h // 2), (right - 1000, y + h // 2), narrowest)[1:3], (900, h))
            self.driver.run("""
const bar = document.createElement('div');
bar.setAttribute('data-pagelin-drag-region', '');
bar.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:40px;z-index:2147483647';
document.body.appendChild(bar);
""")
            _, w, h, x, y = window_geometry(title)
            target = (w, h, x - 100, y + 40)
            moved = pointer_drag(title, (x + 150, y + 20), (x + 50, y + 60), lambda g: g[1:] == target)
            self.assertEqual(moved[1:], target)
        finally:
            self.driver.command("POST", "/window/rect", {"width": 1340, "height": 880})

    def test_the_web_process_runs_with_the_engine_tuning(self):
        # The extension lies beside the program and must load into the web process (one built with the
        # program's sanitizers would not); the compiler setting must be in place before the process starts.
        def read(path, mode="r"):
            with open(path, mode) as f:
                return f.read()

        def children(pid, name):
            out = []
            for entry in filter(str.isdigit, os.listdir("/proc")):
                try:
                    fields = read(f"/proc/{entry}/stat").rsplit(")", 1)[1].split()
                    if fields[1] == str(pid) and read(f"/proc/{entry}/comm").startswith(name):
                        out.append(entry)
                except (OSError, IndexError):
                    pass
            return out

        program = children(self.driver.process.pid, "pagelin")
        self.assertEqual(len(program), 1, "the program under WebKitWebDriver")
        web = children(program[0], "WebKitWebProces")
        self.assertTrue(web, "no web process")
        for pid in web:
            self.assertTrue("/libpagelin-web-extension.so" in read(f"/proc/{pid}/maps"),
                            f"web process {pid} did not load the extension")
            environ = read(f"/proc/{pid}/environ", "rb").split(b"\0")
            for setting in [b"JSC_thresholdForOptimizeAfterWarmUp=20000", b"JSDisableGCTimer=1"]:
                self.assertIn(setting, environ)
        # The engine's system memory watch, which wakes every few seconds for ever, is not started.
        threads = []
        for task in os.listdir(f"/proc/{program[0]}/task"):
            try:
                threads.append(read(f"/proc/{program[0]}/task/{task}/comm").strip())
            except OSError:
                pass
        self.assertNotIn("PressureMonitor", threads)
        # Without a GPU the program opens no EGL driver of its own, while its web processes, which stop without
        # an EGL display, get theirs back.
        if not any(n.startswith("renderD") for n in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])):
            self.assertNotIn("/libEGL_mesa.so", read(f"/proc/{program[0]}/maps"))
            for pid in web:
                self.assertIn("/libEGL_mesa.so", read(f"/proc/{pid}/maps"))

    def test_commands_answer_through_the_bridge(self):
        cases = [
            ("cpu_count", {}, True, len(os.sched_getaffinity(0))),
            ("nope", {}, False, "Command nope not found"),
            ("set_close_to_tray", {}, False, "invalid args `enabled` for command `set_close_to_tray`: "
                                             "command set_close_to_tray missing required key enabled"),
            ("plugin:app|version", {}, True, "0.11.0"),
            ("plugin:window|is_visible", {}, True, True),
            ("plugin:window|is_fullscreen", {}, True, False),
            ("plugin:window|set_title", {"title": "x"}, False,
             "Command plugin:window|set_title not allowed by ACL"),
            ("plugin:http|fetch", {"clientConfig": {"url": "https://example.com/api/x"}}, False,
             "url not allowed on the configured scope: https://example.com/api/x"),
        ]
        for cmd, args, ok, value in cases:
            with self.subTest(cmd=cmd):
                answer = self.driver.invoke(cmd, args)
                self.assertEqual(answer["ok"], ok, answer)
                self.assertEqual(answer["value"], value)
                if not ok:
                    self.assertEqual(answer["type"], "string")

    def test_the_pages_api_requests_go_through_the_http_plugin(self):
        # The product site of a test build does not exist: the answer is the back end's own sentence of a
        # failed request, which shows the page's "/api/" fetch reached the plugin and passed its scope.
        # The page puts its fetch wrapper in place once the plugin's module has loaded, soon after start.
        deadline = time.monotonic() + 30
        while True:
            got = self.driver.run("return fetch('/api/me').then((r) => 'status ' + r.status, (e) => String(e))")
            failed = got.startswith("Couldn't reach ") or got.endswith(" didn't answer in time.")
            if failed or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertTrue(failed, got)

    def test_events_from_a_worker_reach_listeners_until_unlisten(self):
        got = self.driver.run("""
const I = window.__PAGELIN_INTERNALS__;
const got = [];
const unlisten = await I.listen('test:ping', (e) => got.push(e));
const other = await I.listen('test:other', (e) => got.push(e));
await I.invoke('test_emit', { event: 'test:ping', payload: { n: 1 } });
const beforeUnlisten = got.length;
unlisten();
await I.invoke('test_emit', { event: 'test:ping', payload: { n: 2 } });
await I.invoke('test_emit', { event: 'test:other', payload: null });
other();
return { beforeUnlisten, got };
""")
        # The event emitted during a command is delivered before the command's answer.
        self.assertEqual(got["beforeUnlisten"], 1)
        self.assertEqual(got["got"], [{"event": "test:ping", "payload": {"n": 1}},
                                      {"event": "test:other", "payload": None}])

    def test_bad_messages_are_rejected_and_the_bridge_goes_on(self):
        answers = self.driver.run("""
const post = (raw) => window.__PAGELIN_TEST__.post(raw).then((v) => ['ok', v], (e) => ['err', e]);
const I = window.__PAGELIN_INTERNALS__;
const big = 'a'.repeat(33 * 1024 * 1024);
const cyclic = {}; cyclic.self = cyclic;
return [
  await post('not json'),
  await post('{"id":900001,"cmd":"cpu_count"}'),
  await post('{"id":900001,"cmd":"cpu_count"}'),
  await post('{"id":900002,"cmd":"cpu_count","args":{"x":"' + big + '"}}'),
  await I.invoke('cpu_count', { x: big }).then((v) => ['ok', v], (e) => ['err', e]),
  await I.invoke('cpu_count', cyclic).then((v) => ['ok', v], (e) => ['err', typeof e]),
  await I.invoke('cpu_count').then((v) => ['ok', v], (e) => ['err', e]),
];
""")
        n = len(os.sched_getaffinity(0))
        self.assertEqual(answers, [
            ["err", "The command message is malformed."],
            ["ok", n],
            ["err", "The command id 900001 was already used."],
            ["err", "The command message is too large."],
            ["err", "The command message is too large."],
            ["err", "string"],
            ["ok", n],
        ])

    def test_a_page_of_another_origin_cannot_invoke(self):
        site = ForeignSite()
        try:
            framed = self.driver.run("""
const [url] = arguments;
return new Promise((resolve) => {
  window.addEventListener('message', (e) => resolve(e.data), { once: true });
  const frame = document.createElement('iframe');
  frame.src = url;
  document.body.appendChild(frame);
  setTimeout(() => resolve('no answer from the frame'), 10000);
});
""", site.url)
            self.assertEqual(framed["internals"], "undefined")
            self.assertEqual(framed["parent"], "blocked")
            self.assertEqual(framed["post"],
                             "answered " + json.dumps({"ok": False, "value":
                                                       "The command channel answers only the program's own window."},
                                                      separators=(",", ":")))
            self.driver.go(site.url)
            self.assertEqual(self.driver.run("return typeof window.__PAGELIN_INTERNALS__"), "undefined")
        finally:
            self.driver.go(APP)
            site.close()
        self.assertIn("refused a command message from outside the program's own top frame", self.driver.log_text())

    def test_reader_requests_are_answered_from_a_worker(self):
        # "eA" names no folder: the empty 404 arrives, the image fails instead of hanging.
        loaded = self.driver.run("""
return await new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve('loaded');
  img.onerror = () => resolve('failed');
  img.src = 'reader://localhost/?p=eA&c=0&pg=0';
  setTimeout(() => resolve('no answer'), 10000);
});
""")
        self.assertEqual(loaded, "failed")

    def test_reader_urls_show_pages_and_thumbnails(self):
        chapter = os.path.join(self.home, "Series", "Chapter 1")
        os.makedirs(chapter, exist_ok=True)
        with open(os.path.join(chapter, "001.png"), "wb") as f:
            f.write(png(30, 20))
        p = base64.urlsafe_b64encode(os.path.dirname(chapter).encode()).rstrip(b"=").decode()
        shown = self.driver.run("""
const load = (url) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
  img.onerror = () => resolve('failed');
  img.src = url;
  setTimeout(() => resolve('no answer'), 10000);
});
const [page, thumb] = arguments;
// A fetch from the program's own origin passes only when the answer allows that origin.
const fetched = await fetch(page).then((r) => r.blob()).then((b) => b.type, (e) => 'refused: ' + e);
return [await load(page), await load(thumb), fetched];
""", f"reader://localhost/?p={p}&c=0&pg=0", f"reader://localhost/?p={p}&c=0&pg=0&t=2")
        self.assertEqual(shown, [[30, 20], [360, 240], "image/png"])

    def test_inline_scripts_are_refused_by_the_content_security_policy(self):
        ran = self.driver.run("""
const s = document.createElement('script');
s.textContent = 'window.inlineRan = true';
document.head.appendChild(s);
return window.inlineRan === true;
""")
        self.assertFalse(ran)

    def test_the_page_cannot_open_a_socket_to_another_host(self):
        # The policy refuses the connection before any packet leaves: the violation event names connect-src.
        refused = self.driver.run("""
const violated = new Promise((resolve) => document.addEventListener('securitypolicyviolation',
  (e) => resolve(e.effectiveDirective || e.violatedDirective), { once: true }));
try { new WebSocket('wss://elsewhere.invalid/rooms'); } catch (e) { return 'connect-src'; }
return await violated;
""")
        self.assertEqual(refused, "connect-src")


class NoCapabilitiesTest(unittest.TestCase):
    def test_plugin_commands_outside_the_capabilities_are_refused(self):
        home = tempfile.mkdtemp(prefix="pagelin-window-")
        driver = Driver(home, ["--automation", "--no-capabilities"])
        try:
            for cmd in ["plugin:window|close", "plugin:app|version"]:
                answer = driver.invoke(cmd)
                self.assertEqual(answer, {"ok": False, "type": "string", "value": f"Command {cmd} not allowed by ACL"})
            listened = driver.run("return window.__PAGELIN_INTERNALS__.listen('x', () => {}).catch((e) => e)")
            self.assertEqual(listened, "Command plugin:event|listen not allowed by ACL")
            self.assertEqual(driver.invoke("cpu_count")["ok"], True)
        finally:
            driver.close()
            shutil.rmtree(home, ignore_errors=True)


class StorageTest(unittest.TestCase):
    def test_local_storage_and_indexeddb_survive_a_restart(self):
        home = tempfile.mkdtemp(prefix="pagelin-window-")
        open_db = """
const db = await new Promise((resolve, reject) => {
  const r = indexedDB.open('pagelin-test', 1);
  r.onupgradeneeded = () => r.result.createObjectStore('kv');
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(String(r.error));
});
"""
        try:
            first = Driver(home, ["--automation"])
            try:
                first.run(open_db + """
localStorage.setItem('pagelin.test', 'kept');
await new Promise((resolve, reject) => {
  const tx = db.transaction('kv', 'readwrite');
  tx.objectStore('kv').put('kept too', 'key');
  tx.oncomplete = resolve;
  tx.onerror = () => reject(String(tx.error));
});
db.close();
""")
            finally:
                first.close()
            second = Driver(home, ["--automation"])
            try:
                kept = second.run(open_db + """
const value = await new Promise((resolve) => {
  const r = db.transaction('kv').objectStore('kv').get('key');
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => resolve(null);
});
return [localStorage.getItem('pagelin.test'), value];
""")
            finally:
                second.close()
            self.assertEqual(kept, ["kept", "kept too"])
        finally:
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
