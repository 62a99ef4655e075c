/*
 * Runs volume exports on small series built on disk and checks what they leave there: the volume
 * files, the page names inside them, the progress reports and the error texts. The direct tests
 * call export_volumes_by_count or export_volumes, then list the output folder with files_in and
 * open finished volumes with zip_records. The last test goes through the organize_series command
 * instead, because it swaps a folder in the middle of a run that works under library roots. The
 * create hook it sets in file_op_shim has to be cleared before the test's locals go away.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "image/testing/images.hpp"
#include "library/library_guard.hpp"
#include "library/library_watcher.hpp"
#include "organize/commands.hpp"
#include "organize/tests/zip_layout.hpp"
#include "organize/volume_export.hpp"
#include "page_edit/tests/file_op_shim.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// "Harbor Lights": chapter folders of two pages each, JPEG, PNG and WebP in turn. A series that mixes
// folders and archives is listed by its folders, so archive chapters get a series of their own.
fs::path make_series(const fs::path& root, int chapters, const std::string& title = "Harbor Lights") {
  // Returns the series folder, not root. Chapter 1 holds 01.jpg and 02.jpg, chapter 2 the same
  // names as .png, chapter 3 as .webp, and chapter 4 starts again with JPEG; expected page names
  // further down rest on this turn.
  const fs::path series = root / title;
  for (int c = 1; c <= chapters; ++c) {
    const fs::path folder = series / fmt::format("Chapter {}", c);
    for (int p = 1; p <= 2; ++p) {
      const auto seed = std::uint32_t(c * 10 + p);
      const auto image = test_images::pattern(4, 6, 3, seed);
      // The comma expression makes the folder before the image is encoded, and both arguments are
      // done before write_file runs, so the folder exists when the file is written.
      if (c % 3 == 1)
        write_file(folder / fmt::format("{:02}.jpg", p),
                   (fs::create_directories(folder), test_images::jpeg(4, 6, seed)));
      else if (c % 3 == 2)
        write_file(folder / fmt::format("{:02}.png", p), (fs::create_directories(folder), test_images::png(image)));
      else
        write_file(folder / fmt::format("{:02}.webp", p), (fs::create_directories(folder), test_images::webp(image)));
    }
  }
  return series;
}

// Keeps the reports as (done, total, label) in the order they came. The sink captures this
// object's address, so the object must stay in place while an export may still report.
struct Reports {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> all;
  ProgressSink sink() {
    return ProgressSink([this](const JobProgress& p) { all.emplace_back(p.done, p.total, p.label); });
  }
};

std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> out;
  // With an error code a missing folder gives an empty list instead of an exception, so an empty
  // answer alone does not show that the folder exists.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VolumeExport, ByCountWritesRunsInOrderWithRangesAndProgress) {
  TempDir dir;
  const fs::path series = make_series(dir.path(), 20);
  Reports reports;
  // 20 chapters at 8 a volume give 8, 8 and a last volume of 4. Without a name template the file
  // is named after the series in lower case with hyphens, then the padded volume number.
  auto volumes = export_volumes_by_count(TempLedger(), series, 8, OutputFormat::Cbz, std::nullopt, reports.sink());
  ASSERT_TRUE(volumes) << volumes.error();
  ASSERT_EQ(volumes->size(), 3u);
  const char* ranges[] = {"Ch. 1\u20138", "Ch. 9\u201316", "Ch. 17\u201320"};
  const std::uint64_t counts[] = {8, 8, 4};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*volumes)[i].n, volume_text(i + 1));
    EXPECT_EQ((*volumes)[i].range, ranges[i]);
    EXPECT_EQ((*volumes)[i].chapters, counts[i]);
    EXPECT_EQ((*volumes)[i].file, (series / "volumes cbz" / fmt::format("harbor-lights_v0{}.cbz", i + 1)).string());
  }
  auto records = testing::zip_records(read_file(series / "volumes cbz" / "harbor-lights_v01.cbz"));
  // A page name is the chapter's place in the volume, the running page number and the source file
  // name. Index 9 is the tenth page, so page 2 of chapter 5, a PNG as 5 % 3 is 2; index 13 is page
  // 2 of chapter 7, a JPEG as 7 % 3 is 1.
  ASSERT_EQ(records.size(), 16u);
  EXPECT_EQ(records[9].name, "005_0010_02.png");
  EXPECT_EQ(records[13].name, "007_0014_02.jpg");
  // Progress: every report totals 300, never goes back, stays inside its volume and ends at 300.
  ASSERT_FALSE(reports.all.empty());
  std::uint64_t last = 0;
  for (const auto& [done, total, volume] : reports.all) {
    EXPECT_EQ(total, 300u);
    EXPECT_GE(done, last);
    // A volume is worth 100 and the division rounds up: 100 still belongs to VOL.01, 101 already
    // to VOL.02.
    EXPECT_EQ(volume, "VOL." + volume_text(std::min<std::uint64_t>(done / 100 + (done % 100 ? 1 : 0), 3))) << done;
    last = done;
  }
  EXPECT_EQ(std::get<0>(reports.all.back()), 300u);
  EXPECT_EQ(files_in(series / "volumes cbz"),
            (std::vector<std::string>{"harbor-lights_v01.cbz", "harbor-lights_v02.cbz", "harbor-lights_v03.cbz"}));

  // A second run stops at the first volume and leaves the first run's files alone.
  auto again = export_volumes_by_count(TempLedger(), series, 8, OutputFormat::Cbz, std::nullopt, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            fmt::format("Output already exists: {}. Undo the previous Pagelin operation or choose another "
                        "format before organizing again.",
                        (series / "volumes cbz" / "harbor-lights_v01.cbz").string()));
  EXPECT_EQ(files_in(series / "volumes cbz").size(), 3u);
}

TEST(VolumeExport, RunSetUpFailures) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directories(dir / "empty");
  const fs::path series = make_series(dir.path(), 2);
  struct Case {
    fs::path path;
    OutputFormat format;
    std::string error;
    std::optional<std::string> folder_left;  // the output folder that must exist afterwards
  };
  // The third path holds a NUL, hence the explicit length. Cut at the NUL it would name the
  // existing folder "empty" and give a different error, so the expected text shows that the whole
  // path is judged. The last case has chapters and fails only because of its format.
  const Case cases[] = {
      {dir / "missing", OutputFormat::Cbz, "Not a folder: " + (dir / "missing").string(), {}},
      {dir / "file", OutputFormat::Cbz, "Not a folder: " + (dir / "file").string(), {}},
      {fs::path(std::string((dir / "empty").string() + std::string("\0x", 2))),
       OutputFormat::Cbz,
       "Not a folder: " + (dir / "empty").string() + std::string("\0x", 2),
       {}},
      {dir / "empty", OutputFormat::Cbz, "No chapters found in this folder", {}},
      {series, OutputFormat::Cbr,
       "CBR output requires a RAR writer such as WinRAR/rar.exe; Pagelin will not create a fake .cbr file.",
       "volumes cbr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto result = export_volumes_by_count(TempLedger(), c.path, 0, c.format, std::nullopt, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(dir / "empty" / "volumes cbz"));
  EXPECT_TRUE(files_in(series / "volumes cbr").empty());
}

TEST(VolumeExport, PlanOrderMatchingAndSkippedEntries) {
  TempDir dir;
  const fs::path series = make_series(dir.path(), 4);
  Reports reports;
  // Chapters are found by number with a little tolerance: 3.0000001 finds chapter 3, while 50, 60
  // and 99 find nothing. Volume 9 is left without chapters and gives no file; volume 1 only loses
  // its 99.
  const std::vector<PlanVolume> plan = {{3, {4, 2}}, {9, {50, 60}}, {1, {1, 2, 3.0000001, 99}}};
  auto volumes =
      export_volumes(TempLedger(), series, plan, OutputFormat::Cbz, "{series} v{volume}", false, false, reports.sink());
  ASSERT_TRUE(volumes) << volumes.error();
  // Volumes come back in plan order, not sorted by number. The range is the first and last number
  // the plan lists, so it can run from 4 to 2 or end at the absent 99, while the chapter count
  // covers only those found.
  ASSERT_EQ(volumes->size(), 2u);
  EXPECT_EQ((*volumes)[0].n, "03");
  EXPECT_EQ((*volumes)[0].range, "Ch. 4\u20132");
  EXPECT_EQ((*volumes)[1].n, "01");
  EXPECT_EQ((*volumes)[1].range, "Ch. 1\u201399");
  EXPECT_EQ((*volumes)[1].chapters, 3u);
  auto first = testing::zip_records(read_file(series / "volumes cbz" / "Harbor Lights v3.cbz"));
  ASSERT_EQ(first.size(), 4u);
  // Chapter 4 (JPEG) first, as the plan lists it, then chapter 2 (PNG).
  EXPECT_EQ(first[0].name, "001_0001_01.jpg");
  EXPECT_EQ(first[2].name, "002_0003_01.png");
  // The entry without chapters still moves progress on by a whole volume.
  EXPECT_NE(std::find(reports.all.begin(), reports.all.end(),
                      std::tuple<std::uint64_t, std::uint64_t, std::string>{200, 300, "VOL.09"}),
            reports.all.end());
  EXPECT_EQ(files_in(series / "volumes cbz"),
            (std::vector<std::string>{"Harbor Lights v1.cbz", "Harbor Lights v3.cbz"}));

  auto empty = export_volumes(TempLedger(), series, {}, OutputFormat::Epub, std::nullopt, false, false, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::is_directory(series / "volumes epub"));
  // CBR is refused only once a volume has to be written. Chapter 77 is not in the series, so this
  // run succeeds with an empty list, unlike the CBR case in RunSetUpFailures.
  auto cbr = export_volumes(TempLedger(), series, {{1, {77}}}, OutputFormat::Cbr, std::nullopt, false, false, {});
  ASSERT_TRUE(cbr);
  EXPECT_TRUE(cbr->empty());
}

TEST(VolumeExport, AFailedRunRemovesTheVolumesItWrote) {
  TempDir dir;
  const fs::path series = make_series(dir.path(), 3);
  // Both entries are volume 1 and want the same file name, so the second one meets the file that
  // this very run has just written.
  auto twice =
      export_volumes(TempLedger(), series, {{1, {1}}, {1, {2}}}, OutputFormat::Cbz, std::nullopt, false, false, {});
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().starts_with("Output already exists: " +
                                        (series / "volumes cbz" / "harbor-lights_v01.cbz").string()));
  EXPECT_TRUE(files_in(series / "volumes cbz").empty());

  // A PDF volume with an undecodable page fails after the first volume was written: neither stays.
  write_file(series / "Chapter 3" / "03.avif", test_images::avif(8, 8));
  // Two chapters a volume leave chapter 3, with its AVIF page, alone in the second volume.
  auto pdf = export_volumes_by_count(TempLedger(), series, 2, OutputFormat::Pdf, std::nullopt, {});
  ASSERT_FALSE(pdf);
  EXPECT_TRUE(pdf.error().starts_with("Could not decode image for PDF: ")) << pdf.error();
  EXPECT_TRUE(files_in(series / "volumes pdf").empty());

  // With unique names the second volume 1 takes the next free name.
  auto unique =
      export_volumes(TempLedger(), series, {{1, {1}}, {1, {2}}}, OutputFormat::Cbz, std::nullopt, true, true, {});
  ASSERT_TRUE(unique) << unique.error();
  // With both flags set the files lie in the series folder itself, and the number in brackets goes
  // before the extension.
  EXPECT_EQ((*unique)[1].file, (series / "harbor-lights_v01 (2).cbz").string());
}

TEST(VolumeExport, ArchiveChaptersOfEveryKind) {
  TempDir dir;
  const fs::path series = dir / "Archived";
  fs::create_directories(series);
  const auto png = make_png(3, 3, 1);
  write_file(series / "Chapter 1.cbz", make_zip({{"b.png", png, Stored}, {"a.png", png}}).bytes);
  ASSERT_TRUE(make_7z(series / "Chapter 2.7z", {{"x/2.png", png}, {"x/1.png", png}}, true));
  write_file(series / "Chapter 4.zip", make_zip({{"1.png", png}}).bytes);
  // A count of 0 gives each chapter its own volume. Volumes are numbered by place, so Chapter 4
  // becomes the third, yet its range keeps the chapter's own number.
  auto volumes = export_volumes_by_count(TempLedger(), series, 0, OutputFormat::Cbz, "{volume}", {});
  ASSERT_TRUE(volumes) << volumes.error();
  ASSERT_EQ(volumes->size(), 3u);
  EXPECT_EQ((*volumes)[2].range, "Ch. 4\u20134");
  auto second = testing::zip_records(read_file(series / "volumes cbz" / "2.cbz"));
  ASSERT_EQ(second.size(), 2u);
  // Pages are sorted, so 2.png is second although it was packed first; its folder x is dropped
  // from the name.
  EXPECT_EQ(second[1].name, "001_0002_2.png");
}

TEST(VolumeExport, APartFileBesideIsLeftAloneAndAnUnreadableVolumeNamed) {
  TempDir dir;
  const fs::path series = make_series(dir.path(), 3);
  fs::create_directories(series / "volumes epub");
  // A browser's download paused in the volumes folder: never ours to remove.
  write_file(series / "volumes epub" / "harbor-lights_v01.epub.part", "half a download");
  // A folder without images still counts as a chapter. At three chapters a volume it falls alone
  // into the second, so the first volume must be gone again after the failure.
  fs::create_directories(series / "Chapter 4");
  write_file(series / "Chapter 4" / "notes.txt", "no pages here");
  auto result = export_volumes_by_count(TempLedger(), series, 3, OutputFormat::Epub, std::nullopt, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Chapter 4 gave no pages: it is damaged, cut short or not an archive Pagelin reads, so its volume was not "
            "made");
  EXPECT_EQ(files_in(series / "volumes epub"), (std::vector<std::string>{"harbor-lights_v01.epub.part"}));
  fs::remove_all(series / "Chapter 4");
  // The paused download is named exactly like the volume plus ".part", so the export must neither
  // take that name for its own work nor clear it away, on failure or on success.
  ASSERT_TRUE(export_volumes_by_count(TempLedger(), series, 3, OutputFormat::Epub, std::nullopt, {}));
  EXPECT_EQ(files_in(series / "volumes epub"),
            (std::vector<std::string>{"harbor-lights_v01.epub", "harbor-lights_v01.epub.part"}));
  EXPECT_EQ(read_file(series / "volumes epub" / "harbor-lights_v01.epub.part"), "half a download");
  EXPECT_TRUE(read_file(series / "volumes epub" / "harbor-lights_v01.epub").starts_with("PK"));
}

// A folder of the run swapped for a link out of the library after the check: the run goes on in the folder
// that was checked, reading and writing there, or stops with a sentence; the link's target stays as it was.
TEST(VolumeExport, VolumesGoIntoTheFolderThatWasChecked) {
  struct Case {
    const char* name;
    std::string swapped;  // below the series; empty: the series folder itself
    std::string at;       // the swap comes as an entry with this prefix is made
    std::string volume;   // where the volume lands, below the library; empty: the run fails
  };
  const Case cases[] = {
      {"the series folder", "", "volumes ", "Harbor Lights (moved)/volumes cbz/harbor-lights_v01.cbz"},
      {"the volumes' folder", "volumes cbz", ".pagelin-organize-run.lock", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir library, outside;
    const fs::path series = make_series(library.path(), 2);
    if (!c.swapped.empty()) fs::create_directory(series / c.swapped);
    const fs::path swapped = c.swapped.empty() ? series : series / c.swapped;
    const fs::path moved = swapped.string() + " (moved)";
    // Has the same relative name as a real page of the series, so a write that went through the
    // link could land on it and show below.
    write_file(outside / "Chapter 1" / "01.jpg", "theirs");
    NullEmitter emitter;
    App app(emitter, Folders{});
    app.manage<LibraryWatcher>("LibraryWatcher");
    register_export_commands(app.commands());
    set_library_roots(app, {library.path().string()});
    // Runs inside the export, after its check of the folder and just before the entry is made. The
    // lambda refers to this turn's locals, so the hook is cleared once the answer is in.
    file_op_shim::before_create(c.at, [&] {
      fs::rename(swapped, moved);
      fs::create_directory_symlink(outside.path(), swapped);
    });
    // The answer may come from another thread; done.get() waits for it, which also keeps the
    // promise alive until it is set.
    std::promise<std::pair<bool, Json>> answer;
    auto done = answer.get_future();
    invoke(app, "organize_series", Json{{"path", series.string()}, {"perVolume", 2}, {"format", "cbz"}},
           Resolver([&](bool ok, const Json& v) { answer.set_value(std::pair(ok, v)); }));
    const auto [ok, value] = done.get();
    file_op_shim::before_create("", nullptr);
    // If the swap did not happen, the checks that follow would say nothing about links, so the
    // test stops here.
    ASSERT_TRUE(fs::is_symlink(swapped)) << "the swap never came";
    if (c.volume.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(value, Json((series / c.swapped).string() +
                            " has become a link since it was checked; nothing goes through it."));
      EXPECT_EQ(files_in(moved), std::vector<std::string>{});  // the run's record went with it
    } else {
      EXPECT_TRUE(ok) << value;
      EXPECT_TRUE(fs::is_regular_file(library / c.volume));
    }
    EXPECT_EQ(files_in(outside.path()), std::vector<std::string>{"Chapter 1"});
    EXPECT_EQ(files_in(outside / "Chapter 1"), std::vector<std::string>{"01.jpg"});
    EXPECT_EQ(read_file(outside / "Chapter 1" / "01.jpg"), "theirs");
  }
}

}  // namespace
}  // namespace pln
