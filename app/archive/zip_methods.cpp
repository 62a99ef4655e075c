// Decoders for the ZIP methods that only the streaming road reads: bzip2, LZMA, XZ, Zstandard,
// Deflate64 and PPMd. Each one produces exactly the size the central directory states or nothing.
#include <archive.h>
#include <archive_entry.h>
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/deflate64.hpp"
#include "archive/entry_reader.hpp"

namespace pln {

namespace {

constexpr std::uint16_t kDeflate64 = 9, kBzip2 = 12, kLzma = 14, kZstd = 93, kXz = 95, kPpmd = 98;

std::optional<std::string> bzip2(std::string_view raw, std::uint64_t size) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::nullopt;
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  s.next_in = const_cast<char*>(raw.data());
  std::uint64_t in_left = raw.size(), out_done = 0;
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    // The library counts in unsigned int: feed and drain it in pieces below 4 GiB.
    unsigned in_piece = static_cast<unsigned>(std::min<std::uint64_t>(in_left, 1u << 30));
    unsigned out_piece = static_cast<unsigned>(std::min<std::uint64_t>(out.size() - out_done, 1u << 30));
    if (out_piece == 0) break;
    s.avail_in = in_piece;
    s.next_out = out.data() + out_done;
    s.avail_out = out_piece;
    rc = BZ2_bzDecompress(&s);
    in_left -= in_piece - s.avail_in;
    out_done += out_piece - s.avail_out;
    if (rc == BZ_OK && in_piece == s.avail_in && out_piece == s.avail_out) break;  // no progress
  }
  BZ2_bzDecompressEnd(&s);
  if (rc != BZ_STREAM_END || out_done != size) return std::nullopt;
  out.resize(static_cast<std::size_t>(size));
  return out;
}

std::optional<std::string> run_lzma(lzma_stream& s, std::string_view in, std::uint64_t size) {
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  s.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  s.avail_in = in.size();
  s.next_out = reinterpret_cast<std::uint8_t*>(out.data());
  s.avail_out = out.size();
  lzma_ret rc = lzma_code(&s, LZMA_FINISH);
  std::uint64_t produced = out.size() - s.avail_out;
  lzma_end(&s);
  if (rc != LZMA_STREAM_END || produced != size) return std::nullopt;
  out.resize(static_cast<std::size_t>(size));
  return out;
}

// ZIP's LZMA entries start with a 2-byte version, a 2-byte properties length and the 5 properties bytes
// of a raw LZMA1 stream, which may or may not end with an end marker.
std::optional<std::string> lzma(std::string_view raw, std::uint64_t size) {
  if (raw.size() < 9) return std::nullopt;
  auto b = reinterpret_cast<const std::uint8_t*>(raw.data());
  if ((b[2] | (b[3] << 8)) != 5) return std::nullopt;
  lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&filter, nullptr, b + 4, 5) != LZMA_OK) return std::nullopt;
  std::unique_ptr<void, decltype(&free)> owned(filter.options, &free);
  auto* opt = static_cast<lzma_options_lzma*>(filter.options);
  // No distance reaches past the output, so a dictionary larger than it only wastes memory.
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
  // Enough for the largest dictionary of the usual presets beyond the output itself; a stream that asks
  // for more is refused instead of allocating it.
  std::uint64_t memlimit = size + (96ull << 20);
  if (lzma_stream_decoder(&s, memlimit, 0) != LZMA_OK) return std::nullopt;
  return run_lzma(s, raw, size);
}

std::optional<std::string> zstd(std::string_view raw, std::uint64_t size) {
  std::string out(static_cast<std::size_t>(size), '\0');
  std::size_t n = ZSTD_decompress(out.data(), out.size(), raw.data(), raw.size());
  if (ZSTD_isError(n) || n != size) return std::nullopt;
  return out;
}

void put16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// No packaged library decodes a PPMd stream on its own; libarchive's ZIP reader does, so the entry is
// handed to it as a one-entry archive made of a local header and the raw data.
std::optional<std::string> ppmd(std::string_view raw, std::uint64_t size, std::uint32_t crc) {
  if (size > 0xFFFFFFFEull || raw.size() > 0xFFFFFFFEull) return std::nullopt;
  std::string one;
  put32(one, 0x04034b50);
  put16(one, 63);  // version needed
  put16(one, 0);   // flags
  put16(one, kPpmd);
  put32(one, 0);   // time and date
  put32(one, crc);
  put32(one, static_cast<std::uint32_t>(raw.size()));
  put32(one, static_cast<std::uint32_t>(size));
  put16(one, 1);
  put16(one, 0);
  one += 'x';
  one += raw;
  struct archive* a = archive_read_new();
  if (!a) return std::nullopt;
  std::optional<std::string> result;
  struct archive_entry* e = nullptr;
  if (archive_read_support_format_zip_streamable(a) == ARCHIVE_OK &&
      archive_read_open_memory(a, one.data(), one.size()) == ARCHIVE_OK && archive_read_next_header(a, &e) == ARCHIVE_OK) {
    std::string out(static_cast<std::size_t>(size) + 1, '\0');
    std::uint64_t got = 0;
    la_ssize_t n;
    while (got < out.size() && (n = archive_read_data(a, out.data() + got, out.size() - got)) > 0)
      got += static_cast<std::uint64_t>(n);
    if (got == size && archive_read_data(a, out.data(), 1) == 0) {
      out.resize(static_cast<std::size_t>(size));
      result = std::move(out);
    }
  }
  archive_read_free(a);
  return result;
}

}  // namespace

bool zip_method_decodable(std::uint16_t method) {
  switch (method) {
    case kDeflate64: case kBzip2: case kLzma: case kZstd: case kXz: case kPpmd: return true;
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
