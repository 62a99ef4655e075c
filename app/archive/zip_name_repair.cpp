// Archives whose writers set the UTF-8 flag on names that are not UTF-8: libzip refuses the whole
// central directory for one such name. This source serves the file with the flag cleared on exactly
// those entries (central and local headers), so their names are read as code page 437 like any
// unflagged name and the other pages stay readable.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <map>
#include <memory>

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

bool read_at(const ReadableFile& f, std::uint64_t offset, std::size_t n, std::string& out) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(f.descriptor(), out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The central directory's bytes and offset, found through the end records (ZIP64 ones too).
struct CentralDirectory {
  std::string bytes;
  std::uint64_t offset = 0;
};

std::optional<CentralDirectory> read_central_directory(const ReadableFile& f) {
  const std::uint64_t size = f.size();
  std::string tail;
  const std::uint64_t tail_len = std::min<std::uint64_t>(size, 65535 + 22 + 20);
  if (tail_len < 22 || !read_at(f, size - tail_len, tail_len, tail)) return std::nullopt;
  std::size_t eocd = tail.size() - 22 + 1;
  while (eocd-- > 0)
    if (read_le(tail, eocd, 4) == 0x06054b50) break;
  if (eocd == static_cast<std::size_t>(-1)) return std::nullopt;
  std::uint64_t cd_size = read_le(tail, eocd + 12, 4), cd_offset = read_le(tail, eocd + 16, 4);
  if ((cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) && eocd >= 20 && read_le(tail, eocd - 20, 4) == 0x07064b50) {
    std::string z64;
    if (!read_at(f, read_le(tail, eocd - 20 + 8, 8), 56, z64) || read_le(z64, 0, 4) != 0x06064b50) return std::nullopt;
    cd_size = read_le(z64, 40, 8);
    cd_offset = read_le(z64, 48, 8);
  }
  CentralDirectory cd;
  cd.offset = cd_offset;
  if (cd_offset > size || cd_size > size - cd_offset || !read_at(f, cd_offset, cd_size, cd.bytes)) return std::nullopt;
  return cd;
}

// The flag bytes to clear: for each central record flagged UTF-8 whose name is not, its own flag byte
// and its local header's.
std::optional<std::map<std::uint64_t, char>> find_patches(const ReadableFile& f) {
  const std::uint64_t size = f.size();
  auto directory = read_central_directory(f);
  if (!directory) return std::nullopt;
  const std::string& cd = directory->bytes;
  const std::uint64_t cd_offset = directory->offset;
  std::map<std::uint64_t, char> patches;
  for (std::size_t at = 0; at + 46 <= cd.size() && read_le(cd, at, 4) == 0x02014b50;) {
    const auto flags = static_cast<std::uint16_t>(read_le(cd, at + 8, 2));
    const std::size_t name_len = read_le(cd, at + 28, 2), extra_len = read_le(cd, at + 30, 2),
                      comment_len = read_le(cd, at + 32, 2);
    if (at + 46 + name_len + extra_len > cd.size()) break;
    std::string_view name(cd.data() + at + 46, name_len);
    if ((flags & kUtf8Flag) && !is_valid_utf8(name)) {
      const char cleared = static_cast<char>((flags & ~kUtf8Flag) >> 8);
      patches[cd_offset + at + 9] = cleared;
      std::uint64_t local = read_le(cd, at + 42, 4);
      if (local == 0xFFFFFFFF) {  // in the ZIP64 extra field, after the sizes that are also 0xFFFFFFFF
        std::size_t e = at + 46 + name_len, end = e + extra_len;
        while (e + 4 <= end) {
          const std::size_t id = read_le(cd, e, 2), len = read_le(cd, e + 2, 2);
          if (id == 0x0001) {
            std::size_t skip =
                (read_le(cd, at + 24, 4) == 0xFFFFFFFF ? 8 : 0) + (read_le(cd, at + 20, 4) == 0xFFFFFFFF ? 8 : 0);
            if (skip + 8 <= len) local = read_le(cd, e + 4 + skip, 8);
            break;
          }
          e += 4 + len;
        }
      }
      std::string local_flags;
      if (local < size && read_at(f, local, 8, local_flags) && read_le(local_flags, 0, 4) == 0x04034b50)
        patches[local + 7] = static_cast<char>((read_le(local_flags, 6, 2) & ~kUtf8Flag) >> 8);
    }
    at += 46 + name_len + extra_len + comment_len;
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
      ssize_t n = ::pread(p->file.descriptor(), data, len, static_cast<off_t>(p->pos));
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
  auto directory = read_central_directory(*file);
  if (!directory) return std::nullopt;
  const std::string& cd = directory->bytes;
  std::uint64_t n = 0;
  for (std::size_t at = 0; at + 46 <= cd.size() && read_le(cd, at, 4) == 0x02014b50; ++n) {
    const std::size_t name_len = read_le(cd, at + 28, 2), extra_len = read_le(cd, at + 30, 2),
                      comment_len = read_le(cd, at + 32, 2);
    if (at + 46 + name_len + extra_len > cd.size()) break;
    if (n == index) return ZipCentralFields{read_le16(cd, at + 8), cd.substr(at + 46 + name_len, extra_len)};
    at += 46 + name_len + extra_len + comment_len;
  }
  return std::nullopt;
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
