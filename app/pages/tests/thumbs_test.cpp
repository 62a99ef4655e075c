// The thumbnail cache: sizes, file names, hits, the maker slots, the limit and its prune passes, the
// sources and priming.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "core/sha256.hpp"
#include "fixture.hpp"
#include "library/folder_stamp.hpp"
#include "pages/commands.hpp"
#include "pages/page_edit_epoch.hpp"
#include "pages/reader_scheme.hpp"
#include "pages/reader_url.hpp"
#include "pages/thumb_priming.hpp"

namespace pln {
namespace {

using namespace pages_test;
namespace ti = test_images;

// Follows a thumbnail from the size it is given, through rendering and the file named by its key,
// to its deletion when the cache grows too large. In-memory sources stand for pages and can count
// their reads, which shows whether an answer came from the file or was made anew. A cache writes
// nothing until init gives it a folder, and pruning runs in the background, so tests wait for it
// before they look at the files. The last group drives the same caches through the app's commands
// and the reader scheme.
ThumbSource bytes_source(std::string name, std::string bytes, std::atomic<int>* reads = nullptr) {
  // Name and bytes are copied into the source, so it may outlive the call and be read again and
  // again. The counter is held by pointer and has to outlive the source.
  return {[=]() -> std::optional<PageBytes> {
    if (reads) ++*reads;
    return PageBytes{name, bytes};
  }};
}

std::optional<ImageSize> jpeg_size(const ThumbImage& t) { return image_size(t.bytes, ImageFormat::Jpeg); }

TEST(Thumbnails, FitTheBoxKeepingTheAspectRatio) {
  struct Case {
    ImageSize page;
    std::uint32_t box_w, box_h;
    ImageSize thumb;
  };
  // The smaller of the two ratios sets the scale: 1600x1200 in 240x360 takes 240 / 1600 = 0.15 and
  // gives 240x180. Small pages are enlarged, 100x150 by 2.4. A side does not fall below 1: a width
  // of 1 * 0.036 becomes 1.
  for (const auto& c : std::vector<Case>{{{1000, 1500}, 360, 540, {360, 540}},
                                         {{1600, 1200}, 240, 360, {240, 180}},
                                         {{100, 150}, 240, 360, {240, 360}},
                                         {{1, 10000}, 240, 360, {1, 360}},
                                         {{333, 1000}, 240, 360, {120, 360}},  // 119.88 rounds up
                                         {{1000, 3}, 240, 360, {240, 1}}})
    EXPECT_EQ(fit_in_box(c.page, c.box_w, c.box_h), c.thumb) << c.page.width << "x" << c.page.height;
}

TEST(Thumbnails, MadeAsJpegOfTheFittedSizeFromEveryFormat) {
  TempDir dir;
  ThumbCache cache;
  cache.init(dir.path());
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t box_w, box_h;
    ImageSize thumb;
  };
  // The last case is a JPEG under a PNG name, which shows that decoding goes by the bytes and not
  // by the name.
  const std::vector<Case> cases = {
      {"a.jpg", ti::jpeg(1000, 1500), 360, 540, {360, 540}},
      {"b.jpg", ti::jpeg(1600, 1200), 240, 360, {240, 180}},
      {"c.png", ti::png(ti::pattern(100, 150, 4)), 240, 360, {240, 360}},
      {"d.gif", ti::gif(50, 30), 240, 360, {240, 144}},
      {"e.webp", ti::webp(ti::pattern(300, 300)), 240, 360, {240, 240}},
      {"f.bmp", ti::bmp(ti::pattern(120, 360)), 240, 360, {120, 360}},
      {"misnamed.png", ti::jpeg(480, 720), 240, 360, {240, 360}},
  };
  for (const auto& c : cases) {
    // Each case has its own key. With a shared one, the later cases would be answered from the
    // first one's file.
    auto thumb = cache.make(std::string("key ") + c.name, c.box_w, c.box_h, bytes_source(c.name, c.bytes));
    ASSERT_TRUE(thumb) << c.name;
    EXPECT_EQ(thumb->content_type, "image/jpeg") << c.name;
    EXPECT_EQ(jpeg_size(*thumb), c.thumb) << c.name;
    EXPECT_EQ(fixtures::read_file(*cache.file_for(std::string("key ") + c.name)), thumb->bytes);
  }
}

TEST(Thumbnails, TheBoxSamplerAveragesColours) {
  // Two halves, black and white, shrunk to one pixel across: mid grey, not one of the two.
  Image halves = ti::solid(64, 64, 0, 0, 0);
  // Makes the right half white. Pixels are stored row by row with three bytes each, so a channel
  // is at (y * 64 + x) * 3 + ch.
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 32; x < 64; ++x)
      for (int ch = 0; ch < 3; ++ch) halves.pixels[(y * 64 + x) * 3 + ch] = 255;
  auto jpeg = render_thumbnail(ti::png(halves), 1, 1);
  ASSERT_TRUE(jpeg);
  auto pixel = decode_image(*jpeg);
  ASSERT_TRUE(pixel);
  // The true average is 127.5. The margin allows for rounding and for JPEG being lossy.
  EXPECT_NEAR(pixel->pixels[0], 128, 3);
}

