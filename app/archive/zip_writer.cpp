/*
 * Writes ZIP archives front to back: each entry's local header and data go out at once, while its
 * record is kept in memory until finish() writes the central directory from the collected records.
 * Entries arrive whole through the add functions or in pieces through begin(), write() and end(),
 * and only one can be open at a time. The running offset in State ties the two halves together,
 * since it tells each record where its local header starts. The same header builders also serve
 * stored_zip_layout(), which computes an archive's framing without writing a file.
 */
#include "archive/zip_writer.hpp"

#include "platform/sync_file.hpp"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <utility>

#include "core/utf8.hpp"
#include "platform/os_error.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Every entry gets this fixed time, so the output does not depend on when it was written. The date
// packs year - 1980, month and day as 0 << 9 | 1 << 5 | 1 = 0x21.
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0x0000;  // 00:00:00
// The high byte 3 means Unix, which tells readers to take the upper 16 bits of the attributes as a
// file mode.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 30;
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
// The low 0x10 is the DOS directory bit, for readers that ignore the Unix mode.
constexpr std::uint32_t kFolderAttributes = (040755u << 16) | 0x10;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kStreamBuffer = 1 << 20;
// Bit 11 is not kept, because record_at() derives it from the name.
constexpr std::uint16_t kKeptFlags = 0x0007;  // encrypted, compression options

std::string os_error() { return last_os_error_text(); }

// Low byte first, as ZIP requires, whatever the byte order of the machine; the wider versions
// build on this one.
void put16(std::string& out, std::uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, std::uint16_t(v & 0xFFFF));
  put16(out, std::uint16_t(v >> 16));
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, std::uint32_t(v & kMax32));
  put32(out, std::uint32_t(v >> 32));
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The one source for both the local header and the central record, so the two agree. The offset is
// where the local header starts.
struct CentralRecord {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint32_t attributes = kFileAttributes;
  bool folder = false;
  std::string extra;
};

// What a reader must support: copied entries may use methods beyond Deflate.
std::uint16_t version_needed(const CentralRecord& r) {
  // The values are the version times ten: 20 stands for 2.0, 63 for 6.3.
  switch (r.method) {
    case 0: return r.folder ? 20 : 10;
    case 8: return 20;
    case 9: return 21;
    case 12: return 46;
    case 99: return 51;  // WinZip AES
    default: return 63;
  }
}

// The run of fields the local header and the central directory record both carry, from the flags to the
// name's length.
void put_shared_fields(std::string& out, const CentralRecord& r) {
  put16(out, r.flags);
  put16(out, r.method);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, r.crc);
  // The casts would cut off larger sizes, so callers keep both below kMax32. A streamed entry
  // writes zeros here first and end() fills them in.
  put32(out, std::uint32_t(r.compressed));
  put32(out, std::uint32_t(r.size));
  put16(out, std::uint16_t(r.name.size()));
}

// The name length is a 16-bit field in both headers, hence the upper limit.
Result<CentralRecord> record_at(std::string_view name, std::uint16_t method, std::uint64_t offset) {
  if (name.empty() || name.size() > 0xFFFF) return fail(fmt::format("Invalid ZIP entry name: {}", name));
  CentralRecord r;
  r.name = std::string(name);
  r.method = method;
  // Copied names in a legacy code page stay unflagged, so readers decode them as before.
  r.flags = is_ascii(name) || !is_valid_utf8(name) ? 0 : (1 << 11);
  r.offset = offset;
  return r;
}

std::string local_header(const CentralRecord& r) {
  std::string h;
  h.reserve(30 + r.name.size() + r.extra.size());
  put32(h, 0x04034b50);
  put16(h, version_needed(r));
  put_shared_fields(h, r);
  put16(h, std::uint16_t(r.extra.size()));
  h += r.name;
  h += r.extra;
  return h;
}

