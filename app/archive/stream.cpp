// The streaming road: libarchive opened with only the formats of the kind asked, walked from the start.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "platform/read_file.hpp"
#include "platform/utf8_locale.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBlock = 8192;

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<struct archive, ArchiveFree>;

bool tar_with(struct archive* a, int (*filter)(struct archive*)) {
  return archive_read_support_format_tar(a) == ARCHIVE_OK && (!filter || filter(a) == ARCHIVE_OK);
}

// Only the formats of the kind asked: a file whose name says one kind is never read as another.
bool support_kind(struct archive* a, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Rar:
      return archive_read_support_format_rar(a) == ARCHIVE_OK && archive_read_support_format_rar5(a) == ARCHIVE_OK;
    case ArchiveKind::SevenZip: return archive_read_support_format_7zip(a) == ARCHIVE_OK;
    case ArchiveKind::Tar: return tar_with(a, nullptr);
    case ArchiveKind::TarGzip: return tar_with(a, archive_read_support_filter_gzip);
    case ArchiveKind::TarBzip2: return tar_with(a, archive_read_support_filter_bzip2);
    case ArchiveKind::TarCompress: return tar_with(a, archive_read_support_filter_compress);
    case ArchiveKind::TarXz: return tar_with(a, archive_read_support_filter_xz);
    case ArchiveKind::TarLzma: return tar_with(a, archive_read_support_filter_lzma);
    case ArchiveKind::TarLzip: return tar_with(a, archive_read_support_filter_lzip);
    case ArchiveKind::TarZstd: return tar_with(a, archive_read_support_filter_zstd);
    case ArchiveKind::Lha: return archive_read_support_format_lha(a) == ARCHIVE_OK;
    case ArchiveKind::Cab: return archive_read_support_format_cab(a) == ARCHIVE_OK;
    case ArchiveKind::Iso: return archive_read_support_format_iso9660(a) == ARCHIVE_OK;
    case ArchiveKind::Cpio: return archive_read_support_format_cpio(a) == ARCHIVE_OK;
    case ArchiveKind::Xar: return archive_read_support_format_xar(a) == ARCHIVE_OK;
    case ArchiveKind::Zip:  // walked by the ZIP reader
    case ArchiveKind::Arc:
    case ArchiveKind::Ace:
    case ArchiveKind::Ha:
    case ArchiveKind::Zoo:
    case ArchiveKind::Uc2: return false;
  }
  return false;
}

class LibarchiveWalker final : public EntryReader {
 public:
  LibarchiveWalker(ArchiveHandle a, std::optional<ReadableFile> file) : a_(std::move(a)), file_(std::move(file)) {}

  WalkStep next(EntryHeader& header) override {
    Utf8ThreadLocale utf8;  // names are converted while the header is read
    struct archive_entry* e = nullptr;
    int rc = archive_read_next_header(a_.get(), &e);
    if (rc == ARCHIVE_EOF) return WalkStep::End;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return WalkStep::Error;
    // UTF-8 when the format knows the names' encoding; the stored bytes otherwise.
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    header.name = name ? name : "";
    size_known_ = archive_entry_size_is_set(e) != 0;
    size_ = size_known_ ? archive_entry_size(e) : 0;
    header.size = size_known_ && size_ >= 0 ? std::optional<std::uint64_t>(size_) : std::nullopt;
    header.readable = archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) &&
                      archive_entry_is_encrypted(e) == 0 && size_ >= 0 &&
                      static_cast<std::uint64_t>(size_) <= kMaxEntryBytes;
    header.regular =
        archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e) && archive_entry_is_encrypted(e) == 0;
    header.link.reset();
    if (archive_entry_filetype(e) == AE_IFLNK) {
      const char* target = archive_entry_symlink_utf8(e);
      if (!target) target = archive_entry_symlink(e);
      header.link = target ? target : "";
    }
    header.folder = archive_entry_filetype(e) == AE_IFDIR;
    header.executable = archive_entry_filetype(e) == AE_IFREG && (archive_entry_perm(e) & 0111) != 0;
    return WalkStep::Entry;
  }

  std::optional<std::string> read() override {
    // One byte beyond the declared size, so the end shows without growing the buffer; but no more than
    // a first chunk up front, so a size the archive merely claims costs nothing.
    std::uint64_t first = size_known_ ? static_cast<std::uint64_t>(size_) + 1 : 65536;
    std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(first, 1u << 20)), '\0');
    std::uint64_t got = 0;
    for (;;) {
      if (got == out.size()) {
        if (got > kMaxEntryBytes) return std::nullopt;
        std::uint64_t grown = got * 2;
        if (size_known_ && got < first) grown = std::min(grown, first);
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kMaxEntryBytes + 1, grown)));
      }
      la_ssize_t n = archive_read_data(a_.get(), out.data() + got, out.size() - got);
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    if (got > kMaxEntryBytes) return std::nullopt;
    out.resize(static_cast<std::size_t>(got));
    return out;
  }

  bool read_to(const std::function<bool(std::string_view)>& sink) override {
    std::string buffer(256 << 10, '\0');
    for (;;) {
      la_ssize_t n = archive_read_data(a_.get(), buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) return true;
      if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    }
  }

  bool skip() override { return archive_read_data_skip(a_.get()) == ARCHIVE_OK; }

 private:
  ArchiveHandle a_;
  std::optional<ReadableFile> file_;  // kept open for the walk
  bool size_known_ = false;
  la_int64_t size_ = 0;
};

