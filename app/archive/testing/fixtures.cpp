/*
 * Builds PNG pages and archives as test input. ZIP and RAR files are put together field by field,
 * so the order of the append calls is the file layout, and callers can claim sizes, checksums or
 * flags that do not match the data. 7z, tar and some ZIP files come from running 7zz or tar over
 * items staged in a temporary folder; those functions return false when the command fails.
 * PortServer stands apart: it runs a child process and learns its port from the first line it
 * prints.
 */
#include "archive/testing/fixtures.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <csignal>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "core/bytes.hpp"

namespace pln::fixtures {

namespace fs = std::filesystem;

namespace {

std::uint32_t crc(const std::string& s) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

std::string zlib_compress(const std::string& in, int level) {
  // len goes in as the room available and comes back as the bytes written, to which the buffer is
  // then cut.
  uLongf len = compressBound(in.size());
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()), in.size(), level);
  out.resize(len);
  return out;
}

std::string bzip2(const std::string& in) {
  // Room for input that does not compress: 1000 bytes get 1000 + 10 + 600 = 1610.
  unsigned len = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
  std::string out(len, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()), 9, 0, 0);
  out.resize(len);
  return out;
}

// ZIP's LZMA layout: version, properties length, properties, then a raw LZMA1 stream with an end marker.
std::string lzma_zip(const std::string& in) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint8_t props[5];
  // The raw encoder below writes no header, so a decoder learns the settings from these five
  // bytes; they must come from the same filter options.
  lzma_properties_encode(&filters[0], props);
  std::string out;
  out += '\x10';
  out += '\x02';
  append_le16(out, 5);
  out.append(reinterpret_cast<const char*>(props), 5);
  std::string body(in.size() + in.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                         reinterpret_cast<std::uint8_t*>(body.data()), &pos, body.size());
  body.resize(pos);
  return out + body;
}

std::string xz(const std::string& in) {
  std::string out(lzma_stream_buffer_bound(in.size()), '\0');
  std::size_t pos = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

std::string zstd(const std::string& in) {
  std::string out(ZSTD_compressBound(in.size()), '\0');
  // The inner call runs first, fills the buffer and returns the written length.
  out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
  return out;
}

// The length counts the data alone, while the checksum covers the type and the data. An empty IEND
// chunk thus has length 0 but still a checksum over its four letters.
void png_chunk(std::string& png, const char* type, const std::string& data) {
  append_be32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  append_be32(png, crc(body));
}

// Item names may contain folders, so the parents are made before each file is written.
void stage(const fs::path& dir, const std::vector<NamedBytes>& items) {
  for (const auto& item : items) {
    fs::path p = dir / item.name;
    fs::create_directories(p.parent_path());
    write_file(p, item.data);
  }
}

// Each name gets a space in front, so the list can be appended straight to a command. The names
// are relative to the staging folder, where the command has to run.
std::string name_list(const std::vector<NamedBytes>& items) {
  std::string s;
  for (const auto& item : items) {
    s += ' ';
    s += shell_quote(item.name);
  }
  return s;
}

// Writes seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes
// AC 02. The loop tests at its end, so 0 still gives one byte.
void vint(std::string& s, std::uint64_t v) {
  do {
    std::uint8_t b = v & 0x7F;
    v >>= 7;
    if (v) b |= 0x80;
    s.push_back(static_cast<char>(b));
  } while (v);
}

// One RAR5 block: CRC-32 of what follows it, the header size, the header, then any data.
std::string rar5_block(const std::string& header) {
  // The checksum covers the size field too, but the size counts only the header after it.
  std::string sized;
  vint(sized, header.size());
  sized += header;
  std::string out;
  append_le32(out, crc(sized));
  return out + sized;
}

// One RAR4 block: the low 16 bits of the CRC-32 of the header from its type byte on.
std::string rar4_block(std::uint8_t type, std::uint16_t flags, const std::string& rest) {
  std::string h;
  h.push_back(static_cast<char>(type));
  append_le16(h, flags);
  // The 7 counts the block's fixed fields: checksum 2, type 1, flags 2 and this size 2. The
  // archive header with its 6 further bytes therefore says 13.
  append_le16(h, static_cast<std::uint32_t>(rest.size() + 7));
  h += rest;
  std::string out;
  append_le16(out, crc(h) & 0xFFFF);
  return out + h;
}

}  // namespace

