#!/usr/bin/env python3
"""The OPDS server under a crowd of idle connections: a pagelin-cli serve held to 1,024 descriptors (soft and
hard, so it cannot raise them) with 1,100 connections that never send a request. An authorised request is
still answered and the library still opens its own files (reader_chapters lists the series' chapters).

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli", "tests"))
from serve_opds_test import CLI, TOKEN, Commands, free_port  # noqa: E402

IDLE = 1100
LIMIT = 1024


def held_to_limit():
    resource.setrlimit(resource.RLIMIT_NOFILE, (LIMIT, LIMIT))


class CrowdTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-crowd-")
        self.series = os.path.join(self.home, "library", "Crowd")
        for chapter in ("Chapter 1", "Chapter 2"):
            os.makedirs(os.path.join(self.series, chapter))
            for page in ("001.jpg", "002.jpg"):
                with open(os.path.join(self.series, chapter, page), "wb") as f:
                    f.write(b"\xff\xd8\xff\xd9")
        env = dict(os.environ, HOME=self.home, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   PAGELIN_SERVE_TOKEN=TOKEN)
        self.proc = subprocess.Popen([CLI, "serve", "--port", "0", "--web", self.home], env=env,
                                     stdout=subprocess.PIPE, text=True, preexec_fn=held_to_limit)
        m = re.match(r"LISTENING (\d+)", self.proc.stdout.readline())
        self.assertTrue(m, "serve did not start")
        self.commands = Commands(int(m.group(1)))
        self.idle = []

    def tearDown(self):
        for s in self.idle:
            s.close()
        self.commands.sock.close()
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def test_idle_crowd_leaves_room_for_the_owner_and_the_library(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard != resource.RLIM_INFINITY and hard < IDLE + 100:
            self.skipTest(f"this test process may open only {hard} descriptors")
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard == resource.RLIM_INFINITY else max(soft, hard), hard))
        port = free_port()
        ok, status = self.commands.invoke("opds_start", {"roots": [os.path.join(self.home, "library")], "port": port,
                                                         "username": "u", "password": "p", "bind": "local"})
        self.assertTrue(ok, status)
        for _ in range(IDLE):
            self.idle.append(socket.create_connection(("127.0.0.1", port), timeout=30))
        # Accepted after every idle one: the listening socket hands connections over in order.
        out = subprocess.run(["curl", "-s", "-u", "u:p", "--max-time", "60", "-o", "-", "-w", "\n%{http_code}",
                              f"http://127.0.0.1:{port}/opds/caps"], capture_output=True, timeout=120)
        body, _, code = out.stdout.rpartition(b"\n")
        self.assertEqual(code, b"200", out.stderr)
        self.assertIn(b"features", body)
        ok, chapters = self.commands.invoke("reader_chapters", {"path": self.series})
        self.assertTrue(ok, chapters)
        self.assertEqual(len(chapters), 2, chapters)


if __name__ == "__main__":
    unittest.main()
