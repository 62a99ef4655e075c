#include <array>
#include <utility>

#include "archive/archive.hpp"
#include "archive/utf8.hpp"

namespace pln {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Decodes the lead byte at s[i]: the sequence length and the allowed range of the second byte.
bool utf8_lead(unsigned char c, std::size_t& len, unsigned char& lo, unsigned char& hi) {
  lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) len = 3, lo = 0xA0;
  else if (c == 0xED) len = 3, hi = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF) len = 3;
  else if (c == 0xF0) len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) len = 4, hi = 0x8F;
  else return false;
  return true;
}

// Bytes from s[i] that start a well-formed sequence (`complete` says whether it is whole).
std::size_t utf8_prefix(std::string_view s, std::size_t i, bool& complete) {
  auto c = static_cast<unsigned char>(s[i]);
  complete = c < 0x80;
  if (complete) return 1;
  std::size_t len;
  unsigned char lo, hi;
  if (!utf8_lead(c, len, lo, hi)) return 1;
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  complete = k == len;
  return k;
}

// Names the multi-format reader knows by their ending (already lower-cased).
constexpr std::array<std::pair<std::string_view, ArchiveKind>, 32> kNameEndings{{
    {".tar", ArchiveKind::Tar},          {".cbt", ArchiveKind::Tar},
    {".tar.gz", ArchiveKind::TarGzip},   {".tgz", ArchiveKind::TarGzip},
    {".tar.bz2", ArchiveKind::TarBzip2}, {".tbz", ArchiveKind::TarBzip2},
    {".tbz2", ArchiveKind::TarBzip2},    {".tb2", ArchiveKind::TarBzip2},
    {".tar.z", ArchiveKind::TarCompress}, {".taz", ArchiveKind::TarCompress},
    {".tar.xz", ArchiveKind::TarXz},     {".txz", ArchiveKind::TarXz},
    {".tar.lzma", ArchiveKind::TarLzma}, {".tlz", ArchiveKind::TarLzma},
    {".tar.lz", ArchiveKind::TarLzip},   {".tar.zst", ArchiveKind::TarZstd},
    {".tzst", ArchiveKind::TarZstd},     {".cb7", ArchiveKind::SevenZip},
    {".lzh", ArchiveKind::Lha},          {".lha", ArchiveKind::Lha},
    {".cab", ArchiveKind::Cab},          {".iso", ArchiveKind::Iso},
    {".cpio", ArchiveKind::Cpio},        {".xar", ArchiveKind::Xar},
    {".arc", ArchiveKind::Arc},          {".ark", ArchiveKind::Arc},
    {".ace", ArchiveKind::Ace},          {".cba", ArchiveKind::Ace},
    {".ha", ArchiveKind::Ha},            {".zoo", ArchiveKind::Zoo},
    {".uc2", ArchiveKind::Uc2},          {".zipx", ArchiveKind::Zip},
}};

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    bool complete;
    i += utf8_prefix(s, i, complete);
    if (!complete) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool complete;
    std::size_t n = utf8_prefix(s, i, complete);
    if (complete) out.append(s.substr(i, n));
    else out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}

std::optional<ArchiveKind> archive_kind(const std::filesystem::path& path) {
  std::string file = path.filename().string();
  auto dot = file.rfind('.');
  if (dot != std::string::npos) {
    std::string_view ext = std::string_view(file).substr(dot + 1);
    if (is_valid_utf8(ext)) {
      std::string e = lower_ascii(ext);
      if (e == "zip" || e == "cbz") return ArchiveKind::Zip;
      if (e == "rar" || e == "cbr") return ArchiveKind::Rar;
      if (e == "7z") return ArchiveKind::SevenZip;
    }
  }
  std::string name = lower_ascii(file);
  std::optional<ArchiveKind> best;
  std::size_t best_len = 0;
  for (const auto& [ending, kind] : kNameEndings)
    if (ending.size() > best_len && name.size() > ending.size() && ends_with(name, ending)) {
      best = kind;
      best_len = ending.size();
    }
  return best;
}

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

bool is_image_name(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".avif", ".bmp"};
  std::string lower = lower_ascii(name);
  for (auto ext : kExtensions)
    if (ends_with(lower, ext)) return true;
  return false;
}

std::string page_name(std::string_view name) {
  std::string_view last;
  std::size_t start = 0;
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