std::string deflate_raw(const std::string& in, int level, int strategy) {
  z_stream z{};
  // Negative window bits give a bare Deflate stream without zlib's header and checksum, which is
  // what a ZIP entry holds.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  // The bound leaves room for the whole result, so the single Z_FINISH call below can complete the
  // stream.
  std::string out(deflateBound(&z, in.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Makes an 8-bit RGB image that depends only on the arguments, so equal seeds give equal bytes.
// Each row is a filter byte 0 and three bytes per pixel: 6 by 4 pixels make 4 * 19 = 76 raw bytes.
// Noise hardly compresses, which gives large files for tests that need them.
std::string make_png(unsigned width, unsigned height, std::uint32_t seed, bool noise) {
  std::mt19937 gen(seed);
  std::string raw;
  raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
  for (unsigned y = 0; y < height; ++y) {
    raw.push_back('\0');
    for (unsigned x = 0; x < width; ++x) {
      if (noise) {
        std::uint32_t r = gen();
        raw.push_back(static_cast<char>(r));
        raw.push_back(static_cast<char>(r >> 8));
        raw.push_back(static_cast<char>(r >> 16));
      } else {
        raw.push_back(static_cast<char>(x * 7 + seed));
        raw.push_back(static_cast<char>(y * 5 + seed * 3));
        raw.push_back(static_cast<char>(seed));
      }
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  append_be32(ihdr, width);
  append_be32(ihdr, height);
  // Bit depth 8, colour type 2 (RGB), then zeros for compression, filter and interlace. The length
  // is given because a plain C string would stop at the first zero.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", zlib_compress(raw, noise ? 1 : 6));
  png_chunk(png, "IEND", "");
  return png;
}

// Writes each local header with its name and data, gathers the matching central records aside, and
// appends them with the end record. Both headers of an entry must carry the same values. One
// stored entry a with 3 bytes has its data at 30 + 1 = 31 and the central directory at 34; with 47
// bytes of central record and 22 of end record the file is 103 bytes long.
ZipBytes make_zip(const std::vector<ZipItem>& items) {
  ZipBytes z;
  std::string central;
  for (const auto& item : items) {
    std::string data;
    std::uint16_t flags = 0;
    // Data marked as compressed is already packed, so it takes the Stored path unchanged while the
    // headers still name item.method. An unknown method also gets its data as given.
    switch (item.compressed ? std::uint16_t(Stored) : item.method) {
      case Stored: data = item.data; break;
      case Deflate: data = deflate_raw(item.data); break;
      case Bzip2: data = bzip2(item.data); break;
      case Lzma:
        data = lzma_zip(item.data);
        // Bit 1 tells the reader that the LZMA stream closes with an end marker.
        flags |= 0x2;
        break;
      case Zstd: data = zstd(item.data); break;
      case Xz: data = xz(item.data); break;
      default: data = item.data; break;
    }
    if (item.utf8_flag) flags |= 0x800;
    // Only the flag is set; the data itself is not encrypted.
    if (item.encrypted_flag) flags |= 0x1;
    // A claimed size or checksum goes into both headers, while the packed size stays the true one.
    std::uint32_t size = item.claimed_size.value_or(static_cast<std::uint32_t>(item.data.size()));
    std::uint32_t data_crc = item.claimed_crc.value_or(crc(item.data));
    std::uint16_t needed = item.method == Stored || item.method == Deflate ? 20 : 63;
    // Taken before the local header is written, because the central record points at that header
    // and not at the data.
    std::uint32_t offset = static_cast<std::uint32_t>(z.bytes.size());

    std::string& b = z.bytes;
    append_le32(b, 0x04034b50);
    append_le16(b, needed);
    append_le16(b, flags);
    append_le16(b, item.method);
    append_le16(b, 0);     // time
    // DOS dates hold years since 1980, month and day as year << 9 | month << 5 | day, so 1 << 5 |
    // 1 = 0x21.
    append_le16(b, 0x21);  // 1980-01-01
    append_le32(b, data_crc);
    append_le32(b, static_cast<std::uint32_t>(data.size()));
    append_le32(b, size);
    append_le16(b, static_cast<std::uint32_t>(item.name.size()));
    append_le16(b, 0);
    b += item.name;
    z.data_offsets.push_back(b.size());
    b += data;

    append_le32(central, 0x02014b50);
    // The high byte 3 names Unix as the maker, which tells readers that the attributes below hold
    // a Unix mode.
    append_le16(central, (item.unix_mode ? 3u << 8 : 0u) | 20u);
    append_le16(central, needed);
    append_le16(central, flags);
    append_le16(central, item.method);
    append_le16(central, 0);
    append_le16(central, 0x21);
    append_le32(central, data_crc);
    append_le32(central, static_cast<std::uint32_t>(data.size()));
    append_le32(central, size);
    append_le16(central, static_cast<std::uint32_t>(item.name.size()));
    append_le16(central, 0);  // extra
    append_le16(central, 0);  // comment
    append_le16(central, 0);  // disk
    append_le16(central, 0);  // internal attributes
    // The mode sits in the upper 16 bits: 0120777 is 0xA1FF and becomes 0xA1FF0000.
    append_le32(central, item.unix_mode ? (*item.unix_mode << 16) : 0u);
    append_le32(central, offset);
    central += item.name;
  }
  z.central_directory = z.bytes.size();
  z.bytes += central;
  append_le32(z.bytes, 0x06054b50);
  append_le16(z.bytes, 0);
  append_le16(z.bytes, 0);
  append_le16(z.bytes, static_cast<std::uint32_t>(items.size()));
  append_le16(z.bytes, static_cast<std::uint32_t>(items.size()));
  append_le32(z.bytes, static_cast<std::uint32_t>(central.size()));
  append_le32(z.bytes, static_cast<std::uint32_t>(z.central_directory));
  append_le16(z.bytes, 0);
  return z;
}

// Packs one page of zeros and uses the same packed bytes for each zero page, so a small file
// claims zero_pages * page_bytes of content. The real pages follow, stored. Size and checksum are
// claimed from the unpacked zeros, as make_zip sees only the packed data.
ZipBytes make_zero_page_bomb(unsigned zero_pages, std::uint32_t page_bytes, const std::vector<NamedBytes>& real_pages) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(1u << 20, '\0');
  std::string packed, out(1u << 16, '\0');
  uLong zeros_crc = crc32(0, nullptr, 0);
  // Feeds at most 1 MiB at a time, so a huge page never has to exist in memory. For 2.5 MiB the
  // turns take 1, 1 and 0.5, and the last one finishes the stream; a size of 0 still makes one
  // finishing turn.
  for (std::uint32_t left = page_bytes;;) {
    const auto n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(zeros.size()));
    left -= n;
    zeros_crc = crc32(zeros_crc, reinterpret_cast<const Bytef*>(zeros.data()), n);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer means more may be waiting, and the finishing turn must go on until zlib
    // reports the end of the stream.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out.data());
      zs.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&zs, flush);
      packed.append(out.data(), out.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  std::vector<ZipItem> items;
  for (unsigned i = 0; i < zero_pages; ++i) {
    // Page 7 is called zero-07.png. Only two digits are kept, so names repeat from the hundredth
    // page on.
    ZipItem item{std::string("zero-") + char('0' + i / 10 % 10) + char('0' + i % 10) + ".png", packed, Deflate};
    item.claimed_size = page_bytes;
    item.claimed_crc = static_cast<std::uint32_t>(zeros_crc);
    item.compressed = true;
    items.push_back(std::move(item));
  }
  for (const auto& p : real_pages) items.push_back({p.name, p.data, Stored});
  return make_zip(items);
}

namespace {

std::string rar4_archive(const std::vector<RarItem>& items, bool solid = false) {
  std::string out("Rar!\x1a\x07\x00", 7);
  // The type byte lands at 7 + 2 = 9 and the flags at 10, where rar_is_solid looks for them.
  out += rar4_block(0x73, solid ? 0x0008 : 0, std::string(6, '\0'));
  for (const auto& item : items) {
    std::string rest;
    append_le32(rest, static_cast<std::uint32_t>(item.data.size()));                              // packed size
    append_le32(rest, item.claimed_size.value_or(static_cast<std::uint32_t>(item.data.size())));  // unpacked size
    rest.push_back('\0');                                                                         // made on MS-DOS
    append_le32(rest, crc(item.data));
    append_le32(rest, 0x00210000);  // 1980-01-01 00:00
    rest.push_back(20);             // version needed: 2.0
    rest.push_back(0x30);           // method: store
    append_le16(rest, static_cast<std::uint32_t>(item.name.size()));
    append_le32(rest, item.folder ? 0x10 : 0x20);  // folder or archive attribute
    rest += item.name;
    // Always a long block; 0x04 password, 0xE0 a folder.
    const std::uint16_t flags = 0x8000 | (item.encrypted ? 0x04 : 0) | (item.folder ? 0xE0 : 0);
    // The size in the block covers the header and name only; the data follows outside it, as long
    // as the packed size says.
    out += rar4_block(0x74, flags, rest);
    out += item.data;
  }
  out += rar4_block(0x7B, 0x4000, "");
  return out;
}

std::string rar5_archive(const std::vector<RarItem>& items, bool solid = false) {
  std::string out("Rar!\x1a\x07\x01\x00", 8);
  std::string main;
  vint(main, 1);  // main archive header
  // No header flags, so neither an extra size nor a data size comes before the archive flags.
  vint(main, 0);
  vint(main, solid ? 0x0004 : 0);  // archive flags
  out += rar5_block(main);
  for (const auto& item : items) {
    std::string h;
    vint(h, 2);     // file header
    // This flag promises the data size as the very next field, so the two lines belong together.
    vint(h, 0x02);  // a data area follows
    vint(h, item.data.size());
    // The 0x04 bit announces the checksum written after the attributes; both conditions on
    // item.folder have to agree or a reader would misplace the later fields.
    vint(h, item.folder ? 0x01 : 0x04);  // file flags: a folder, or CRC-32 present
    vint(h, item.claimed_size.value_or(item.data.size()));
    vint(h, item.folder ? 0x10 : 0x20);  // attributes
    if (!item.folder) append_le32(h, crc(item.data));
    vint(h, 0);  // compression: version 0, store
    vint(h, 0);  // made on Windows
    vint(h, item.name.size());
    h += item.name;
    out += rar5_block(h);
    out += item.data;
  }
  std::string end;
  vint(end, 5);
  vint(end, 0);
  vint(end, 0);
  out += rar5_block(end);
  return out;
}

std::vector<RarItem> rar_items(const std::vector<NamedBytes>& items) {
  std::vector<RarItem> out;
  for (const auto& item : items) out.push_back({item.name, item.data});
  return out;
}

}  // namespace

std::string make_rar(RarFormat format, const std::vector<RarItem>& items, bool solid) {
  return format == RarFormat::Rar4 ? rar4_archive(items, solid) : rar5_archive(items, solid);
}

std::string make_rar4(const std::vector<NamedBytes>& items) { return rar4_archive(rar_items(items)); }
std::string make_rar5(const std::vector<NamedBytes>& items) { return rar5_archive(rar_items(items)); }

// Gives n repeatable characters within 23 codes from the seed. The i / 13 term shifts the pattern:
// at i = 13 it is (91 + 1) % 23 = 0, the seed itself.
std::string text_of(std::size_t n, char seed) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(char(seed + (i * 7 + i / 13) % 23));
  return s;
}

// Goes through the shell, so a tool that is not installed counts as false like one that fails.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

PortServer::PortServer(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int fds[2];
  if (argv.empty() || ::pipe(fds) != 0) return;
  pid_ = ::fork();
  // The child's standard output becomes the pipe. If the program cannot start, _exit ends the
  // child without running the parent's exit handlers or flushing its copied buffers, and the
  // parent then reads nothing and gets port 0.
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char line[32] = {};
  std::size_t got = 0;
  // Waits until the child prints a newline or closes its output. At most 31 characters are taken,
  // so the last byte of line stays zero and atoi finds an end.
  while (got + 1 < sizeof line) {
    if (::read(fds[0], line + got, 1) <= 0 || line[got] == '\n') break;
    ++got;
  }
  ::close(fds[0]);
  port_ = std::atoi(line);
}

PortServer::~PortServer() {
  // Must come before kill: process id 0 would signal our own process group, and -1 every process
  // we may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string shell_quote(const fs::path& path) {
  std::string s = "'";
  for (char c : path.string()) {
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added, and a new string opened: it's becomes 'it'\''s'.
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

// The command changes into the staging folder to store relative names, so out is made absolute
// first. A level of 0 leaves the choice to 7zz. Its a command adds to an archive that already
// exists, so out should be a new path.
bool make_7z(const fs::path& out, const std::vector<NamedBytes>& items, bool solid, int level) {
  TempDir staging;
  stage(staging.path(), items);
  // Solid means one block, whatever the level's own block limit.
  return run("cd " + shell_quote(staging.path()) +
             " && 7zz a -bd -bso0 -bsp0 -t7z -ms=" + (solid ? "10000f1000g" : "off") +
             (level ? " -mx" + std::to_string(level) : "") + " " + shell_quote(fs::absolute(out)) + name_list(items));
}

bool make_7zz_zip(const fs::path& out, const std::vector<NamedBytes>& items, const std::string& method,
                  const std::string& password) {
  TempDir staging;
  stage(staging.path(), items);
  // The -p switch and the password are quoted as one word, so spaces or quotes in it reach 7zz
  // intact.
  const std::string aes = password.empty() ? "" : " -mem=AES256 " + shell_quote("-p" + password);
  return run("cd " + shell_quote(staging.path()) + " && 7zz a -bd -bso0 -bsp0 -tzip -mm=" + method + aes + " " +
             shell_quote(fs::absolute(out)) + name_list(items));
}

bool make_tar(const fs::path& out, const std::vector<NamedBytes>& items, const std::string& compression) {
  TempDir staging;
  stage(staging.path(), items);
  // The compression letter goes before f, which takes the next word as its file name: z gives
  // -czf, and an empty string a plain -cf.
  return run("tar -c" + compression + "f " + shell_quote(fs::absolute(out)) + " -C " + shell_quote(staging.path()) +
             name_list(items));
}

// Names count from page-000.png but seeds from 1. The three digits keep name order equal to page
// order up to 1000 pages.
std::vector<NamedBytes> make_pages(unsigned count, unsigned width, unsigned height, bool noise) {
  std::vector<NamedBytes> pages;
  for (unsigned i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03u.png", i);
    pages.push_back({name, make_png(width, height, i + 1, noise)});
  }
  return pages;
}

}  // namespace pln::fixtures