// The central directory of `records` starting at `cd_start`, and the end records after it.
std::string central_directory(const std::vector<CentralRecord>& records, std::uint64_t cd_start) {
  std::string cd;
  for (const auto& r : records) {
    // 0xFFFFFFFF itself marks a value moved to the ZIP64 field, so an offset equal to it must move
    // as well. Sizes never need this, since larger entries are refused.
    const bool far = r.offset >= kMax32;
    put32(cd, 0x02014b50);
    put16(cd, kMadeByUnix);
    put16(cd, far ? 45 : version_needed(r));
    put_shared_fields(cd, r);
    // The ZIP64 field takes 12 bytes: id, length and the 8-byte offset.
    put16(cd, std::uint16_t(r.extra.size() + (far ? 12 : 0)));
    put16(cd, 0);  // comment
    put16(cd, 0);  // disk
    put16(cd, 0);  // internal attributes
    put32(cd, r.attributes);
    put32(cd, far ? kMax32 : std::uint32_t(r.offset));
    cd += r.name;
    if (far) {
      put16(cd, 0x0001);
      put16(cd, 8);
      put64(cd, r.offset);
    }
    cd += r.extra;
  }
  // Taken before the end records are appended to the same string, so it covers the directory
  // records alone.
  const std::uint64_t cd_size = cd.size();
  const std::uint64_t count = records.size();
  // The limits are themselves the markers: exactly 65535 entries already need the ZIP64 records,
  // and the plain end record below then holds the saturated values that send readers to them.
  if (count >= 0xFFFF || cd_start >= kMax32 || cd_size >= kMax32) {
    const std::uint64_t zip64_end = cd_start + cd_size;
    put32(cd, 0x06064b50);
    // The size of this record without its first 12 bytes: 56 - 12.
    put64(cd, 44);
    put16(cd, kMadeByUnix);
    put16(cd, 45);
    put32(cd, 0);
    put32(cd, 0);
    put64(cd, count);
    put64(cd, count);
    put64(cd, cd_size);
    put64(cd, cd_start);
    put32(cd, 0x07064b50);
    put32(cd, 0);
    put64(cd, zip64_end);
    put32(cd, 1);
  }
  put32(cd, 0x06054b50);
  put16(cd, 0);
  put16(cd, 0);
  put16(cd, std::uint16_t(std::min<std::uint64_t>(count, 0xFFFF)));
  put16(cd, std::uint16_t(std::min<std::uint64_t>(count, 0xFFFF)));
  put32(cd, std::uint32_t(std::min<std::uint64_t>(cd_size, kMax32)));
  put32(cd, std::uint32_t(std::min<std::uint64_t>(cd_start, kMax32)));
  put16(cd, 0);
  return cd;
}

// The flag is set only after deflateInit2 succeeds, so deflateEnd never runs on an unstarted
// stream. zlib's state points back at its z_stream, so an initialised one must not be moved;
// begin() keeps it on the heap for that reason.
struct DeflateStream {
  z_stream z{};
  bool open = false;
  ~DeflateStream() {
    if (open) deflateEnd(&z);
  }
};

}  // namespace

// Lives on the heap so that moving a ZipWriter leaves the stdio buffer and the zlib stream where
// they are. A null file means the archive is finished.
struct ZipWriter::State {
  std::FILE* file = nullptr;
  bool sync = true;  // a temporary's sync is its own finish, by the mode it is written in
  std::vector<char> buffer = std::vector<char>(kStreamBuffer);
  // Bytes written so far, counted from 0, and so the place of the next local header.
  std::uint64_t offset = 0;
  std::vector<CentralRecord> records;
  // The entry being streamed.
  std::optional<CentralRecord> open;
  std::unique_ptr<DeflateStream> deflate;
  std::string scratch;

  // Closing in the destructor's body matters: stdio still flushes from `buffer`, which is
  // destroyed only afterwards. An archive dropped before finish() has no central directory.
  ~State() {
    if (file) std::fclose(file);
  }

