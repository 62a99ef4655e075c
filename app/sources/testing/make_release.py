#!/usr/bin/env python3
"""Makes a stand-in of the Suwayomi server release for Linux: a .tar.gz holding the server jar (with its
bundled WebUI.zip) and a Java runtime whose "bin/java" is a script that starts fake_suwayomi.py on
$PAGELIN_SUWAYOMI_PORT, records its arguments in <rootDir>/argv.json and ignores SIGTERM when
<rootDir>/ignore-term exists. A relative link among the runtime's notices points inside the release.

Usage: make_release.py OUT.tar.gz [--link inside|outside|dotdot|absolute] [--pad MB] [--no-launcher]
"""
import argparse
import io
import os
import sys
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = "Suwayomi-Server-v2.0.1727-linux-x64"

LAUNCHER = """#!/usr/bin/env python3
import json, os, sys
args = sys.argv[1:]
root = next(a.split("=", 1)[1] for a in args if a.startswith("-Dsuwayomi.tachidesk.config.server.rootDir="))
os.makedirs(root, exist_ok=True)
with open(os.path.join(root, "argv.json"), "w") as f:
    json.dump(sys.argv, f)
extra = ["--ignore-term"] if os.path.exists(os.path.join(root, "ignore-term")) else []
port = os.environ.get("PAGELIN_SUWAYOMI_PORT", "4567")
os.execv(sys.executable, [sys.executable, %r, "--port", port, *extra, "--", *args])
""" % os.path.join(HERE, "fake_suwayomi.py")


def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()


def add(tar, name, data, mode=0o644):
    info = tarfile.TarInfo(f"{TOP}/{name}")
    info.size = len(data)
    info.mode = mode
    tar.addfile(info, io.BytesIO(data))


def add_link(tar, name, target):
    info = tarfile.TarInfo(f"{TOP}/{name}")
    info.type = tarfile.SYMTYPE
    info.linkname = target
    tar.addfile(info)


def padding(mb):
    # Runtime files that hardly compress, so the archive is about this large.
    return os.urandom(mb << 20)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--link", default="inside", choices=["inside", "outside", "dotdot", "absolute", "none"])
    parser.add_argument("--pad", type=int, default=0, help="megabytes of runtime files (about the archive's size)")
    parser.add_argument("--no-launcher", action="store_true")
    args = parser.parse_args()
    webui = zip_bytes([("index.html", "<!doctype html><title>Suwayomi</title>"), ("assets/app.js", "void 0;")])
    jar = zip_bytes([("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"), ("WebUI.zip", webui)])
    with tarfile.open(args.out, "w:gz", compresslevel=1) as tar:
        add(tar, "bin/Suwayomi-Server.jar", jar)
        if not args.no_launcher:
            add(tar, "jre/bin/java", LAUNCHER.encode(), 0o755)
        add(tar, "jre/legal/java.base/LICENSE", b"the runtime's licence\n")
        links = {
            "inside": "../java.base/LICENSE",
            "outside": "../../../../../outside.txt",
            "dotdot": "..",
            "absolute": "/etc/passwd",
        }
        if args.link != "none":
            add_link(tar, "jre/legal/java.desktop/LICENSE", links[args.link])
        if args.link == "dotdot":
            add(tar, "jre/legal/java.desktop/LICENSE/escaped.txt", b"x")
        if args.pad:
            data = padding(args.pad)
            for i in range(0, len(data), 64 << 20):
                add(tar, f"jre/lib/modules.{i >> 26}", data[i : i + (64 << 20)])


if __name__ == "__main__":
    sys.exit(main())
