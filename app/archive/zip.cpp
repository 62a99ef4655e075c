// The ZIP side: libzip opens the central directory and reads entries by index. Stored and Deflate entries
// go through libzip's own decoder and CRC check; the other methods of the streaming road are read raw and
// decoded here, with the CRC-32 checked against the central directory.
#include <libdeflate.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/zip_archive.hpp"
#include "archive/zip_central.hpp"
#include "archive/zip_names.hpp"
#include "archive/zip_writer.hpp"
#include "core/bytes.hpp"
#include "core/utf8.hpp"
#include "platform/file_facts.hpp"
#include "platform/os_error.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Several times faster than zlib's where the processor multiplies carry-less; a page is checked on every read.
std::uint32_t crc32_of(std::string_view bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

ZipHandle open_from_source(zip_source_t* src) {
  if (!src) return {};
  zip_error_t err;
  zip_error_init(&err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_error_fini(&err);
  if (!za) zip_source_free(src);
  return ZipHandle(za);
}

// The archive read from `f`, which the source takes over; a directory libzip refuses for one name flagged
// UTF-8 that is not is read again with such names as code page 437.
static ZipHandle open_zip_stream(std::FILE* f, const fs::path& path) {
  zip_source_t* src = zip_source_filep_create(f, 0, -1, nullptr);
  if (!src) {
    std::fclose(f);
    return {};
  }
  if (ZipHandle za = open_from_source(src)) return za;
  return open_from_source(zip_source_with_cp437_names(path));
}

ZipHandle open_zip(const fs::path& path) {
  auto file = ReadableFile::open(path);
  if (!file) return {};
  std::FILE* f = std::move(*file).into_stream();
  if (!f) return {};
  return open_zip_stream(f, path);
}

// The archive open as `fd`, read through a second descriptor of the same open file.
ZipHandle open_zip(int fd, const fs::path& path) {
  std::FILE* f = read_stream_of(fd);
  if (!f) return {};
  return open_zip_stream(f, path);
}

ZipHandle open_zip(std::string_view bytes) {
  return open_from_source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr));
}

constexpr std::uint16_t kStored = 0, kDeflate = 8;
// WinZip AES: the method number in the headers and the extra field holding the strength and real method.
constexpr std::uint16_t kAesMethod = 99, kAesField = 0x9901;
constexpr std::uint64_t kFirstChunk = 1u << 20;

struct EntryInfo {
  std::string name;
  zip_stat_t st{};
  bool folder = false;
  bool link = false;
  bool encrypted = false;
  bool executable = false;
};

std::optional<EntryInfo> entry_info(zip_t* za, zip_uint64_t index) {
  EntryInfo e;
  zip_stat_init(&e.st);
  // Strict: UTF-8 only when the language-encoding flag says so, code page 437 otherwise.
  if (zip_stat_index(za, index, ZIP_FL_ENC_STRICT, &e.st) != 0) return std::nullopt;
  constexpr auto kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if ((e.st.valid & kNeeded) != kNeeded || !e.st.name) return std::nullopt;
  e.name = lossy_utf8(e.st.name);
  e.folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0) {
    e.link = opsys == ZIP_OPSYS_UNIX && attributes != 0 && ((attributes >> 16) & 0xA000u) == 0xA000u;
    e.executable = opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111u) != 0;
  }
  e.encrypted = (e.st.valid & ZIP_STAT_ENCRYPTION_METHOD) && e.st.encryption_method != ZIP_EM_NONE;
  return e;
}

bool within_cap(const EntryInfo& e) { return e.st.size <= kMaxEntryBytes && e.st.comp_size <= kMaxEntryBytes; }

// Stored or Deflate, no password, not too large, and libzip accepts its local header.
bool opens_on_page_road(zip_t* za, zip_uint64_t index, const EntryInfo& e) {
  if (e.encrypted || (e.st.comp_method != kStored && e.st.comp_method != kDeflate) || !within_cap(e)) return false;
  return ZipFileHandle(zip_fopen_index(za, index, 0)) != nullptr;
}