  // Appending goes through here so that the offset keeps up with the file. The header patch in
  // end() bypasses it because it overwrites bytes already counted.
  Status put(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return fail(os_error());
    offset += bytes.size();
    return {};
  }

  Result<CentralRecord> record_for(std::string_view name, std::uint16_t method) const {
    if (file == nullptr) return fail("The ZIP archive is already finished.");
    if (open) return fail("A ZIP entry is still open.");
    return record_at(name, method, offset);
  }

  // The largest size accepted is 4294967294, since 0xFFFFFFFF is the ZIP64 marker.
  Status sizes_fit(const CentralRecord& r) const {
    if (r.size >= kMax32 || r.compressed >= kMax32) return fail(fmt::format("ZIP entry too large: {}", r.name));
    return {};
  }

  // The record is listed only once header and data are both written, so the directory never names
  // an entry whose write failed.
  Status add_whole(CentralRecord r, std::string_view stored) {
    TRY(sizes_fit(r));
    TRY(put(local_header(r)));
    TRY(put(stored));
    records.push_back(std::move(r));
    return {};
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> state) : s_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// delete it.
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const fs::path& path, bool exclusive) {
  auto state = std::make_unique<State>();
  // With "x" the open fails when the path already exists; without it an existing file is
  // truncated.
  state->file = std::fopen(path.c_str(), exclusive ? "wbx" : "wb");
  if (state->file == nullptr) return fail(os_error());
  // setvbuf must come before the first write to the stream.
  std::setvbuf(state->file, state->buffer.data(), _IOFBF, state->buffer.size());
  return ZipWriter(std::move(state));
}

Result<ZipWriter> ZipWriter::into(const TempFile& temp) {
  auto out = TRY(into(temp.file()));
  out.s_->sync = false;
  return out;
}

Result<ZipWriter> ZipWriter::into(const NewFile& file) {
  auto state = std::make_unique<State>();
  state->file = TRY(file.stream());
  std::setvbuf(state->file, state->buffer.data(), _IOFBF, state->buffer.size());
  return ZipWriter(std::move(state));
}

