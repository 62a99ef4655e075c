#!/usr/bin/env python3
"""The program's life in the real window under Xvfb with a session bus: the tray and its menu,
close-to-tray, the exit code and exit hook, hand-overs from second starts (files and deep links) and
restarts.

Run by ctest as: xvfb-run -a dbus-run-session -- python3 lifecycle_test.py, with PAGELIN_BINARY naming
build/pagelin. A fake StatusNotifierWatcher (python3-dbusmock) plays the desktop's tray host.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import dbus
import dbusmock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import BINARY, Driver  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def wait_for(what, check, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Program:
    """The program started by WebKitWebDriver through a wrapper that records its pid, its standard error and
    its exit code."""

    def __init__(self, home, args=("--automation",)):
        self.home = home
        self.files = tempfile.mkdtemp(prefix="program-", dir=home)
        self.wrapper = os.path.join(self.files, "pagelin-wrapper")
        self.stderr = os.path.join(self.files, "stderr")
        self.exit_file = os.path.join(self.files, "exit-code")
        write(self.wrapper, f"""#!/bin/sh
"{os.path.abspath(BINARY)}" "$@" 2>>"{self.stderr}" &
echo $! > "{self.files}/pid"
wait $!
echo $? > "{self.exit_file}.part" && mv "{self.exit_file}.part" "{self.exit_file}"
""")
        os.chmod(self.wrapper, 0o755)
        self.driver = Driver(home, list(args), binary=self.wrapper)
        self.pid = int(read(os.path.join(self.files, "pid")))

    @property
    def runtime(self):
        return self.driver.runtime

    def invoke(self, cmd, args=None):
        answer = self.driver.invoke(cmd, args)
        if not answer["ok"]:
            raise AssertionError(f"{cmd}: {answer['value']}")
        return answer["value"]

    def send(self, cmd):
        """Invokes without waiting for the answer; the program may end before the driver hears back."""
        try:
            self.driver.run(f"window.__PAGELIN_INTERNALS__.invoke('{cmd}'); return null")
        except AssertionError as e:
            print(f"send {cmd}: {e}", file=sys.stderr)

    def close_window(self):
        """The window's own close request, as from the title bar's close button."""
        self.send("plugin:window|close")

    def alive(self):
        return not os.path.exists(self.exit_file)

    def exit_code(self, timeout=30):
        try:
            wait_for("the program to end", lambda: os.path.exists(self.exit_file), timeout)
        except AssertionError as e:
            raise AssertionError(f"{e}; its log:\n{self.log()[-3000:]}") from None
        return int(read(self.exit_file))

    def log(self):
        return read(self.stderr, "rb").decode(errors="replace")

    def close(self):
        try:
            self.driver.close()
        except Exception:
            pass
        if self.alive():
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class TrayHost:
    """A fake StatusNotifierWatcher on the session bus that accepts every item."""

    def __init__(self):
        self.process = dbusmock.DBusTestCase.spawn_server(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                                          system_bus=False, stdout=subprocess.DEVNULL)
        self.bus = dbus.SessionBus()
        self.mock = dbus.Interface(self.bus.get_object(WATCHER, "/StatusNotifierWatcher"), dbusmock.MOCK_IFACE)
        self.mock.AddMethod("", "RegisterStatusNotifierItem", "s", "", "")
        self.mock.AddMethod("", "RegisterStatusNotifierHost", "s", "", "")
        self.mock.AddProperties("", {"IsStatusNotifierHostRegistered": True, "ProtocolVersion": dbus.Int32(0),
                                     "RegisteredStatusNotifierItems": dbus.Array([], signature="s")})

    def registered(self):
        return [c for c in self.mock.GetCalls() if c[1] == "RegisterStatusNotifierItem"]

    def item(self, pid):
        """(bus name, object path) of the tray item the program with that pid registered."""
        wait_for("the tray item", self.registered)
        path = str(self.registered()[-1][2][0])
        dbus_iface = dbus.Interface(self.bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                                    "org.freedesktop.DBus")
        for name in dbus_iface.ListNames():
            if name.startswith(":") and dbus_iface.GetConnectionUnixProcessID(name) == pid:
                try:
                    self.bus.get_object(name, path).Get(ITEM, "Id", dbus_interface=dbus.PROPERTIES_IFACE)
                    return name, path
                except dbus.DBusException:
                    continue
        raise AssertionError("no connection of the program serves the tray item")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=60)


class Tray:
    """The program's tray item and its menu, as a tray host sees them."""

    def __init__(self, host, pid):
        self.bus = host.bus
        name, path = host.item(pid)
        self.item = self.bus.get_object(name, path)
        self.menu = self.bus.get_object(name, self.prop("Menu"))

    def prop(self, key):
        return self.item.Get(ITEM, key, dbus_interface=dbus.PROPERTIES_IFACE)

    def entries(self):
        _, (_, _, children) = self.menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
        return [(int(c[0]), str(c[1].get("label", ""))) for c in children]

    def click(self, label):
        ident = next(i for i, text in self.entries() if text == label)
        self.menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0), dbus_interface=MENU)


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-life-")
        self.programs = []
        self.host = None

    def tearDown(self):
        for p in self.programs:
            p.close()
        if self.host:
            self.host.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, args=("--automation",)):
        p = Program(self.home, args)
        self.programs.append(p)
        return p

    def visible(self, p):
        return p.invoke("plugin:window|is_visible")

    def test_tray_menu_shows_the_window_and_quits_while_hidden(self):
        self.host = TrayHost()
        p = self.start()
        tray = Tray(self.host, p.pid)
        self.assertEqual(str(tray.prop("Id")), "main-tray")
        self.assertEqual(str(tray.prop("Title")), "Pagelin")
        self.assertEqual([label for _, label in tray.entries()], ["Show Pagelin", "Quit Pagelin"])
        # The page may promise the tray now.
        wait_for("the page to learn of the tray host", lambda: p.invoke("tray_shown"))
        # The host finds the icon by its name in the theme folder the item names.
        icon, theme = str(tray.prop("IconName")), str(tray.prop("IconThemePath"))
        self.assertEqual(icon, "com.pagelin.desktop")
        with open(os.path.join(theme, "hicolor", "128x128", "apps", icon + ".png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

        p.close_window()  # close-to-tray is on until the front end says otherwise
        wait_for("the window to hide", lambda: not self.visible(p))
        self.assertTrue(p.alive())
        tray.click("Show Pagelin")
        wait_for("the window to come back", lambda: self.visible(p))

        # The title bar's own Close button takes the same road as the window manager's close.
        p.driver.run("document.querySelector('.pln-titlebar button[aria-label=\"Close\"]').click();")
        wait_for("the window to hide", lambda: not self.visible(p))
        tray.click("Quit Pagelin")
        self.assertEqual(p.exit_code(), 0)
        self.assertIn("exit: managed server stopped, keep-awake released", p.log())

    def test_closing_with_close_to_tray_off_ends_the_program_through_the_exit_hook(self):
        p = self.start()
        # The front end sends its saved choice when it starts, maybe after this test's own call on a
        # loaded machine: save the same choice there so whichever comes last says the same.
        p.driver.run("localStorage.setItem('pagelin.system.closeToTray', '0'); return null")
        self.assertIsNone(p.invoke("set_close_to_tray", {"enabled": False}))
        p.close_window()
        self.assertEqual(p.exit_code(), 0)
        self.assertIn("exit: managed server stopped, keep-awake released", p.log())

    def test_without_a_tray_host_closing_ends_the_program(self):
        # No StatusNotifierWatcher on the bus: a hidden window would leave a program nobody sees.
        p = self.start()
        self.assertIs(p.invoke("tray_shown"), False)
        p.close_window()
        self.assertEqual(p.exit_code(), 0)
        self.assertIn("close request: exit (no tray host)", p.log())
        self.assertIn("exit: managed server stopped, keep-awake released", p.log())

    def test_a_worker_blocked_for_ever_never_keeps_the_program_alive(self):
        self.host = TrayHost()
        for end in ("SIGTERM", "Quit Pagelin"):
            with self.subTest(end=end):
                p = self.start()
                tray = Tray(self.host, p.pid)
                p.send("test_block_forever")
                time.sleep(0.2)  # not a synchronisation: the job only has to have started, or not
                if end == "SIGTERM":
                    os.kill(p.pid, signal.SIGTERM)
                else:
                    tray.click("Quit Pagelin")
                # A hang never ends; the 3 s grace shows in the log. How long a loaded machine takes to
                # get there is not this test's business.
                self.assertEqual(p.exit_code(timeout=60), 0)
                self.assertIn("exit: managed server stopped, keep-awake released", p.log())
                self.assertIn("jobs still running after 3 s", p.log())
                p.close()

    def test_a_second_start_hands_over_its_files_and_links_and_ends(self):
        self.host = TrayHost()
        p = self.start()
        p.driver.run("""
window.__got = [];
const I = window.__PAGELIN_INTERNALS__;
await I.listen('open-files', (e) => window.__got.push(e));
await I.listen('deep-link', (e) => window.__got.push(e));
""")
        self.assertEqual(p.invoke("take_open_files"), [])
        Tray(self.host, p.pid)  # the tray is up: closing hides
        p.close_window()
        wait_for("the window to hide", lambda: not self.visible(p))

        shelf = os.path.join(self.home, "shelf")
        os.makedirs(os.path.join(shelf, "folder.cbz"))
        for name in ["x.cbz", "BOOK.CBZ", "book.cbz.txt"]:
            write(os.path.join(shelf, name), "x")
        env = dict(os.environ, XDG_RUNTIME_DIR=p.runtime)
        env.pop("DISPLAY", None)  # a second start never opens a window
        second = subprocess.run([os.path.abspath(BINARY), "x.cbz", "folder.cbz", "missing.cbz", "book.cbz.txt", "BOOK.CBZ",
                                 "pagelin://cb?x=1"], cwd=shelf, env=env, capture_output=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)

        wait_for("the window to come back", lambda: self.visible(p))
        # The page drains the queue on "open-files" and opens only the last archive handed over, titled by the
        # file (it lies outside the library); which paths were queued is the back end's own test.
        wait_for("the reader to open the last file", lambda: p.driver.run(
            "const t = document.querySelector('.pln-titlebar-title');"
            "return (t && t.textContent.startsWith('BOOK')) || [...document.querySelectorAll('.pln-toast-message')]"
            ".some((m) => m.textContent.startsWith(\"Couldn't open BOOK.CBZ: \"))"))
        self.assertEqual(p.invoke("take_open_files"), [])
        got = wait_for("the events", lambda: (lambda g: g if len(g) >= 2 else None)(p.driver.run("return window.__got")))
        self.assertEqual(got, [{"event": "deep-link", "payload": ["pagelin://cb?x=1"]},
                               {"event": "open-files", "payload": None}])

    def test_page_notifications_reach_the_desktop_notification_service(self):
        daemon, obj = dbusmock.DBusTestCase.spawn_server_template("notification_daemon", {},
                                                                  stdout=subprocess.DEVNULL)
        try:
            mock = dbus.Interface(obj, dbusmock.MOCK_IFACE)
            p = self.start()
            self.assertIs(p.invoke("plugin:notification|is_permission_granted"), True)
            permission = p.driver.run("new Notification('Chapter ready', { body: 'Vol 3' }); "
                                      "return Notification.permission")
            self.assertEqual(permission, "granted")
            calls = wait_for("the notification", lambda: [c for c in mock.GetCalls() if c[1] == "Notify"])
            app, _, _, summary, body = (str(a) for a in calls[0][2][:5])
            self.assertEqual((app, summary, body), ("Pagelin", "Chapter ready", "Vol 3"))
        finally:
            daemon.terminate()
            daemon.wait(timeout=60)

    def test_the_file_dialog_answers_the_chosen_path_or_null(self):
        p = self.start()
        book = os.path.join(self.home, "pick.cbz")
        write(book, "x")

        def choose(*keys):
            answer = {}
            asking = threading.Thread(target=lambda: answer.update(p.driver.invoke(
                "plugin:dialog|open", {"options": {"title": "Pick a book", "defaultPath": self.home}})))
            asking.start()
            wait_for("the dialog to take the keyboard", lambda: subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "Pick a book", "windowfocus", "--sync"],
                capture_output=True).returncode == 0)
            for k in keys:  # a leading "/" opens the chooser's location field
                subprocess.run(["xdotool", "type", "--delay", "10", k] if k.startswith("/") else ["xdotool", "key", k],
                               check=True)
            asking.join(30)
            return answer

        self.assertEqual(choose(book, "Return"), {"ok": True, "value": book})
        self.assertEqual(choose("Escape"), {"ok": True, "value": None})

    def test_the_folder_dialog_chooses_the_folder_typed_on_enter(self):
        p = self.start()
        folder = os.path.join(self.home, "series")
        os.makedirs(os.path.join(folder, "Chapter 1"))
        answer = {}
        asking = threading.Thread(target=lambda: answer.update(p.driver.invoke(
            "plugin:dialog|open", {"options": {"title": "Pick a folder", "directory": True}})))
        asking.start()
        wait_for("the dialog to take the keyboard", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "Pick a folder", "windowfocus", "--sync"],
            capture_output=True).returncode == 0)
        # The leading "/" opens the location field; Enter chooses the folder typed rather than stepping into it
        # or into the subfolder the completion offers.
        subprocess.run(["xdotool", "type", "--delay", "10", folder], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        asking.join(30)
        self.assertEqual(answer, {"ok": True, "value": folder})

    def test_restart_starts_a_new_copy_with_the_same_arguments(self):
        p = self.start(("--automation", "--no-capabilities"))
        cmdline = read(f"/proc/{p.pid}/cmdline", "rb")
        p.send("restart_app")
        self.assertEqual(p.exit_code(), 0)
        self.assertIn("exit: managed server stopped, keep-awake released", p.log())

        def new_copy():
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == p.pid:
                    continue
                try:
                    if read(f"/proc/{entry}/cmdline", "rb") != cmdline:
                        continue
                    if f"XDG_RUNTIME_DIR={p.runtime}".encode() not in read(f"/proc/{entry}/environ", "rb").split(b"\0"):
                        continue
                    return int(entry)
                except OSError:
                    continue
            return None

        pid = wait_for("the new copy", new_copy)
        self.assertNotEqual(pid, p.pid)
        os.kill(pid, signal.SIGTERM)  # ends through its own exit path
        wait_for("the new copy to end", lambda: not os.path.exists(f"/proc/{pid}") or
                 read(f"/proc/{pid}/stat").split()[2] == "Z")


if __name__ == "__main__":
    unittest.main(verbosity=2)
