// The streaming road: libarchive opened with only the formats of the kind asked, walked from the start.
#include <algorithm>
#include <memory>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/libarchive_library.hpp"
#include "platform/read_file.hpp"
#include "platform/utf8_locale.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadBlock = 8192;

// The library's entry points; loaded once an archive handle exists, as new_archive makes none without them.
const LibArchive& la() { return *libarchive(); }

struct ReadFree {
  void operator()(struct archive* a) const { la().read_free(a); }
};
using ArchiveHandle = std::unique_ptr<struct archive, ReadFree>;

bool tar_with(struct archive* a, int (*filter)(struct archive*)) {
  return la().support_tar(a) == ARCHIVE_OK && (!filter || filter(a) == ARCHIVE_OK);
}

// Only the formats of the kind asked: a file whose name says one kind is never read as another.
bool support_kind(struct archive* a, ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Rar: return la().support_rar(a) == ARCHIVE_OK && la().support_rar5(a) == ARCHIVE_OK;
    case ArchiveKind::SevenZip: return la().support_7zip(a) == ARCHIVE_OK;
    case ArchiveKind::Tar: return tar_with(a, nullptr);
    case ArchiveKind::TarGzip: return tar_with(a, la().filter_gzip);
    case ArchiveKind::TarBzip2: return tar_with(a, la().filter_bzip2);
    case ArchiveKind::TarCompress: return tar_with(a, la().filter_compress);
    case ArchiveKind::TarXz: return tar_with(a, la().filter_xz);
    case ArchiveKind::TarLzma: return tar_with(a, la().filter_lzma);
    case ArchiveKind::TarLzip: return tar_with(a, la().filter_lzip);
    case ArchiveKind::TarZstd: return tar_with(a, la().filter_zstd);
    case ArchiveKind::Lha: return la().support_lha(a) == ARCHIVE_OK;
    case ArchiveKind::Cab: return la().support_cab(a) == ARCHIVE_OK;
    case ArchiveKind::Iso: return la().support_iso9660(a) == ARCHIVE_OK;
    case ArchiveKind::Cpio: return la().support_cpio(a) == ARCHIVE_OK;
    case ArchiveKind::Xar: return la().support_xar(a) == ARCHIVE_OK;
    case ArchiveKind::Zip:  // walked by the ZIP reader
    case ArchiveKind::Arc:
    case ArchiveKind::Ace:
    case ArchiveKind::Ha:
    case ArchiveKind::Zoo:
    case ArchiveKind::Uc2: return false;
  }
  return false;
}

// What passing an entry over costs. Plain tar, cpio, ISO, xar and LHA seek past its data, and so does a
// RAR archive that is not solid. A solid RAR, a compressed tar or a cabinet unpacks it: that is read here,
// so it counts against the walk's budget and stops there. A 7z listing passes entries over for nothing
// (libarchive unpacks nothing until an entry is read); a 7z walk that reads reads them too, which costs
// what libarchive's own pass would and does not leave it to unpack them, uncounted, at the next read.
enum class SkipCost { Free, Unpacks };

std::uint64_t vint_at(std::string_view bytes, std::size_t& at, bool& ok) {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (at >= bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[at++]);
    v |= std::uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  ok = false;
  return 0;
}

// Whether the archive header marks a RAR archive solid. One that cannot be told (a self-extracting stub
// before it, a damaged header) counts as solid.
bool rar_is_solid(const ReadableFile& file) {
  auto head = file.read_head(64);
  if (!head) return true;
  const std::string_view h = *head;
  if (h.starts_with(std::string_view("Rar!\x1a\x07\x00", 7))) {
    // The archive header follows the marker: CRC, type 0x73, flags; 0x0008 is solid.
    if (h.size() < 12 || static_cast<unsigned char>(h[9]) != 0x73) return true;
    return (static_cast<unsigned char>(h[10]) & 0x08) != 0;
  }
  if (h.starts_with(std::string_view("Rar!\x1a\x07\x01\x00", 8))) {
    std::size_t at = 12;  // past the header's CRC-32
    bool ok = true;
    vint_at(h, at, ok);  // header size
    const auto type = vint_at(h, at, ok);
    const auto flags = vint_at(h, at, ok);
    if (flags & 0x0001) vint_at(h, at, ok);  // extra area size
    if (flags & 0x0002) vint_at(h, at, ok);  // data size
    const auto archive_flags = vint_at(h, at, ok);
    if (!ok || type != 1) return true;
    return (archive_flags & 0x0004) != 0;
  }
  return true;
}

