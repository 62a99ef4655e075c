// Archives whose writers set the UTF-8 flag on names that are not UTF-8: libzip refuses the whole
// central directory for one such name. This source serves the file with the flag cleared on exactly
// those entries (central and local headers), so their names are read as code page 437 like any
// unflagged name and the other pages stay readable.
#include <zip.h>

#include <cerrno>
#include <map>
#include <memory>

#include "archive/zip_central.hpp"
#include "archive/zip_names.hpp"
#include "core/bytes.hpp"
#include "core/utf8.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;

struct PatchedFile {
  ReadableFile file;
  std::uint64_t pos = 0;
  std::map<std::uint64_t, char> patches;  // offset -> byte served there
  zip_error_t error{};
};

// The flag bytes to clear: for each central record flagged UTF-8 whose name is not, its own flag byte
// and its local header's.
std::optional<std::map<std::uint64_t, char>> find_patches(const ReadableFile& f) {
  auto records = read_central_directory(f.descriptor(), f.size());
  if (!records) return std::nullopt;
  std::map<std::uint64_t, char> patches;
  for (const ZipCentralRecord& r : *records) {
    if (!(r.flags & kUtf8Flag) || is_valid_utf8(r.name)) continue;
    patches[r.at + 9] = static_cast<char>((r.flags & ~kUtf8Flag) >> 8);
    std::string local_flags;
    if (r.local_offset < f.size() && read_exact_at(f.descriptor(), r.local_offset, 8, local_flags) &&
        read_le(local_flags, 0, 4) == 0x04034b50)
      patches[r.local_offset + 7] = static_cast<char>((read_le(local_flags, 6, 2) & ~kUtf8Flag) >> 8);
  }
  if (patches.empty()) return std::nullopt;
  return patches;
}

zip_int64_t serve(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* p = static_cast<PatchedFile*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: p->pos = 0; return 0;
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_READ: {
      const auto n = read_some_at(p->file.descriptor(), data, len, p->pos);
      if (n < 0) {
        zip_error_set(&p->error, ZIP_ER_READ, errno);
        return -1;
      }
      auto* bytes = static_cast<char*>(data);
      for (auto it = p->patches.lower_bound(p->pos); it != p->patches.end() && it->first < p->pos + n; ++it)
        bytes[it->first - p->pos] = it->second;
      p->pos += static_cast<std::uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = p->file.size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
      zip_int64_t at = zip_source_seek_compute_offset(p->pos, p->file.size(), data, len, &p->error);
      if (at < 0) return -1;
      p->pos = static_cast<std::uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(p->pos);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&p->error, data, len);
    case ZIP_SOURCE_FREE: {
      std::unique_ptr<PatchedFile> owned(p);
      zip_error_fini(&owned->error);
      return 0;
    }
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default: zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

}  // namespace

std::optional<ZipCentralFields> zip_central_fields(const fs::path& archive, std::uint64_t index) {
  auto file = ReadableFile::open(archive);
  if (!file) return std::nullopt;
  auto records = read_central_directory(file->descriptor(), file->size());
  if (!records || index >= records->size()) return std::nullopt;
  const ZipCentralRecord& r = (*records)[index];
  return ZipCentralFields{r.flags, r.extra};
}

std::optional<std::string> zip_extra_field(std::string_view extra, std::uint16_t id) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t len = read_le16(extra, at + 2);
    if (at + 4 + len > extra.size()) break;
    if (read_le16(extra, at) == id) return std::string(extra.substr(at, 4 + len));
    at += 4 + len;
  }
  return std::nullopt;
}

zip_source_t* zip_source_with_cp437_names(const fs::path& archive) {
  auto file = ReadableFile::open(archive);
  if (!file) return nullptr;
  auto patches = find_patches(*file);
  if (!patches) return nullptr;
  auto state = std::make_unique<PatchedFile>(PatchedFile{std::move(*file), 0, std::move(*patches), {}});
  zip_error_init(&state->error);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_function_create(serve, state.get(), &err);
  zip_error_fini(&err);
  if (src) state.release();  // the source frees it
  return src;
}

}  // namespace pln
