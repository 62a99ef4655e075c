/*
 * Checks the page hash, the thumbnails, the pool size and the whole duplicate scan against pages
 * whose hashes the tests pick themselves. The scan tests write loose pages or archives into a
 * temporary series, run scan_duplicates with a Recorder's callbacks and compare the groups in a
 * compact text form. The Recorder counts page reads, keeps the progress events and can raise the
 * stop flag in the middle of a pass. The scans of a test share one archive cache, which is what
 * lets a second scan be compared with a first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <mutex>
#include <nlohmann/json.hpp>

#include "archive/archive_cache.hpp"
#include "image/image.hpp"
#include "optimize/dedup_image.hpp"
#include "optimize/dedup_scan.hpp"
#include "optimize/tests/dedup_fixture.hpp"

namespace pln {
namespace {

using namespace dedup_test;

// A chain of hashes. kB flips the first three steps of row 0 and kC also flips the first three of
// row 5 (bit 40 is 8 × 5), so the flips never overlap and the distances add up. At threshold 3, A
// and C are too far apart to match directly and can meet only through B.
constexpr std::uint64_t kA = 0x0123456789abcdefull;
constexpr std::uint64_t kB = kA ^ 0b111;             // 3 bits from A
constexpr std::uint64_t kC = kB ^ (0b111ull << 40);  // 3 bits from B, 6 from A

// Holds what the callbacks of a scan write to. The callbacks may run on several pool threads, so
// events are guarded by the mutex and reads is atomic.
struct Recorder {
  std::mutex m;
  std::vector<JobProgress> events;
  std::atomic<std::uint64_t> reads{0};
  StopFlag stop;
  std::string stop_on;  // a progress label that raises the stop flag
  ArchiveCache archives;

  // The returned callbacks and stop pointer refer to this Recorder, so it must outlive the scan.
  // Calling run() again resets nothing: events, reads and a raised stop flag carry over, which is
  // why tests that count or stop use a new Recorder for each scan.
  DedupRun run() {
    DedupRun r;
    r.stop = &stop;
    r.progress = [this](const JobProgress& p) {
      std::lock_guard l(m);
      events.push_back(p);
      // The first event with the chosen label already raises the flag, so the stop lands inside
      // that pass.
      if (p.label == stop_on) stop.request();
    };
    r.read = [this](const ChapterSource& c, const PageEntry& e) -> std::optional<std::string> {
      // Counted before the read is tried, so a failed read counts too.
      ++reads;
      auto page = read_page(archives, c, e);
      if (!page) return std::nullopt;
      return page->bytes;
    };
    return r;
  }
  // Takes no lock, so call it only after the scan has returned. The values come in arrival order,
  // which several threads can shuffle.
  std::vector<std::uint64_t> done_of(const std::string& label) {
    std::vector<std::uint64_t> out;
    for (const auto& e : events)
      if (e.label == label) out.push_back(e.done);
    return out;
  }
  // Gives the total of the first event with this label, or 0 if the pass never reported, so a
  // missing pass fails the comparison.
  std::uint64_t total_of(const std::string& label) {
    for (const auto& e : events)
      if (e.label == label) return e.total;
    return 0;
  }
};

DedupOptions opts(bool exact, bool similar, std::uint64_t threshold = 5, unsigned threads = 1) {
  return DedupOptions{exact, similar, threshold, threads};
}

// Groups as "kind:chapter.page-name,…" for comparing whole results at once.
std::vector<std::string> shape(const DuplicateScan& scan) {
  // Chapter indexes start at 0, so a page of "Chapter 1" appears as 0/name. The order of groups
  // and of pages is kept, so a comparison checks the sorting as well.
  std::vector<std::string> out;
  for (const auto& g : scan.groups) {
    std::string s = g.kind + ":";
    for (const auto& p : g.pages) s += fmt::format("{}/{},", p.chapter_index, p.name);
    out.push_back(s);
  }
  return out;
}

TEST(DifferenceHash, IsTheRowWiseBrightnessStepsOfTheNineByEightImage) {
  // The two extremes make eight steps of 12 in one direction from 128, ending at 32 or 224, so no
  // block wraps around in a byte.
  for (std::uint64_t bits : {kA, kB, kC, far_hash(1), std::uint64_t(0), ~std::uint64_t(0)})
    EXPECT_EQ(difference_hash(hash_page(bits)), bits) << std::hex << bits;
  EXPECT_EQ(difference_hash("not an image"), std::nullopt);
}

// A page of three panels with shaded art and a speech balloon in each, lettered by `words`: the layout
// and the art are the same for every `words`, only the words differ.
std::string lettered_page(unsigned words) {
  // Reduced to 9 × 8, each cell covers 60 × about 101 pixels, so strokes one pixel wide hardly
  // move its brightness.
  constexpr std::uint32_t W = 540, H = 810;
  std::vector<std::uint8_t> gray(std::size_t(W) * H, 255);
  auto at = [&](std::uint32_t x, std::uint32_t y) -> std::uint8_t& { return gray[std::size_t(y) * W + x]; };
  struct Panel {
    std::uint32_t x0, y0, x1, y1;
  };
  // One wide panel above two narrow ones. x1 and y1 are exclusive, and the gutters between the
  // panels keep the white fill.
  const Panel panels[] = {{20, 20, 520, 280}, {20, 300, 260, 790}, {280, 300, 520, 790}};
  // The generator is seeded from `words` alone and wraps at 32 bits, so the same number always
  // draws the same page.
  std::uint32_t state = 0x9e3779b9u * (words + 1);
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (const auto& p : panels) {
    for (std::uint32_t y = p.y0; y < p.y1; ++y)
      for (std::uint32_t x = p.x0; x < p.x1; ++x) {
        bool border = x < p.x0 + 4 || x >= p.x1 - 4 || y < p.y0 + 4 || y >= p.y1 - 4;
        // The shading runs from 60 to 209 (60 + 149), clear of both the black border and the
        // balloon's 250.
        at(x, y) = border ? 0 : std::uint8_t(60 + (x * 7 + y * 3) % 150);  // the art's shading
      }
    // The balloon, then lines of letters: 6 × 9 strokes with gaps where the words break.
    const std::uint32_t bx0 = p.x0 + 30, by0 = p.y0 + 30, bx1 = bx0 + 150, by1 = by0 + 80;
    for (std::uint32_t y = by0; y < by1; ++y)
      for (std::uint32_t x = bx0; x < bx1; ++x) at(x, y) = 250;
    // Lines start 13 pixels apart and are 9 high: the last covers rows 62 to 70 of the balloon's
    // 80. Each line has 16 letter cells, at offsets 10 to 130.
    for (std::uint32_t line = 0; line < 5; ++line)
      for (std::uint32_t cx = bx0 + 10; cx + 6 < bx1 - 10; cx += 8) {
        if (next() % 5 == 0) continue;  // a space
        const std::uint32_t stroke = next() % 6;
        for (std::uint32_t y = by0 + 10 + line * 13; y < by0 + 19 + line * 13; ++y) at(cx + stroke, y) = 20;
      }
  }
  Image img{W, H, 3, std::vector<std::uint8_t>(gray.size() * 3)};
  for (std::size_t i = 0; i < gray.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) img.pixels[i * 3 + c] = gray[i];
  return test_images::png(img);
}

TEST(Thumbnail, FitsTheBoxKeepingTheAspect) {
  // A thumbnail that does not decode gives an empty size, which matches none of the expected ones.
  auto size_of = [](const std::string& webp) {
    auto img = decode_image(webp);
    return img ? ImageSize{img->width, img->height} : ImageSize{};
  };
  // A small image is enlarged to fill the box: 100 × 50 grows by 1.6. Below, 800 × 1200 shrinks to
  // 106.67 × 160, rounded to 107, and a 5000 × 1 strip keeps a height of 1 instead of rounding to
  // 0.
  EXPECT_EQ(size_of(*webp_thumbnail(test_images::png(test_images::pattern(100, 50)))), (ImageSize{160, 80}));
  EXPECT_EQ(size_of(*webp_thumbnail(test_images::png(test_images::pattern(160, 160)))), (ImageSize{160, 160}));
  EXPECT_EQ(size_of(*webp_thumbnail(test_images::jpeg(800, 1200))), (ImageSize{107, 160}));
  EXPECT_EQ(thumbnail_size(5000, 1), (ImageSize{160, 1}));
  EXPECT_EQ(webp_thumbnail("garbage"), std::nullopt);
}

// One processor is left free, so 8 allow 7 threads. No request and a request of 0 both take that
// limit, 100 is cut down to it, and a single processor still gets one thread.
TEST(DedupPoolSize, TakesTheRequestOnlyBelowTheProcessorsLeftFree) {
  EXPECT_EQ(dedup_pool_size(std::nullopt, 8), 7u);
  EXPECT_EQ(dedup_pool_size(0, 8), 7u);
  EXPECT_EQ(dedup_pool_size(2, 8), 2u);
  EXPECT_EQ(dedup_pool_size(7, 8), 7u);
  EXPECT_EQ(dedup_pool_size(100, 8), 7u);
  EXPECT_EQ(dedup_pool_size(3, 1), 1u);
}

class DedupScanTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, so it must be declared after it.
  fs::path series = dir / "Series";
  ArchiveCache archives;
  void page(int chapter, const std::string& name, const std::string& bytes) {
    put(series / fmt::format("Chapter {}", chapter) / name, bytes);
  }
};

// The matcher is a 9 × 8 difference hash: pages that share a layout and art hash alike whatever their
// lettering says, so a look-alike group is for a person to judge and never proof of a copy.
TEST_F(DedupScanTest, PagesOfOneLayoutWhoseLetteringDiffersAreSimilar) {
  const std::string one = lettered_page(1), two = lettered_page(2);
  ASSERT_NE(one, two);
  auto a = difference_hash(one), b = difference_hash(two);
  ASSERT_TRUE(a && b);
  // The bound of 5 is also the default threshold of opts(), so the scan below has to join the two
  // pages.
  EXPECT_LE(std::popcount(*a ^ *b), 5) << std::hex << *a << " " << *b;
  page(1, "01.png", one);
  page(1, "02.png", two);
  Recorder rec;
  auto both = scan_duplicates(archives, series.string(), opts(true, true), rec.run());
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(shape(*both), std::vector<std::string>{"similar:0/01.png,0/02.png,"});
  auto exact = scan_duplicates(archives, series.string(), opts(true, false), rec.run());
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_TRUE(exact->groups.empty());
}

TEST_F(DedupScanTest, GroupsMatchTheModesAndTheThreshold) {
  struct Case {
    const char* what;
    DedupOptions options;
    std::vector<std::string> groups;
  };
  // Chapter 1: A, X, A2 (A's bytes), B (3 bits from A); chapter 2: A, C (3 from B, 6 from A), Y.
  page(1, "01.png", hash_page(kA));
  page(1, "02.png", hash_page(far_hash(1)));
  page(1, "03.png", hash_page(kA));
  page(1, "04.png", hash_page(kB));
  page(2, "01.png", hash_page(kA));
  page(2, "02.png", hash_page(kC));
  page(2, "03.png", hash_page(far_hash(2)));
  const std::vector<Case> cases = {
      {"exact only: A three times in two chapters", opts(true, false), {"exact:0/01.png,0/03.png,1/01.png,"}},
      {"both, A~B within 3, C 3 more from B: one similar group by transitivity",
       opts(true, true, 3),
       {"similar:0/01.png,0/03.png,0/04.png,1/01.png,1/02.png,"}},
      {"both, threshold 0: A's copies stay exact", opts(true, true, 0), {"exact:0/01.png,0/03.png,1/01.png,"}},
      {"similar only, threshold 0: identical copies alone are no group", opts(false, true, 0), {}},
      {"similar only, threshold 3", opts(false, true, 3), {"similar:0/01.png,0/03.png,0/04.png,1/01.png,1/02.png,"}},
      {"threshold 64 joins every hashed unit",
       opts(false, true, 64),
       {"similar:0/01.png,0/02.png,0/03.png,0/04.png,1/01.png,1/02.png,1/03.png,"}},
  };
  // Identical copies count as one unit, so the seven pages make five: A, X, B, C and Y. That is
  // why A's copies alone form no group in a similar-only scan, and why 64, the largest distance
  // two 64-bit hashes can have, joins everything.
  for (const auto& c : cases) {
    Recorder rec;
    auto scan = scan_duplicates(archives, series.string(), c.options, rec.run());
    ASSERT_TRUE(scan) << c.what << ": " << scan.error();
    EXPECT_EQ(shape(*scan), c.groups) << c.what;
    // Counts pages, not units, and is the same in every mode.
    EXPECT_EQ(scan->scanned_pages, 7u);
    EXPECT_EQ(scan->chapters, 2u);
    EXPECT_FALSE(scan->cancelled);
  }
}

TEST_F(DedupScanTest, NearCopyJoinsIdenticalCopiesInOneSimilarGroupOnly) {
  page(1, "01.png", hash_page(kA));
  page(1, "02.png", hash_page(kA));
  page(1, "03.png", hash_page(kA, 1));  // a byte-different copy that looks the same
  page(1, "04.png", hash_page(far_hash(3)));
  Recorder rec;
  auto scan = scan_duplicates(archives, series.string(), opts(true, true, 5), rec.run());
  ASSERT_TRUE(scan);
  // The two identical pages are one unit and the marked page another at distance 0. Their similar
  // group replaces the exact one, so no page is listed twice.
  ASSERT_EQ(scan->groups.size(), 1u);
  const auto& g = scan->groups[0];
  EXPECT_EQ(g.kind, "similar");
  EXPECT_EQ(g.id, 0u);
  EXPECT_EQ(g.chapters, 1u);
  ASSERT_EQ(g.pages.size(), 3u);
  const auto& p = g.pages[0];
  EXPECT_EQ(p.chapter_label, "Chapter 1");
  EXPECT_EQ(p.chapter_path, (series / "Chapter 1").string());
  EXPECT_EQ(p.entry, (series / "Chapter 1" / "01.png").string());
  EXPECT_EQ(p.name, "01.png");
  EXPECT_TRUE(p.deletable);
  EXPECT_FALSE(p.in_archive);
  EXPECT_TRUE(p.thumb.starts_with("data:image/webp;base64,UklGR")) << p.thumb.substr(0, 40);
}

TEST_F(DedupScanTest, ProgressCountsPagesThenUnits) {
  for (int i = 0; i < 4; ++i) page(1, fmt::format("{:02}.png", i), hash_page(kA));
  for (int i = 4; i < 10; ++i) page(1, fmt::format("{:02}.png", i), hash_page(far_hash(i)));
  Recorder rec;
  // Four copies of A and six distinct pages give ten pages to read but only seven units to
  // compare. With three threads the events may arrive out of order, hence the sorting; the sorted
  // lists then prove that each count was reported exactly once.
  ASSERT_TRUE(scan_duplicates(archives, series.string(), opts(true, true, 0, 3), rec.run()));
  auto reading = rec.done_of("Reading pages");
  auto comparing = rec.done_of("Comparing images");
  std::ranges::sort(reading);
  std::ranges::sort(comparing);
  EXPECT_EQ(reading, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(rec.total_of("Reading pages"), 10u);
  EXPECT_EQ(comparing, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(rec.total_of("Comparing images"), 7u);
}

TEST_F(DedupScanTest, AStopInEitherPassGivesAnEmptyCancelledResult) {
  page(1, "01.png", hash_page(kA));
  page(1, "02.png", hash_page(kA));
  page(2, "01.png", hash_page(kB));
  for (const char* label : {"Reading pages", "Comparing images"}) {
    Recorder rec;
    rec.stop_on = label;
    auto scan = scan_duplicates(archives, series.string(), opts(true, true), rec.run());
    // A stop is a result and not an error: the groups are dropped, while the page and chapter
    // counts stay at their full values even when the first reading event raised the flag.
    ASSERT_TRUE(scan);
    EXPECT_EQ(Json(*scan),
              (Json{{"groups", Json::array()}, {"scanned_pages", 3}, {"chapters", 2}, {"cancelled", true}}))
        << label;
  }
}

TEST_F(DedupScanTest, AWarmScanReadsOnlyTheThumbnails) {
  page(1, "01.png", hash_page(kA));
  page(1, "02.png", hash_page(kA));
  page(2, "01.png", hash_page(kA, 2));
  page(2, "02.png", hash_page(far_hash(4)));
  Recorder cold;
  auto first = scan_duplicates(archives, series.string(), opts(true, true), cold.run());
  ASSERT_TRUE(first);
  // A new Recorder starts counting at 0, while the scan is given the same archive cache as the
  // cold one.
  Recorder warm;
  auto second = scan_duplicates(archives, series.string(), opts(true, true), warm.run());
  ASSERT_TRUE(second);
  EXPECT_EQ(shape(*second), shape(*first));
  ASSERT_EQ(second->groups.size(), 1u);
  // Three reads here: the group holds the two identical pages and the marked one, and each is read
  // once for its own thumbnail.
  EXPECT_EQ(warm.reads, second->groups[0].pages.size());  // no page read for hashing
  EXPECT_GT(cold.reads, warm.reads);

  // An edited file gets a new key and is read again.
  page(2, "02.png", hash_page(kA, 3));
  Recorder edited;
  auto third = scan_duplicates(archives, series.string(), opts(true, true), edited.run());
  ASSERT_TRUE(third);
  ASSERT_EQ(third->groups.size(), 1u);
  // The edited page now hashes like A, so it joins the other three.
  EXPECT_EQ(third->groups[0].pages.size(), 4u);
}

TEST_F(DedupScanTest, AnUndecodablePageIsOnlyEverAnExactCopy) {
  page(1, "01.png", "not really a png");
  page(2, "01.png", "not really a png");
  page(2, "02.png", hash_page(kA));
  Recorder rec;
  // Threshold 64 would join any two pages that have a hash, so the broken pages stay apart from A
  // only because they have none.
  auto both = scan_duplicates(archives, series.string(), opts(true, true, 64), rec.run());
  ASSERT_TRUE(both);
  EXPECT_EQ(shape(*both), (std::vector<std::string>{"exact:0/01.png,1/01.png,"}));
  EXPECT_EQ(both->groups[0].pages[0].thumb, "");
  auto similar = scan_duplicates(archives, series.string(), opts(false, true, 64), rec.run());
  ASSERT_TRUE(similar);
  EXPECT_TRUE(similar->groups.empty());
}

TEST_F(DedupScanTest, GroupsSpanningMoreChaptersComeFirst) {
  page(1, "01.png", hash_page(kA));
  page(1, "02.png", hash_page(kA));
  page(1, "03.png", hash_page(kA));
  page(1, "04.png", hash_page(far_hash(5)));
  page(2, "01.png", hash_page(far_hash(5)));
  Recorder rec;
  auto scan = scan_duplicates(archives, series.string(), opts(true, false), rec.run());
  ASSERT_TRUE(scan);
  // Two pages across two chapters come before three pages in one: the number of chapters outranks
  // the number of pages. Ids follow this final order.
  EXPECT_EQ(shape(*scan), (std::vector<std::string>{"exact:0/04.png,1/01.png,", "exact:0/01.png,0/02.png,0/03.png,"}));
  EXPECT_EQ(scan->groups[1].id, 1u);
}

TEST_F(DedupScanTest, RefusesWhatItCannotScan) {
  Recorder rec;
  EXPECT_EQ(scan_duplicates(archives, (dir / "missing").string(), opts(true, false), rec.run()).error(),
            "Not a folder: " + (dir / "missing").string());
  fs::create_directories(series / "Chapter 1");
  // The series has no pages yet, so this also shows that the choice of modes is checked before the
  // pages are looked for.
  EXPECT_EQ(scan_duplicates(archives, series.string(), opts(false, false), rec.run()).error(),
            "Choose exact matches, similar images, or both.");
  EXPECT_EQ(scan_duplicates(archives, series.string(), opts(true, false), rec.run()).error(),
            "No image pages found in this series.");
}

TEST_F(DedupScanTest, ArchivePagesAreDeletableOnlyInZipFamilyArchives) {
  ArchiveCache rooted(dir / "cache");  // 7z pages are read through the extraction cache
  std::vector<fixtures::NamedBytes> pages = {{"01.png", hash_page(kA)}, {"02.png", hash_page(far_hash(6))}};
  put(series / "Chapter 1.cbz", fixtures::make_zip({{"01.png", pages[0].data}, {"02.png", pages[1].data}}).bytes);
  if (!fixtures::make_7z(series / "Chapter 2.7z", pages, false)) GTEST_SKIP() << "7zz not available";
  Recorder rec;
  auto scan = scan_duplicates(rooted, series.string(), opts(true, false), rec.run());
  ASSERT_TRUE(scan);
  // Each group pairs a zip page with the same page in the 7z, so one group is enough to compare
  // the two kinds of archive.
  ASSERT_EQ(scan->groups.size(), 2u);  // both pages repeat
  std::vector<std::tuple<std::string, bool, bool>> got;
  for (const auto& p : scan->groups[0].pages) got.emplace_back(p.chapter_path, p.in_archive, p.deletable);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, bool, bool>>{{(series / "Chapter 1.cbz").string(), true, true},
                                                                   {(series / "Chapter 2.7z").string(), true, false}}));
}

}  // namespace
}  // namespace pln