// Exactly `size` bytes from an open entry; the read past the end is what makes libzip check the CRC.
// The buffer grows with the data, so a size the archive merely claims costs nothing up front.
std::optional<std::string> read_exact(zip_t* za, zip_uint64_t index, zip_flags_t flags, std::uint64_t size) {
  ZipFileHandle zf(zip_fopen_index(za, index, flags));
  if (!zf) return std::nullopt;
  std::string out(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFirstChunk)), '\0');
  std::uint64_t got = 0;
  while (got < size) {
    if (got == out.size()) out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, got * 2)));
    zip_int64_t n = zip_fread(zf.get(), out.data() + got, out.size() - got);
    if (n <= 0) return std::nullopt;
    got += static_cast<std::uint64_t>(n);
  }
  char extra;
  if (zip_fread(zf.get(), &extra, 1) != 0) return std::nullopt;
  return out;
}

class ZipWalker final : public EntryReader {
 public:
  explicit ZipWalker(ZipHandle za) : za_(std::move(za)), count_(zip_get_num_entries(za_.get(), 0)) {}

  WalkStep next(EntryHeader& header) override {
    if (++index_ >= count_) return WalkStep::End;
    auto info = entry_info(za_.get(), static_cast<zip_uint64_t>(index_));
    current_ = info;
    header.name = info ? info->name : std::string();
    header.readable = info && readable(*info);
    header.regular = header.readable;
    header.folder = info && info->folder;
    header.executable = info && info->executable && !info->folder && !info->link;
    header.size = info ? std::optional<std::uint64_t>(info->st.size) : std::nullopt;
    return WalkStep::Entry;
  }

  std::optional<std::string> read() override {
    if (!current_ || !readable(*current_)) return std::nullopt;
    const EntryInfo& e = *current_;
    auto index = static_cast<zip_uint64_t>(index_);
    if (e.st.comp_method == kStored || e.st.comp_method == kDeflate) return read_exact(za_.get(), index, 0, e.st.size);
    auto raw = read_exact(za_.get(), index, ZIP_FL_COMPRESSED, e.st.comp_size);
    if (!raw) return std::nullopt;
    auto out = decode_zip_method(e.st.comp_method, *raw, e.st.size, e.st.crc);
    if (!out) return std::nullopt;
    if (crc32_of(*out) != e.st.crc) return std::nullopt;
    return out;
  }

  bool skip() override { return true; }

 private:
  static bool readable(const EntryInfo& e) {
    if (e.folder || e.link || e.encrypted || !within_cap(e)) return false;
    return e.st.comp_method == kStored || e.st.comp_method == kDeflate || zip_method_decodable(e.st.comp_method);
  }

  ZipHandle za_;
  zip_int64_t count_;
  zip_int64_t index_ = -1;
  std::optional<EntryInfo> current_;
};

}  // namespace

std::optional<std::vector<std::string>> zip_entry_names(const fs::path& archive) {
  ZipHandle za = open_zip(archive);
  if (!za) return std::nullopt;
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
    names.push_back(name ? lossy_utf8(name) : std::string());
  }
  return names;
}

namespace {

// Where the stored or Deflate entry's data starts, from its local header, when the central record libzip
// read as this entry says the same (method, CRC, sizes) and the local header's name is as long as the
// central one.
std::optional<ZipEntrySpan> entry_span(int fd, std::uint64_t file_size, const ZipCentralRecord& r,
                                       const zip_stat_t& st) {
  const bool deflated = st.comp_method == kDeflate;
  if ((st.comp_method != kStored && !deflated) || r.method != st.comp_method || (r.flags & 1) || r.crc != st.crc ||
      r.comp_size != st.comp_size || r.size != st.size || (!deflated && r.comp_size != r.size))
    return std::nullopt;
  std::string local;
  if (!read_exact_at(fd, r.local_offset, 30, local) || read_le(local, 0, 4) != 0x04034b50 ||
      read_le(local, 26, 2) != r.name.size())
    return std::nullopt;
  const std::uint64_t data = r.local_offset + 30 + r.name.size() + read_le(local, 28, 2);
  if (data > file_size || r.comp_size > file_size - data) return std::nullopt;
  return ZipEntrySpan{data, r.comp_size, r.size, r.crc, deflated};
}

}  // namespace

