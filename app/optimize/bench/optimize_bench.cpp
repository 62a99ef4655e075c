// Pages for the optimiser's benchmark: `generate DIR N` writes N 1800x2700 JPEG pages that look like
// scanned manga (white paper, panel borders, ink strokes, a screen tone, scanner noise) into chapter
// folders of 20 pages. The timing against cwebp and avifenc is done by scripts/bench-optimize.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/testing/bench_report.hpp"
#include "image/image.hpp"

namespace fs = std::filesystem;

namespace {

pln::Image manga_page(std::uint32_t seed) {
  constexpr std::uint32_t w = 1800, h = 2700;
  pln::Image img{w, h, 3, std::vector<std::uint8_t>(std::size_t(w) * h * 3, 0)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  auto put = [&](std::uint32_t x, std::uint32_t y, int v) {
    if (x >= w || y >= h) return;
    std::uint8_t* p = &img.pixels[(std::size_t(y) * w + x) * 3];
    p[0] = p[1] = p[2] = std::uint8_t(std::clamp(v, 0, 255));
  };
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Paper, with a dotted screen tone in the lower third of the page.
      int v = 245;
      if (y > h * 2 / 3 && ((x / 6 + y / 6) % 2 == 0)) v = 150;
      put(x, y, v + noise(rng));
    }
  // Panel borders.
  for (std::uint32_t band : {h / 3, h * 2 / 3})
    for (std::uint32_t y = band - 4; y < band + 4; ++y)
      for (std::uint32_t x = 60; x < w - 60; ++x) put(x, y, 20);
  // Ink strokes.
  std::uniform_int_distribution<int> pos(0, int(w) - 1), posy(0, int(h) - 1), len(50, 400);
  for (int s = 0; s < 400; ++s) {
    int x = pos(rng), y = posy(rng), l = len(rng);
    double a = double(s) * 0.7;
    for (int t = 0; t < l; ++t)
      for (int d = 0; d < 3; ++d) put(std::uint32_t(x + t * std::cos(a)), std::uint32_t(y + t * std::sin(a) + d), 15);
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "generate") return pln::bench::usage(argv[0], "generate DIR PAGES");
  const fs::path dir = argv[2];
  const int pages = std::atoi(argv[3]);
  for (int i = 0; i < pages; ++i) {
    const fs::path chapter = dir / fmt::format("Ch {}", i / 20 + 1);
    fs::create_directories(chapter);
    auto jpeg = pln::encode_jpeg(manga_page(std::uint32_t(i)), 90);
    if (!jpeg) {
      std::fprintf(stderr, "%s\n", jpeg.error().c_str());
      return 1;
    }
    std::ofstream(chapter / fmt::format("{:03}.jpg", i % 20 + 1), std::ios::binary) << *jpeg;
  }
  return 0;
}
