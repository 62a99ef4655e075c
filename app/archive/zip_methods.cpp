// Decoders for the ZIP methods that only the streaming road reads: bzip2, LZMA, XZ, Zstandard,
// Deflate64 and PPMd. Each one produces exactly the size the central directory states or nothing, and
// memory grows with the data decoded, never with the size stated.
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/deflate64.hpp"
#include "archive/entry_reader.hpp"
#include "archive/libarchive_library.hpp"
#include "core/bytes.hpp"

namespace pln {

namespace {

constexpr std::uint16_t kDeflate64 = 9, kBzip2 = 12, kLzma = 14, kZstd = 93, kXz = 95, kPpmd = 98;
constexpr std::size_t kFirstPiece = 1u << 20;
// The libraries count in unsigned int: hand them pieces well below 4 GiB.
constexpr std::size_t kMostPerCall = 1u << 30;

// The output buffer of a decoder. It grows with what the decoder writes, never past one byte over the
// stated size (that byte shows a stream longer than stated), so a size the archive merely claims costs
// nothing until the data is really there.
class GrowingOutput {
 public:
  explicit GrowingOutput(std::uint64_t size) : cap_(static_cast<std::size_t>(size) + 1) {}

  // Free room after what was written, made larger when it is full; empty once the cap is reached.
  char* room() {
    if (used_ == buf_.size() && buf_.size() < cap_) buf_.resize(std::min(cap_, std::max(kFirstPiece, buf_.size() * 2)));
    return buf_.data() + used_;
  }
  std::size_t room_size() const { return std::min(buf_.size() - used_, kMostPerCall); }
  void wrote(std::size_t n) { used_ += n; }
  std::size_t used() const { return used_; }

  // The bytes written when they are exactly the stated size.
  std::optional<std::string> finish() && {
    if (used_ != cap_ - 1) return std::nullopt;
    buf_.resize(used_);
    return std::move(buf_);
  }

 private:
  std::size_t cap_;
  std::string buf_;
  std::size_t used_ = 0;
};

std::optional<std::string> bzip2(std::string_view raw, std::uint64_t size) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::nullopt;
  GrowingOutput out(size);
  s.next_in = const_cast<char*>(raw.data());
  std::uint64_t in_left = raw.size();
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    char* room = out.room();
    unsigned out_piece = static_cast<unsigned>(out.room_size());
    if (out_piece == 0) break;
    unsigned in_piece = static_cast<unsigned>(std::min<std::uint64_t>(in_left, kMostPerCall));
    s.avail_in = in_piece;
    s.next_out = room;
    s.avail_out = out_piece;
    rc = BZ2_bzDecompress(&s);
    in_left -= in_piece - s.avail_in;
    out.wrote(out_piece - s.avail_out);
    if (rc == BZ_OK && in_piece == s.avail_in && out_piece == s.avail_out) break;  // no progress
  }
  BZ2_bzDecompressEnd(&s);
  if (rc != BZ_STREAM_END) return std::nullopt;
  return std::move(out).finish();
}

std::optional<std::string> run_lzma(lzma_stream& s, std::string_view in, std::uint64_t size) {
  GrowingOutput out(size);
  s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  s.avail_in = in.size();
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK) {
    char* room = out.room();
    std::size_t piece = out.room_size();
    if (piece == 0) break;
    s.next_out = reinterpret_cast<std::uint8_t*>(room);
    s.avail_out = piece;
    rc = lzma_code(&s, LZMA_FINISH);
    out.wrote(piece - s.avail_out);
  }
  lzma_end(&s);
  if (rc != LZMA_STREAM_END) return std::nullopt;
  return std::move(out).finish();
}

// ZIP's LZMA entries start with a 2-byte version, a 2-byte properties length and the 5 properties bytes
// of a raw LZMA1 stream, which may or may not end with an end marker.
std::optional<std::string> lzma(std::string_view raw, std::uint64_t size) {
  if (raw.size() < 9) return std::nullopt;
  if (read_le16(raw, 2) != 5) return std::nullopt;
  auto b = reinterpret_cast<const std::uint8_t*>(raw.data());
  lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&filter, nullptr, b + 4, 5) != LZMA_OK) return std::nullopt;
  std::unique_ptr<void, decltype(&free)> owned(filter.options, &free);
  auto* opt = static_cast<lzma_options_lzma*>(filter.options);
  // No distance reaches past the output, so a dictionary larger than it only wastes memory; the
  // dictionary is filled as the data comes, so a claimed size alone costs nothing.
  opt->dict_size = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(size, opt->dict_size)));
  opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  opt->ext_size_low = static_cast<std::uint32_t>(size);
  opt->ext_size_high = static_cast<std::uint32_t>(size >> 32);
  lzma_filter filters[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return std::nullopt;
  return run_lzma(s, raw.substr(9), size);
}