// The bytes of made thumbnails, pinned: faster decoding or resizing must not change a cover already in a
// cache. Made in an order where each follows one of another size and format, and the first ones again, so
// nothing of one thumbnail's making (a buffer kept for the next) shows in the next.
TEST(Thumbnails, MadeThumbnailsKeepTheirExactBytes) {
  struct Case {
    const char* label;
    std::string page;
    std::uint32_t box_w, box_h;
    const char* sha256;
  };
  // Encoded once and used twice, whole and cut to three fifths of its bytes. Both give the same
  // thumbnail size, so rows left over from the whole one would fit the cut one exactly.
  const std::string scan = encode_jpeg(ti::scan_like(1600, 2400, 3), 85).value();
  const std::vector<Case> cases = {
      {"scan-like JPEG cover", scan, 360, 540, "aa6201ce0244bbb6716f504ab1a266efa1661ae546ae08a0d2a1216ac506aa7c"},
      // Its scan cut short: the decoder fills the missing rows, not what the cover before left.
      {"cut-short JPEG", scan.substr(0, scan.size() * 3 / 5), 360, 540,
       "805840290d8d00cfd2eeecbe07882bf4a9e0aa6fa3de785c73f8c49ca8da38b7"},
      {"small PNG, enlarged", ti::png(ti::pattern(100, 150, 4)), 240, 360,
       "3c0339a1d8ccde80dcfdf132d083238454131164f2f66cf6cf7892543a54608f"},
      {"CMYK JPEG", ti::jpeg_cmyk(700, 500), 360, 540,
       "ce8d86562c3d91638c5ad9b63fff5e1eeb155c1595651238e8216f82a3d97191"},
      {"progressive JPEG", ti::jpeg_progressive(1200, 1800), 240, 360,
       "08feaae49c212a175c4792b2046e499793725cb6192835bf0f4b3fe5dfb6afcd"},
      {"odd-sized JPEG", ti::jpeg(999, 1333, 5), 360, 540,
       "262c3a09b6bf5940338ac2a407c15a50487b0f8b32f04e9f1ac2c4ee4d42c338"},
  };
  // Both threads run this at once, which works because it only reads the cases. A failed ASSERT
  // leaves the lambda and not the test, so the join at the end is still reached.
  auto make_all = [&](int round) {
    for (const auto& c : cases) {
      auto jpeg = render_thumbnail(c.page, c.box_w, c.box_h);
      ASSERT_TRUE(jpeg) << c.label;
      EXPECT_EQ(sha256_hex(*jpeg), c.sha256) << c.label << ", round " << round;
    }
  };
  // This round runs before keep_thumbnail_buffers is called and must give the same hashes as the
  // later ones.
  make_all(0);
  // As priming makes them: on several threads at once, each reusing its buffers.
  std::thread other([&] {
    // Each thread calls this for itself before its rounds. Two rounds follow so that the second
    // starts with whatever the last case of the first left behind.
    keep_thumbnail_buffers();
    make_all(1);
    make_all(2);
  });
  keep_thumbnail_buffers();
  make_all(3);
  make_all(4);
  // The thread uses locals by reference, so it must end before they do. Destroying a std::thread
  // that was not joined also ends the program.
  other.join();
}

