#!/usr/bin/env python3
"""The secret commands against a real Secret Service (GNOME Keyring on a private bus, read back with
secret-tool), and on a bus without one, where a secret lasts for the run and never reaches a file.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "opds", "tests"))
from opds_remote_test import CLI, private_env, serve, stop  # noqa: E402

NO_KEYRING = "No keyring is available, so Pagelin keeps this only until it closes."
VALUE = "s3cret-tok 9"


def files_holding(home, text):
    found = []
    for folder, _, files in os.walk(home):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    if text.encode() in f.read():
                        found.append(path)
    return found


class Home(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-secrets-")
        self.runtime = os.path.join(self.home, "run")
        os.makedirs(self.runtime, mode=0o700)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)


@unittest.skipUnless(shutil.which("dbus-run-session") and shutil.which("gnome-keyring-daemon")
                     and shutil.which("secret-tool"), "needs dbus, gnome-keyring and libsecret-tools")
class KeyringTest(Home):
    def test_set_get_delete_read_back_by_secret_tool(self):
        script = (
            'printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90\n'
            '"$CLI" invoke secret_set \'{"key":"account.token","value":"' + VALUE + '"}\'\n'
            '"$CLI" invoke secret_get \'{"key":"account.token"}\'\n'
            'secret-tool lookup app pagelin key account.token; echo\n'
            '"$CLI" invoke secret_get \'{"key":"tracker.kitsu"}\'\n'
            '"$CLI" invoke secret_set \'{"key":"account.tokens","value":"x"}\'\n'
            '"$CLI" invoke secret_delete \'{"key":"account.token"}\'\n'
            'secret-tool lookup app pagelin key account.token || echo removed\n'
            '"$CLI" invoke secret_get \'{"key":"account.token"}\'\n'
        )
        env = private_env(self.home, CLI=os.path.abspath(CLI), XDG_RUNTIME_DIR=self.runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        out = subprocess.run(["dbus-run-session", "--", "sh", "-c", script], env=env, capture_output=True,
                             text=True, timeout=120)
        if out.returncode == 90:
            self.skipTest("gnome-keyring-daemon could not start here: " + out.stderr[-300:])
        self.assertEqual(out.stdout.splitlines(), [
            "OK null", f'OK "{VALUE}"', VALUE, "OK null", "ERR Unknown secret name.", "OK null", "removed",
            "OK null"], out.stderr)
        self.assertNotIn(VALUE, out.stderr)
        self.assertEqual(files_holding(self.home, VALUE), [])


class WithoutKeyringTest(Home):
    def test_kept_for_this_run_only(self):
        env = private_env(self.home, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.home, "no-bus"),
                          XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        proc, commands = serve(env)
        try:
            self.assertEqual(commands.invoke("secret_set", {"key": "account.token", "value": VALUE}),
                             (False, NO_KEYRING))
            self.assertEqual(commands.invoke("secret_get", {"key": "account.token"}), (True, VALUE))
        finally:
            stop(proc, commands)
        self.assertEqual(files_holding(self.home, VALUE), [])
        # A new run does not know it, and says why rather than answering "none".
        out = subprocess.run([CLI, "invoke", "secret_get", '{"key":"account.token"}'], env=env,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.stdout.strip(), "ERR The keyring could not be read.")
        self.assertNotIn(VALUE, out.stderr)


if __name__ == "__main__":
    unittest.main()