ArchiveHandle new_archive(ArchiveKind kind) {
  ArchiveHandle a(archive_read_new());
  if (!a || !support_kind(a.get(), kind)) return {};
  return a;
}

}  // namespace

std::unique_ptr<EntryReader> open_entry_reader(const fs::path& path, ArchiveKind kind) {
  if (kind == ArchiveKind::Zip) return open_zip_entry_reader(path);
  ArchiveHandle a = new_archive(kind);
  if (!a) return nullptr;
  auto file = ReadableFile::open(path);
  if (!file || archive_read_open_fd(a.get(), file->descriptor(), kReadBlock) != ARCHIVE_OK) return nullptr;
  return std::make_unique<LibarchiveWalker>(std::move(a), std::move(file));
}

std::unique_ptr<EntryReader> open_entry_reader_in_memory(std::string_view bytes, ArchiveKind kind) {
  if (kind == ArchiveKind::Zip) return open_zip_entry_reader_in_memory(bytes);
  ArchiveHandle a = new_archive(kind);
  if (!a || archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return nullptr;
  return std::make_unique<LibarchiveWalker>(std::move(a), std::nullopt);
}

std::vector<std::string> list_archive_images(const fs::path& path) {
  std::vector<std::string> names;
  auto kind = archive_kind(path);
  if (!kind) return names;
  auto reader = open_entry_reader(path, *kind);
  if (!reader) return names;
  EntryHeader h;
  while (reader->next(h) == WalkStep::Entry) {
    if (h.readable && is_image_name(h.name)) names.push_back(h.name);
    // A skip that fails would leave the reader where the next header cannot be found.
    if (!reader->skip()) break;
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

bool open_archive_reader(const fs::path& path, const ArchiveVisitor& visitor) {
  auto kind = archive_kind(path);
  if (!kind) return false;
  auto reader = open_entry_reader(path, *kind);
  if (!reader) return false;
  EntryHeader h;
  for (;;) {
    switch (reader->next(h)) {
      case WalkStep::End: return true;
      case WalkStep::Error: return false;
      case WalkStep::Entry: break;
    }
    if (h.readable && is_image_name(h.name)) {
      auto bytes = reader->read();
      if (!bytes) return false;
      visitor(std::move(h.name), std::move(*bytes));
    } else if (!reader->skip()) {
      return false;
    }
  }
}

std::optional<std::string> stream_archive_entry(const fs::path& path, std::string_view name) {
  auto kind = archive_kind(path);
  if (!kind) return std::nullopt;
  auto reader = open_entry_reader(path, *kind);
  if (!reader) return std::nullopt;
  EntryHeader h;
  while (reader->next(h) == WalkStep::Entry) {
    if (h.readable && h.name == name) return reader->read();
    if (!reader->skip()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pln
