// PNG through libspng. Ancillary chunks are capped so a hostile file cannot make it buffer much.
#include <spng.h>

#include <cstdlib>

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

  const int fmt = rgba ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  std::size_t size = 0;
  if (spng_decoded_image_size(png.ctx, fmt, &size) != 0) return damaged();
  Image out = blank_image(ihdr.width, ihdr.height, rgba ? 4 : 3);
  if (size != out.pixels.size()) return damaged();
  // Without SPNG_DECODE_TRNS the colour under a transparent key stays as stored.
  if (spng_decode_image(png.ctx, out.pixels.data(), size, fmt, rgba ? SPNG_DECODE_TRNS : 0) != 0) return damaged();
  return out;
}

}  // namespace pln::codec

namespace pln {

Result<std::string> encode_png(const Image& image, PngEffort effort) {
  static constexpr std::uint8_t kColour[] = {0, SPNG_COLOR_TYPE_GRAYSCALE, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA,
                                             SPNG_COLOR_TYPE_TRUECOLOR, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA};
  if (image.channels < 1 || image.channels > 4 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != image.stride() * image.height)
    return fail("The image to encode as PNG is empty or malformed.");
  codec::SpngCtx png(SPNG_CTX_ENCODER);
  if (!png.ctx) return fail("The PNG encoder could not start.");
  spng_set_option(png.ctx, SPNG_ENCODE_TO_BUFFER, 1);
  if (effort == PngEffort::Quick) spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, 3);
  if (effort == PngEffort::Flat) {
    spng_set_option(png.ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_set_option(png.ctx, SPNG_IMG_COMPRESSION_LEVEL, 1);
  }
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
