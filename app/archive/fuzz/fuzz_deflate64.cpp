// The Deflate64 decoder, and its plain-Deflate mode held against zlib: whatever zlib decodes exactly,
// this decoder must decode to the same bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/deflate64.hpp"

namespace {

std::string zlib_inflate(std::string_view in, std::size_t size, bool& exact) {
  std::string out(size + 1, '\0');
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  exact = rc == Z_STREAM_END && z.total_out == size;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Two bytes of expected size (up to 64 KiB times 4), the rest is the stream.
  std::size_t expected = (std::size_t{data[0]} | (std::size_t{data[1]} << 8)) * 4;
  std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);
  auto wide = pln::inflate_raw(stream, expected, pln::InflateVariant::Deflate64);
  if (wide && wide->size() != expected) std::abort();
  bool exact = false;
  std::string reference = zlib_inflate(stream, expected, exact);
  auto plain = pln::inflate_raw(stream, expected, pln::InflateVariant::Deflate);
  if (exact && (!plain || *plain != reference)) std::abort();
  if (plain && (!exact || *plain != reference)) std::abort();
  return 0;
}
