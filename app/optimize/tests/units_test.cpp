#include <gtest/gtest.h>

#include <map>
#include "optimize/sources.hpp"
#include "optimize/units.hpp"

#include "optimize_fixture.hpp"

namespace pln {
namespace {

using namespace optimize_test;
using fixtures::TempDir;

std::vector<std::string> labels(const std::vector<OptimizeUnit>& units) {
  std::vector<std::string> out;
  for (const auto& u : units) out.push_back(u.label);
  return out;
}

TEST(OptimizeUnits, OrdersByNumberThenName) {
  TempDir t;
  const fs::path s = t / "S";
  // Ten chapters make number order differ from byte order: "Ch 10" has to come after "Ch 9", not
  // right after "Ch 1".
  for (int i = 1; i <= 10; ++i) chapter(s / ("Ch " + std::to_string(i)), 1);
  chapter(s / "Extras", 1);
  chapter(s / "Specials", 2);
  zip(s / "Vol 10.cbz", {{"001.jpg", page()}});
  zip(s / "Vol 2.zip", {{"001.jpg", page()}});
  zip(s / "Ch 1.cbz", {{"001.jpg", page()}});
  // An image directly in the series folder belongs to no subfolder, so it has to surface as the
  // "Loose pages" unit.
  write_file(s / "cover.jpg", page());
  // Tool folders are never walked.
  chapter(s / "optimized images (webp)" / "Ch 1", 1);
  zip(s / "volumes cbz" / "Vol 1.cbz", {{"001.jpg", page()}});

  auto units = optimize_units(s.string());
  ASSERT_TRUE(units) << units.error();
  // Equal numbers fall back to the name, so "Ch 2" precedes "Vol 2". Labels without a number
  // follow all numbered ones, in name order.
  EXPECT_EQ(labels(*units),
            (std::vector<std::string>{"Ch 1", "Ch 1", "Ch 2", "Vol 2", "Ch 3", "Ch 4", "Ch 5", "Ch 6", "Ch 7", "Ch 8",
                                      "Ch 9", "Ch 10", "Vol 10", "Extras", "Loose pages", "Specials"}));
  EXPECT_EQ((*units)[0].kind, "archive");  // the archive of the same label first
  EXPECT_EQ((*units)[0].key, "Ch 1.cbz");
  EXPECT_EQ((*units)[3].key, "Vol 2.zip");
  EXPECT_TRUE((*units)[3].volume);
  EXPECT_FALSE((*units)[0].volume);  // a chapter archive is no volume
  const auto& loose = (*units)[14];
  EXPECT_EQ(loose.key, ".");
  EXPECT_EQ(loose.kind, "folder");
  // Only cover.jpg counts here; the page below "optimized images (webp)" would show up as a
  // further file or unit if that folder were walked.
  EXPECT_EQ(loose.files, 1u);
  EXPECT_EQ(loose.bytes, page().size());
  EXPECT_EQ((*units)[15].files, 2u);
}

TEST(OptimizeUnits, FindsEarlierOutputs) {
  TempDir t;
  const fs::path s = t / "S";
  chapter(s / "Ch 1", 2);
  chapter(s / "Ch 2", 2);
  zip(s / "Vol 2.zip", {{"001.jpg", page()}});
  zip(s / "Vol 3.cbz", {{"001.jpg", page()}});
  // The kind word is "cbz" when archives exist; a converted .zip counts under its .cbz name.
  write_file(s / "optimized cbz (avif, grayscale)" / "Vol 2.cbz", "x");
  chapter(s / "optimized cbz (webp)" / "Ch 1", 2);
  chapter(s / "optimized cbz (webp)" / "Ch 2", 1);     // one page short
  chapter(s / "optimized images (webp)" / "Ch 2", 2);  // wrong kind word

  auto units = optimize_units(s.string());
  ASSERT_TRUE(units) << units.error();
  std::map<std::string, bool> optimized;
  for (const auto& u : *units) optimized[u.key] = u.optimized;
  // "Ch 1" has 2 of its 2 pages in the webp folder and counts as done, while "Ch 2" has 1 of 2 and
  // does not. "Vol 3.cbz" has no output in either cbz folder.
  EXPECT_EQ(optimized,
            (std::map<std::string, bool>{{"Ch 1", true}, {"Ch 2", false}, {"Vol 2.zip", true}, {"Vol 3.cbz", false}}));
}

TEST(OptimizeUnits, VolumesFolderWritesBesideIt) {
  TempDir t;
  // The source is the volumes folder itself, so the output is expected in its parent, next to it,
  // and not inside it.
  const fs::path v = t / "S" / "volumes cbz";
  zip(v / "Vol 01.cbz", {{"001.jpg", page()}});
  write_file(t / "S" / "optimized cbz (webp)" / "Vol 01.cbz", "x");
  auto units = optimize_units(v.string());
  ASSERT_TRUE(units);
  // The size is asserted first because the next line indexes element 0.
  ASSERT_EQ(units->size(), 1u);
  EXPECT_TRUE((*units)[0].optimized);
}

TEST(OptimizeUnits, Failures) {
  TempDir t;
  write_file(t / "file.jpg", page());
  // A regular file and a missing path have to give the same message, with the path as it was
  // passed.
  for (const auto& p : {(t / "file.jpg").string(), (t / "missing").string()}) {
    auto r = optimize_units(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a folder: " + p);
  }
}

TEST(OptimizeTarget, FindsTheVolumeFolder) {
  TempDir t;
  const fs::path s = t / "S";
  chapter(s / "Ch 1", 1);
  // No volumes folder exists yet, so the given path comes back with a count of 0.
  auto none = optimize_target(s.string());
  EXPECT_EQ(none.dir, s.string());
  EXPECT_EQ(none.volumes, 0u);
  for (int i = 1; i <= 12; ++i) zip(s / "volumes cbz" / ("Vol " + std::to_string(i) + ".cbz"), {{"001.jpg", page()}});
  // A file that is no volume must leave the count at 12.
  write_file(s / "volumes cbz" / "notes.txt", "text");
  auto found = optimize_target(s.string());
  EXPECT_EQ(found.dir, (s / "volumes cbz").string());
  EXPECT_EQ(found.volumes, 12u);
}

TEST(OptimizeSources, UnitKeysAndOtherFormats) {
  TempDir t;
  const fs::path r = t / "S";
  // Loose images share the key ".", images at any depth take their top-level folder's name, and an
  // archive keeps its whole relative path.
  EXPECT_EQ(unit_key(r, r / "p1.jpg", false), ".");
  EXPECT_EQ(unit_key(r, r / "Chapter 3" / "part b" / "p1.jpg", false), "Chapter 3");
  EXPECT_EQ(unit_key(r, r / "Extras" / "Vol 01.cbz", true), "Extras/Vol 01.cbz");
  write_file(r / "a" / "V1.CBR", "x");
  write_file(r / "V2.pdf", "x");
  write_file(r / "b" / "V3.pdf", "x");
  // The two PDFs collapse into one entry, and ".CBR" and ".pdf" both come back in upper case.
  EXPECT_EQ(collect_other_volume_formats(r), (std::vector<std::string>{"CBR", "PDF"}));
}

TEST(OptimizeSources, LinkLoopsEnd) {
  TempDir t;
  const fs::path r = t / "S";
  chapter(r / "Ch 1", 2);
  // The link points back at the root from inside it, so a walk that followed it would count the
  // same two pages again.
  fs::create_directory_symlink(r, r / "Ch 1" / "loop");
  auto images = collect_image_files(r);
  ASSERT_TRUE(images);
  EXPECT_EQ(images->size(), 2u);
}

}  // namespace
}  // namespace pln
