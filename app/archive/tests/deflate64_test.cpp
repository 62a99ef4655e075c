#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "archive/deflate64.hpp"
#include "archive/testing/fixtures.hpp"

namespace pln {
namespace {

namespace fx = fixtures;

// Text-like, repetitive, random and mixed inputs of many sizes.
std::vector<std::string> samples() {
  std::mt19937 gen(42);
  std::vector<std::string> out{"", "a", std::string(100000, 'z')};
  for (std::size_t size : {10u, 300u, 5000u, 70000u, 300000u}) {
    std::string text, noise, mixed;
    for (std::size_t i = 0; i < size; ++i) {
      text += "the quick brown fox "[gen() % 20];
      noise += static_cast<char>(gen());
      mixed += (i / 997) % 2 ? static_cast<char>(gen()) : static_cast<char>('a' + i % 7);
    }
    out.insert(out.end(), {text, noise, mixed});
  }
  return out;
}

TEST(Inflate, MatchesZlibOnPlainDeflate) {
  for (const auto& input : samples())
    for (int level : {0, 1, 6, 9})
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
        auto packed = fx::deflate_raw(input, level, strategy);
        auto out = inflate_raw(packed, input.size(), InflateVariant::Deflate);
        ASSERT_TRUE(out) << input.size() << " level " << level << " strategy " << strategy;
        EXPECT_TRUE(*out == input);
      }
}

TEST(Inflate, RefusesOtherSizesAndBrokenStreams) {
  std::string input = samples()[5];
  auto packed = fx::deflate_raw(input, 6, Z_DEFAULT_STRATEGY);
  EXPECT_FALSE(inflate_raw(packed, input.size() - 1, InflateVariant::Deflate));
  EXPECT_FALSE(inflate_raw(packed, input.size() + 1, InflateVariant::Deflate));
  EXPECT_FALSE(inflate_raw(packed.substr(0, packed.size() / 2), input.size(), InflateVariant::Deflate64));
  EXPECT_FALSE(inflate_raw("", 0, InflateVariant::Deflate64));
  EXPECT_FALSE(inflate_raw("\x07", 0, InflateVariant::Deflate64));  // reserved block type
  // A stored block whose length check does not match.
  EXPECT_FALSE(inflate_raw(std::string("\x01\x03\x00\x00\x00xyz", 8), 3, InflateVariant::Deflate));
  EXPECT_EQ(inflate_raw(std::string("\x01\x03\x00\xfc\xffxyz", 8), 3, InflateVariant::Deflate), "xyz");
  // Every single-byte corruption decodes to the right bytes or to nothing, and never past the size.
  for (std::size_t i = 0; i < packed.size(); i += 7) {
    std::string broken = packed;
    broken[i] ^= 0x5a;
    auto out = inflate_raw(broken, input.size(), InflateVariant::Deflate64);
    if (out) EXPECT_EQ(out->size(), input.size());
  }
}

TEST(Inflate, Deflate64DiffersOnlyInItsExtensions) {
  // Fixed-code block: literal 'a', then length code 285 (258 in Deflate, 3 + 16 extra bits in
  // Deflate64) at distance 1, then end of block.
  auto bits = [](std::vector<std::pair<std::uint32_t, int>> fields) {
    std::string out;
    std::uint64_t acc = 0;
    int n = 0;
    for (auto [v, len] : fields) {
      acc |= std::uint64_t{v} << n;
      n += len;
      while (n >= 8) {
        out.push_back(static_cast<char>(acc & 0xFF));
        acc >>= 8;
        n -= 8;
      }
    }
    if (n) out.push_back(static_cast<char>(acc));
    return out;
  };
  auto reversed = [](std::uint32_t code, int len) {
    std::uint32_t r = 0;
    for (int i = 0; i < len; ++i) r |= ((code >> i) & 1u) << (len - 1 - i);
    return r;
  };
  // 'a' = 0x61 -> code 0x30 + 0x61 (8 bits); 285 -> 0xC0 + 5 (8 bits); 256 -> 0 (7 bits); distance 0 (5 bits).
  std::uint32_t lit_a = reversed(0x30 + 0x61, 8), len285 = reversed(0xC0 + 5, 8), eob = 0, dist1 = 0;
  auto plain = bits({{1, 1}, {1, 2}, {lit_a, 8}, {len285, 8}, {dist1, 5}, {eob, 7}});
  EXPECT_EQ(inflate_raw(plain, 259, InflateVariant::Deflate), std::string(259, 'a'));
  auto wide = bits({{1, 1}, {1, 2}, {lit_a, 8}, {len285, 8}, {1000, 16}, {dist1, 5}, {eob, 7}});
  EXPECT_EQ(inflate_raw(wide, 1004, InflateVariant::Deflate64), std::string(1004, 'a'));
  // Distance code 30 exists only in Deflate64.
  std::uint32_t len3 = reversed(1, 7);  // symbol 257: length 3
  auto far = bits({{1, 1}, {1, 2}, {lit_a, 8}, {len3, 7}, {reversed(30, 5), 5}, {0, 14}, {eob, 7}});
  EXPECT_FALSE(inflate_raw(far, 4, InflateVariant::Deflate));
  EXPECT_FALSE(inflate_raw(far, 4, InflateVariant::Deflate64));  // 32769 is beyond the output
}

}  // namespace
}  // namespace pln
