// The pipeline on one file: family by signature, cover, thumbnail, PNG.
#include <fmt/format.h>

#include <algorithm>

#include "platform/read_file.hpp"
#include "thumbnail/cover_entry.hpp"
#include "thumbnail/thumbnail_image.hpp"
#include "thumbnail/thumbnailer.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Long enough for the longest test below: six fixed RAR bytes and the one after them. A shorter
// file has no family, even if it begins with "PK".
constexpr std::size_t kSignatureBytes = 7;

// Drops every fourth byte without blending, so the colours stay as stored. The input must have
// four channels.
Image without_alpha(const Image& rgba) {
  Image out{rgba.width, rgba.height, 3, {}};
  out.pixels.resize(std::size_t(rgba.width) * rgba.height * 3);
  for (std::size_t i = 0, o = 0; o < out.pixels.size(); i += 4, o += 3)
    std::copy_n(rgba.pixels.begin() + std::ptrdiff_t(i), 3, out.pixels.begin() + std::ptrdiff_t(o));
  return out;
}

}  // namespace

std::optional<ArchiveFamily> archive_family(std::string_view head) {
  if (head.size() < kSignatureBytes) return std::nullopt;
  if (head.starts_with("PK")) return ArchiveFamily::Zip;
  if (head.starts_with(std::string_view("Rar!\x1a\x07", 6)) && (head[6] == '\0' || head[6] == '\x01'))
    return ArchiveFamily::Rar;
  if (head.starts_with(std::string_view("7z\xbc\xaf\x27\x1c", 6))) return ArchiveFamily::SevenZip;
  return std::nullopt;
}

Result<std::string> archive_thumbnail_png(const fs::path& path, std::uint32_t size) {
  std::optional<std::string> head;
  // `head` stays empty both when the file does not open and when the read fails, so one message
  // covers both.
  if (auto file = ReadableFile::open(path)) head = file->read_head(kSignatureBytes);
  if (!head) return fail(fmt::format("Couldn't read {}.", path.string()));
  const auto family = archive_family(*head);
  if (!family) return fail(fmt::format("{} is not a ZIP, RAR or 7z archive.", path.string()));
  // An entry that does not render gives way to the next candidate; the thumbnail of the one chosen is kept.
  std::optional<Thumbnail> thumbnail;
  std::optional<std::string> render_error;
  // Rendering is itself the test of a candidate, and the result is kept so the cover is not
  // rendered twice. The RAR walk may accept several entries, each better than the last;
  // overwriting `thumbnail` each time keeps it matched to the entry finally returned.
  const CoverCheck renders = [&](std::string_view bytes) {
    auto made = render_thumbnail(bytes, size);
    if (!made) {
      render_error = made.error();
      return false;
    }
    thumbnail = std::move(*made);
    return true;
  };
  auto cover =
      *family == ArchiveFamily::Zip
          ? pick_zip_cover(path, renders)
          : pick_rar_cover(path, renders, *family == ArchiveFamily::Rar ? ArchiveKind::Rar : ArchiveKind::SevenZip);
  // `render_error` may be left from an earlier candidate even though a later one rendered, so it
  // matters only when no cover was returned.
  if (!cover && render_error)
    return fail(fmt::format("The cover of {} could not be made a thumbnail: {}", path.string(), *render_error));
  if (!cover || !thumbnail) return fail(fmt::format("{} has no readable cover image.", path.string()));
  return encode_png(thumbnail->alpha ? thumbnail->image : without_alpha(thumbnail->image), PngEffort::Quick);
}

}  // namespace pln