TEST(Thumbnails, PagesThatCannotBeDecodedAreAnsweredAsTheyAreAndNotCached) {
  TempDir dir;
  ThumbCache cache;
  cache.init(dir.path());
  const std::string avif = ti::avif(64, 96);
  // The three fail in different ways: a format that is not turned into a thumbnail, bytes that are
  // no image, and a header that claims 100000x100000 pixels. The type comes from the name alone,
  // so "page" is sent as image/jpeg although it starts as a PNG.
  for (const auto& [name, bytes, type] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"p.avif", avif, "image/avif"},
           {"scan.PNG", "truncated", "image/png"},
           {"page", ti::png_header(100000, 100000), "image/jpeg"}}) {
    auto thumb = cache.make("key " + name, 240, 360, bytes_source(name, bytes));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->content_type, type);
    EXPECT_EQ(thumb->bytes, bytes);
  }
  // Not even the folder exists: init does not create it, and no thumbnail was written.
  EXPECT_FALSE(fs::exists(dir / "thumbs"));
  // A source that has no page gives no answer, unlike a page that cannot be decoded.
  EXPECT_FALSE(cache.make("nothing", 240, 360, {[] { return std::optional<PageBytes>(); }}));
}

TEST(Thumbnails, FileNamesAreTheKeysSha256) {
  ThumbCache cache;
  EXPECT_EQ(cache.file_for("page|D:\\Manga\\Series A|0|0|"), std::nullopt);  // no folder yet
  TempDir dir;
  cache.init(dir.path());
  cache.init(dir / "elsewhere");  // the first folder stays
  // The hash is taken over the key's text as it stands. Changing how a key is put together
  // therefore sends requests to new files and leaves the old ones to be pruned.
  EXPECT_EQ(cache.file_for("page|D:\\Manga\\Series A|0|0|"),
            dir / "thumbs" / "8fd8711a95d407858586c5732debb6b599c9a63c184d2f75ac4147af24ab0d44.jpg");
}

TEST(Thumbnails, AHitIsServedFromTheFileAndRefreshesItsTime) {
  TempDir dir;
  ThumbCache cache;
  cache.init(dir.path());
  std::atomic<int> reads{0};
  auto source = bytes_source("a.png", ti::png(ti::pattern(50, 50)), &reads);
  auto first = cache.make("k", 240, 360, source);
  const fs::path file = *cache.file_for("k");
  ASSERT_TRUE(fs::exists(file));
  // Set back a week, so the refresh by the next hit shows without waiting.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 7);
  fs::last_write_time(file, old);
  auto second = cache.make("k", 240, 360, source);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->bytes, first->bytes);
  // The second answer came from the file: the source was read just for the first.
  EXPECT_EQ(reads, 1);
  // A day's margin is enough to tell a time near now from the old one without comparing clocks
  // exactly.
  EXPECT_GT(fs::last_write_time(file), old + std::chrono::hours(24));
  // An empty file is not a thumbnail: it is made again.
  fixtures::write_file(file, "");
  EXPECT_EQ(cache.make("k", 240, 360, source)->bytes, first->bytes);
  EXPECT_EQ(reads, 2);
}

// Ten callers ask for ten different thumbnails while the source holds its readers back, so that
// the greatest number inside at once can be measured.
TEST(Thumbnails, NoMoreThanThreeAreMadeAtOnce) {
  TempDir dir;
  ThumbCache cache;
  cache.init(dir.path());
  const std::string page = ti::png(ti::pattern(40, 60));
  constexpr int kCallers = 10;
  std::mutex m;
  std::condition_variable changed;
  int inside = 0, most = 0, finished = 0;
  // Each read waits until as many makers are inside as the slots allow (fewer at the tail), so the
  // slots fill up without relying on timing; a fourth maker let in would show in `most`.
  ThumbSource gathering{[&]() -> std::optional<PageBytes> {
    std::unique_lock l(m);
    // Counted on entry and under the lock, before any waiting, so a maker too many is seen even if
    // it leaves at once.
    most = std::max(most, ++inside);
    changed.notify_all();
    // With no more than seven finished, three makers must be inside. At 8 finished, min(3, 10 - 8)
    // = 2 is enough, or the last two would wait for a third that does not come. If the cache
    // allowed fewer than three makers, the first ones would wait here forever, so this 3 has to
    // follow the slot count.
    changed.wait(l, [&] { return inside >= std::min(3, kCallers - finished); });
    --inside;
    ++finished;
    // Leaving changes the number the others wait for, so they have to check again.
    changed.notify_all();
    return PageBytes{"p.png", page};
  }};
  {
    // The threads join when this vector goes out of scope. The block ends before the checks, so
    // these read final values without the lock.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] { EXPECT_TRUE(cache.make(fmt::format("key {}", i), 240, 360, gathering)); });
  }
  EXPECT_EQ(most, 3);
  // The cache's own count must agree with the one taken inside the source.
  EXPECT_EQ(cache.peak_makers(), 3u);
  // One file for each key, so callers that had to wait for a slot were served as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "thumbs"), fs::directory_iterator()), kCallers);
}

