/*
 * Decides which kind of archive a file is and turns kinds and stored entry paths into short names.
 * file_archive_kind looks at the first six bytes and, when they tell nothing, falls back on
 * archive_kind, which tries the last extension and then the table of endings. A file that neither
 * step knows gives no kind. No state is kept between calls.
 */
#include <array>
#include <utility>

#include "archive/archive.hpp"
#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test has to come first: with a longer suffix the subtraction would wrap and substr
  // would throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names the multi-format reader knows by their ending (already lower-cased).
constexpr std::array<std::pair<std::string_view, ArchiveKind>, 32> kNameEndings{{
    {".tar", ArchiveKind::Tar},
    {".cbt", ArchiveKind::Tar},
    {".tar.gz", ArchiveKind::TarGzip},
    {".tgz", ArchiveKind::TarGzip},
    {".tar.bz2", ArchiveKind::TarBzip2},
    {".tbz", ArchiveKind::TarBzip2},
    {".tbz2", ArchiveKind::TarBzip2},
    {".tb2", ArchiveKind::TarBzip2},
    {".tar.z", ArchiveKind::TarCompress},
    {".taz", ArchiveKind::TarCompress},
    {".tar.xz", ArchiveKind::TarXz},
    {".txz", ArchiveKind::TarXz},
    {".tar.lzma", ArchiveKind::TarLzma},
    {".tlz", ArchiveKind::TarLzma},
    {".tar.lz", ArchiveKind::TarLzip},
    {".tar.zst", ArchiveKind::TarZstd},
    {".tzst", ArchiveKind::TarZstd},
    {".cb7", ArchiveKind::SevenZip},
    {".lzh", ArchiveKind::Lha},
    {".lha", ArchiveKind::Lha},
    {".cab", ArchiveKind::Cab},
    {".iso", ArchiveKind::Iso},
    {".cpio", ArchiveKind::Cpio},
    {".xar", ArchiveKind::Xar},
    {".arc", ArchiveKind::Arc},
    {".ark", ArchiveKind::Arc},
    {".ace", ArchiveKind::Ace},
    {".cba", ArchiveKind::Ace},
    {".ha", ArchiveKind::Ha},
    {".zoo", ArchiveKind::Zoo},
    {".uc2", ArchiveKind::Uc2},
    {".zipx", ArchiveKind::Zip},
}};

}  // namespace

std::optional<ArchiveKind> archive_kind(const std::filesystem::path& path) {
  std::string file = path.filename().string();
  auto dot = file.rfind('.');
  // A file called just .zip counts as a ZIP here, while the table below wants at least one
  // character before the ending.
  if (dot != std::string::npos) {
    std::string_view ext = std::string_view(file).substr(dot + 1);
    if (is_valid_utf8(ext)) {
      std::string e = ascii_lower(ext);
      if (e == "zip" || e == "cbz") return ArchiveKind::Zip;
      if (e == "rar" || e == "cbr") return ArchiveKind::Rar;
      if (e == "7z") return ArchiveKind::SevenZip;
    }
  }
  std::string name = ascii_lower(file);
  std::optional<ArchiveKind> best;
  std::size_t best_len = 0;
  // The longest match wins, so the order of the rows does not matter. Book.TAR.GZ has the unknown
  // extension gz, is lowered to book.tar.gz, and matches the .tar.gz row as TarGzip.
  for (const auto& [ending, kind] : kNameEndings)
    if (ending.size() > best_len && name.size() > ending.size() && ends_with(name, ending)) {
      best = kind;
      best_len = ending.size();
    }
  return best;
}

// Content outranks the name: a RAR file called x.cbz is opened as RAR. A file that cannot be
// opened or read is still judged by its name.
std::optional<ArchiveKind> file_archive_kind(const std::filesystem::path& path) {
  if (auto file = ReadableFile::open(path)) {
    if (auto head = file->read_head(6)) {
      const std::string_view h = *head;
      // The second signature is the end record, with which a ZIP without entries begins.
      if (h.starts_with("PK\x03\x04") || h.starts_with("PK\x05\x06")) return ArchiveKind::Zip;
      if (h.starts_with("Rar!\x1a\x07")) return ArchiveKind::Rar;
      if (h.starts_with(std::string_view("7z\xbc\xaf\x27\x1c", 6))) return ArchiveKind::SevenZip;
    }
  }
  return archive_kind(path);
}

// There is no default case, so a compiler that warns about unhandled enumerators points out a new
// kind missing here.
std::string_view archive_kind_name(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip: return "zip";
    case ArchiveKind::Rar: return "rar";
    case ArchiveKind::SevenZip: return "7z";
    case ArchiveKind::Tar: return "tar";
    case ArchiveKind::TarGzip: return "tar.gz";
    case ArchiveKind::TarBzip2: return "tar.bz2";
    case ArchiveKind::TarCompress: return "tar.Z";
    case ArchiveKind::TarXz: return "tar.xz";
    case ArchiveKind::TarLzma: return "tar.lzma";
    case ArchiveKind::TarLzip: return "tar.lz";
    case ArchiveKind::TarZstd: return "tar.zst";
    case ArchiveKind::Lha: return "lha";
    case ArchiveKind::Cab: return "cab";
    case ArchiveKind::Iso: return "iso";
    case ArchiveKind::Cpio: return "cpio";
    case ArchiveKind::Xar: return "xar";
    case ArchiveKind::Arc: return "arc";
    case ArchiveKind::Ace: return "ace";
    case ArchiveKind::Ha: return "ha";
    case ArchiveKind::Zoo: return "zoo";
    case ArchiveKind::Uc2: return "uc2";
  }
  return "?";
}

// Keeps the last part that is neither empty nor a single dot, splitting on both slashes:
// ch1\a/./p01.png/ gives p01.png. A path ending in two dots, an empty one, or a last part that is
// not UTF-8 gives the fixed name page.
std::string page_name(std::string_view name) {
  std::string_view last;
  std::size_t start = 0;
  // Runs one step past the end, so the last part is closed without needing a slash after it.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      std::string_view part = name.substr(start, i - start);
      if (!part.empty() && part != ".") last = part;
      start = i + 1;
    }
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return "page";
  return std::string(last);
}

}  // namespace pln
