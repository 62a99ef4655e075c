// PNG through libspng. Ancillary chunks are capped so a hostile file cannot make it buffer much. The common
// kind of page (8-bit grey, RGB or RGBA, not interlaced, no palette or transparency key) has its image data
// inflated in one call to libdeflate, several times faster than spng's row-by-row zlib. Flat images are
// written here too, their runs coded straight into a fixed-code deflate block.
#include <libdeflate.h>
#include <spng.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "image/decoders.hpp"

namespace pln::codec {
namespace {

struct SpngCtx {
  explicit SpngCtx(int flags = 0) : ctx(spng_ctx_new(flags)) {}
  spng_ctx* ctx;
  ~SpngCtx() {
    if (ctx) spng_ctx_free(ctx);
  }
};

constexpr std::size_t kChunkLimit = 16u << 20;

// The one-call inflate holds the compressed data and the filtered rows beside the image: larger images,
// and any whose three buffers would pass the decode's budget, take spng's road.
constexpr std::size_t kPlainPngRawLimit = 64u << 20;

std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The concatenated IDAT data of a file made of chunks with sound CRCs, whose IDATs follow one another and
// are followed by an empty IEND and nothing else; none otherwise, and for any critical chunk but IHDR,
// IDAT and IEND (spng has read and checked the chunks before the first IDAT).
std::optional<std::string> plain_idat(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string idat;
  bool seen_idat = false;
  for (std::size_t pos = 8; bytes.size() - pos >= 12;) {
    const std::uint32_t length = be32(data + pos);
    if (length > 0x7fffffffu || bytes.size() - pos - 12 < length) return std::nullopt;
    const unsigned char* type = data + pos + 4;
    if (libdeflate_crc32(0, type, std::size_t(length) + 4) != be32(type + 4 + length)) return std::nullopt;
    const std::size_t next = pos + 12 + length;
    if (std::memcmp(type, "IEND", 4) == 0)
      return seen_idat && length == 0 && next == bytes.size() ? std::optional(std::move(idat)) : std::nullopt;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      seen_idat = true;
      idat.append(reinterpret_cast<const char*>(type + 4), length);
    } else {
      const bool critical = (type[0] & 0x20) == 0;
      if (seen_idat || (critical && std::memcmp(type, "IHDR", 4) != 0)) return std::nullopt;
    }
    pos = next;
  }
  return std::nullopt;
}

// Reverses one row's filter in place, `Bpp` bytes a pixel: `row` holds the filtered bytes, `above` the row
// before (none for the first). The left neighbours ride in registers rather than being read back from the
// row just written, and the rows never overlap, so the filters with no left neighbour vectorise (kept out
// of line, where the compiler sees that the row's bytes alias neither the length nor each other).
template <std::size_t Bpp>
[[gnu::noinline]] bool unfilter_row(int filter, std::uint8_t* __restrict row, const std::uint8_t* __restrict above,
                                    std::size_t length) {
  std::uint8_t a[Bpp] = {}, c[Bpp] = {};  // left, upper left
  switch (filter) {
    case 0: return true;
    case 1:
      for (std::size_t i = 0; i < length; i += Bpp)
        for (std::size_t k = 0; k < Bpp; ++k) a[k] = row[i + k] = std::uint8_t(row[i + k] + a[k]);
      return true;
    case 2:
      if (above)
        for (std::size_t i = 0; i < length; ++i) row[i] = std::uint8_t(row[i] + above[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < length; i += Bpp)
        for (std::size_t k = 0; k < Bpp; ++k) {
          const unsigned up = above ? above[i + k] : 0;
          a[k] = row[i + k] = std::uint8_t(row[i + k] + ((a[k] + up) >> 1));
        }
      return true;
    case 4:
      for (std::size_t i = 0; i < length; i += Bpp)
        for (std::size_t k = 0; k < Bpp; ++k) {
          const int b = above ? above[i + k] : 0;
          const int p = a[k] + b - c[k], pa = std::abs(p - a[k]), pb = std::abs(p - b), pc = std::abs(p - c[k]);
          a[k] = row[i + k] = std::uint8_t(row[i + k] + (pa <= pb && pa <= pc ? a[k] : pb <= pc ? b : c[k]));
          c[k] = std::uint8_t(b);
        }
      return true;
    default: return false;
  }
}

bool unfilter_row(int filter, std::uint8_t* row, const std::uint8_t* above, std::size_t length, std::size_t bpp) {
  switch (bpp) {
    case 1: return unfilter_row<1>(filter, row, above, length);
    case 3: return unfilter_row<3>(filter, row, above, length);
    case 4: return unfilter_row<4>(filter, row, above, length);
    default: return false;
  }
}

// The pixels of a plain PNG as spng would give them (grey spread to RGB, alpha dropped unless kept); none
// for any other kind or anything amiss, which spng then decodes or refuses in its own words.
std::optional<Image> decode_plain_png(std::string_view bytes, const spng_ihdr& ihdr, bool has_trns, bool rgba,
                                      std::uint64_t budget) {
  const std::uint32_t in_channels = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE         ? 1
                                    : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR       ? 3
                                    : ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ? 4
                                                                                         : 0;
  const std::uint32_t out_channels = rgba ? 4 : 3;
  // Alpha is only ever kept from an RGBA source here; any other pairing is spng's to convert.
  if (in_channels == 0 || ihdr.bit_depth != 8 || ihdr.interlace_method != 0 || has_trns ||
      (out_channels == 4 && in_channels != 4))
    return std::nullopt;
  const std::size_t stride = std::size_t(ihdr.width) * in_channels;
  const std::size_t raw_size = (stride + 1) * ihdr.height;
  const std::uint64_t out_size = std::uint64_t(ihdr.width) * ihdr.height * out_channels;
  if (raw_size > kPlainPngRawLimit || out_size + raw_size + bytes.size() > budget) return std::nullopt;
  auto idat = plain_idat(bytes);
  if (!idat) return std::nullopt;

  // With the image's own layout the rows are inflated into its buffer and each moved down into place once
  // unfiltered (row y ends before row y + 1 begins); otherwise they are converted from a buffer of their own.
  const bool same_layout = in_channels == out_channels;
  Image out{ihdr.width, ihdr.height, out_channels, {}};
  std::vector<std::uint8_t> separate;
  std::vector<std::uint8_t>& raw = same_layout ? out.pixels : separate;
  raw.resize(raw_size);
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  std::size_t consumed = 0;
  if (!inflater ||
      libdeflate_zlib_decompress_ex(inflater.get(), idat->data(), idat->size(), raw.data(), raw.size(), &consumed,
                                    nullptr) != LIBDEFLATE_SUCCESS ||
      consumed != idat->size())
    return std::nullopt;

  if (!same_layout) out.pixels.resize(out_size);
  const std::uint8_t* above = nullptr;
  for (std::uint32_t y = 0; y < ihdr.height; ++y) {
    std::uint8_t* line = raw.data() + std::size_t(y) * (stride + 1) + 1;
    if (!unfilter_row(line[-1], line, above, stride, in_channels)) return std::nullopt;
    std::uint8_t* dst = out.pixels.data() + std::size_t(y) * ihdr.width * out_channels;
    if (same_layout) {
      std::memmove(dst, line, stride);
      above = dst;
      continue;
    }
    above = line;
    for (std::uint32_t x = 0; x < ihdr.width; ++x, dst += 3) {
      const std::uint8_t* px = line + std::size_t(x) * in_channels;
      if (in_channels == 1)
        dst[0] = dst[1] = dst[2] = px[0];
      else
        dst[0] = px[0], dst[1] = px[1], dst[2] = px[2];
    }
  }
  out.pixels.resize(out_size);
  return out;
}

}  // namespace

Result<Image> decode_png(std::string_view bytes, const DecodeOptions& options) {
  SpngCtx png;
  if (!png.ctx) return fail("The PNG decoder could not start.");
  spng_set_chunk_limits(png.ctx, kChunkLimit, kChunkLimit);
  if (spng_set_png_buffer(png.ctx, bytes.data(), bytes.size()) != 0) return damaged();
  spng_ihdr ihdr{};
  if (spng_get_ihdr(png.ctx, &ihdr) != 0) return damaged();

  spng_trns trns{};
  const bool has_trns = spng_get_trns(png.ctx, &trns) == 0;
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || has_trns;
  const bool gray = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  const bool rgba = options.keep_alpha && alpha;
  const std::uint64_t samples = (gray ? 1 : 3) + (alpha ? 1 : 0);
  TRY(check_budget(ihdr.width, ihdr.height,
                   std::max<std::uint64_t>(samples * (ihdr.bit_depth == 16 ? 2 : 1), rgba ? 4 : 3), options.budget));

  if (auto plain = decode_plain_png(bytes, ihdr, has_trns, rgba, options.budget)) return std::move(*plain);

  const int fmt = rgba ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  std::size_t size = 0;
  if (spng_decoded_image_size(png.ctx, fmt, &size) != 0) return damaged();
  Image out = blank_image(ihdr.width, ihdr.height, rgba ? 4 : 3);
  if (size != out.pixels.size()) return damaged();
  // Without SPNG_DECODE_TRNS the colour under a transparent key stays as stored.
  if (spng_decode_image(png.ctx, out.pixels.data(), size, fmt, rgba ? SPNG_DECODE_TRNS : 0) != 0) return damaged();
  return out;
}

namespace {

// Deflate bits, least significant first, as the format packs them.
class BitSink {
 public:
  explicit BitSink(std::string& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    bits_ |= std::uint64_t(value) << count_;
    count_ += count;
    while (count_ >= 8) {
      out_.push_back(char(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void flush() {
    if (count_ > 0) out_.push_back(char(bits_ & 0xFF));
    bits_ = 0, count_ = 0;
  }

 private:
  std::string& out_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

std::uint32_t reversed(std::uint32_t code, int length) {
  std::uint32_t out = 0;
  for (int i = 0; i < length; ++i, code >>= 1) out = out << 1 | (code & 1);
  return out;
}

// A literal/length symbol of the fixed code.
void put_symbol(BitSink& sink, std::uint32_t symbol) {
  if (symbol < 144) return sink.put(reversed(0x30 + symbol, 8), 8);
  if (symbol < 256) return sink.put(reversed(0x190 + symbol - 144, 9), 9);
  if (symbol < 280) return sink.put(reversed(symbol - 256, 7), 7);
  sink.put(reversed(0xC0 + symbol - 280, 8), 8);
}

// A copy of `length` (3 … 258) bytes from `distance` (1 … 4) back.
void put_match(BitSink& sink, std::uint32_t length, std::uint32_t distance) {
  static constexpr std::uint16_t kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr std::uint8_t kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::size_t code = 0;
  while (code + 1 < std::size(kBase) && kBase[code + 1] <= length) ++code;
  put_symbol(sink, std::uint32_t(257 + code));
  sink.put(length - kBase[code], kExtra[code]);
  sink.put(reversed(distance - 1, 5), 5);  // distances 1 … 4 are codes 0 … 3, without extra bits
}

// How far the bytes from `at` repeat those `distance` before them, at most `limit`.
std::size_t repeat_length(const std::uint8_t* data, std::size_t at, std::size_t distance, std::size_t limit) {
  std::size_t k = 0;
  for (; k + 8 <= limit; k += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, data + at + k, 8);
    std::memcpy(&b, data + at + k - distance, 8);
    if (a != b) return k + std::size_t(std::countr_zero(a ^ b) / 8);
  }
  while (k < limit && data[at + k] == data[at + k - distance]) ++k;
  return k;
}

// A zlib stream of one fixed-code block whose only copies are of the pixel before: runs of one value, which
// is all a mask holds, cost a few bits each, found a word at a time rather than through a match finder.
std::string deflate_runs(std::string_view raw, std::size_t pixel) {
  std::string out("\x78\x01", 2);
  BitSink sink(out);
  sink.put(0b011, 3);  // the last block, fixed codes
  const auto* data = reinterpret_cast<const std::uint8_t*>(raw.data());
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t run = i >= pixel ? repeat_length(data, i, pixel, std::min<std::size_t>(258, raw.size() - i)) : 0;
    if (run >= 3) {
      put_match(sink, std::uint32_t(run), std::uint32_t(pixel));
      i += run;
    } else {
      put_symbol(sink, data[i++]);
    }
  }
  put_symbol(sink, 256);
  sink.flush();
  const std::uint32_t adler = libdeflate_adler32(1, raw.data(), raw.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(adler >> shift));
  return out;
}

// Appends one chunk: its length, type, data and the CRC of type and data.
void append_chunk(std::string& out, const char (&type)[5], std::string_view data) {
  auto be = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(v >> shift));
  };
  be(std::uint32_t(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4).append(data);
  be(libdeflate_crc32(0, out.data() + start, out.size() - start));
}

// Unfiltered rows, their runs coded as copies of the pixel before.
std::string encode_flat_png(const Image& image, std::uint8_t colour_type) {
  const std::size_t stride = image.stride();
  std::string raw(std::size_t(stride + 1) * image.height, '\0');
  for (std::uint32_t y = 0; y < image.height; ++y)  // each row after its filter byte, 0: none
    std::memcpy(raw.data() + std::size_t(y) * (stride + 1) + 1, image.pixels.data() + std::size_t(y) * stride, stride);
  std::string ihdr;
  for (const std::uint32_t v : {image.width, image.height})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(char(v >> shift));
  ihdr += {char(8), char(colour_type), 0, 0, 0};  // depth, colour, deflate, adaptive filters, no interlace
  std::string out("\x89PNG\r\n\x1a\n", 8);
  append_chunk(out, "IHDR", ihdr);
  append_chunk(out, "IDAT", deflate_runs(raw, image.channels));
  append_chunk(out, "IEND", {});
  return out;
}

}  // namespace
}  // namespace pln::codec

namespace pln {

Result<std::string> encode_png(const Image& image, PngEffort effort) {
  static constexpr std::uint8_t kColour[] = {0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                             SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  if (image.channels < 1 || image.channels > 4 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != image.stride() * image.height)
    return fail("The image to encode as PNG is empty or malformed.");
  if (effort == PngEffort::Flat) return codec::encode_flat_png(image, kColour[image.channels]);
  codec::SpngCtx png(SPNG_CTX_ENCODER);
  if (!png.ctx) return fail("The PNG encoder could not start.");
  spng_set_option(png.ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (effort == PngEffort::Quick) spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, 3);
  spng_ihdr ihdr{image.width, image.height, 8, kColour[image.channels], 0, 0, 0};
  int err = spng_set_ihdr(png.ctx, &ihdr);
  if (err == 0)
    err = spng_encode_image(png.ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (err != 0) return fail(std::string("PNG encoding failed: ") + spng_strerror(err));
  std::size_t size = 0;
  void* buffer = spng_get_png_buffer(png.ctx, &size, &err);
  if (!buffer) return fail(std::string("PNG encoding failed: ") + spng_strerror(err));
  std::string out(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace pln
