// The corner badge. Its numbers are single precision throughout, so a badge comes out the same size and
// place on every build.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "image/resample.hpp"
#include "thumbnail/thumbnail_image.hpp"

namespace pln {

namespace {

constexpr std::uint32_t kMinSide = 48;
constexpr float kSideFactor = 0.18f, kMarginFactor = 0.045f, kBlurFactor = 0.09f, kShadowOpacity = 0.45f,
                kDropFactor = 0.04f;

// One channel of a blurred canvas: a separable Gaussian with a transparent border.
std::vector<float> gaussian_blur(const std::vector<float>& in, std::uint32_t side, float sigma) {
  const auto n = std::uint32_t(std::max(2.0f * ((sigma - 0.8f) / 0.3f + 1.0f) + 1.0f, 3.0f)) | 1u;
  const auto half = std::int64_t(n / 2);
  std::vector<float> taps(n);
  float total = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const float d = float(std::int64_t(i) - half) / sigma;
    taps[i] = std::exp(-d * d / 2);
    total += taps[i];
  }
  for (float& t : taps) t /= total;
  const auto s = std::int64_t(side);
  auto pass = [&](const std::vector<float>& src, bool along_rows) {
    std::vector<float> dst(src.size(), 0.0f);
    for (std::int64_t y = 0; y < s; ++y)
      for (std::int64_t x = 0; x < s; ++x) {
        float acc = 0;
        for (std::int64_t k = 0; k < std::int64_t(n); ++k) {
          const std::int64_t at = (along_rows ? x : y) + k - half;
          if (at < 0 || at >= s) continue;
          acc += taps[k] * src[along_rows ? y * s + at : at * s + x];
        }
        dst[y * s + x] = acc;
      }
    return dst;
  };
  return pass(pass(in, true), false);
}

// Source-over of a non-premultiplied RGBA pixel onto another, truncated back to 8 bits.
void blend(std::uint8_t* d, const std::uint8_t* s) {
  if (s[3] == 0) return;
  if (s[3] == 255) {
    std::copy(s, s + 4, d);
    return;
  }
  const float sa = s[3] / 255.0f, da = d[3] / 255.0f;
  const float oa = da + sa - da * sa;
  for (int c = 0; c < 3; ++c) {
    const float sc = s[c] / 255.0f, dc = d[c] / 255.0f;
    d[c] = std::uint8_t(std::clamp((sc * sa + dc * da * (1 - sa)) / oa * 255.0f, 0.0f, 255.0f));
  }
  d[3] = std::uint8_t(std::clamp(oa * 255.0f, 0.0f, 255.0f));
}

// `layer` drawn onto `image` with its top-left corner at (left, top), clipped to the image.
void composite(Image& image, const Image& layer, std::int64_t left, std::int64_t top) {
  for (std::int64_t y = 0; y < layer.height; ++y) {
    const std::int64_t iy = top + y;
    if (iy < 0 || iy >= image.height) continue;
    for (std::int64_t x = 0; x < layer.width; ++x) {
      const std::int64_t ix = left + x;
      if (ix < 0 || ix >= image.width) continue;
      blend(&image.pixels[std::size_t(iy * image.width + ix) * 4], &layer.pixels[std::size_t(y * layer.width + x) * 4]);
    }
  }
}

// A black silhouette of the icon at the shadow's opacity on a canvas `pad` wider on every side, blurred.
Image shadow_of(const Image& icon, const BadgeGeometry& g) {
  std::vector<float> alpha(std::size_t(g.canvas) * g.canvas, 0.0f);
  for (std::uint32_t y = 0; y < icon.height; ++y)
    for (std::uint32_t x = 0; x < icon.width; ++x) {
      const float a = icon.pixels[(std::size_t(y) * icon.width + x) * 4 + 3] * kShadowOpacity;
      alpha[std::size_t(g.pad + y) * g.canvas + g.pad + x] = std::trunc(std::clamp(a, 0.0f, 255.0f));
    }
  // The colour channels are black before the blur and so after it: only alpha needs blurring.
  alpha = gaussian_blur(alpha, g.canvas, g.sigma);
  Image shadow{g.canvas, g.canvas, 4, std::vector<std::uint8_t>(std::size_t(g.canvas) * g.canvas * 4, 0)};
  for (std::size_t i = 0; i < alpha.size(); ++i)
    shadow.pixels[i * 4 + 3] = std::uint8_t(std::clamp(std::round(alpha[i]), 0.0f, 255.0f));
  return shadow;
}

std::int64_t round_to_int(float v) { return std::int64_t(std::round(v)); }

}  // namespace

std::optional<BadgeGeometry> badge_geometry(std::uint32_t shorter) {
  if (shorter < kMinSide) return std::nullopt;
  BadgeGeometry g;
  const float m = float(shorter);
  g.side = std::uint32_t(std::min(std::round(kSideFactor * m), float(std::numeric_limits<std::uint32_t>::max())));
  g.margin = round_to_int(kMarginFactor * m);
  g.sigma = kBlurFactor * float(g.side);
  g.pad = std::uint32_t(std::ceil(3 * g.sigma));
  g.canvas = g.side + 2 * g.pad;
  g.drop = round_to_int(kDropFactor * float(g.side));
  return g;
}

void draw_badge(Image& rgba, std::string_view icon_png) {
  const auto g = badge_geometry(std::min(rgba.width, rgba.height));
  if (!g || rgba.channels != 4) return;
  auto decoded = decode_image(icon_png, {.keep_alpha = true});
  if (!decoded) return;
  const Image icon = resize(as_rgba(std::move(*decoded)), g->side, g->side, Filter::Lanczos3);
  const std::int64_t w = rgba.width, h = rgba.height, side = g->side, pad = g->pad;
  composite(rgba, shadow_of(icon, *g), w - g->margin - side - pad, h - g->margin - side - pad + g->drop);
  composite(rgba, icon, w - g->margin - side, h - g->margin - side);
}

}  // namespace pln
