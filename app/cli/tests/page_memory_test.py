#!/usr/bin/env python3
"""Pages of archives that lie about their sizes cost memory by what they hold, not by what they claim:
every page of such a CBZ answers (404 or the page) from a pagelin-cli process that peaks well below the
claimed sizes.

Run by ctest with PAGELIN_CLI naming build/pagelin-cli.
"""
import base64
import bz2
import lzma
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

CLI = os.environ.get("PAGELIN_CLI", "build/pagelin-cli")
MIB = 1 << 20
# What one page may add to the program's own start-up peak (its libraries and, in the test build, the
# sanitizers' shadow memory): far below what the bombs claim.
PAGE_LIMIT_KIB = 64 * 1024

BZIP2, LZMA, ZSTD, XZ = 12, 14, 93, 95


def compress(method, data):
    if method == BZIP2:
        return bz2.compress(data)
    if method == LZMA:
        c = zipfile.LZMACompressor()  # the 4-byte version and properties header, then raw LZMA1
        return c.compress(data) + c.flush()
    if method == XZ:
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    return subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True, check=True).stdout


def zip_bytes(entries):
    """entries: (name, method, data, claimed size). Sizes in both headers are the claimed ones."""
    out, central = b"", b""
    for name, method, data, claimed in entries:
        packed = compress(method, data)
        crc = zlib.crc32(data)
        fields = struct.pack("<HHHHHIII", 63, 0, method, 0, 0, crc, len(packed), claimed)
        central += (b"PK\x01\x02" + struct.pack("<H", 63) + fields +
                    struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, len(out)) + name)
        out += b"PK\x03\x04" + fields + struct.pack("<HH", len(name), 0) + name + packed
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return out + central + end


def tiny_png(seed):
    row = bytes([0]) + bytes((seed * 7 + i) % 256 for i in range(12))
    ihdr = struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(row * 4)) + chunk(b"IEND", b"")


class PageMemoryTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="pagelin-memory-")
        self.env = dict(os.environ, XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        # The sanitizers' own bookkeeping is no part of what a page costs.
        self.env["ASAN_OPTIONS"] = "detect_leaks=0:malloc_fill_byte=0:max_free_fill_size=0"

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def reader(self, series, page):
        encoded = base64.urlsafe_b64encode(series.encode()).decode().rstrip("=")
        proc = subprocess.Popen([CLI, "reader", f"http://reader.localhost/?p={encoded}&c=0&pg={page}"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        out = proc.stdout.read().decode()
        _, status, usage = os.wait4(proc.pid, 0)
        proc.stdout.close()
        proc.returncode = os.waitstatus_to_exitcode(status)
        return out.splitlines()[0], usage.ru_maxrss

    def start_up_peak(self):
        """The peak of the program doing nothing but printing its usage."""
        proc = subprocess.Popen([CLI], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        _, _, usage = os.wait4(proc.pid, 0)
        return usage.ru_maxrss

    def test_claimed_sizes_cost_nothing(self):
        series = os.path.join(self.home, "lib", "Bombs")
        os.makedirs(series)
        entries = []
        for method, label in ((BZIP2, "bzip2"), (LZMA, "lzma"), (XZ, "xz"), (ZSTD, "zstd")):
            page = tiny_png(method)
            entries.append((f"{label}-1-honest.png".encode(), method, page, len(page)))
            entries.append((f"{label}-2-claims-500m.png".encode(), method, page, 500 * MIB))
            entries.append((f"{label}-3-claims-120m.png".encode(), method, page, 120 * MIB))
        data = zip_bytes(entries)
        self.assertLess(len(data), 4096)
        with open(os.path.join(series, "bombs.cbz"), "wb") as f:
            f.write(data)
        # The entries claiming 500 MiB are over the page cap and not listed: 8 pages, each method's
        # honest one first.
        answers = {}
        base_kib = self.start_up_peak()
        for page in range(8):
            status, peak_kib = self.reader(series, page)
            answers[page] = status
            self.assertLess(peak_kib - base_kib, PAGE_LIMIT_KIB,
                            f"page {page} answered {status} at {peak_kib} KiB (start-up {base_kib} KiB)")
        self.assertEqual([answers[p] for p in range(0, 8, 2)], ["STATUS 200"] * 4)
        self.assertEqual([answers[p] for p in range(1, 8, 2)], ["STATUS 404"] * 4)


if __name__ == "__main__":
    unittest.main()
