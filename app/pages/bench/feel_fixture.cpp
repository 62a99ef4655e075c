// The book the desktop-feel benchmark opens: pagelin_feel_fixture OUT.cbz writes 20 pages of 1600×2400 JPEG
// in a stored ZIP; page 1 carries a big magenta block and page 2 a big green one, so a screen watcher can
// tell when each is on screen.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/testing/fixtures.hpp"
#include "core/testing/bench_report.hpp"
#include "image/testing/images.hpp"

namespace fx = pln::fixtures;

namespace {

constexpr std::uint32_t kWidth = 1600, kHeight = 2400;

// A dim smooth page (no pixel near a block's colour) with a block of one colour over its middle half.
std::string page(std::uint32_t seed, std::optional<std::array<std::uint8_t, 3>> block) {
  pln::Image img = pln::test_images::pattern(kWidth, kHeight, 3, seed);
  for (auto& v : img.pixels) v = std::uint8_t(v / 2 + 32);
  if (block)
    for (std::uint32_t y = kHeight / 4; y < kHeight * 3 / 4; ++y)
      for (std::uint32_t x = kWidth / 4; x < kWidth * 3 / 4; ++x)
        std::copy(block->begin(), block->end(), img.pixels.begin() + std::ptrdiff_t(y * img.stride() + x * 3));
  return pln::encode_jpeg(img, 90).value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return pln::bench::usage("pagelin_feel_fixture", "OUT.cbz");
  std::vector<fx::ZipItem> items;
  for (std::uint32_t i = 1; i <= 20; ++i) {
    std::optional<std::array<std::uint8_t, 3>> block;
    if (i == 1) block = std::array<std::uint8_t, 3>{255, 0, 255};
    if (i == 2) block = std::array<std::uint8_t, 3>{0, 255, 0};
    items.push_back({.name = fmt::format("{:03}.jpg", i), .data = page(i, block), .method = fx::Stored});
  }
  fx::write_file(argv[1], fx::make_zip(items).bytes);
  return 0;
}
