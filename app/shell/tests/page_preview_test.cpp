// The window's own drawing of a file's first page: where it goes, and when the reader is sure to open there.
#include "shell/page_preview.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "image/testing/images.hpp"
#include "pages/opened_series.hpp"
#include "platform/testing/scoped_env.hpp"
#include "shell/commands.hpp"
#include "shell/startup.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace fixtures;
using namespace test_images;

// The page box the reader's style sheet gives in a window of that size (measured in the running window,
// which lays out in 1/64 px).
TEST(PreviewLayout, FollowsTheReadersStyleSheet) {
  // Both boxes start 51 px down and end 10 px above the window's lower edge: 880 - 51 - 10 = 819
  // and 1000 - 51 - 10 = 939. Across, they are centred about 31.5 px right of the window's middle:
  // (2400 - 1600) / 2 + 31.5 = 431.5.
  struct Case {
    double width, height;
    PreviewRect box;
  } cases[] = {
      {1340, 880, {85.56, 51, 1231.86, 819}}, {2400, 1000, {431.5, 51, 1600, 939}},  // the box never grows past 1600 px
  };
  for (const auto& c : cases) {
    const PreviewRect box = preview_layout(c.width, c.height).page_box;
    EXPECT_NEAR(box.x, c.box.x, 0.02) << c.width;
    EXPECT_NEAR(box.y, c.box.y, 0.02) << c.width;
    EXPECT_NEAR(box.width, c.box.width, 0.02) << c.width;
    EXPECT_NEAR(box.height, c.box.height, 0.02) << c.width;
  }
}

// The scale is the smaller of the two side ratios and at most 1, and the spare room is split
// evenly. A 3000x1000 page gets min(0.4, 0.8) = 0.4, so 1200x400 with 200 px above it. A 100x150
// page keeps its size and starts at x = 100 + (1200 - 100) / 2 = 650.
TEST(PreviewLayout, FitsThePageWithoutEnlargingIt) {
  const PreviewRect box{100, 50, 1200, 800};
  struct Case {
    ImageSize page;
    PreviewRect at;
  } cases[] = {
      {{1600, 2400}, {100 + (1200 - 533.333) / 2, 50, 533.333, 800}},
      {{3000, 1000}, {100, 50 + (800 - 400) / 2.0, 1200, 400}},
      {{100, 150}, {650, 375, 100, 150}},
  };
  for (const auto& c : cases) {
    const PreviewRect at = fit_page(c.page, box);
    EXPECT_NEAR(at.x, c.at.x, 0.01) << c.page.width;
    EXPECT_NEAR(at.y, c.at.y, 0.01) << c.page.width;
    EXPECT_NEAR(at.width, c.at.width, 0.01) << c.page.width;
    EXPECT_NEAR(at.height, c.at.height, 0.01) << c.page.width;
  }
}

// A series of two chapters whose first pages differ in colour and size, so a result shows which
// page was drawn. The fixture's ledger stays empty, which means that nothing here has been listed
// by the reader. The folder is declared first because the series path and the ledger are built
// from it.
class FirstPagePreview : public ::testing::Test {
 protected:
  FirstPagePreview() : ledger(dir / "data" / "opened-series.json") {
    const std::string magenta = png(solid(1600, 2400, 255, 0, 255));
    const std::string green = png(solid(800, 600, 0, 255, 0));
    fs::create_directories(series);
    write_file(series / "Ch 1.cbz", make_zip({{"001.png", magenta}, {"002.png", green}}).bytes);
    write_file(series / "Ch 2.cbz", make_zip({{"001.png", green}}).bytes);
  }

  std::optional<Image> preview(const fs::path& file, int scale = 1) {
    return first_page_preview(gate, archives, file, ledger, {1340, 880}, scale);
  }

  TempDir dir;
  fs::path series = dir / "Library" / "Series";
  FolderLedger ledger;
  ForegroundGate gate;
  ArchiveCache archives;
};