// Uses no writer state, so entries can be compressed ahead of time and handed to add_raw() in the
// wanted order.
Result<RawZipEntry> deflate_zip_entry(std::string name, std::string_view data) {
  if (data.size() >= kMax32) return fail(fmt::format("ZIP entry too large: {}", name));
  RawZipEntry e;
  e.method = std::uint16_t(ZipMethod::Deflate);
  e.size = data.size();
  e.crc = libdeflate_crc32(0, data.data(), data.size());
  DeflateStream d;
  // Negative window bits give raw Deflate without zlib's header and checksum, which is the form
  // ZIP stores.
  if (deflateInit2(&d.z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail("Could not start Deflate.");
  d.open = true;
  // Sized for the worst case so that a single Z_FINISH call can complete the stream; the buffer is
  // cut to the real length afterwards.
  e.data.resize(deflateBound(&d.z, uLong(data.size())));
  d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  d.z.avail_in = uInt(data.size());
  d.z.next_out = reinterpret_cast<Bytef*>(e.data.data());
  d.z.avail_out = uInt(e.data.size());
  if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) return fail(fmt::format("ZIP entry too large: {}", name));
  e.data.resize(d.z.total_out);
  e.name = std::move(name);
  return e;
}

// Deflate compresses first and then takes the same road as a copied entry. Otherwise the bytes are
// written as they are, so both sizes are equal.
Status ZipWriter::add(std::string_view name, std::string_view data, ZipMethod method) {
  if (method == ZipMethod::Deflate) return add_raw(TRY(deflate_zip_entry(std::string(name), data)));
  auto r = TRY(s_->record_for(name, std::uint16_t(method)));
  r.size = data.size();
  r.crc = libdeflate_crc32(0, data.data(), data.size());
  r.compressed = data.size();
  return s_->add_whole(std::move(r), data);
}

// The name is written as given: a trailing slash is not added here. Size and CRC stay zero.
Status ZipWriter::add_directory(std::string_view name) {
  auto r = TRY(s_->record_for(name, 0));
  r.folder = true;
  r.attributes = kFolderAttributes;
  return s_->add_whole(std::move(r), {});
}

Status ZipWriter::add_raw(const RawZipEntry& entry) {
  auto r = TRY(s_->record_for(entry.name, entry.method));
  r.crc = entry.crc;
  r.size = entry.size;
  r.compressed = entry.data.size();
  // Sizes go into the local header, so no data descriptor (bit 3) follows.
  r.flags |= entry.flags & kKeptFlags;
  // Leaves space in the 16-bit length for the ZIP64 offset field that central_directory() may add:
  // 65523 + 12 = 65535.
  if (entry.extra.size() > 0xFFFF - 12) return fail(fmt::format("Invalid ZIP extra field: {}", r.name));
  r.extra = entry.extra;
  return s_->add_whole(std::move(r), entry.data);
}

Status ZipWriter::begin(std::string_view name, ZipMethod method) {
  auto r = TRY(s_->record_for(name, std::uint16_t(method)));
  // CRC and sizes are still zero in this header; it holds their place until end() knows them.
  TRY(s_->put(local_header(r)));
  if (method == ZipMethod::Deflate) {
    auto d = std::make_unique<DeflateStream>();
    if (deflateInit2(&d->z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fail("Could not start Deflate.");
    d->open = true;
    s_->deflate = std::move(d);
  }
  // Set last, so a failed start leaves no entry open.
  s_->open = std::move(r);
  return {};
}

namespace {

// Compresses `in` and appends the output piece by piece through the scratch buffer. It needs an
// open entry with a Deflate stream, and adds the bytes produced to that entry's compressed size.
Status pump(ZipWriter::State& s, std::string_view in, int flush) {
  z_stream& z = s.deflate->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  s.scratch.resize(256 << 10);
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(s.scratch.data());
    z.avail_out = uInt(s.scratch.size());
    int rc = deflate(&z, flush);
    // Z_BUF_ERROR is let through: it only means that nothing was left to do, as when the previous
    // round filled the scratch buffer exactly.
    if (rc == Z_STREAM_ERROR) return fail("Deflate failed.");
    std::size_t produced = s.scratch.size() - z.avail_out;
    TRY(s.put(std::string_view(s.scratch.data(), produced)));
    s.open->compressed += produced;
    // A full buffer may hide more pending output, so without Z_FINISH the loop ends only when the
    // input is used up and room is left over. With Z_FINISH only the end of the stream counts.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
  }
}

}  // namespace

Status ZipWriter::write(std::string_view chunk) {
  if (!s_->open) return fail("No ZIP entry is open.");
  while (!chunk.empty()) {
    // zlib counts in 32 bits: feed at most 1 GiB at a time.
    std::string_view piece = chunk.substr(0, std::size_t(1) << 30);
    chunk.remove_prefix(piece.size());
    // CRC and size cover the plain bytes; the compressed size is counted separately, in pump() for
    // Deflate.
    s_->open->crc = libdeflate_crc32(s_->open->crc, piece.data(), piece.size());
    s_->open->size += piece.size();
    if (s_->deflate) {
      TRY(pump(*s_, piece, Z_NO_FLUSH));
    } else {
      TRY(s_->put(piece));
      s_->open->compressed += piece.size();
    }
  }
  return {};
}

Status ZipWriter::end() {
  if (!s_->open) return fail("No ZIP entry is open.");
  if (s_->deflate) {
    // zlib may hold back data from earlier writes; finishing with no input drains it and ends the
    // stream.
    TRY(pump(*s_, {}, Z_FINISH));
    s_->deflate.reset();
  }
  CentralRecord r = std::move(*s_->open);
  s_->open.reset();
  // A streamed entry's sizes are known only now. If they do not fit, the entry is already closed
  // and stays out of the directory.
  TRY(s_->sizes_fit(r));
  // The sizes and CRC go back into the local header, so no data descriptor is needed.
  std::string patch;
  put32(patch, r.crc);
  put32(patch, std::uint32_t(r.compressed));
  put32(patch, std::uint32_t(r.size));
  // The CRC follows the signature (4 bytes) and five 2-byte fields: 4 + 10 = 14. The two sizes
  // come directly after it.
  if (std::fseek(s_->file, long(r.offset + 14), SEEK_SET) != 0) return fail(os_error());
  if (std::fwrite(patch.data(), 1, patch.size(), s_->file) != patch.size()) return fail(os_error());
  // Back to the end, or the next entry would overwrite this one's data.
  if (std::fseek(s_->file, 0, SEEK_END) != 0) return fail(os_error());
  s_->records.push_back(std::move(r));
  return {};
}

Status ZipWriter::finish() {
  if (s_->file == nullptr) return fail("The ZIP archive is already finished.");
  if (s_->open) return fail("A ZIP entry is still open.");
  TRY(s_->put(central_directory(s_->records, s_->offset)));
  // Cleared before flushing, so the destructor cannot close the stream again and later calls
  // report a finished archive, even when the flush fails.
  std::FILE* f = std::exchange(s_->file, nullptr);
  Status flushed = s_->sync ? sync_stream(f) : std::fflush(f) == 0 ? Status{} : fail(os_error());
  if (!flushed) {
    std::fclose(f);
    return flushed;
  }
  // Closing can still report a write error, so its result counts too.
  if (std::fclose(f) != 0) return fail(os_error());
  return {};
}

// Computes everything around the data of a stored archive: heads[i], then the bytes of entry i,
// and the tail after the last one. CRCs and sizes must be known beforehand. One 10-byte entry
// named "a.txt" gives a head of 35, then 10, then a tail of 51 + 22: 118 bytes in all.
Result<StoredZipLayout> stored_zip_layout(const std::vector<StoredZipEntry>& entries) {
  StoredZipLayout out;
  std::vector<CentralRecord> records;
  for (const auto& e : entries) {
    if (e.size >= kMax32) return fail(fmt::format("ZIP entry too large: {}", e.name));
    auto r = TRY(record_at(e.name, std::uint16_t(ZipMethod::Stored), out.size));
    r.crc = e.crc;
    r.size = r.compressed = e.size;
    out.heads.push_back(local_header(r));
    out.size += out.heads.back().size() + e.size;
    records.push_back(std::move(r));
  }
  out.tail = central_directory(records, out.size);
  out.size += out.tail.size();
  return out;
}

// Fetches an entry in its compressed form, ready for add_raw() without recompressing. Encrypted
// entries are refused, and the archive's flags and extra field are not carried over.
std::optional<RawZipEntry> read_raw_zip_entry(const fs::path& archive, std::uint64_t index, std::uint64_t cap) {
  int err = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(archive.c_str(), ZIP_RDONLY, &err), &zip_discard);
  if (!za) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), index, 0, &st) != 0) return std::nullopt;
  const auto need = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
  // The cap applies to the compressed size and is tested before a buffer of that size is
  // allocated.
  if ((st.valid & need) != need || st.comp_size > cap) return std::nullopt;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return std::nullopt;
  // Declared after the archive handle, so it is closed before the archive is discarded.
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> zf(zip_fopen_index(za.get(), index, ZIP_FL_COMPRESSED),
                                                        &zip_fclose);
  if (!zf) return std::nullopt;
  RawZipEntry e{st.name, std::uint16_t(st.comp_method), st.crc, st.size, std::string(st.comp_size, '\0')};
  if (zip_fread(zf.get(), e.data.data(), st.comp_size) != zip_int64_t(st.comp_size)) return std::nullopt;
  return e;
}

}  // namespace pln