std::vector<ZipPageEntry> zip_page_entries(int fd, const fs::path& path) {
  std::vector<ZipPageEntry> out;
  ZipHandle za = open_zip(fd, path);
  if (!za) return out;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  const auto size = descriptor_size(fd);
  if (!size) return out;
  const auto file_size = *size;
  // Record i is libzip's entry i only when both read the same number of records.
  auto records = read_central_directory(fd, file_size);
  if (records && records->size() != static_cast<std::size_t>(n)) records.reset();
  for (zip_int64_t i = 0; i < n; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    auto e = entry_info(za.get(), index);
    if (!e || e->folder || e->link || !opens_on_page_road(za.get(), index, *e)) continue;
    std::optional<ZipEntrySpan> span;
    if (records) span = entry_span(fd, file_size, (*records)[index], e->st);
    out.push_back({index, std::move(e->name), span});
  }
  return out;
}

std::vector<ZipPageEntry> zip_page_entries(const fs::path& path) {
  auto file = ReadableFile::open(path);
  if (!file) return {};
  return zip_page_entries(file->descriptor(), path);
}

std::optional<std::string> read_span_entry(int fd, const ZipEntrySpan& span, std::uint64_t cap) {
  if (span.size > cap || span.size > kMaxEntryBytes || span.comp_size > kMaxEntryBytes) return std::nullopt;
  std::string in;
  if (!read_exact_at(fd, span.offset, static_cast<std::size_t>(span.comp_size), in)) return std::nullopt;
  if (!span.deflated) return crc32_of(in) == span.crc ? std::optional(std::move(in)) : std::nullopt;
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return std::nullopt;
  std::string out(static_cast<std::size_t>(span.size), '\0');
  // Exactly the declared size: a stream that ends short or runs on fails.
  if (libdeflate_deflate_decompress(inflater.get(), in.data(), in.size(), out.data(), out.size(), nullptr) !=
      LIBDEFLATE_SUCCESS)
    return std::nullopt;
  if (crc32_of(out) != span.crc) return std::nullopt;
  return out;
}

std::optional<std::string> read_zip_page(const fs::path& path, std::uint64_t index, std::string_view name,
                                         std::uint64_t cap) {
  ZipHandle za = open_zip(path);
  if (!za) return std::nullopt;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  if (n < 0 || index >= static_cast<std::uint64_t>(n)) return std::nullopt;
  auto e = entry_info(za.get(), index);
  // A rewritten archive may hold another entry at this index: that is not the listed page.
  if (!e || e->name != name || e->encrypted || !within_cap(*e)) return std::nullopt;
  if (e->st.size > cap || e->st.comp_size > cap) return std::nullopt;
  if (e->st.comp_method != kStored && e->st.comp_method != kDeflate) return std::nullopt;
  return read_exact(za.get(), index, 0, e->st.size);
}

std::uint64_t zip_entry_count(const fs::path& path) {
  ZipHandle za = open_zip(path);
  if (!za) return 1;
  std::uint64_t count = 0;
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    auto e = entry_info(za.get(), index);
    if (e && !e->folder && opens_on_page_road(za.get(), index, *e)) ++count;
  }
  return count == 0 ? 1 : count;
}

// ---- ZipArchive ----

struct ZipArchive::Handle {
  ZipHandle za;
  std::uint64_t count = 0;
  fs::path path;
};

