// Writes starting inputs for the fuzz targets: seeds <folder> makes <folder>/{zip,stream,deflate64,thumbnail}.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/testing/fixtures.hpp"
#include "core/bytes.hpp"

namespace fs = std::filesystem;
namespace fx = pln::fixtures;
using pln::append_le16;
using pln::read_le16;
using pln::read_le32;

namespace {

// The size prefix of the Deflate64 target: the expected size divided by 4, little-endian.
std::string sized(std::size_t size, const std::string& stream) {
  // The cast keeps 16 bits, so the prefix can express sizes up to 65535 * 4 = 262140 bytes. The
  // division drops a remainder, which is why callers pass a multiple of 4.
  std::string s;
  append_le16(s, static_cast<std::uint16_t>(size / 4));
  return s + stream;
}

}  // namespace

// The last step reads back zip/Deflate64.zip, so it has to stay after the loop that makes it.
// Seeds whose outside tool fails are left out, and the run still returns 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_seeds FOLDER\n", stderr);
    return 2;
  }
  fs::path root = argv[1];
  for (auto sub : {"zip", "stream", "deflate64", "thumbnail"}) fs::create_directories(root / sub);
  // The PNG has to stay first: the method entries below and the last Deflate64 seeds take
  // items[0].data.
  std::vector<fx::NamedBytes> items{{"a/1.png", fx::make_png(6, 4, 1)}, {"2.jpg", "jpeg-ish"}, {"n.txt", "notes"}};

  std::vector<fx::ZipItem> zitems;
  for (std::uint16_t m : {fx::Stored, fx::Deflate, fx::Bzip2, fx::Lzma, fx::Zstd, fx::Xz})
    zitems.push_back({.name = std::to_string(m) + ".png", .data = items[0].data, .method = m});
  zitems.push_back({.name = "dir/", .method = fx::Stored});
  // Mode 0120777 marks a symbolic link with all permission bits set; its data, x, is the link's
  // target.
  zitems.push_back({.name = "link.png", .data = "x", .method = fx::Stored, .unix_mode = 0120777});
  fx::write_file(root / "zip" / "methods.zip", fx::make_zip(zitems).bytes);
  fx::TempDir tmp;
  for (std::string method : {"Deflate64", "PPMd", "LZMA"}) {
    auto p = tmp / (method + ".zip");
    // Made in the temporary folder and copied only when 7zz succeeds, so a failed run puts no
    // partial archive among the seeds.
    if (fx::make_7zz_zip(p, items, method))
      fs::copy_file(p, root / "zip" / (method + ".zip"), fs::copy_options::overwrite_existing);
  }

  // Stream seeds start with the kind byte (index into the target's kind table).
  auto stream_seed = [&](const std::string& name, char kind, const std::string& bytes) {
    // The count constructor keeps kind 0 as a real leading byte; a C string would end there.
    fx::write_file(root / "stream" / name, std::string(1, kind) + bytes);
  };
  stream_seed("rar4", 0, fx::make_rar4(items));
  stream_seed("rar5", 0, fx::make_rar5(items));
  stream_seed("zip", 15, fx::make_zip(zitems).bytes);
  struct Made {
    const char* file;
    char kind;
    bool ok;
  };
  // The initializers run 7zz and tar right here. A failed command leaves ok false, and the loop
  // below passes that seed over.
  Made made[] = {
      {"s.7z", 1, fx::make_7z(tmp / "s.7z", items, true)},   {"t.tar", 2, fx::make_tar(tmp / "t.tar", items)},
      {"t.tgz", 3, fx::make_tar(tmp / "t.tgz", items, "z")}, {"t.tbz", 4, fx::make_tar(tmp / "t.tbz", items, "j")},
      {"t.txz", 5, fx::make_tar(tmp / "t.txz", items, "J")},
  };
  for (const auto& m : made)
    if (m.ok) stream_seed(m.file, m.kind, fx::read_file(tmp / m.file));

  // Thumbnail seeds start with the size byte (index into the target's size table: 4 is 256 pixels).
  const std::vector<fx::NamedBytes> book{{"page2.png", fx::make_png(6, 4, 2)}, {"cover.png", fx::make_png(64, 96, 3)}};
  std::vector<fx::ZipItem> book_zip;
  for (const auto& page : book) book_zip.push_back({page.name, page.data});
  fx::write_file(root / "thumbnail" / "cbz", "\x04" + fx::make_zip(book_zip).bytes);
  fx::write_file(root / "thumbnail" / "cbr4", "\x04" + fx::make_rar4(book));
  fx::write_file(root / "thumbnail" / "cbr5", "\x02" + fx::make_rar5(book));

  std::string text;
  // The counter wraps at 97, so the text repeats and packs well. It comes to 23690 bytes, cut
  // below to 23688, and the prefix holds 23688 / 4 = 5922.
  for (int i = 0; i < 3000; ++i) text += "page " + std::to_string(i % 97) + " ";
  fx::write_file(root / "deflate64" / "text",
                 sized(text.size() & ~std::size_t{3}, fx::deflate_raw(text.substr(0, text.size() & ~std::size_t{3}))));
  // The size and the packed bytes are cut by the same mask, so the prefix states exactly what the
  // stream unpacks to.
  fx::write_file(root / "deflate64" / "png",
                 sized(items[0].data.size() & ~std::size_t{3},
                       fx::deflate_raw(items[0].data.substr(0, items[0].data.size() & ~std::size_t{3}))));
  // The raw entry data of a Deflate64 ZIP made by 7-Zip (local header: 30 bytes, name, extra).
  if (fs::exists(root / "zip" / "Deflate64.zip")) {
    std::string z = fx::read_file(root / "zip" / "Deflate64.zip");
    // Offsets 26 and 28 hold the lengths of the name and the extra field. A 7-byte name without
    // extra puts the data at 30 + 7 = 37.
    std::size_t data = 30 + read_le16(z, 26) + read_le16(z, 28);
    std::size_t packed = read_le32(z, 18), plain = read_le32(z, 22);
    if (plain % 4 == 0) fx::write_file(root / "deflate64" / "7zz", sized(plain, z.substr(data, packed)));
  }
  return 0;
}
