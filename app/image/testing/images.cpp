/*
 * Builds pictures from plain arithmetic and turns them into image files held in a std::string.
 * Most encoders here take their pixels from pattern() or from an Image the caller passes, while
 * the GIF draws its own flat frames. Libraries do the compression; the BMP, the EXIF segment and
 * the bare PNG header are put together byte by byte. A failure reported by an encoder is thrown as
 * std::runtime_error. The functions share no state, so they can be called in any order.
 */
#include "image/testing/images.hpp"

#include <avif/avif.h>
#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace pln::test_images {
namespace {

// Low byte first: 54 in four bytes becomes 36 00 00 00 in hex. `bytes` may not exceed 4, as
// shifting a 32-bit value by 32 is undefined.
void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void put_be(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

}  // namespace

// `channels` must be at least 3, because the first three samples of a pixel are written
// unconditionally.
Image pattern(std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint32_t seed) {
  Image img{width, height, channels, std::vector<std::uint8_t>(std::size_t(width) * height * channels)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* px = &img.pixels[(std::size_t(y) * width + x) * channels];
      // Dividing by width - 1 lets the ramp end on 255: at width 33, column 16 gives 127 and
      // column 32 gives 255. The max avoids dividing by zero at width 1.
      px[0] = std::uint8_t((x * 255) / std::max(width - 1, 1u));
      px[1] = std::uint8_t((y * 255) / std::max(height - 1, 1u));
      // Only this sample depends on the seed, and it wraps at 256, so seeds 0 and 256 give the
      // same picture.
      px[2] = std::uint8_t((x + y + seed * 37) & 0xFF);
      if (channels == 4) px[3] = std::uint8_t((x * 255) / std::max(width - 1, 1u));
    }
  return img;
}

Image scan_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Image img = pattern(width, height, 3, seed);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grain(-24, 24);
  // The clamp keeps bright grain from wrapping: 250 + 24 stays at 255 instead of turning into 18.
  for (auto& v : img.pixels) v = std::uint8_t(std::clamp(int(v) + grain(rng), 0, 255));
  return img;
}

Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img{width, height, 3, {}};
  for (std::size_t i = 0; i < std::size_t(width) * height; ++i) img.pixels.insert(img.pixels.end(), {r, g, b});
  return img;
}

std::string jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  auto out = encode_jpeg(pattern(width, height, 3, seed), 90);
  if (!out) throw std::runtime_error(out.error());
  return *out;
}

namespace {

std::string turbo_jpeg(const Image& rgb, int pixel_format, int subsampling, int flags) {
  std::vector<std::uint8_t> pixels = rgb.pixels;
  if (pixel_format == TJPF_CMYK) {
    // Inverted CMYK as Adobe writes it, K full.
    pixels.clear();
    // Red, green and blue serve directly as inverted cyan, magenta and yellow. The test for c == 3
    // also keeps the read inside the source pixel.
    for (std::size_t i = 0; i < rgb.pixels.size(); i += 3)
      for (int c = 0; c < 4; ++c) pixels.push_back(c == 3 ? 255 : rgb.pixels[i + c]);
  }
  tjhandle tj = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means rows without padding. Given a null buffer the library allocates the output,
  // so tjFree must release it; an error is thrown only after that cleanup.
  int rc = tjCompress2(tj, pixels.data(), int(rgb.width), 0, int(rgb.height), pixel_format, &buffer, &size, subsampling,
                       90, flags);
  std::string out;
  if (rc == 0) out.assign(reinterpret_cast<const char*>(buffer), size);
  tjFree(buffer);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("jpeg encoding failed");
  return out;
}

}  // namespace

std::string jpeg_cmyk(std::uint32_t width, std::uint32_t height) {
  return turbo_jpeg(pattern(width, height), TJPF_CMYK, TJSAMP_444, 0);
}

std::string jpeg_progressive(std::uint32_t width, std::uint32_t height) {
  return turbo_jpeg(pattern(width, height), TJPF_RGB, TJSAMP_420, TJFLAG_PROGRESSIVE);
}

std::string png(const Image& image) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = image.channels == 4 ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  int rc = spng_encode_image(ctx, image.pixels.data(), image.pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t len = 0;
  int error = 0;
  // The fetched buffer belongs to the caller, so it outlives the context and is released with
  // std::free.
  void* buf = rc == 0 ? spng_get_png_buffer(ctx, &len, &error) : nullptr;
  spng_ctx_free(ctx);
  if (!buf) throw std::runtime_error("png encoding failed");
  std::string out(static_cast<const char*>(buf), len);
  std::free(buf);
  return out;
}

std::string webp(const Image& image) {
  std::uint8_t* buf = nullptr;
  const int stride = int(image.stride());
  // The library's default lossless settings may change the colour under fully transparent pixels,
  // so four-channel input need not come back identical.
  std::size_t len = image.channels == 4
                        ? WebPEncodeLosslessRGBA(image.pixels.data(), int(image.width), int(image.height), stride, &buf)
                        : WebPEncodeLosslessRGB(image.pixels.data(), int(image.width), int(image.height), stride, &buf);
  if (!len) throw std::runtime_error("webp encoding failed");
  std::string out(reinterpret_cast<const char*>(buf), len);
  WebPFree(buf);
  return out;
}