SkipCost skip_cost(ArchiveKind kind, WalkPurpose purpose, const ReadableFile& file) {
  switch (kind) {
    case ArchiveKind::SevenZip: return purpose == WalkPurpose::List ? SkipCost::Free : SkipCost::Unpacks;
    case ArchiveKind::Rar: return rar_is_solid(file) ? SkipCost::Unpacks : SkipCost::Free;
    case ArchiveKind::TarGzip:
    case ArchiveKind::TarBzip2:
    case ArchiveKind::TarCompress:
    case ArchiveKind::TarXz:
    case ArchiveKind::TarLzma:
    case ArchiveKind::TarLzip:
    case ArchiveKind::TarZstd:
    case ArchiveKind::Cab: return SkipCost::Unpacks;
    default: return SkipCost::Free;
  }
}

class LibarchiveWalker final : public EntryReader {
 public:
  LibarchiveWalker(ArchiveHandle a, std::optional<ReadableFile> file, SkipCost skips, ReadBudget* budget)
      : a_(std::move(a)), file_(std::move(file)), skips_(skips), budget_(budget ? budget : &own_budget_) {}

  WalkStep next(EntryHeader& header) override {
    Utf8ThreadLocale utf8;  // names are converted while the header is read
    struct archive_entry* e = nullptr;
    int rc = la().next_header(a_.get(), &e);
    if (rc == ARCHIVE_EOF) return WalkStep::End;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return WalkStep::Error;
    ++index_;
    // UTF-8 when the format knows the names' encoding; the stored bytes otherwise.
    const char* name = la().entry_pathname_utf8(e);
    if (!name) name = la().entry_pathname(e);
    header.name = name ? name : "";
    size_known_ = la().entry_size_is_set(e) != 0;
    size_ = size_known_ ? la().entry_size(e) : 0;
    header.size = size_known_ && size_ >= 0 ? std::optional<std::uint64_t>(size_) : std::nullopt;
    header.readable = la().entry_filetype(e) == AE_IFREG && !la().entry_hardlink(e) &&
                      la().entry_is_encrypted(e) == 0 && size_ >= 0 &&
                      static_cast<std::uint64_t>(size_) <= kMaxEntryBytes;
    header.regular = la().entry_filetype(e) == AE_IFREG && !la().entry_hardlink(e) && la().entry_is_encrypted(e) == 0;
    header.link.reset();
    if (la().entry_filetype(e) == AE_IFLNK) {
      const char* target = la().entry_symlink_utf8(e);
      if (!target) target = la().entry_symlink(e);
      header.link = target ? target : "";
    }
    header.folder = la().entry_filetype(e) == AE_IFDIR;
    header.executable = la().entry_filetype(e) == AE_IFREG && (la().entry_perm(e) & 0111) != 0;
    return WalkStep::Entry;
  }

  std::optional<std::string> read() override {
    // What the header declares is what the entry unpacks to: refused before a byte is unpacked when it
    // would pass the budget.
    if (!affords_declared()) return std::nullopt;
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
      la_ssize_t n = la().read_data(a_.get(), out.data() + got, out.size() - got);
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      if (!charge(static_cast<std::uint64_t>(n))) return std::nullopt;
      got += static_cast<std::uint64_t>(n);
    }
    if (got > kMaxEntryBytes) return std::nullopt;
    out.resize(static_cast<std::size_t>(got));
    return out;
  }

  bool read_to(const std::function<bool(std::string_view)>& sink) override {
    if (!affords_declared()) return false;
    std::string buffer(256 << 10, '\0');
    for (;;) {
      la_ssize_t n = la().read_data(a_.get(), buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) return true;
      if (!charge(static_cast<std::uint64_t>(n))) return false;
      if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    }
  }

  bool skip() override {
    if (skips_ == SkipCost::Free) return la().data_skip(a_.get()) == ARCHIVE_OK;
    if (!affords_declared()) return false;
    // Unpacked block by block and dropped, every block counted.
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int rc = la().data_block(a_.get(), &block, &size, &offset);
      if (rc == ARCHIVE_EOF) return true;
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return false;
      if (!charge(size)) return false;
    }
  }

 private:
  // Counts bytes unpacked; false once they pass the budget.
  bool charge(std::uint64_t n) {
    budget_->used += n;
    return budget_->used <= budget_->limit || stop();
  }
  // Whether the entry's declared size still fits; the bytes themselves are counted as they arrive.
  bool affords_declared() {
    if (!size_known_ || size_ < 0 || budget_->used + static_cast<std::uint64_t>(size_) <= budget_->limit) return true;
    return stop();
  }
  bool stop() {
    budget_->exceeded = true;
    if (!budget_->stopped) budget_->stopped = static_cast<std::uint64_t>(index_);
    return false;
  }

  ArchiveHandle a_;
  std::optional<ReadableFile> file_;  // kept open for the walk
  SkipCost skips_;
  ReadBudget own_budget_;
  ReadBudget* budget_;
  bool size_known_ = false;
  la_int64_t size_ = 0;
  std::int64_t index_ = -1;  // of the current entry
};

