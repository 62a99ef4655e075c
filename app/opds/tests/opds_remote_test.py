#!/usr/bin/env python3
"""The phone remote as curl meets it on pagelin-cli serve (credentials, loopback), the desktop's side over the
command WebSocket, and the sharing password kept in a real Secret Service (GNOME Keyring on a private bus).

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "tests"))
from serve_opds_test import CLI, TOKEN, Commands, free_port  # noqa: E402

NO_KEYRING = "No keyring is available to keep the sharing password."


def curl(*args, data=None):
    """Status and body of one request with the server's credentials."""
    cmd = ["curl", "-s", "--max-time", "30", "-u", "u:p", "-o", "-", "-w", "\n%{http_code}", *args]
    if data is not None:
        cmd += ["-X", "POST", "--data-binary", "@-", "-H", "Content-Type: application/json"]
    out = subprocess.run(cmd, input=data, capture_output=True, timeout=60)
    body, _, status = out.stdout.rpartition(b"\n")
    return int(status), body


def serve(env):
    proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", env["HOME"]], env=env, stdout=subprocess.PIPE,
                            text=True)
    m = re.match(r"LISTENING (\d+)", proc.stdout.readline())
    if not m:
        proc.kill()
        raise RuntimeError("serve did not start")
    return proc, Commands(int(m.group(1)))


def stop(proc, commands):
    commands.sock.close()
    proc.terminate()
    proc.wait(timeout=60)
    proc.stdout.close()


def private_env(home, **more):
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               PAGELIN_SERVE_TOKEN=TOKEN)
    env.update(more)
    return env


class RemoteOverCurlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="pagelin-remote-")
        cls.proc, cls.commands = serve(private_env(cls.home))

    @classmethod
    def tearDownClass(cls):
        stop(cls.proc, cls.commands)
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        port = free_port()
        ok, status = self.commands.invoke("opds_start", {"roots": [self.home], "port": port, "username": "u",
                                                         "password": "p", "bind": "local"})
        self.assertTrue(ok, status)
        self.base = f"http://127.0.0.1:{port}"

    def invoke_seeing_events(self, cmd, args=None):
        """A command's answer and the events that reached the WebSocket before it."""
        self.commands.last_id += 1
        self.commands.send(json.dumps({"id": self.commands.last_id, "cmd": cmd, "args": args or {}}))
        events = []
        while True:
            msg = json.loads(self.commands.receive())
            if "event" in msg:
                events.append((msg["event"], msg["payload"]))
            elif msg.get("id") == self.commands.last_id:
                return msg["ok"], msg["value"], events

    def test_queue_routes(self):
        ok_body = b'{"ok":true}'
        cases = [
            # path, body, status, answer
            ("/opds/download", b'{"id":"  "}', 400, b"bad request"),
            ("/opds/task", b'{"id":"t","kind":"tool"}', 400, b"bad request"),
            ("/opds/control", b'{"id":"s","action":"Pause"}', 400, b"bad request"),
            ("/opds/download", b'{"id":"s","vol":2.5}', 400, b"bad request"),
            ("/opds/download", b'{"id":"s","vol":"2"}', 400, b"bad request"),
            ("/opds/download", b'{"id":"s","at":-1}', 400, b"bad request"),
            ("/opds/download", b'{"id":"s","id":"t"}', 400, b"bad request"),
            ("/opds/download", b'{"id":"s\xff"}', 400, b"bad body"),
            ("/opds/download", b'{"id":"s","vol":1,"at":5}', 200, ok_body),
            ("/opds/download", b'{"id":"s","vol":1}', 200, ok_body),  # the same: one entry
            ("/opds/download", b'{"id":"s","chapters":[2,1]}', 200, ok_body),
            ("/opds/download", b'{"id":"s","chapters":[1,2]}', 200, ok_body),  # another order: another entry
            ("/opds/control", b'{"id":"s","vol":1,"action":"pause"}', 200, ok_body),
            ("/opds/control", b'{"id":"s","vol":1,"action":"resume"}', 200, ok_body),  # replaces the pause
            ("/opds/task", json.dumps({"id": "d", "kind": "dedup_delete", "params": {"selections": [
                {"chapterPath": "/etc", "entry": "/etc/passwd", "inArchive": False}]}}).encode(), 400, b"bad request"),
        ]
        for path, body, status, answer in cases:
            with self.subTest(path=path, body=body):
                self.assertEqual(curl(self.base + path, data=body), (status, answer))
        ok, downloads = self.commands.invoke("opds_take_downloads")
        self.assertTrue(ok, downloads)
        self.assertEqual([(d["vol"], d["chapters"]) for d in downloads], [(1, None), (None, [2, 1]), (None, [1, 2])])
        self.assertNotEqual(downloads[0]["at"], 5)
        self.assertEqual(list(downloads[0]), ["id", "title", "vol", "chapters", "at"])
        self.assertEqual(self.commands.invoke("opds_take_downloads"), (True, []))
        self.assertEqual(self.commands.invoke("opds_take_controls"),
                         (True, [{"id": "s", "vol": 1, "chapters": None, "action": "resume"}]))
        self.assertEqual(curl(self.base + "/opds/download", data=b'{"id":"s"}', )[0], 200)
        self.assertEqual(curl("--user", "u:wrong", self.base + "/opds/download", data=b'{"id":"x"}')[0], 401)

    def test_boards_and_commands(self):
        self.assertEqual(curl(self.base + "/opds/library-meta"), (200, b'{"organizable":[],"tools":null}'))
        board = '[{"id":"1","title":"A","vol":2,"status":"active","progress":0.5,"chapters":null,"reason":""}]'
        self.assertEqual(self.commands.invoke("opds_set_downloads", {"items": json.loads(board)}), (True, None))
        self.assertEqual(curl(self.base + "/opds/downloads"), (200, board.encode()))
        ok, error = self.commands.invoke("opds_set_downloads", {"items": [{"id": "1", "progress": None}]})
        self.assertFalse(ok)
        self.assertIn("progress", error)
        self.assertEqual(curl(self.base + "/opds/downloads"), (200, board.encode()))

        self.assertEqual(curl(self.base + "/opds/remote", data=b'{"action":"next"}'), (200, b'{"ok":true}'))
        ok, _, events = self.invoke_seeing_events("opds_status")
        self.assertIn(("remote:command", {"action": "next", "value": None}), events)
        for path, body in (("/opds/remote", b'{"action":"Next"}'), ("/opds/remote", b'{"value":1}'),
                           ("/opds/music", b'{"action":"open"}')):
            self.assertEqual(curl(self.base + path, data=body), (400, b'{"error":"unknown action"}'))
        self.assertEqual(self.invoke_seeing_events("opds_status")[2], [])

        self.commands.invoke("opds_set_music_state", {"music": {
            "track": {"title": "T", "art": "music://localhost/?art=1"},
            "upNext": [{"title": "N", "art": "https://a.example/n.jpg", "path": "/m/n.mp3"}]}})
        self.assertEqual(json.loads(curl(self.base + "/opds/music")[1]),
                         {"music": {"track": {"title": "T"}, "upNext": [{"title": "N",
                                                                        "art": "https://a.example/n.jpg"}]}})
        self.commands.invoke("opds_stop")
        self.assertEqual(self.commands.invoke("opds_set_tools", {"tools": {"kinds": []}}), (True, None))


