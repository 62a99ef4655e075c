// JPEG through TurboJPEG: decoding (optionally at a reduced DCT scale) and encoding.
#include <turbojpeg.h>
#include <algorithm>

#include "image/decoders.hpp"

namespace pln {
namespace {

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
};

// The smallest scale that keeps both sides at least as large as asked, never above 1.
tjscalingfactor pick_scale(int width, int height, ImageSize at_least) {
  tjscalingfactor best{1, 1};
  if (at_least.width == 0 || at_least.height == 0) return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors && i < count; ++i) {
    const auto& f = factors[i];
    if (f.num > f.denom) continue;
    if (std::uint32_t(TJSCALED(width, f)) < at_least.width || std::uint32_t(TJSCALED(height, f)) < at_least.height)
      continue;
    if (std::int64_t(f.num) * best.denom < std::int64_t(best.num) * f.denom) best = f;
  }
  return best;
}

// Adobe-style CMYK is stored inverted: each channel times K gives the colour.
void cmyk_to_rgb(const std::vector<std::uint8_t>& cmyk, Image& out) {
  const std::size_t n = std::size_t(out.width) * out.height;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned k = cmyk[i * 4 + 3];
    for (int c = 0; c < 3; ++c) out.pixels[i * 3 + c] = std::uint8_t((cmyk[i * 4 + c] * k + 127) / 255);
  }
}

// Bytes of the whole-image coefficient buffer libjpeg keeps for a progressive or multi-scan JPEG: a
// 128-byte block for every 8x8 block of each component, rows and columns rounded up to whole MCUs.
std::uint64_t all_coefficient_bytes(const codec::JpegFrame& f) {
  unsigned hmax = 1, vmax = 1;
  for (const auto& s : f.sampling) {
    hmax = std::max<unsigned>(hmax, s.h);
    vmax = std::max<unsigned>(vmax, s.v);
  }
  auto up = [](std::uint64_t n, std::uint64_t d) { return d == 0 ? n : (n + d - 1) / d; };
  std::uint64_t total = 0;
  for (const auto& s : f.sampling) {
    const std::uint64_t cols = up(up(std::uint64_t(f.width) * s.h, hmax), 8);
    const std::uint64_t rows = up(up(std::uint64_t(f.height) * s.v, vmax), 8);
    total += up(cols, std::max<unsigned>(s.h, 1)) * std::max<unsigned>(s.h, 1) * up(rows, std::max<unsigned>(s.v, 1)) *
             std::max<unsigned>(s.v, 1) * 128;
  }
  return total;
}

std::uint64_t coefficient_bytes(const codec::JpegFrame& f) {
  if (!f.progressive && f.components_in_first_scan >= f.sampling.size()) return 0;
  return all_coefficient_bytes(f);
}

}  // namespace

namespace codec {

Result<Image> decode_jpeg(std::string_view bytes, const DecodeOptions& options, std::vector<std::uint8_t> storage) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) return fail("The JPEG decoder could not start.");
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.h, data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0) return damaged();
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const bool grey = options.keep_grey && colorspace == TJCS_GRAY;
  // Gray and colour pages are decoded to RGB; CMYK goes through a buffer of four channels first, and a
  // progressive or multi-scan file holds every coefficient of the full-size image while it decodes.
  auto frame = jpeg_frame(bytes);
  if (!frame) return damaged();
  tjscalingfactor scale = pick_scale(width, height, options.at_least);
  const int w = TJSCALED(width, scale), h = TJSCALED(height, scale);
  TRY(check_budget(std::uint64_t(width), std::uint64_t(height), cmyk ? 4 : 3, options.budget));
  const std::uint64_t held = coefficient_bytes(*frame);
  if (held >= options.budget) return fail("The image is too large to decode.");
  TRY(check_budget(std::uint64_t(w), std::uint64_t(h), cmyk ? 7 : 3, options.budget - held));

  // Every sample is written below (a cut-short scan too): what the storage held never shows.
  Image out{std::uint32_t(w), std::uint32_t(h), grey ? 1u : 3u, std::move(storage)};
  out.pixels.resize(out.stride() * out.height);
  std::vector<std::uint8_t> cmyk_pixels;
  if (cmyk) cmyk_pixels.resize(std::size_t(w) * h * 4);
  unsigned char* target = cmyk ? cmyk_pixels.data() : out.pixels.data();
  const int rc = tjDecompress2(tj.h, data, bytes.size(), target, w, int(cmyk ? w * 4 : out.stride()), h,
                               cmyk ? TJPF_CMYK : (grey ? TJPF_GRAY : TJPF_RGB), TJFLAG_LIMITSCANS);
  // A warning (a truncated scan, say) still leaves a usable picture.
  if (rc != 0 && tjGetErrorCode(tj.h) != TJERR_WARNING) return damaged();
  if (cmyk) cmyk_to_rgb(cmyk_pixels, out);
  return out;
}

}  // namespace codec

Result<std::string> encode_jpeg(const Image& image, int quality) {
  if (image.width == 0 || image.height == 0 || (image.channels != 1 && image.channels != 3 && image.channels != 4) ||
      image.pixels.size() < image.stride() * image.height)
    return fail("There is no image to encode.");
  const bool grey = image.channels == 1;
  TjHandle tj(tjInitCompress());
  if (!tj.h) return fail("The JPEG encoder could not start.");
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.h, image.pixels.data(), int(image.width), int(image.stride()), int(image.height),
                             grey ? TJPF_GRAY : (image.channels == 4 ? TJPF_RGBX : TJPF_RGB), &buffer, &size,
                             grey ? TJSAMP_GRAY : TJSAMP_420, std::clamp(quality, 1, 100), 0);
  std::string out;
  if (rc == 0 && buffer) out.assign(reinterpret_cast<const char*>(buffer), size);
  if (buffer) tjFree(buffer);
  if (rc != 0) return fail("The JPEG could not be encoded.");
  return out;
}

Result<std::string> turn_jpeg_losslessly(std::string_view bytes, std::uint32_t rotation, std::uint64_t budget) {
  int op = TJXOP_NONE;
  if (rotation == 90) op = TJXOP_ROT90;
  if (rotation == 180) op = TJXOP_ROT180;
  if (rotation == 270) op = TJXOP_ROT270;
  if (op == TJXOP_NONE) return fail("A JPEG turns losslessly only by 90, 180 or 270 degrees.");
  // The source's coefficients and the turned ones are both held whole.
  auto frame = codec::jpeg_frame(bytes);
  if (!frame) return codec::damaged();
  if (all_coefficient_bytes(*frame) >= budget / 2) return fail("The image is too large to decode.");
  TjHandle tj(tjInitTransform());
  if (!tj.h) return fail("The JPEG transformer could not start.");
  tjtransform transform{};
  transform.op = op;
  // A partial MCU at an edge can't move without changing pixels: such a page is encoded again instead.
  transform.options = TJXOPT_PERFECT;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int rc = tjTransform(tj.h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1, &buffer,
                             &size, &transform, TJFLAG_LIMITSCANS);
  std::string out;
  if (rc == 0 && buffer) out.assign(reinterpret_cast<const char*>(buffer), size);
  if (buffer) tjFree(buffer);
  if (rc != 0 || out.empty()) return fail("The JPEG can't be turned without encoding it again.");
  return out;
}

}  // namespace pln
