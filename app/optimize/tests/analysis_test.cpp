/*
 * Checks the two read-only looks at a folder that come before an optimisation: the statistics of
 * its images and the preview of a few re-encoded samples. Each test builds a small series in a
 * temporary folder, with loose pages, archives or both, and compares counts, order, labels and
 * error sentences. Loose pages take precedence over archives in both functions. They differ on
 * damage: the analysis still counts around a damaged file, while the preview fails.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "optimize/analysis.hpp"
#include "optimize_fixture.hpp"

namespace pln {
namespace {

using namespace optimize_test;
using fixtures::TempDir;
namespace ti = test_images;

TEST(AnalyzeImages, CountsSizesFromHeaders) {
  TempDir t;
  const fs::path s = t / "S";
  // Seven sizes: 300x400 three times, 200x300 and 250x300 twice each (wider first), four more once.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{300, 400}, {300, 400}, {300, 400}, {200, 300},
                                                             {200, 300}, {250, 300}, {250, 300}, {10, 10},
                                                             {20, 10},   {30, 10},   {40, 10}};
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // The sizes must be readable from the header alone, as no pixels are meant to be needed.
    const auto bytes = ti::png_header(sizes[i].first, sizes[i].second);
    write_file(s / "Ch 1" / ("p" + std::to_string(i) + ".png"), bytes);
    total += bytes.size();
  }
  write_file(s / "Ch 2" / "damaged.jpg", "not a jpeg at all");
  // The length of the text in damaged.jpg, which counts as a file and in the bytes but adds no
  // dimension.
  total += 17;
  zip(s / "Vol 1.cbz", {{"001.jpg", page()}});  // with loose pages, archives are not opened

  auto a = analyze_images(s.string());
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->files, 12u);
  EXPECT_EQ(a->total_bytes, total);
  EXPECT_EQ(a->average_bytes, total / 12);
  // There are seven distinct sizes and six are reported. The more frequent come first and ties go
  // to the wider, so 10x10 drops off and 20x10 is last.
  ASSERT_EQ(a->dimensions.size(), 6u);
  EXPECT_EQ(a->dimensions[0].width, 300u);
  EXPECT_EQ(a->dimensions[0].files, 3u);
  EXPECT_EQ(a->dimensions[1].width, 250u);
  EXPECT_EQ(a->dimensions[2].width, 200u);
  EXPECT_EQ(a->dimensions[3].width, 40u);
  EXPECT_EQ(a->dimensions[5].width, 20u);

  fs::create_directories(t / "Empty");
  auto empty = analyze_images((t / "Empty").string());
  ASSERT_TRUE(empty);
  // An empty folder is a result of zeros, without a division by zero in the average. The text also
  // pins the field names and their order.
  EXPECT_EQ(Json(*empty).dump(), R"({"files":0,"total_bytes":0,"average_bytes":0,"dimensions":[]})");
  auto file = analyze_images((s / "Ch 2" / "damaged.jpg").string());
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a folder: " + (s / "Ch 2" / "damaged.jpg").string());
}

// A series of archives (no loose page) is measured by its image entries: what it holds, not "no images".
TEST(AnalyzeImages, ASeriesOfArchivesCountsTheirImageEntries) {
  TempDir t;
  const fs::path s = t / "S";
  const std::string wide = ti::png_header(3000, 2000);
  zip(s / "Vol 1.cbz", {{"b.png", wide, fixtures::Stored},
                        {"a.png", wide, fixtures::Stored},
                        {"info.txt", "notes", fixtures::Stored},
                        {"c/", "", fixtures::Stored}});
  zip(s / "Extra" / "Vol 2.cbz", {{"1.png", wide, fixtures::Stored}});
  auto a = analyze_images(s.string());
  ASSERT_TRUE(a) << a.error();
  // Two pages in the first archive and one in the nested one; the text file and the folder entry
  // do not count.
  EXPECT_EQ(a->files, 3u);
  // The entries are stored uncompressed, so their packed and unpacked sizes are the same and this
  // sum holds for either.
  EXPECT_EQ(a->total_bytes, 3 * wide.size());
  EXPECT_EQ(a->average_bytes, wide.size());
  ASSERT_EQ(a->dimensions.size(), 1u);  // the sampled pages, of the first archive listed
  EXPECT_EQ(a->dimensions[0].width, 3000u);

  write_file(s / "Vol 3.cbz", "a damaged archive");  // adds nothing, and fails nothing
  auto with_damaged = analyze_images(s.string());
  ASSERT_TRUE(with_damaged) << with_damaged.error();
  EXPECT_EQ(with_damaged->files, 3u);
  EXPECT_EQ(with_damaged->total_bytes, 3 * wide.size());
}

// The sample names in the order the preview returns them, so one comparison checks both selection
// and order.
std::vector<std::string> names(const OptimizationPreview& p) {
  std::vector<std::string> out;
  for (const auto& s : p.samples) out.push_back(s.name);
  return out;
}

TEST(PreviewOptimization, SamplesLoosePagesInByteOrder) {
  TempDir t;
  const fs::path s = t / "S";
  for (const char* n : {"page2.jpg", "a.jpg", "page10.jpg", "B.jpg"}) write_file(s / n, page());
  zip(s / "Vol 1.cbz", {{"001.jpg", page()}});
  // The format is accepted with spaces and capitals around it, and a quality of 0 is not refused.
  auto p = preview_optimization(s.string(), " WebP ", 0, 0, 0, false);
  ASSERT_TRUE(p) << p.error();
  // Byte order, not natural order: "B" comes before "a", and "page10" before "page2" because "1"
  // is lower than "2". The archive's 001.jpg is absent.
  EXPECT_EQ(names(*p), (std::vector<std::string>{"B.jpg", "a.jpg", "page10.jpg", "page2.jpg"}));
  std::uint64_t in = 0, out = 0;
  for (const auto& sample : p->samples) {
    EXPECT_TRUE(sample.input_data_url.starts_with("data:image/jpeg;base64,/9j/"));
    EXPECT_TRUE(sample.reencoded);
    EXPECT_TRUE(sample.output_data_url.starts_with("data:image/webp;base64,UklGR"));
    in += sample.input_bytes;
    out += sample.output_bytes;
  }
  // The totals cover the samples shown, not the whole folder.
  EXPECT_EQ(p->input_bytes, in);
  EXPECT_EQ(p->output_bytes, out);

  auto refused = preview_optimization(s.string(), "png", 0, 0, 80, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Choose WebP or AVIF output");
}

TEST(PreviewOptimization, FirstArchiveWhenNoLoosePages) {
  TempDir t;
  const fs::path s = t / "S";
  // A GIF sample is labelled JPEG.
  const std::string gif = ti::gif(8, 8);
  zip(s / "Vol 1.cbz",
      {{"z.jpg", page(1)}, {"dir/", "", fixtures::Stored}, {"b/02.gif", gif}, {"notes.txt", "x"}, {"a.jpg", page(2)}});
  auto p = preview_optimization(s.string(), "webp", 0, 0, 80, false);
  ASSERT_TRUE(p) << p.error();
  // The entries are sorted by their full path, a.jpg, b/02.gif, z.jpg, whatever their order in the
  // archive, but shown without their folder. The folder entry and the notes are left out.
  EXPECT_EQ(names(*p), (std::vector<std::string>{"a.jpg", "02.gif", "z.jpg"}));
  const auto& g = p->samples[1];
  EXPECT_EQ(g.input_bytes, gif.size());
  EXPECT_TRUE(g.input_data_url.starts_with("data:image/jpeg;base64,R0lGOD"));

  TempDir u;
  // An archive without any page and a folder without any archive give different sentences, so the
  // user can tell the two cases apart.
  zip(u / "S" / "a" / "Vol 1.cbz", {{"notes.txt", "x"}});
  auto none = preview_optimization((u / "S").string(), "webp", 0, 0, 80, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No readable image page found in CBZ/ZIP");
  fs::create_directories(u / "Empty");
  auto empty = preview_optimization((u / "Empty").string(), "webp", 0, 0, 80, false);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No image files or CBZ pages found for preview");
}

TEST(PreviewOptimization, DamagedSampleFailsThePreview) {
  TempDir t;
  // Unlike optimize_page, which passes a damaged page through, the preview reports it as an error.
  write_file(t / "S" / "001.jpg", "damaged");
  auto p = preview_optimization((t / "S").string(), "avif", 0, 0, 80, false);
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().starts_with("Could not decode image: ")) << p.error();
}

TEST(PreviewOptimization, DataUrlsUseStandardBase64) {
  // These two bytes encode to "/" characters, where the URL-safe alphabet would have "_", and the
  // padding is kept. An empty extension is labelled JPEG.
  EXPECT_EQ(preview_data_url("png", "\xff\xfe"), "data:image/png;base64,//4=");
  EXPECT_EQ(preview_data_url("avif", "ab"), "data:image/avif;base64,YWI=");
  EXPECT_EQ(preview_data_url("", "abc"), "data:image/jpeg;base64,YWJj");
}

}  // namespace
}  // namespace pln