TEST(Thumbnails, StartRemovesTheTemporaryFilesAKillLeft) {
  TempDir dir;
  const fs::path thumbs = dir / "thumbs";
  // Two temporary files with different name patterns are made old below and must go. The third
  // keeps its fresh time, which marks a write that may still be going on. The finished thumbnail
  // is as old as the first two, so age alone is no reason to delete.
  put(thumbs / ".ab12.jpg.pagelin-Xy12Zq.tmp", "half");
  put(thumbs / "ab12.jpg.tmp", "half, from an older writer");
  put(thumbs / ".cd34.jpg.pagelin-Qw34Er.tmp", "being written now");
  put(thumbs / "ef56.jpg", "whole");
  for (const char* old : {".ab12.jpg.pagelin-Xy12Zq.tmp", "ab12.jpg.tmp", "ef56.jpg"})
    fs::last_write_time(thumbs / old, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ThumbCache cache;
  cache.init(dir.path());
  // The clearing happens in the background pass that init starts, so the files may still be there
  // until this returns.
  cache.wait_for_prunes();
  EXPECT_FALSE(fs::exists(thumbs / ".ab12.jpg.pagelin-Xy12Zq.tmp"));
  EXPECT_FALSE(fs::exists(thumbs / "ab12.jpg.tmp"));
  EXPECT_TRUE(fs::exists(thumbs / ".cd34.jpg.pagelin-Qw34Er.tmp"));
  EXPECT_TRUE(fs::exists(thumbs / "ef56.jpg"));
}

TEST(Thumbnails, AFailedWriteStillAnswersTheThumbnail) {
  TempDir dir;
  // A plain file at this path means the folder cannot be created, so the write fails whatever
  // rights the user has.
  put(dir / "thumbs", "a file where the folder should be");
  ThumbCache cache;
  cache.init(dir.path());
  auto thumb = cache.make("k", 240, 360, bytes_source("a.png", ti::png(ti::pattern(50, 50))));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->content_type, "image/jpeg");
}

// Makes a file that reports a large size without writing that much data. The time is set last
// because writing and resizing both change it.
void sparse_file(const fs::path& path, std::uint64_t bytes, int days_old) {
  { std::ofstream(path).put('x'); }
  fs::resize_file(path, bytes);
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * days_old));
}

