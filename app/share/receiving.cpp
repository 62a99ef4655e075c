#include "share/receiving.hpp"

#include <array>
#include <system_error>

#include "core/clock.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "library/library_guard.hpp"
#include "library/names.hpp"
#include "library/volume_files.hpp"
#include "platform/temp_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUploadBuffer = 256 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(250);

// Bidirectional embeddings, overrides and isolates count as controls: "x\u202Ezbc.cbz" would show as
// "xcbz.cbz" and hide what the file is.
bool reserved(char32_t c) {
  return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|' ||
         c <= 0x1f || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

std::string_view trim_dots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

std::size_t character_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); ++n) {
    std::size_t length = 1;
    next_code_point(s.substr(at), length);
    at += std::max<std::size_t>(length, 1);
  }
  return n;
}

bool allowed_extension(const std::string& kind, const std::string& ext) {
  if (kind == "volume") return ext == "cbz" || ext == "cbr" || ext == "epub" || ext == "pdf";
  return ext == "cbz" || ext == "cbr" || ext == "zip" || ext == "rar" || ext == "7z" || ext == "epub" || ext == "pdf";
}

// The first folder of the roots whose name has the slug, in listing order; none when no root holds one.
std::optional<fs::path> series_folder(const std::vector<std::string>& roots, const std::string& slug) {
  for (const auto& root : roots) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code kind;
      if (!it->is_directory(kind)) continue;
      auto name = utf8_file_name(it->path());
      if (name && slugify(*name) == slug) return it->path();
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> sanitize_share_name(std::string_view text) {
  std::string out;
  std::string valid = lossy_utf8(text);
  for (std::size_t at = 0; at < valid.size();) {
    std::size_t length = 1;
    const char32_t c = next_code_point(std::string_view(valid).substr(at), length);
    length = std::max<std::size_t>(length, 1);
    if (reserved(c))
      out += '_';
    else
      out.append(valid, at, length);
    at += length;
  }
  std::string_view s = trim_unicode_space(trim_dots(trim_unicode_space(out)));
  if (s.empty()) return std::nullopt;
  if (character_count(s) <= kShareNameCharacters && s.size() <= kShareNameBytes) return std::string(s);
  // Cut the stem, keep a short extension: "….cbz" must stay a CBZ.
  std::string_view stem = s, ext;
  if (auto dot = s.rfind('.'); dot != std::string_view::npos && dot > 0 && s.size() - dot <= 10) {
    stem = s.substr(0, dot);
    ext = s.substr(dot);
  }
  const std::size_t ext_chars = character_count(ext);
  std::string_view cut = first_characters(stem, kShareNameCharacters - ext_chars);
  cut = first_bytes_whole(cut, kShareNameBytes - ext.size());
  std::string name = std::string(trim_unicode_space(cut)) + std::string(ext);
  if (trim_dots(name).empty()) return std::nullopt;
  return name;
}

std::optional<fs::path> received_item_path(const std::vector<std::string>& roots, const OfferItem& item) {
  auto series = sanitize_share_name(item.series);
  auto name = sanitize_share_name(item.name);
  if (!series || !name) return std::nullopt;
  const std::string ext = lowercase_extension(*name);
  if ((item.kind != "chapter" && item.kind != "volume") || roots.empty() || !allowed_extension(item.kind, ext))
    return std::nullopt;
  fs::path folder = series_folder(roots, slugify(*series)).value_or(fs::path(roots.front()) / *series);
  if (item.kind == "volume") folder = find_volumes_dir(folder).value_or(folder / ("volumes " + ext));
  fs::path destination = folder / *name;
  // A series folder or volumes folder that is a link leading out of the library takes nothing.
  if (!resolves_inside_library(canonical_roots(roots), destination)) return std::nullopt;
  return destination;
}

Result<Received> receive_upload(HttpRequest& req, const TempLedger& temps, const fs::path& destination,
                                std::uint64_t offered,
                                const std::function<std::optional<std::string>(std::uint64_t)>& progress) {
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(ec.message());
  TempFile part = TRY(TempFile::beside(temps, destination));
  const NewFile& file = part.file();
  std::vector<char> buffer(kUploadBuffer);
  std::uint64_t total = 0;
  auto last_report = system_clock().steady();
  for (;;) {
    auto n = TRY(req.read_body_part(buffer));
    if (n == 0) break;
    total += n;
    if (total > offered) return fail("more data than offered");
    TRY(file.write(std::string_view(buffer.data(), n)));
    if (const auto now = system_clock().steady(); now - last_report >= kProgressEvery) {
      last_report = now;
      if (auto stop = progress(total)) return fail(*stop);
    }
  }
  if (total != offered) return fail("got " + std::to_string(total) + " of " + std::to_string(offered) + " bytes");
  TRY(part.finish(WriteMode::Durable, fs::perms(0644)));
  if (auto placed = part.place(WriteMode::Durable, Placement::NoReplace); !placed) {
    // Something appeared at the destination meanwhile: it stays as it is.
    if (fs::exists(fs::symlink_status(destination, ec))) return Received::Skipped;
    return fail(placed.error());
  }
  return Received::Placed;
}

}  // namespace pln
