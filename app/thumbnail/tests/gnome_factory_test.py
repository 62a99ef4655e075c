#!/usr/bin/python3
"""The thumbnailer as GNOME Files runs it: libgnome-desktop's thumbnail factory reads the key file from
$XDG_DATA_HOME and runs the program inside bubblewrap (read-only /usr, private /tmp, no network).

In a mount namespace of its own the test puts the program on a tmpfs over /usr/local/bin, where the sandbox
can see it, then asks the factory for thumbnails of a CBZ, a CBR and a broken file. It exits 77 (skipped)
only when a facility is missing here: the GnomeDesktop bindings, bubblewrap, or the right to make a mount
namespace.
Environment: PAGELIN_THUMBNAILER (the program), PAGELIN_KEY_FILE (pagelin.thumbnailer)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SKIP = 77
MARK = "PAGELIN_GNOME_FACTORY_NAMESPACE"


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def png(width, height, rgb):
    row = b"\0" + bytes(rgb) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def rar4(entries):
    """A RAR 1.5-4 archive of stored entries."""
    def block(kind, flags, rest):
        head = bytes([kind]) + struct.pack("<HH", flags, len(rest) + 7) + rest
        return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head
    out = b"Rar!\x1a\x07\x00" + block(0x73, 0, bytes(6))
    for name, data in entries:
        name = name.encode()
        rest = struct.pack("<IIBIIBBHI", len(data), len(data), 0, zlib.crc32(data), 0x00210000, 20, 0x30,
                           len(name), 0x20) + name
        out += block(0x74, 0x8000, rest) + data
    return out + block(0x7B, 0x4000, b"")


def prepare_or_skip():
    try:
        import gi
        gi.require_version("GnomeDesktop", "3.0")
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GnomeDesktop  # noqa: F401
    except (ImportError, ValueError) as e:
        skip(f"no GnomeDesktop 3.0 bindings (python3-gi, gir1.2-gnomedesktop-3.0): {e}")
    if not shutil.which("bwrap"):
        skip("no bubblewrap: the thumbnail factory runs thumbnailers only inside it")
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        skip("no mount namespace can be made here (unshare -m)")
    if subprocess.run(["bwrap", "--ro-bind", "/", "/", "--unshare-all", "true"], capture_output=True).returncode != 0:
        skip("bubblewrap cannot make its sandbox here")


def main():
    program = os.environ["PAGELIN_THUMBNAILER"]
    key_file = os.environ["PAGELIN_KEY_FILE"]
    if os.environ.get(MARK) != "1":
        prepare_or_skip()
        env = dict(os.environ, **{MARK: "1"})
        sys.exit(subprocess.run(["unshare", "-m", "--propagation", "private", sys.executable, __file__],
                                env=env).returncode)

    # Inside the namespace: nothing done here is seen outside it.
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/usr/local/bin"], check=True)
    shutil.copy(program, "/usr/local/bin/pagelin-thumbnailer")
    work = tempfile.mkdtemp(prefix="pagelin-gnome-factory-")
    try:
        run_factory(work, key_file)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_factory(work, key_file):
    data_home = os.path.join(work, "data")
    os.makedirs(os.path.join(data_home, "thumbnailers"))
    shutil.copy(key_file, os.path.join(data_home, "thumbnailers"))
    # The system's MIME database and settings schemas, but none of the system's thumbnailers: another
    # program's thumbnail must not pass for ours.
    data_dirs = os.path.join(work, "system")
    os.makedirs(data_dirs)
    for shared in ("mime", "glib-2.0"):
        os.symlink(f"/usr/share/{shared}", os.path.join(data_dirs, shared))
    # A sanitizer build's leak check stops the program's threads with ptrace, which the factory's seccomp
    # filter refuses; the program's leaks are checked where it runs unsandboxed.
    asan = os.environ.get("ASAN_OPTIONS")
    os.environ["ASAN_OPTIONS"] = f"{asan}:detect_leaks=0" if asan else "detect_leaks=0"
    # Settings from the schemas' defaults, never a desktop's own.
    os.environ.update(XDG_DATA_HOME=data_home, XDG_DATA_DIRS=data_dirs, HOME=work,
                      XDG_CACHE_HOME=os.path.join(work, "cache"), GSETTINGS_BACKEND="memory")

    import gi
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GLib, GnomeDesktop

    cover = png(1600, 2400, (90, 140, 200))
    books = os.path.join(work, "my books")
    os.makedirs(books)
    cbz = os.path.join(books, "a vol 1.cbz")
    with zipfile.ZipFile(cbz, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("page10.png", png(10, 10, (0, 0, 0)))
        z.writestr("cover.png", cover)
    cbr = os.path.join(books, "a vol 2.cbr")
    with open(cbr, "wb") as f:
        f.write(rar4([("001.png", cover)]))
    cb7 = os.path.join(books, "a vol 3.cb7")
    pages = os.path.join(work, "pages")
    os.makedirs(pages)
    with open(os.path.join(pages, "001.png"), "wb") as f:
        f.write(cover)
    subprocess.run(["7zz", "a", "-bd", "-y", cb7, "001.png"], cwd=pages, check=True, capture_output=True)
    broken = os.path.join(books, "broken.cbz")
    with open(broken, "wb") as f:
        f.write(b"PK\x03\x04 not really a zip archive")

    factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
    failures = []
    for path, mime in ((cbz, "application/vnd.comicbook+zip"), (cbr, "application/vnd.comicbook-rar"),
                       (cb7, "application/x-cb7")):
        uri = GLib.filename_to_uri(path)
        if not factory.can_thumbnail(uri, mime, 0):
            failures.append(f"the factory finds no thumbnailer for {mime}")
            continue
        try:
            pixbuf = factory.generate_thumbnail(uri, mime, None)
        except GLib.Error as e:
            failures.append(f"{os.path.basename(path)}: {e.message}")
            continue
        size = (pixbuf.get_width(), pixbuf.get_height())
        if size != (171, 256):
            failures.append(f"{os.path.basename(path)}: {size[0]} x {size[1]}, not 171 x 256")
            continue
        # Ours carries the badge: the icon's pink in the bottom-right corner of the blue cover.
        pixels, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
        corner = pixels[225 * stride + 148 * channels:][:3]
        top = pixels[:3]
        if abs(top[2] - 200) > 2 or not (corner[0] > 150 and corner[2] < 200):
            failures.append(f"{os.path.basename(path)}: no badge (top-left {list(top)}, corner {list(corner)})")
    try:
        factory.generate_thumbnail(GLib.filename_to_uri(broken), "application/vnd.comicbook+zip", None)
        failures.append("broken.cbz: the factory made a thumbnail")
    except GLib.Error:
        pass
    for f in failures:
        print("FAIL:", f)
    print("gnome_factory:", "ok" if not failures else f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
