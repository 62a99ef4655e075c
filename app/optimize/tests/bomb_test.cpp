// A CBZ that inflates far beyond its size: its zero-filled "pages" are no images, so every rewrite copies them
// as they lie, never inflated in memory and never written larger than they came.
#include <gtest/gtest.h>

#include "optimize/job.hpp"
#include "optimize_fixture.hpp"
#include "organize/volume_covers.hpp"

namespace pln {
namespace {

using namespace optimize_test;

TEST(ZeroPageBomb, RewritesWriteNoMoreThanTheRealPagesWarrant) {
  fixtures::TempDir t;
  const fs::path vol = t / "S" / "volumes cbz" / "Vol 01.cbz";
  const std::vector<fixtures::NamedBytes> real{{"p1.jpg", page(1)}, {"p2.jpg", page(2)}};
  write_file(vol, fixtures::make_zero_page_bomb(3, 127u << 20, real).bytes);
  const std::uint64_t input = fs::file_size(vol);
  ASSERT_LT(input, 2u << 20);

  StopFlag cancel;
  OptimizeRequest req;
  req.path = vol.parent_path().string();
  req.format = "webp";
  req.quality = 80;
  auto r = run_optimize(req, {cancel, {}, nullptr, 2});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->images, 5u);
  EXPECT_EQ(r->failed, 3u);  // the zero pages, reported
  const fs::path out = t / "S" / "optimized cbz (webp)" / "Vol 01.cbz";
  EXPECT_LE(fs::file_size(out), input);  // the real pages shrink; nothing else grows
  EXPECT_EQ(zip_listing(out),
            (std::vector<std::pair<std::string, int>>{
                {"zero-00.png", 8}, {"zero-01.png", 8}, {"zero-02.png", 8}, {"p1.webp", 0}, {"p2.webp", 0}}));

  const std::string cover = page(9);
  ASSERT_TRUE(bake_cbz_cover(TempLedger(), vol, "!0000_cover_ja.jpg", cover));
  EXPECT_LE(fs::file_size(vol), input + cover.size() + 512);
}

}  // namespace
}  // namespace pln
