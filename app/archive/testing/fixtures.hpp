// Test and benchmark fixtures: small valid images, ZIP archives with every method (and with the faults
// hostile archives carry), RAR4/RAR5 archives of stored entries, and 7z/tar/zip archives made by the
// system's archivers. Everything is made locally at test time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/scoped_env.hpp"

namespace pln::fixtures {

// A valid RGB PNG. With `noise` the pixels are random and the file barely compresses, like a real scan.
std::string make_png(unsigned width, unsigned height, std::uint32_t seed, bool noise = false);

// A raw Deflate stream (no zlib header) of `in`, as ZIP entries hold it.
std::string deflate_raw(const std::string& in, int level = 6, int strategy = 0);

struct NamedBytes {
  std::string name;
  std::string data;
};

// ZIP methods the writer compresses itself; any other number stores `data` as the raw entry data.
enum ZipMethod : std::uint16_t {
  Stored = 0,
  Deflate = 8,
  Deflate64 = 9,
  Bzip2 = 12,
  Lzma = 14,
  Zstd = 93,
  Xz = 95,
  Ppmd = 98
};

struct ZipItem {
  std::string name;
  std::string data;
  std::uint16_t method = Deflate;
  bool utf8_flag = false;                     // language-encoding flag (bit 11)
  bool encrypted_flag = false;                // bit 0 set; the data is left as it is
  std::optional<std::uint32_t> unix_mode;     // made on Unix with this mode in the external attributes
  std::optional<std::uint32_t> claimed_size;  // uncompressed size written into both headers
  std::optional<std::uint32_t> claimed_crc;   // CRC-32 written into both headers
  bool compressed = false;                    // `data` is already compressed with `method`
};

struct ZipBytes {
  std::string bytes;
  std::vector<std::size_t> data_offsets;  // where each entry's (compressed) data starts
  std::size_t central_directory = 0;      // offset of the central directory
};
ZipBytes make_zip(const std::vector<ZipItem>& items);

// A small CBZ that inflates huge: `zero_pages` Deflate pages "zero-NN.png" of `page_bytes` zero bytes each
// (made in blocks, never held whole), then `real_pages`, stored.
ZipBytes make_zero_page_bomb(unsigned zero_pages, std::uint32_t page_bytes, const std::vector<NamedBytes>& real_pages);

// RAR archives of stored entries, in the 1.5–4.x format and in the 5.0 format.
std::string make_rar4(const std::vector<NamedBytes>& items);
std::string make_rar5(const std::vector<NamedBytes>& items);

// The same with the faults and flags of hostile or unusual archives.
struct RarItem {
  std::string name;
  std::string data;
  std::optional<std::uint32_t> claimed_size;  // unpacked size written into the header
  bool encrypted = false;                     // RAR4 only: the header's password flag; the data is left as it is
  bool folder = false;                        // a folder entry (no data)
};
enum class RarFormat { Rar4, Rar5 };
// `solid` sets the archive header's solid flag (the entries stay stored).
std::string make_rar(RarFormat format, const std::vector<RarItem>& items, bool solid = false);

using pln::testing::read_file;
using pln::testing::write_file;

using TempDir = pln::testing::TempDir;

// `n` bytes of a pattern that depends on `seed` and compresses a little, like text.
std::string text_of(std::size_t n, char seed);

// Runs a shell command; true when it exits with 0.
bool run(const std::string& command);
// Single-quoted for the shell.
std::string shell_quote(const std::filesystem::path& path);

// A test server started as `argv` (found on PATH) that prints the port it listens on as its first line;
// stopped with SIGTERM when this goes. port() is 0 when it could not be started.
class PortServer {
 public:
  explicit PortServer(const std::vector<std::string>& argv);
  ~PortServer();
  PortServer(const PortServer&) = delete;
  PortServer& operator=(const PortServer&) = delete;
  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

// Archives made by the system's archivers from `items` (entry names may contain folders):
// 7zz's 7z (solid: one block; or not; at a compression level when given), 7zz's zip with a named method ("Deflate64",
// "PPMd", "LZMA", …; with a password the entries are WinZip AES-256, and an existing `out` gets them added), and tar
// with an optional compression flag for tar ("z", "j", "J").
bool make_7z(const std::filesystem::path& out, const std::vector<NamedBytes>& items, bool solid, int level = 0);
bool make_7zz_zip(const std::filesystem::path& out, const std::vector<NamedBytes>& items, const std::string& method,
                  const std::string& password = "");
bool make_tar(const std::filesystem::path& out, const std::vector<NamedBytes>& items,
              const std::string& compression = "");

// `count` page images named page-000.png …, each of the given pixel size.
std::vector<NamedBytes> make_pages(unsigned count, unsigned width, unsigned height, bool noise = false);

}  // namespace pln::fixtures