std::optional<std::string> xz(std::string_view raw, std::uint64_t size) {
  lzma_stream s = LZMA_STREAM_INIT;
  // The largest dictionary of the usual presets; a stream that asks for more is refused instead of
  // allocating it.
  constexpr std::uint64_t kMemLimit = 96ull << 20;
  if (lzma_stream_decoder(&s, kMemLimit, 0) != LZMA_OK) return std::nullopt;
  return run_lzma(s, raw, size);
}

std::optional<std::string> zstd(std::string_view raw, std::uint64_t size) {
  struct Free {
    void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
  };
  std::unique_ptr<ZSTD_DStream, Free> d(ZSTD_createDStream());
  // A frame may ask for a window of up to 2 GiB. Beyond what the usual levels write (8 MiB), none
  // needs one larger than the stated output.
  int window_log = 23;
  while (window_log < 27 && (1ull << window_log) < size) ++window_log;
  if (!d || ZSTD_isError(ZSTD_DCtx_setParameter(d.get(), ZSTD_d_windowLogMax, window_log))) return std::nullopt;
  GrowingOutput out(size);
  ZSTD_inBuffer in{raw.data(), raw.size(), 0};
  std::size_t rc = 1;
  // Frames may follow one another; the data ends where the last one does.
  while (rc != 0 || in.pos != in.size) {
    char* room = out.room();
    std::size_t piece = out.room_size();
    if (piece == 0) return std::nullopt;
    ZSTD_outBuffer o{room, piece, 0};
    std::size_t in_before = in.pos;
    rc = ZSTD_decompressStream(d.get(), &o, &in);
    if (ZSTD_isError(rc)) return std::nullopt;
    out.wrote(o.pos);
    if (o.pos == 0 && in.pos == in_before) return std::nullopt;  // the input ended inside a frame
  }
  return std::move(out).finish();
}

// No packaged library decodes a PPMd stream on its own; libarchive's ZIP reader does, so the entry is
// handed to it as a one-entry archive made of a local header and the raw data.
std::optional<std::string> ppmd(std::string_view raw, std::uint64_t size, std::uint32_t crc) {
  if (size > 0xFFFFFFFEull || raw.size() > 0xFFFFFFFEull) return std::nullopt;
  std::string one;
  append_le32(one, 0x04034b50);
  append_le16(one, 63);  // version needed
  append_le16(one, 0);   // flags
  append_le16(one, kPpmd);
  append_le32(one, 0);  // time and date
  append_le32(one, crc);
  append_le32(one, static_cast<std::uint32_t>(raw.size()));
  append_le32(one, static_cast<std::uint32_t>(size));
  append_le16(one, 1);
  append_le16(one, 0);
  one += 'x';
  one += raw;
  const LibArchive* la = libarchive();
  if (!la) return std::nullopt;
  struct archive* a = la->read_new();
  if (!a) return std::nullopt;
  std::optional<std::string> result;
  struct archive_entry* e = nullptr;
  if (la->support_zip_streamable(a) == ARCHIVE_OK && la->open_memory(a, one.data(), one.size()) == ARCHIVE_OK &&
      la->next_header(a, &e) == ARCHIVE_OK) {
    GrowingOutput out(size);
    la_ssize_t n = 0;
    for (;;) {
      char* room = out.room();
      std::size_t piece = out.room_size();
      if (piece == 0) break;
      n = la->read_data(a, room, piece);
      if (n <= 0) break;
      out.wrote(static_cast<std::size_t>(n));
    }
    if (n == 0) result = std::move(out).finish();
  }
  la->read_free(a);
  return result;
}

}  // namespace

bool zip_method_decodable(std::uint16_t method) {
  switch (method) {
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstd:
    case kXz:
    case kPpmd: return true;
    default: return false;
  }
}

std::optional<std::string> decode_zip_method(std::uint16_t method, std::string_view raw, std::uint64_t size,
                                             std::uint32_t crc) {
  if (size > kMaxEntryBytes) return std::nullopt;
  switch (method) {
    case kDeflate64: return inflate_raw(raw, size, InflateVariant::Deflate64);
    case kBzip2: return bzip2(raw, size);
    case kLzma: return lzma(raw, size);
    case kZstd: return zstd(raw, size);
    case kXz: return xz(raw, size);
    case kPpmd: return ppmd(raw, size, crc);
    default: return std::nullopt;
  }
}

}  // namespace pln
