// Reading comic archives without knowing chapters: archive kinds, image names, the ZIP page road (entries
// read by central-directory index) and the streaming road (every other archive kind, walked from the
// start). Nothing here reports an error text: failures are empty lists, absent bytes or false.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/image_name.hpp"

namespace pln {

// Zip, Rar and SevenZip come from the extension; the rest are inferred from the whole file name. The last
// five are old formats no library here reads: they behave as unreadable archives.
enum class ArchiveKind {
  Zip,
  Rar,
  SevenZip,
  Tar,
  TarGzip,
  TarBzip2,
  TarCompress,
  TarXz,
  TarLzma,
  TarLzip,
  TarZstd,
  Lha,
  Cab,
  Iso,
  Cpio,
  Xar,
  Arc,
  Ace,
  Ha,
  Zoo,
  Uc2,
};

std::optional<ArchiveKind> archive_kind(const std::filesystem::path& path);
// The kind of the file at `path` by its first bytes (a ".cbr" holding 7z or ZIP data is read as what it
// holds), else by its name as archive_kind says.
std::optional<ArchiveKind> file_archive_kind(const std::filesystem::path& path);
std::string_view archive_kind_name(ArchiveKind kind);

// The last component of an entry name (split at "/" and "\"), or "page" when there is none or it is not
// valid UTF-8.
std::string page_name(std::string_view name);

// No single entry is read into memory beyond this size, whatever the archive claims: a larger entry is
// no page.
inline constexpr std::uint64_t kMaxEntryBytes = 128ull << 20;

// What one walk of the streaming road may decompress: the entries it reads and, where passing an entry
// over means unpacking it (solid 7z and RAR, compressed tars, cabinets), those it passes over. As much as
// the extraction cache holds. Past it the walk fails: no page of a solid archive costs more than this to
// reach, whatever the archive holds before it.
inline constexpr std::uint64_t kArchiveReadBudget = 2ull << 30;

struct ReadBudget {
  std::uint64_t limit = kArchiveReadBudget;
  std::uint64_t used = 0;                // what the walks given this budget decompressed
  bool exceeded = false;                 // a walk stopped at the limit
  std::optional<std::uint64_t> stopped;  // the entry (its place in the archive) it would have passed it at
};

// ---- The ZIP page road (stored and Deflate entries, by central-directory index) ----

// Where an entry's data lies in the archive file, past its local header: stored as it is, or Deflate.
struct ZipEntrySpan {
  std::uint64_t offset = 0;
  std::uint64_t comp_size = 0;  // the bytes in the file
  std::uint64_t size = 0;       // once inflated
  std::uint32_t crc = 0;
  bool deflated = false;
  bool stored() const { return !deflated; }
  friend bool operator==(const ZipEntrySpan&, const ZipEntrySpan&) = default;
};

struct ZipPageEntry {
  std::uint64_t index = 0;
  std::string name;  // UTF-8 when the entry's language-encoding flag is set, else decoded from CP437
  // Set for an entry whose local header agrees with the central directory: its bytes can be read from the
  // file without opening the archive again.
  std::optional<ZipEntrySpan> span;
  friend bool operator==(const ZipPageEntry&, const ZipPageEntry&) = default;
};

// The file entries (no folders, no symbolic links) that open without a password, stored or Deflate, in
// central-directory order. Empty when the file is not a readable ZIP archive.
std::vector<ZipPageEntry> zip_page_entries(const std::filesystem::path& path);
// The same for an archive already open as `fd` (`path` names it, for archives whose names need repair).
std::vector<ZipPageEntry> zip_page_entries(int fd, const std::filesystem::path& path);
// An entry's bytes read from the open archive `fd` at its span, inflated when Deflate and checked against
// the span's size and CRC-32; absent past `cap`, on a short file, bad data or a CRC mismatch.
std::optional<std::string> read_span_entry(int fd, const ZipEntrySpan& span, std::uint64_t cap = kMaxEntryBytes);
// The entry at `index`, decompressed and checked against its CRC-32, when its name is still `name` and
// it holds at most `cap` bytes.
std::optional<std::string> read_zip_page(const std::filesystem::path& path, std::uint64_t index, std::string_view name,
                                         std::uint64_t cap = kMaxEntryBytes);
// The entries that open without a password and are not folders; 1 when that is none or the file is not
// a ZIP archive.
std::uint64_t zip_entry_count(const std::filesystem::path& path);

// ---- The streaming road (every kind, ZIP included, through the reader of the path's kind) ----

// An image entry as the walk met it.
struct ArchiveImage {
  std::string name;
  std::uint64_t index = 0;  // its place among all the archive's entries
  std::uint64_t size = 0;   // the unpacked size its header declares (0 when it declares none)
  friend bool operator==(const ArchiveImage&, const ArchiveImage&) = default;
};

// The image entries in byte order of their names; empty when the archive has no kind or cannot be read.
// A listing that would pass its budget (a solid RAR, whose entries are unpacked to be passed over) holds
// the entries met before it.
std::vector<ArchiveImage> list_archive_images(const std::filesystem::path& path);
std::vector<ArchiveImage> list_archive_images(const std::filesystem::path& path, ReadBudget& budget);

// Called with each image entry's name and bytes, in archive order.
using ArchiveVisitor = std::function<void(std::string name, std::string bytes)>;
// True when the whole archive was walked without error within its budget.
bool open_archive_reader(const std::filesystem::path& path, const ArchiveVisitor& visitor);
bool open_archive_reader(const std::filesystem::path& path, const ArchiveVisitor& visitor, ReadBudget& budget);

// The bytes of the first entry named exactly `name`, walking from the start within its budget.
std::optional<std::string> stream_archive_entry(const std::filesystem::path& path, std::string_view name);
std::optional<std::string> stream_archive_entry(const std::filesystem::path& path, std::string_view name,
                                                ReadBudget& budget);

}  // namespace pln