TEST_F(FirstPagePreview, ShowsPageOneFittedWhereTheReaderPutsIt) {
  for (int scale : {1, 2}) {
    auto page = preview(series / "Ch 1.cbz", scale);
    ASSERT_TRUE(page) << scale;
    // The page box of a 1340x880 window is 819 high, and a 1600x2400 page fitted to it is 819 * 2
    // / 3 = 546 wide. The scale multiplies the pixels: 1092x1638 at 2.
    EXPECT_EQ(page->width, 546u * scale);
    EXPECT_EQ(page->height, 819u * scale);
    // The middle pixel, found by whole rows of stride() bytes and then three bytes for each pixel.
    // Magenta there proves page one, as page two is green.
    const std::uint8_t* mid = page->pixels.data() + (page->height / 2) * page->stride() + (page->width / 2) * 3;
    EXPECT_EQ((std::array{mid[0], mid[1], mid[2]}), (std::array<std::uint8_t, 3>{255, 0, 255}));
  }
  auto other = preview(series / "Ch 2.cbz");  // the chapter's own first page, not the series'
  ASSERT_TRUE(other);
  // An 800x600 page fits the box without shrinking, so it keeps its width; the other chapter's
  // page would give 546.
  EXPECT_EQ(other->width, 800u);
}

TEST_F(FirstPagePreview, NoneWhereTheReaderMayResume) {
  fs::create_directories(dir / "Elsewhere");
  fs::create_symlink(series, dir / "Linked");
  // A listed folder covers everything below it. Links count on one side only: the opened file is
  // followed to its real place, while a listed folder is compared as it was recorded, so the last
  // case still draws.
  struct Case {
    const char* what;
    fs::path recorded;
    fs::path opened;
    bool drawn;
  } cases[] = {
      {"another series listed", dir / "Elsewhere", series / "Ch 1.cbz", true},
      {"its series listed", series, series / "Ch 1.cbz", false},
      {"a folder above listed", dir / "Library", series / "Ch 1.cbz", false},
      {"opened through a link to a listed series", series, dir / "Linked" / "Ch 1.cbz", false},
      {"listed through the link, opened directly", dir / "Linked", series / "Ch 1.cbz", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own ledger file, so a folder recorded by an earlier case cannot decide a
    // later one.
    FolderLedger fresh(dir / "data" / ("opened-" + std::to_string(n++) + ".json"));
    ASSERT_TRUE(fresh.add(c.recorded)) << c.what;
    EXPECT_EQ(first_page_preview(gate, archives, c.opened, fresh, {1340, 880}, 1).has_value(), c.drawn) << c.what;
  }
}

TEST_F(FirstPagePreview, NoneForWhatCannotBeRead) {
  // Forty bytes keep only the start of the first entry; the zip's directory, which stands at the
  // end, is lost.
  write_file(series / "torn.cbz", make_zip({{"001.png", png(solid(10, 10, 1, 2, 3))}}).bytes.substr(0, 40));
  write_file(series / "text.cbz", make_zip({{"notes.txt", "no pages"}}).bytes);
  // The signature is right, so this file passes for a PNG and has to fail in decoding.
  write_file(series / "bad.cbz", make_zip({{"001.png", "\x89PNG\r\n\x1a\n but nothing after"}}).bytes);
  for (const char* name : {"torn.cbz", "text.cbz", "bad.cbz", "missing.cbz"})
    EXPECT_FALSE(preview(series / name)) << name;
}

// The reader lists a series' chapters when it opens it: from then on its files may resume elsewhere.
TEST_F(FirstPagePreview, ListingASeriesEndsItsPreviews) {
  RecordingEmitter emitter;
  App app(emitter, Folders{std::nullopt, dir / "data", std::nullopt});
  prepare_app(app);
  // The ledger the app itself uses, so what the command records is seen by the second preview.
  auto& opened = app.state<OpenedSeries>().unlocked();
  // Without a preview at this point, its absence at the end would prove nothing.
  ASSERT_TRUE(
      first_page_preview(foreground_gate(app), archive_cache(app), series / "Ch 2.cbz", opened, {1340, 880}, 1));

  std::mutex m;
  std::condition_variable cv;
  std::optional<bool> ok;
  invoke(app, "reader_chapters", Json{{"path", series.string()}}, Resolver([&](bool good, const Json&) {
           std::lock_guard l(m);
           ok = good;
           cv.notify_all();
         }));
  // The second preview may only be asked for once the listing has answered, because the listing is
  // what records the series.
  std::unique_lock l(m);
  cv.wait(l, [&] { return ok.has_value(); });
  ASSERT_TRUE(*ok);
  EXPECT_FALSE(
      first_page_preview(foreground_gate(app), archive_cache(app), series / "Ch 2.cbz", opened, {1340, 880}, 1));
}

}  // namespace
}  // namespace pln