@unittest.skipUnless(shutil.which("dbus-run-session") and shutil.which("gnome-keyring-daemon")
                     and shutil.which("secret-tool"), "needs dbus, gnome-keyring and libsecret-tools")
class SharingPasswordTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-keyring-")
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, mode=0o700)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def test_kept_in_the_keyring(self):
        script = (
            'printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90\n'
            '"$CLI" invoke opds_password_set \'{"password":"s3cret pw"}\'\n'
            '"$CLI" invoke opds_password_get\n'
            'secret-tool lookup app pagelin key opds.pass; echo\n'
            '"$CLI" invoke opds_password_set \'{"password":""}\'\n'
            'secret-tool lookup app pagelin key opds.pass || echo cleared\n'
        )
        env = private_env(self.home, CLI=os.path.abspath(CLI), XDG_RUNTIME_DIR=self.runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        out = subprocess.run(["dbus-run-session", "--", "sh", "-c", script], env=env, capture_output=True, text=True,
                             timeout=120)
        if out.returncode == 90:
            self.skipTest("gnome-keyring-daemon could not start here: " + out.stderr[-300:])
        self.assertEqual(out.stdout.splitlines(), ['OK null', 'OK "s3cret pw"', "s3cret pw", "OK null", "cleared"],
                         out.stderr)

    def test_without_a_keyring_kept_for_this_run_only(self):
        env = private_env(self.home, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.home, "no-bus"))
        env.pop("DISPLAY", None)
        proc, commands = serve(env)
        try:
            self.assertEqual(commands.invoke("opds_password_set", {"password": "s3cret pw"}), (False, NO_KEYRING))
            self.assertEqual(commands.invoke("opds_password_get"), (True, "s3cret pw"))
        finally:
            stop(proc, commands)
        written = []
        for folder, _, files in os.walk(self.home):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    if b"s3cret" in f.read():
                        written.append(name)
        self.assertEqual(written, [])
        # A new run does not know it.
        out = subprocess.run([CLI, "invoke", "opds_password_get"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.stdout.strip(), 'OK ""')


if __name__ == "__main__":
    unittest.main()