ArchiveHandle new_archive(ArchiveKind kind) {
  if (!libarchive()) return {};
  ArchiveHandle a(la().read_new());
  if (!a || !support_kind(a.get(), kind)) return {};
  return a;
}

}  // namespace

std::unique_ptr<EntryReader> open_entry_reader(const fs::path& path, ArchiveKind kind, ReadBudget* budget,
                                               WalkPurpose purpose) {
  if (kind == ArchiveKind::Zip) return open_zip_entry_reader(path);
  ArchiveHandle a = new_archive(kind);
  if (!a) return nullptr;
  auto file = ReadableFile::open(path);
  if (!file) return nullptr;
  const SkipCost skips = skip_cost(kind, purpose, *file);
  if (la().open_fd(a.get(), file->descriptor(), kReadBlock) != ARCHIVE_OK) return nullptr;
  return std::make_unique<LibarchiveWalker>(std::move(a), std::move(file), skips, budget);
}

std::unique_ptr<EntryReader> open_entry_reader_in_memory(std::string_view bytes, ArchiveKind kind) {
  if (kind == ArchiveKind::Zip) return open_zip_entry_reader_in_memory(bytes);
  ArchiveHandle a = new_archive(kind);
  if (!a || la().open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return nullptr;
  return std::make_unique<LibarchiveWalker>(std::move(a), std::nullopt, SkipCost::Unpacks, nullptr);
}

std::vector<ArchiveImage> list_archive_images(const fs::path& path, ReadBudget& budget) {
  std::vector<ArchiveImage> images;
  auto kind = file_archive_kind(path);
  if (!kind) return images;
  auto reader = open_entry_reader(path, *kind, &budget, WalkPurpose::List);
  if (!reader) return images;
  EntryHeader h;
  for (std::uint64_t index = 0; reader->next(h) == WalkStep::Entry; ++index) {
    if (h.readable && is_image_name(h.name)) images.push_back({h.name, index, h.size.value_or(0)});
    // A skip that fails would leave the reader where the next header cannot be found.
    if (!reader->skip()) break;
  }
  std::stable_sort(images.begin(), images.end(),
                   [](const ArchiveImage& a, const ArchiveImage& b) { return a.name < b.name; });
  return images;
}

std::vector<ArchiveImage> list_archive_images(const fs::path& path) {
  ReadBudget budget;
  return list_archive_images(path, budget);
}

bool open_archive_reader(const fs::path& path, const ArchiveVisitor& visitor, ReadBudget& budget) {
  auto kind = file_archive_kind(path);
  if (!kind) return false;
  auto reader = open_entry_reader(path, *kind, &budget);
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

bool open_archive_reader(const fs::path& path, const ArchiveVisitor& visitor) {
  ReadBudget budget;
  return open_archive_reader(path, visitor, budget);
}

std::optional<std::string> stream_archive_entry(const fs::path& path, std::string_view name, ReadBudget& budget) {
  auto kind = file_archive_kind(path);
  if (!kind) return std::nullopt;
  auto reader = open_entry_reader(path, *kind, &budget);
  if (!reader) return std::nullopt;
  EntryHeader h;
  while (reader->next(h) == WalkStep::Entry) {
    if (h.readable && h.name == name) return reader->read();
    if (!reader->skip()) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> stream_archive_entry(const fs::path& path, std::string_view name) {
  ReadBudget budget;
  return stream_archive_entry(path, name, budget);
}

}  // namespace pln
