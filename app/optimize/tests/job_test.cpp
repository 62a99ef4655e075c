/*
 * Runs the whole optimize job on real temporary folders of pages and ZIP volumes, then checks the
 * counters it returns, the files it leaves on disk and the progress it reports. A JobRun carries
 * the settings of one run into run_optimize and records the progress events as they arrive. The
 * undo tests share one OutputLedger between the run and undo_optimize, so the run must come first:
 * it records the output folder that undo later accepts. Two tests swap a folder for a symlink, one
 * during the run and one after it, to pin down which folder is then written or deleted.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <map>
#include <mutex>

#include "library/folder_ledger.hpp"
#include "optimize/job.hpp"
#include "optimize/undo.hpp"
#include "optimize_fixture.hpp"
#include "page_edit/tests/file_op_shim.hpp"

namespace pln {
namespace {

using namespace optimize_test;
using fixtures::TempDir;
using fixtures::ZipItem;

// One run's settings and recordings. Set cancel_at, ledger and roots before the call, and take a
// new object for the next run: events is never cleared, so counts from two runs would add up.
struct JobRun {
  StopFlag cancel;
  std::vector<std::pair<std::uint64_t, std::string>> events;
  std::mutex m;
  // Sets the cancel flag once this many units are done.
  std::uint64_t cancel_at = 0;
  OutputLedger* ledger = nullptr;
  // The tests that set this fill it with fs::canonical paths, because a temporary directory may
  // itself be reached through a symlink.
  const std::vector<fs::path>* roots = nullptr;

  Result<OptimizeResult> operator()(OptimizeRequest req) {
    OptimizeContext ctx{cancel,
                        ProgressSink([this](const JobProgress& p) {
                          // Covers the append and last_total together, so that progress arriving
                          // from several threads cannot corrupt the vector.
                          std::scoped_lock lock(m);
                          events.emplace_back(p.done, p.label);
                          last_total = p.total;
                          // Zero means no cancelling. The test is >= and not ==, since a skipped
                          // archive reports its whole count in one event and done can jump past
                          // the chosen number.
                          if (cancel_at && p.done >= cancel_at) cancel.request();
                        }),
                        ledger,
                        4,
                        {},
                        roots};
    return run_optimize(req, ctx);
  }
  std::uint64_t last_total = 0;
};

// The quality is the same for all runs here; callers that need grayscale or a selection set those
// fields on the returned request.
OptimizeRequest request(const fs::path& path, std::string format = "webp") {
  OptimizeRequest r;
  r.path = path.string();
  r.format = std::move(format);
  r.quality = 80;
  return r;
}

TEST(OptimizeJob, RewritesArchivesBesideTheVolumesFolder) {
  TempDir t;
  // A source folder named like this puts its output beside itself, under S. When a test passes the
  // series folder instead, the output is expected inside that folder.
  const fs::path v = t / "S" / "volumes cbz";
  const std::string info = "<ComicInfo/>";
  zip(v / "Vol 01.cbz", {{"ComicInfo.xml", info},
                         {"pages/", "", fixtures::Stored},
                         {"pages/001.JPG", page(1)},
                         {"pages/002.jpg", page(2)}});
  zip(v / "Vol 02.zip", {{"001.jpg", page(3)}});
  const auto source_bytes = fixtures::read_file(v / "Vol 01.cbz");

  JobRun run;
  // Mixed case on purpose: the output folder must still be named with a lower-case "webp", or the
  // second run below, which asks for "webp", would not find the finished volumes and skip them.
  auto r = run(request(v, "WebP"));
  ASSERT_TRUE(r) << r.error();
  const fs::path out = t / "S" / "optimized cbz (webp)";
  EXPECT_EQ(r->output_dir, out.string());
  EXPECT_EQ(r->files, 2u);
  // Two pages from Vol 01 and one from Vol 02. ComicInfo.xml is copied and counts as a progress
  // unit, but not as an image.
  EXPECT_EQ(r->images, 3u);
  EXPECT_EQ(r->skipped, 0u);
  EXPECT_EQ(r->failed, 0u);
  EXPECT_FALSE(r->cancelled);
  // The "pages/" folder entry is dropped, entry order is kept and ".JPG" is replaced like ".jpg".
  // Method 0 is ZIP's stored method, expected for the XML too.
  EXPECT_EQ(zip_listing(out / "Vol 01.cbz"), (std::vector<std::pair<std::string, int>>{
                                                 {"ComicInfo.xml", 0}, {"pages/001.webp", 0}, {"pages/002.webp", 0}}));
  EXPECT_EQ(zip_listing(out / "Vol 02.cbz"), (std::vector<std::pair<std::string, int>>{{"001.webp", 0}}));
  EXPECT_FALSE(fs::exists(out / "Vol 01.cbz.part"));
  EXPECT_EQ(fixtures::read_file(v / "Vol 01.cbz"), source_bytes);
  ASSERT_EQ(r->volumes.size(), 2u);
  EXPECT_EQ(r->volumes[0].name, "Vol 01.cbz");
  EXPECT_EQ(r->volumes[1].name, "Vol 02.zip");
  EXPECT_EQ(r->input_bytes, fs::file_size(v / "Vol 01.cbz") + fs::file_size(v / "Vol 02.zip"));
  EXPECT_EQ(r->output_bytes, fs::file_size(out / "Vol 01.cbz") + fs::file_size(out / "Vol 02.cbz"));
  // Progress: one per non-folder entry, 3 + 1.
  EXPECT_EQ(run.last_total, 4u);
  EXPECT_EQ(run.events.size(), 4u);

  JobRun again;
  auto second = again(request(v));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files, 0u);
  EXPECT_EQ(second->skipped, 2u);
  ASSERT_EQ(second->volumes.size(), 2u);
  EXPECT_TRUE(second->volumes[0].skipped);
  // Skipped volumes are still listed in volumes, yet their sizes stay out of the byte totals.
  EXPECT_EQ(second->input_bytes, 0u);
  // A skipped archive reports its whole count in one event.
  EXPECT_EQ(again.events.size(), 2u);
}

// Every file below a folder with its bytes, by relative path.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The iterator does not follow directory symlinks by default, so only files really below root
  // are read.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = fixtures::read_file(e.path());
  return out;
}

// A folder of the run swapped for a link out of the library after the check: the run goes on in the folder
// that was checked, and the link's target stays as it was.
TEST(OptimizeJob, OutputsGoIntoTheFolderThatWasChecked) {
  struct Case {
    const char* name;
    // True builds a single CBZ in the series, false a chapter of two loose pages.
    bool archive;
    std::string swapped;  // below the series, made before the run; empty: the series folder itself
    std::string at;       // the swap comes as an entry with this prefix is made
    std::string output;   // where the output lands, below the library
  };
  // In the last row the output folder exists beforehand. It is renamed to "optimized cbz (webp)
  // (moved)" just as an entry starting with ".Vol 1.cbz" is about to be created, and the finished
  // volume must turn up in the renamed folder.
  const Case cases[] = {
      {"loose pages, the series folder", false, "", "optimized ", "S (moved)/optimized images (webp)/Ch 1/001.webp"},
      {"an archive, the series folder", true, "", "optimized ", "S (moved)/optimized cbz (webp)/Vol 1.cbz"},
      {"an archive, the output folder", true, "optimized cbz (webp)", ".Vol 1.cbz",
       "S/optimized cbz (webp) (moved)/Vol 1.cbz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir library, outside;
    // These files have the names the run works with, so output written through the link would
    // overwrite one or add another, and either shows in the comparison with untouched.
    write_file(outside / "Ch 1" / "001.jpg", "theirs");
    write_file(outside / "Vol 1.cbz", "theirs");
    const auto untouched = files_below(outside.path());
    const std::vector<fs::path> roots{fs::canonical(library.path())};
    const fs::path series = library / "S";
    if (c.archive)
      zip(series / "Vol 1.cbz", {{"001.jpg", page(1)}});
    else
      chapter(series / "Ch 1", 2);
    if (!c.swapped.empty()) fs::create_directory(series / c.swapped);
    const fs::path swapped = c.swapped.empty() ? series : series / c.swapped;
    const fs::path moved = swapped.string() + " (moved)";
    // The rename frees the old name before the link takes it. From then on the old path leads
    // outside the library, while the folder the run checked lives on under the " (moved)" name.
    file_op_shim::before_create(c.at, [&] {
      fs::rename(swapped, moved);
      fs::create_directory_symlink(outside.path(), swapped);
    });
    JobRun run;
    run.roots = &roots;
    auto r = run(request(series));
    // Disarmed before the assertions, because a failing ASSERT returns at once and would leave
    // behind a hook that refers to local variables of this loop.
    file_op_shim::before_create("", nullptr);
    // Without this check a prefix that matches nothing would let the case pass with no swap made.
    ASSERT_TRUE(fs::is_symlink(swapped)) << "the swap never came";
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::is_regular_file(library / c.output));
    EXPECT_EQ(files_below(outside.path()), untouched);
  }
}

TEST(OptimizeJob, LoosePagesKeepTheirPlaces) {
  TempDir t;
  const fs::path s = t / "S";
  chapter(s / "Ch 1", 2);
  chapter(s / "Ch 2", 1);
  // Ch 2 gets one file that is no page, one page that cannot be decoded and one PNG with an
  // upper-case extension, each of which takes a different way through the job.
  write_file(s / "Ch 2" / "Notes.txt", "not a page");
  write_file(s / "Ch 2" / "broken.jpg", "not an image");
  write_file(s / "Ch 2" / "tiny.PNG", test_images::png(test_images::solid(4, 4, 0, 0, 0)));

  JobRun run;
  auto req = request(s, "avif");
  req.grayscale = true;
  auto r = run(req);
  ASSERT_TRUE(r) << r.error();
  const fs::path out = s / "optimized images (avif, grayscale)";
  EXPECT_TRUE(fs::is_regular_file(out / "Ch 1" / "001.avif"));
  EXPECT_TRUE(fs::is_regular_file(out / "Ch 2" / "001.avif"));
  // A page that fails to decode is copied byte for byte under its own name, so the chapter has no
  // gap.
  EXPECT_EQ(fixtures::read_file(out / "Ch 2" / "broken.jpg"), "not an image");
  EXPECT_FALSE(fs::exists(out / "Ch 2" / "Notes.txt"));
  // Two pages from Ch 1 and three from Ch 2: 001.jpg, broken.jpg and tiny.PNG. The broken page
  // counts as a file and an image as well as a failure, while Notes.txt counts nowhere.
  EXPECT_EQ(r->files, 5u);
  EXPECT_EQ(r->images, 5u);
  EXPECT_EQ(r->failed, 1u);
  EXPECT_TRUE(r->volumes.empty());
  // A gray page that gray AVIF cannot beat is kept as it was, under its lower-case extension.
  EXPECT_TRUE(fs::exists(out / "Ch 2" / "tiny.png") || fs::exists(out / "Ch 2" / "tiny.avif"));
}

// 001.jpg and 001.png would both become 001.webp. The first one in order keeps the plain name and
// the later one gets its old extension added, as in 001_png.webp.
TEST(OptimizeJob, SourcesMeetingOnOneNameStayApart) {
  TempDir t;
  const fs::path s = t / "S";
  write_file(s / "Ch 1" / "001.jpg", page(1));
  write_file(s / "Ch 1" / "001.png", fixtures::make_png(96, 128, 2, true));
  zip(s / "Vol 1.cbz", {{"001.png", fixtures::make_png(96, 128, 4, true)}, {"001.jpg", page(5)}});
  JobRun run;
  auto r = run(request(s));
  ASSERT_TRUE(r) << r.error();
  // With an archive in the series, the loose chapter goes into the cbz output folder as well, not
  // into a separate images folder.
  const fs::path out = s / "optimized cbz (webp)";
  EXPECT_TRUE(fs::is_regular_file(out / "Ch 1" / "001.webp"));
  EXPECT_TRUE(fs::is_regular_file(out / "Ch 1" / "001_png.webp"));
  // Inside an archive the order is the archive's, not the path order.
  EXPECT_EQ(zip_listing(out / "Vol 1.cbz"),
            (std::vector<std::pair<std::string, int>>{{"001.webp", 0}, {"001_jpg.webp", 0}}));
  JobRun again;
  auto second = again(request(s));
  ASSERT_TRUE(second);
  // Two loose pages and one archive. This holds only if the second run hands out the same names as
  // the first; otherwise it would miss existing outputs and write them again.
  EXPECT_EQ(second->skipped, 3u);
  EXPECT_EQ(second->files, 0u);
}

TEST(OptimizeJob, SelectionAndRefusals) {
  TempDir t;
  const fs::path s = t / "S";
  chapter(s / "Ch 1", 1);
  chapter(s / "Ch 2", 2);
  JobRun run;
  auto req = request(s);
  // Selection is by the chapter folder's name; an empty list, as in the other requests, takes
  // everything.
  req.only = {"Ch 2"};
  auto r = run(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->files, 2u);
  EXPECT_FALSE(fs::exists(s / "optimized images (webp)" / "Ch 1"));

  struct Case {
    std::string what;
    fs::path path;
    std::string format;
    std::vector<std::string> only;
    std::string error;
  };
  // The contents are not real archives, so the refusal expected for this folder has to come from
  // the extensions.
  write_file(t / "V" / "Vol 1.cbr", "x");
  write_file(t / "V" / "Vol 2.pdf", "x");
  fs::create_directories(t / "Empty");
  write_file(t / "Bad" / "Vol 1.zip", "this is not a zip");
  for (const auto& c : std::vector<Case>{
           {"format", s, "png", {}, "Choose WebP or AVIF output"},
           {"only", s, "webp", {"Ch 9"}, "None of the selected volumes/chapters were found in this folder."},
           {"missing", t / "nope", "webp", {}, "Not a folder: " + (t / "nope").string()},
           {"others",
            t / "V",
            "webp",
            {},
            "Nothing to optimize: this series is in CBR/PDF format, which the image optimizer can't re-encode (only "
            "loose images and CBZ/ZIP)."},
           {"empty", t / "Empty", "webp", {}, "No image files or CBZ/ZIP archives found."},
       }) {
    JobRun once;
    auto req2 = request(c.path, c.format);
    req2.only = c.only;
    auto e = once(req2);
    ASSERT_FALSE(e) << c.what;
    EXPECT_EQ(e.error(), c.error) << c.what;
  }
  JobRun bad;
  auto e = bad(request(t / "Bad"));
  ASSERT_FALSE(e);
  // Only the start is compared; the reason that follows the colon is left open.
  EXPECT_TRUE(e.error().starts_with("Could not open " + (t / "Bad" / "Vol 1.zip").string() + ": ")) << e.error();
}

TEST(OptimizeJob, EncryptedOrOversizedEntriesStopTheJob) {
  TempDir t;
  const fs::path s = t / "S";
  // Unlike a loose page that fails to decode, an archive entry that cannot be read ends the job
  // with an error and leaves no output volume, even though the page before it is good.
  ZipItem locked{"002.jpg", page(2)};
  locked.encrypted_flag = true;
  ZipItem huge{"003.jpg", page(3), fixtures::Stored};
  // Claims 4,026,531,840 bytes, which still fits the 32-bit size field of a plain ZIP entry.
  huge.claimed_size = 0xF0000000u;
  for (const auto& item : {locked, huge}) {
    // Clears the archive and any output of the previous round, so the last check speaks for this
    // item alone.
    fs::remove_all(s);
    zip(s / "Vol 1.cbz", {{"001.jpg", page(1)}, item});
    JobRun run;
    auto r = run(request(s));
    ASSERT_FALSE(r) << item.name;
    EXPECT_TRUE(r.error().starts_with("Could not read " + item.name)) << r.error();
    EXPECT_FALSE(fs::exists(s / "optimized cbz (webp)" / "Vol 1.cbz"));
  }
}

// The series has five progress units: three loose pages and two archive entries. A cancelled run
// returns a result with cancelled set, not an error.
TEST(OptimizeJob, CancelStopsBetweenUnits) {
  TempDir t;
  const fs::path s = t / "S";
  chapter(s / "Ch 1", 3);
  zip(s / "Vol 1.cbz", {{"001.jpg", page(1)}, {"002.jpg", page(2)}});

  // In the image phase: no archive is touched.
  {
    JobRun run;
    run.cancel_at = 1;
    auto r = run(request(s));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->cancelled);
    // A full run makes 4 files, three pages and one archive. Pages already under way may still
    // finish after the cancel, hence a bound and not an exact number.
    EXPECT_LT(r->files, 4u);
    EXPECT_FALSE(fs::exists(s / "optimized cbz (webp)" / "Vol 1.cbz"));
    EXPECT_FALSE(fs::exists(s / "optimized cbz (webp)" / "Vol 1.cbz.part"));
  }
  // Mid-archive: the three loose pages are done (skipped or written), the archive is abandoned.
  {
    JobRun run;
    // Three loose pages bring done to 3, so the fourth unit is the archive's first page and the
    // cancel comes with one entry left.
    run.cancel_at = 4;
    auto r = run(request(s));
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->cancelled);
    EXPECT_FALSE(fs::exists(s / "optimized cbz (webp)" / "Vol 1.cbz"));
    EXPECT_FALSE(fs::exists(s / "optimized cbz (webp)" / "Vol 1.cbz.part"));
    EXPECT_TRUE(r->volumes.empty());
  }
  // A later run completes it.
  JobRun run;
  auto r = run(request(s));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->cancelled);
  EXPECT_TRUE(fs::is_regular_file(s / "optimized cbz (webp)" / "Vol 1.cbz"));
}

TEST(OptimizeUndo, DeletesOnlyFoldersTheJobMade) {
  TempDir t;
  const fs::path s = t / "S";
  zip(s / "volumes cbz" / "Vol 1.cbz", {{"001.jpg", page(1)}});
  // Kept outside the series, so deleting an output folder cannot take the record with it.
  OutputLedger ledger(t / "data" / "optimize-outputs.json");
  JobRun run;
  run.ledger = &ledger;
  auto r = run(request(s / "volumes cbz"));
  ASSERT_TRUE(r) << r.error();
  const fs::path out = s / "optimized cbz (webp)";
  ASSERT_TRUE(fs::is_directory(out));

  // A link with a fitting name that points at a real output: undo must judge the link, not its
  // target.
  fs::create_directory_symlink(out, t / "optimized cbz (avif)");
  // A fitting name again, but no run recorded this folder.
  chapter(t / "Other" / "optimized cbz (webp)", 1);
  const std::string refusal = "Refusing to delete a folder that is not a Pagelin output: ";
  // In order: the source volumes, a look-alike that is not in the ledger, the link, two names that
  // do not follow the output pattern, and a path that climbs with ".." to the series itself. The
  // two badly named folders do not exist, so the name is judged before existence.
  for (const auto& p : {(s / "volumes cbz").string(), (t / "Other" / "optimized cbz (webp)").string(),
                        (t / "optimized cbz (avif)").string(), (s / "optimizedfoo").string(),
                        (s / "optimized notes").string(), (s / "volumes cbz" / "..").string()}) {
    auto u = undo_optimize(p, ledger);
    ASSERT_FALSE(u) << p;
    EXPECT_EQ(u.error(), refusal + p);
  }
  EXPECT_TRUE(fs::is_directory(s / "volumes cbz"));
  EXPECT_TRUE(fs::is_directory(t / "Other" / "optimized cbz (webp)"));
  EXPECT_TRUE(fs::is_directory(out));

  // A trailing slash must still match the ledger entry, which the run recorded in its own
  // spelling.
  ASSERT_TRUE(undo_optimize(out.string() + "/", ledger));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_regular_file(s / "volumes cbz" / "Vol 1.cbz"));
  // Gone already, or never there: nothing happens.
  EXPECT_TRUE(undo_optimize(out.string(), ledger));
  // The name pattern ignores case, so this missing folder counts as an output already gone, unlike
  // the missing "optimizedfoo" above.
  EXPECT_TRUE(undo_optimize((s / "Optimized Images (AVIF)").string(), ledger));
  // Its entry left with it: a hand-made folder of the same name is refused.
  fs::create_directories(out);
  EXPECT_FALSE(undo_optimize(out.string(), ledger));
}

// The series folder swapped for a link to a folder outside the library after the run: the undo reaches the
// recorded output by its path, yet removes nothing out there.
TEST(OptimizeUndo, NeverDeletesThroughASwappedSeriesFolder) {
  TempDir library, outside;
  const std::vector<fs::path> roots{fs::canonical(library.path())};
  const fs::path s = library / "S", moved = library / "S (moved)";
  zip(s / "Vol 1.cbz", {{"001.jpg", page(1)}});
  OutputLedger ledger(library / "data" / "optimize-outputs.json");
  JobRun run;
  run.ledger = &ledger;
  run.roots = &roots;
  ASSERT_TRUE(run(request(s)));
  const fs::path out = s / "optimized cbz (webp)";
  // Same relative path as the recorded output, so once the link is in place the recorded path
  // leads to this folder.
  write_file(outside / "optimized cbz (webp)" / "Vol 1.cbz", "theirs");
  fs::rename(s, moved);
  fs::create_directory_symlink(outside.path(), s);

  auto u = undo_optimize(out.string(), ledger, &roots);
  ASSERT_FALSE(u);
  // A different message from the one for unknown folders: the path is in the ledger, and it is the
  // check against roots that refuses it.
  EXPECT_EQ(u.error(), "Refusing to delete outside your library: " + out.string());
  EXPECT_EQ(fixtures::read_file(outside / "optimized cbz (webp)" / "Vol 1.cbz"), "theirs");
  // The moved output stays too, as undo does not go looking for it under another name.
  EXPECT_TRUE(fs::is_regular_file(moved / "optimized cbz (webp)" / "Vol 1.cbz"));

  // Back in its place, the same undo removes it.
  fs::remove(s);
  // Removing s took away only the link, not the folder behind it, which frees the name for the
  // rename.
  fs::rename(moved, s);
  // Works only if the refused undo left the ledger entry in place.
  ASSERT_TRUE(undo_optimize(out.string(), ledger, &roots));
  EXPECT_FALSE(fs::exists(out));
  EXPECT_TRUE(fs::is_regular_file(s / "Vol 1.cbz"));
}

}  // namespace
}  // namespace pln