std::string bmp(const Image& image) {
  // Rows are padded to a multiple of four: width 33 needs 99 bytes and takes 100.
  const std::uint32_t row = (image.width * 3 + 3) & ~3u;
  std::string out = "BM";
  // A file header of 14 bytes and an info header of 40 put the pixels at offset 54.
  put_le(out, 54 + row * image.height, 4);
  put_le(out, 0, 4);
  put_le(out, 54, 4);
  put_le(out, 40, 4);
  put_le(out, image.width, 4);
  put_le(out, image.height, 4);
  put_le(out, 1, 2);
  put_le(out, 24, 2);
  put_le(out, 0, 4);
  put_le(out, row * image.height, 4);
  put_le(out, 2835, 4);
  put_le(out, 2835, 4);
  put_le(out, 0, 4);
  put_le(out, 0, 4);
  // The positive height in the header means bottom row first. Testing before the decrement lets
  // the unsigned y reach 0 and stop.
  for (std::uint32_t y = image.height; y-- > 0;) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* px = &image.pixels[(std::size_t(y) * image.width + x) * image.channels];
      out.push_back(char(px[2]));
      out.push_back(char(px[1]));
      out.push_back(char(px[0]));
    }
    out.append(row - image.width * 3, '\0');
  }
  return out;
}

std::string gif(std::uint32_t width, std::uint32_t height) {
  std::string out;
  int error = 0;
  GifFileType* g = EGifOpen(
      &out,
      [](GifFileType* f, const GifByteType* b, int n) {
        static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(b), std::size_t(n));
        return n;
      },
      &error);
  if (!g) throw std::runtime_error("gif encoding failed");
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  // The version goes into the header that EGifPutScreenDesc writes, so it has to be set first.
  EGifSetGifVersion(g, true);
  bool ok = EGifPutScreenDesc(g, int(width), int(height), 2, 0, map) == GIF_OK;
  std::vector<GifPixelType> line(width);
  for (GifPixelType colour : {GifPixelType(1), GifPixelType(2)}) {
    std::fill(line.begin(), line.end(), colour);
    ok = ok && EGifPutImageDesc(g, 0, 0, int(width), int(height), false, nullptr) == GIF_OK;
    for (std::uint32_t y = 0; ok && y < height; ++y) ok = EGifPutLine(g, line.data(), int(width)) == GIF_OK;
  }
  // Closing stands left of && so that it runs even after an earlier failure; it also writes the
  // trailer.
  ok = EGifCloseFile(g, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  if (!ok) throw std::runtime_error("gif encoding failed");
  return out;
}

std::string avif(std::uint32_t width, std::uint32_t height) {
  avifImage* img = avifImageCreate(width, height, 8, AVIF_PIXEL_FORMAT_YUV420);
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, img);
  // The format must be chosen before the pixels are allocated, since it determines the row size.
  rgb.format = AVIF_RGB_FORMAT_RGB;
  avifRGBImageAllocatePixels(&rgb);
  Image src = pattern(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    std::copy_n(src.pixels.data() + std::size_t(y) * src.stride(), src.stride(),
                rgb.pixels + std::size_t(y) * rgb.rowBytes);
  avifImageRGBToYUV(img, &rgb);
  avifEncoder* encoder = avifEncoderCreate();
  encoder->speed = AVIF_SPEED_FASTEST;
  avifRWData data = AVIF_DATA_EMPTY;
  avifResult rc = avifEncoderWrite(encoder, img, &data);
  std::string out = rc == AVIF_RESULT_OK ? std::string(reinterpret_cast<const char*>(data.data), data.size) : "";
  avifRWDataFree(&data);
  avifEncoderDestroy(encoder);
  avifRGBImageFreePixels(&rgb);
  avifImageDestroy(img);
  if (out.empty()) throw std::runtime_error("avif encoding failed");
  return out;
}

std::string with_orientation(const std::string& jpeg, std::uint16_t orientation) {
  // A big-endian TIFF block with a single directory entry, the orientation. The explicit lengths
  // keep the zero bytes, at which a plain C string would end.
  std::string tiff = std::string("MM\0*", 4) + std::string("\0\0\0\x08", 4) + std::string("\0\x01", 2) +
                     std::string("\x01\x12\0\x03\0\0\0\x01", 8) + char(orientation >> 8) + char(orientation & 0xFF) +
                     std::string("\0\0", 2) + std::string(4, '\0');
  std::string body = std::string("Exif\0\0", 6) + tiff;
  std::string segment = "\xFF\xE1";
  // The segment length counts its own two bytes but not the marker: 32 bytes of body give 34.
  segment += char((body.size() + 2) >> 8);
  segment += char((body.size() + 2) & 0xFF);
  segment += body;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string out = "\x89PNG\r\n\x1A\n";
  // The length covers the data alone, while the checksum covers type and data.
  auto chunk = [&](std::string_view type, const std::string& data) {
    put_be(out, std::uint32_t(data.size()));
    std::string body = std::string(type) + data;
    out += body;
    put_be(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  };
  std::string ihdr;
  put_be(ihdr, width);
  put_be(ihdr, height);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IEND", "");
  return out;
}

}  // namespace pln::test_images