TEST(Thumbnails, PrunePassesDeleteTheLeastRecentlyUsedDownToThreeQuarters) {
  TempDir dir;
  ThumbCache cache;
  // A limit of 0 does not mean unlimited or off: it is raised to the floor of 100 MiB.
  cache.apply_limit(0);  // before the folder is set only the limit is stored, raised to 100 MiB
  EXPECT_EQ(cache.limit(), 100u << 20);
  EXPECT_EQ(cache.used_bytes(), 0u);

  // A thumbnail written long ago but served just now, and four large files written more recently.
  fs::create_directories(dir / "thumbs");
  // A second cache over the same folder makes the thumbnail, so that the cache under test can be
  // started once the folder is full.
  ThumbCache maker;
  maker.init(dir.path());
  ASSERT_TRUE(maker.make("served", 240, 360, bytes_source("a.png", ti::png(ti::pattern(50, 50)))));
  const fs::path served = *maker.file_for("served");
  // At 30 days this is the oldest file, and it would be the first to go if the hit below did not
  // refresh its time.
  fs::last_write_time(served, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  // The files are 10, 9, 8 and 7 days old, so big0 is the least recently used. Together they take
  // 120 MiB, which is over the limit.
  for (int i = 0; i < 4; ++i) sparse_file(dir / "thumbs" / fmt::format("big{}.jpg", i), 30u << 20, 10 - i);
  fs::create_directories(dir / "thumbs" / "sub");
  // The source is empty, so this can succeed only by serving the file.
  ASSERT_TRUE(maker.make("served", 240, 360, {}));  // a hit refreshes its time

  cache.init(dir.path());  // starts the start-up pass with the stored limit
  cache.wait_for_prunes();
  // The pass aims at three quarters of 100 MiB, which is 75. Deleting big0 leaves about 90 and
  // big1 about 60, where it stops. Stopping just below the limit would have kept big1.
  EXPECT_FALSE(fs::exists(dir / "thumbs" / "big0.jpg"));
  EXPECT_FALSE(fs::exists(dir / "thumbs" / "big1.jpg"));
  EXPECT_TRUE(fs::exists(dir / "thumbs" / "big2.jpg"));
  EXPECT_TRUE(fs::exists(dir / "thumbs" / "big3.jpg"));
  EXPECT_TRUE(fs::exists(served));
  // Folders inside the cache folder are left alone.
  EXPECT_TRUE(fs::exists(dir / "thumbs" / "sub"));
  // The small thumbnail adds less than one MiB and disappears in the rounding down.
  EXPECT_EQ(cache.stats().used_mb, 60u);
  EXPECT_EQ(Json(cache.stats()).dump(), R"({"limit_mb":100,"used_mb":60})");

  cache.apply_limit(40u << 20);  // below the floor: 100 MiB, and a pass that finds nothing to do
  cache.wait_for_prunes();
  // A limit of 40 MiB taken literally would have cost this file. With 60 MiB in use under a limit
  // of 100, nothing is deleted.
  EXPECT_TRUE(fs::exists(dir / "thumbs" / "big2.jpg"));
}

TEST(Thumbnails, SourcesReadTheChapterPageTheyName) {
  TempDir dir;
  ArchiveCache archives;
  make_series(dir / "S", 3, 2);
  const fs::path s = dir / "S";
  // Gives the width of the page a source reads, which tells the pages apart, or nothing if the
  // source has none.
  auto width_of = [](const ThumbSource& source) -> std::optional<std::uint32_t> {
    auto page = source.read();
    if (!page) return std::nullopt;
    return image_size(page->bytes, ImageFormat::Png)->width;
  };
  // A page source clamps the page, 9 to 1, but not the chapter, so chapter 3 of three gives
  // nothing. A cover source clamps the chapter, 99 to 2, and takes its first page.
  EXPECT_EQ(width_of(chapter_page_source(archives, s, 1, 1)), marked_width(1, 1));
  EXPECT_EQ(width_of(chapter_page_source(archives, s, 1, 9)), marked_width(1, 1));
  EXPECT_EQ(width_of(chapter_page_source(archives, s, 3, 0)), std::nullopt);
  EXPECT_EQ(width_of(first_chapter_cover_source(archives, s)), marked_width(0, 0));
  EXPECT_EQ(width_of(chapter_cover_source(archives, s, 2)), marked_width(2, 0));
  EXPECT_EQ(width_of(chapter_cover_source(archives, s, 99)), marked_width(2, 0));
  EXPECT_EQ(width_of(chapter_cover_source(archives, dir / "missing", 0)), std::nullopt);

  // Makes a reader that touches no file and answers with its tag and the file's name, so the
  // result shows which reader got which path. The two "none" names play archives without a cover.
  auto reader = [](std::string tag) -> CoverReader {
    return [tag](const fs::path& p) -> std::optional<PageBytes> {
      if (p.filename() == "none.cbz" || p.filename() == "none.cbr") return std::nullopt;
      return PageBytes{tag + ":" + p.filename().string(), ""};
    };
  };
  auto name_of = [](const ThumbSource& source) { return source.read().value_or(PageBytes{"-", ""}).name; };
  const CoverReader zip = reader("zip"), other = reader("other");
  // The first path goes to the zip reader. The second is tried with the other reader when the
  // first is absent or has no cover, and a source with neither gives nothing.
  EXPECT_EQ(name_of(two_archives_source("a.cbz", "b.cbr", zip, other)), "zip:a.cbz");
  EXPECT_EQ(name_of(two_archives_source("none.cbz", "b.cbr", zip, other)), "other:b.cbr");
  EXPECT_EQ(name_of(two_archives_source(std::nullopt, "b.cbr", zip, other)), "other:b.cbr");
  EXPECT_EQ(name_of(two_archives_source("none.cbz", "none.cbr", zip, other)), "-");
  EXPECT_EQ(name_of(two_archives_source(std::nullopt, std::nullopt, zip, other)), "-");
  // The extension picks the reader, in any case: EPUB and CBZ go to the zip reader and CBR to the
  // other. A PDF goes to neither.
  EXPECT_EQ(name_of(volume_file_source("v.EPUB", zip, other)), "zip:v.EPUB");
  EXPECT_EQ(name_of(volume_file_source("v.cbz", zip, other)), "zip:v.cbz");
  EXPECT_EQ(name_of(volume_file_source("v.cbr", zip, other)), "other:v.cbr");
  EXPECT_EQ(name_of(volume_file_source("v.pdf", zip, other)), "-");
}

// Gives the command tests an app with its own archive and thumbnail caches. The cache references
// are initialised from the app before the constructor's body runs, so the body can set the
// thumbnail folder and register the commands. Tests use the same references to look at what a
// command left behind.
class ThumbCommands : public ::testing::Test {
 protected:
  ThumbCommands() : app(emitter, Folders{}) {
    thumbs.init(cache.path());
    register_pages_commands(app.commands());
    app.manage<PageEditEpoch>("PageEditEpoch");
  }
  Outcome run(std::string_view name, const Json& args = Json::object()) { return call(app, name, args); }

  TempDir dir;
  TempDir cache;
  RecordingEmitter emitter;
  App app;
  ArchiveCache& archives = manage_archive_cache(app);
  ThumbCache& thumbs = manage_thumb_cache(app);
};

TEST_F(ThumbCommands, ThumbnailUrlsNameChapterAndVersion) {
  const std::string s = (dir / "S").string();
  const std::string missing = (dir / "missing").string();
  EXPECT_EQ(run("series_thumb_urls", {{"paths", Json::array()}}).value, Json::array());
  // URLs are made without looking at the disk: at this point neither folder exists, and both get
  // one.
  EXPECT_EQ(run("series_thumb_urls", {{"paths", {s, missing}}}).value,
            Json({reader_url(0, s, 0, 0) + "&t=2", reader_url(0, missing, 0, 0) + "&t=2"}));
  make_series(dir / "S", 3, 1);
  Outcome urls = run("chapter_thumb_urls", {{"path", s}, {"indices", {0, 5}}});
  ASSERT_TRUE(urls.ok);
  // Index 5 stays in the URL although the series has three chapters. It is the scheme that clamps
  // it, so the image requested below is the cover of chapter 2.
  EXPECT_EQ(urls.value, Json({reader_url(0, s, 0, 0) + "&t=2", reader_url(0, s, 5, 0) + "&t=2"}));
  EXPECT_TRUE(urls.value[1].get<std::string>().ends_with("&c=5&pg=0&t=2"));
  SchemeResponse last = handle_reader_request(thumbs, archives, urls.value[1].get<std::string>());
  EXPECT_EQ(image_size(last.body, ImageFormat::Jpeg), fit_in_box({marked_width(2, 0), 200}, 360, 540));
  // A missing series fails when its image is asked for, not when its URL is made.
  EXPECT_EQ(handle_reader_request(thumbs, archives, reader_url(0, missing, 0, 0) + "&t=2").status, 404);
}

TEST_F(ThumbCommands, PrimedCoversAreWhatTheCoverUrlsFind) {
  make_series(dir / "A", 2, 1);
  make_series(dir / "B", 1, 1);
  const std::string a = (dir / "A").string(), b = (dir / "B").string();
  // A missing folder and an empty path are passed over, and the command still succeeds for the two
  // real series.
  Outcome primed = run("prime_series_covers", {{"paths", {a, b, (dir / "missing").string(), ""}}});
  ASSERT_TRUE(primed.ok);
  EXPECT_EQ(primed.value, nullptr);
  for (const auto& path : {a, b}) {
    // Priming and cover URLs have to build the same key: chapter 0 with the current epoch, here 0.
    // If they differed, the primed files would not be used.
    const fs::path file = *thumbs.file_for(series_thumb_key(path, 0, 0));
    ASSERT_TRUE(fs::exists(file)) << path;
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // If the URL led to another key, this file would keep its old time and the last check would
    // fail.
    fs::last_write_time(file, old);
    SchemeResponse cover = handle_reader_request(
        thumbs, archives, run("series_thumb_urls", {{"paths", {path}}}).value[0].get<std::string>());
    EXPECT_EQ(cover.body, fixtures::read_file(file));
    EXPECT_GT(fs::last_write_time(file), old);
  }
}

TEST_F(ThumbCommands, RemoteCoversAreKeyedByThePageShownAndThePageEditEpoch) {
  make_series(dir / "S", 2, 3);
  const std::string s = (dir / "S").string();
  const FolderStamp stamp = folder_stamp(dir / "S");
  // Page 9 of a 3-page chapter shows page 2, and is kept as page 2.
  auto key = [&](std::uint64_t epoch) {
    // The key begins with the box width and holds path, chapter, shown page, the folder's stamp
    // and the epoch, so a change in any of them gives a new file.
    return fmt::format("remote|400|{}|1|2|{}|{}|{}", s, stamp.mtime, stamp.entries, epoch);
  };
  auto cover = ensure_series_cover(thumbs, archives, 0, s, 1, 9, 400, 600);
  ASSERT_TRUE(cover);
  EXPECT_EQ(jpeg_size(*cover), fit_in_box({marked_width(1, 2), 200}, 400, 600));
  EXPECT_TRUE(fs::exists(*thumbs.file_for(key(0))));
  EXPECT_FALSE(fs::exists(*thumbs.file_for(fmt::format("remote|400|{}|1|9|{}|{}|0", s, stamp.mtime, stamp.entries))));
  // The next epoch makes a second file beside the first one.
  ASSERT_TRUE(ensure_series_cover(thumbs, archives, 5, s, 1, 9, 400, 600));
  EXPECT_TRUE(fs::exists(*thumbs.file_for(key(5))));
  // The chapter is not clamped here as it is for a series thumbnail: index 2 of two chapters gives
  // no cover.
  EXPECT_FALSE(ensure_series_cover(thumbs, archives, 0, s, 2, 0, 400, 600));  // the chapter must exist
  EXPECT_FALSE(ensure_series_cover(thumbs, archives, 0, (dir / "missing").string(), 0, 0, 400, 600));
}

TEST_F(ThumbCommands, TheLimitIsStoredInMegabytesWithAFloor) {
  struct Case {
    std::uint64_t mb;
    std::uint64_t limit_mb;
  };
  // 50 is raised to the floor of 100. A limit of 2^44 MiB would be 2^64 bytes, one more than 64
  // bits hold, so it is capped at the largest byte count, which is 2^44 - 1 whole MiB. The last
  // case shows that a huge limit can be lowered again.
  for (const auto& c : std::vector<Case>{{50, 100},
                                         {100, 100},
                                         {3000, 3000},
                                         {1ull << 44, (1ull << 44) - 1},
                                         {UINT64_MAX, (1ull << 44) - 1},
                                         {2048, 2048}}) {
    Outcome set = run("set_thumb_cache_limit", {{"mb", c.mb}});
    ASSERT_TRUE(set.ok) << set.value;
    EXPECT_EQ(set.value, nullptr);
    Outcome stats = run("thumb_cache_stats");
    ASSERT_TRUE(stats.ok);
    EXPECT_EQ(stats.value["limit_mb"], c.limit_mb) << c.mb;
    // Checks that the limit comes first in the JSON, which looking up a key would not show.
    EXPECT_EQ(stats.value.begin().key(), "limit_mb");
  }
  // Lets any pass started by the new limits finish before the test ends.
  thumbs.wait_for_prunes();
  EXPECT_FALSE(run("set_thumb_cache_limit", {{"mb", -1}}).ok);
}

}  // namespace
}  // namespace pln