namespace {

std::string zip_error_text(zip_t* za) {
  const char* text = zip_strerror(za);
  return text && *text ? text : "The ZIP archive could not be read";
}

std::string file_error_text(zip_file_t* zf) {
  const char* text = zip_file_strerror(zf);
  return text && *text ? text : "The ZIP entry could not be read";
}

// The entry as stored with its own name bytes, for ZipWriter::add_raw. `path` is the archive's, for the
// AES field libzip does not hand out.
Result<RawZipEntry> read_raw(zip_t* za, const fs::path& path, zip_uint64_t index, std::uint64_t cap) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, ZIP_FL_ENC_RAW, &st) != 0) return fail(zip_error_text(za));
  const auto need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  if ((st.valid & need) != need) return fail(zip_error_text(za));
  const auto encryption = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) ? st.encryption_method : ZIP_EM_NONE;
  const bool aes = encryption == ZIP_EM_AES_128 || encryption == ZIP_EM_AES_192 || encryption == ZIP_EM_AES_256;
  if (encryption != ZIP_EM_NONE && !aes) return fail("The ZIP entry is encrypted");
  if (st.comp_size > cap) return fail("The ZIP entry is too large");
  auto data = read_exact(za, index, aes ? ZIP_FL_ENCRYPTED : ZIP_FL_COMPRESSED, st.comp_size);
  const std::string damaged = fmt::format("The ZIP entry {} is damaged", lossy_utf8(st.name));
  if (!data) return fail(damaged);
  RawZipEntry e{st.name, std::uint16_t(st.comp_method), st.crc, st.size, std::move(*data)};
  if (aes) {
    // libzip answers the method inside and keeps the AES field to itself: both come from the record.
    auto central = zip_central_fields(path, index);
    auto field = central ? zip_extra_field(central->extra, kAesField) : std::nullopt;
    if (!field || field->size() != 11 || read_le16(*field, 9) != e.method ||
        (*field)[8] != char(encryption - ZIP_EM_AES_128 + 1))
      return fail(damaged);
    e.method = kAesMethod;
    e.flags = central->flags;
    e.extra = std::move(*field);
  }
  return e;
}

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(const fs::path& path) {
  errno = 0;
  auto file = ReadableFile::open(path);
  if (!file) return fail(errno ? last_os_error_text() : fmt::format("Not a file: {}", path.string()));
  std::FILE* f = std::move(*file).into_stream();
  if (!f) return fail(last_os_error_text());
  zip_source_t* src = zip_source_filep_create(f, 0, -1, nullptr);
  if (!src) {
    std::fclose(f);
    return fail("The ZIP archive could not be opened");
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  std::string why = zip_error_strerror(&err);
  zip_error_fini(&err);
  if (!za) {
    zip_source_free(src);
    za = open_from_source(zip_source_with_cp437_names(path)).release();
    if (!za) return fail(why);
  }
  auto h = std::make_unique<Handle>();
  h->za.reset(za);
  h->path = path;
  zip_int64_t n = zip_get_num_entries(za, 0);
  h->count = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  return ZipArchive(std::move(h));
}

std::uint64_t ZipArchive::size() const { return h_->count; }

std::optional<std::string> ZipArchive::name(std::uint64_t index) const {
  if (index >= h_->count) return std::nullopt;
  const char* name = zip_get_name(h_->za.get(), index, ZIP_FL_ENC_STRICT);
  if (!name) return std::nullopt;
  return lossy_utf8(name);
}

Result<std::string> ZipArchive::read(std::uint64_t index) const {
  if (index >= h_->count) return fail("No such entry in the ZIP archive");
  auto e = entry_info(h_->za.get(), index);
  if (!e) return fail(zip_error_text(h_->za.get()));
  if (e->encrypted) return fail("The ZIP entry is encrypted");
  if (!within_cap(*e)) return fail("The ZIP entry is too large");
  if (e->st.comp_method == kStored || e->st.comp_method == kDeflate) {
    auto out = read_exact(h_->za.get(), index, 0, e->st.size);
    if (!out) return fail(fmt::format("The ZIP entry {} is damaged", e->name));
    return std::move(*out);
  }
  if (!zip_method_decodable(e->st.comp_method)) return fail("The ZIP entry uses an unsupported compression method");
  auto raw = read_exact(h_->za.get(), index, ZIP_FL_COMPRESSED, e->st.comp_size);
  auto out = raw ? decode_zip_method(e->st.comp_method, *raw, e->st.size, e->st.crc) : std::nullopt;
  if (!out || crc32_of(*out) != e->st.crc) return fail(fmt::format("The ZIP entry {} is damaged", e->name));
  return std::move(*out);
}

Result<std::string> ZipArchive::read_prefix(std::uint64_t index, std::uint64_t cap) const {
  if (index >= h_->count) return fail("No such entry in the ZIP archive");
  ZipFileHandle zf(zip_fopen_index(h_->za.get(), index, 0));
  if (!zf) return fail(zip_error_text(h_->za.get()));
  std::string out(static_cast<std::size_t>(cap), '\0');
  std::uint64_t got = 0;
  while (got < cap) {
    zip_int64_t n = zip_fread(zf.get(), out.data() + got, cap - got);
    if (n < 0) return fail(file_error_text(zf.get()));
    if (n == 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  out.resize(static_cast<std::size_t>(got));
  return out;
}

Result<RawZipEntry> ZipArchive::raw(std::uint64_t index) const {
  if (index >= h_->count) return fail("No such entry in the ZIP archive");
  return read_raw(h_->za.get(), h_->path, index, kMaxEntryBytes);
}

std::unique_ptr<EntryReader> open_zip_entry_reader(const fs::path& path) {
  ZipHandle za = open_zip(path);
  if (!za) return nullptr;
  return std::make_unique<ZipWalker>(std::move(za));
}

std::unique_ptr<EntryReader> open_zip_entry_reader_in_memory(std::string_view bytes) {
  ZipHandle za = open_zip(bytes);
  if (!za) return nullptr;
  return std::make_unique<ZipWalker>(std::move(za));
}

namespace {

// The archive open for a rewrite, or the sentence saying why it is not.
Result<ZipHandle> open_zip_for_copy(const fs::path& path) {
  auto facts = file_facts(path, true);
  if (!facts) return fail(os_error_text(ENOENT));
  if (facts->type != FileType::Regular) return fail("Not a regular file");
  ZipHandle za = open_zip(path);
  if (!za || zip_get_num_entries(za.get(), 0) < 0) return fail("Not a zip archive");
  return za;
}

// The file of an archive libzip has open, read beside it for the stored and Deflate entries whose data lies
// where both its central directory and libzip say (entry_span): those are read with one pread each, with no
// CRC-32 of libzip's along the way (its check is the slow zlib one) and no copy through its buffers.
class DirectEntries {
 public:
  DirectEntries(const fs::path& path, zip_int64_t count) : file_(ReadableFile::open(path)) {
    if (file_) records_ = read_central_directory(file_->descriptor(), file_->size());
    // Record i is libzip's entry i only when both read the same number of records.
    if (records_ && records_->size() != static_cast<std::size_t>(count)) records_.reset();
  }

  std::optional<ZipEntrySpan> span(zip_uint64_t index, const EntryInfo& e) const {
    if (!records_ || e.encrypted) return std::nullopt;
    return entry_span(file_->descriptor(), file_->size(), (*records_)[index], e.st);
  }
  const ZipCentralRecord& record(zip_uint64_t index) const { return (*records_)[index]; }
  int descriptor() const { return file_->descriptor(); }

 private:
  std::optional<ReadableFile> file_;
  std::optional<std::vector<ZipCentralRecord>> records_;
};

}  // namespace

Result<std::vector<ZipEntryFacts>> zip_entry_facts(const fs::path& archive) {
  ZipHandle za = TRY(open_zip_for_copy(archive));
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  std::vector<ZipEntryFacts> out;
  out.reserve(static_cast<std::size_t>(n));
  for (zip_int64_t i = 0; i < n; ++i) {
    auto e = entry_info(za.get(), static_cast<zip_uint64_t>(i));
    if (!e) return fail("Damaged entry in the zip archive");
    out.push_back({std::move(e->name), e->st.crc, e->st.comp_size});
  }
  return out;
}

Result<std::vector<ZipEntryFacts>> zip_entry_facts(int fd) { return zip_entry_facts(open_file_path(fd)); }

namespace {

// Every byte of one entry read back: decoded and checked against its CRC-32 and size without being held
// whole when stored or Deflate; an entry this program cannot decode has its stored bytes read, and compared
// when the caller knows what was copied.
Status check_entry(zip_t* za, const fs::path& path, zip_uint64_t index, const EntryInfo& e,
                   std::optional<std::uint32_t> stored_crc) {
  const std::string damaged = fmt::format("The ZIP entry {} is damaged", e.name);
  const auto method = e.st.comp_method;
  if (!e.encrypted && (method == kStored || method == kDeflate)) {
    ZipFileHandle zf(zip_fopen_index(za, index, 0));
    if (!zf) return fail(damaged);
    std::string block(std::size_t{1} << 20, '\0');
    std::uint64_t got = 0;
    for (;;) {
      zip_int64_t n = zip_fread(zf.get(), block.data(), block.size());
      if (n < 0) return fail(damaged);  // a CRC that does not match is found at the end
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    if (got != e.st.size) return fail(damaged);
    return {};
  }
  if (!e.encrypted && zip_method_decodable(method)) {
    if (!within_cap(e)) return fail("The ZIP entry is too large");
    auto raw = read_exact(za, index, ZIP_FL_COMPRESSED, e.st.comp_size);
    auto out = raw ? decode_zip_method(method, *raw, e.st.size, e.st.crc) : std::nullopt;
    if (!out || crc32_of(*out) != e.st.crc) return fail(damaged);
    return {};
  }
  auto raw = read_raw(za, path, index, kMaxEntryBytes);
  if (!raw) return fail(raw.error());
  if (stored_crc && crc32_of(raw->data) != *stored_crc) return fail(damaged);
  return {};
}

}  // namespace

std::uint32_t stored_crc_of(const RawZipEntry& entry) { return crc32_of(entry.data); }

namespace {

Status check_written(const fs::path& written, const fs::path& shown, const std::vector<WrittenEntry>& entries) {
  ZipHandle za = TRY(open_zip_for_copy(written));
  if (static_cast<std::uint64_t>(zip_get_num_entries(za.get(), 0)) != entries.size())
    return fail(fmt::format("The written archive {} is incomplete.", shown.string()));
  const DirectEntries direct(written, zip_get_num_entries(za.get(), 0));
  std::string block;
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    auto e = entry_info(za.get(), i);
    if (!e || e->name != entries[i].name)
      return fail(fmt::format("The written archive {} is damaged.", shown.string()));
    if (auto span = direct.span(i, *e); span && span->stored()) {
      // Every byte read and checked against its CRC-32, streamed.
      std::uint32_t crc = 0;
      for (std::uint64_t at = 0; at < span->comp_size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(span->comp_size - at, kFirstChunk));
        if (!read_exact_at(direct.descriptor(), span->offset + at, n, block))
          return fail(fmt::format("The ZIP entry {} is damaged", e->name));
        crc = libdeflate_crc32(crc, block.data(), n);
        at += n;
      }
      if (crc != span->crc) return fail(fmt::format("The ZIP entry {} is damaged", e->name));
      continue;
    }
    TRY(check_entry(za.get(), written, i, *e, entries[i].stored_crc));
  }
  return {};
}

}  // namespace

Status check_written_zip(const fs::path& written, const std::vector<WrittenEntry>& entries) {
  return check_written(written, written, entries);
}

Status check_written_zip(int fd, const fs::path& shown, const std::vector<WrittenEntry>& entries) {
  return check_written(open_file_path(fd), shown, entries);
}

Result<std::set<std::string>> copy_zip_entries(const fs::path& source, ZipWriter& out,
                                               const std::set<std::string>& drop, std::uint64_t cap) {
  ZipHandle za = TRY(open_zip_for_copy(source));
  zip_int64_t n = zip_get_num_entries(za.get(), 0);
  const DirectEntries direct(source, n);
  RawZipEntry copied;  // its buffer serves every entry read straight from the file
  std::set<std::string> dropped;
  for (zip_int64_t i = 0; i < n; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    auto e = entry_info(za.get(), index);
    if (!e) return fail("Damaged entry in the zip archive");
    if (drop.contains(e->name)) {
      dropped.insert(e->name);
      continue;
    }
    if (e->folder) {
      TRY(out.add_directory(e->name));
      continue;
    }
    // The same entry read_raw gives; its CRC-32 is checked when the written archive is read back.
    const char* raw_name = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
    if (auto span = direct.span(index, *e); span && span->comp_size <= cap && raw_name) {
      const auto& record = direct.record(index);
      if (record.name == raw_name &&
          read_exact_at(direct.descriptor(), span->offset, static_cast<std::size_t>(span->comp_size), copied.data)) {
        copied.name = record.name;
        copied.method = record.method;
        copied.crc = span->crc;
        copied.size = span->size;
        TRY(out.add_raw(copied));
        continue;
      }
    }
    auto raw = read_raw(za.get(), source, index, cap);
    if (!raw) return fail(fmt::format("{}: {}", e->name, raw.error()));
    TRY(out.add_raw(*raw));
  }
  return dropped;
}

Result<std::set<std::string>> copy_zip_entries(int fd, ZipWriter& out, const std::set<std::string>& drop,
                                               std::uint64_t cap) {
  return copy_zip_entries(open_file_path(fd), out, drop, cap);
}

}  // namespace pln
