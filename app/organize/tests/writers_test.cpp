/*
 * Runs the CBZ, EPUB and PDF writers on small pages and examines the finished files, byte by byte
 * or with outside tools such as unzip, xmllint, epubcheck and qpdf. Three wrappers give the
 * writers a temporary file that write_beside puts in place on success. Progress goes through a
 * StepSink, which steps_of records for comparison. Tests that need epubcheck or the PDF tools skip
 * when these are absent. The failure tests check that an error comes back, and for an undecodable
 * PDF page also that no file is left.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "image/testing/images.hpp"
#include "organize/tests/zip_layout.hpp"
#include "organize/volume_writers.hpp"
#include "platform/testing/file_size_limit.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using pln::testing::FileSizeLimit;
using testing::zip_records;

// The writers as organising runs them: into a temporary beside the volume, placed when they succeed.
Status write_cbz_volume(const fs::path& dest, const std::vector<VolumePage>& pages, const StepSink& step) {
  // The pln:: prefix picks the writer declared in pln itself, which takes a TempFile, and not this
  // wrapper of the same name. Because of NoReplace a test needs a fresh destination for a second
  // write, or must remove the old file first.
  return write_beside(TempLedger(), dest, WriteMode::Durable, Placement::NoReplace,
                      [&](const TempFile& t) { return pln::write_cbz_volume(t, pages, step); });
}
Status write_epub_volume(const fs::path& dest, std::string_view title, const std::vector<VolumePage>& pages,
                         const StepSink& step) {
  return write_beside(TempLedger(), dest, WriteMode::Durable, Placement::NoReplace,
                      [&](const TempFile& t) { return pln::write_epub_volume(t, title, pages, step); });
}
Status write_pdf_volume(const fs::path& dest, std::string_view title, const std::vector<VolumePage>& pages,
                        const StepSink& step) {
  return write_beside(TempLedger(), dest, WriteMode::Durable, Placement::NoReplace,
                      [&](const TempFile& t) { return pln::write_pdf_volume(t, title, pages, step); });
}

// Hands the writer a sink that appends each reported step, so that values and order can both be
// compared. A failed write is reported here, but the steps gathered so far are still returned.
std::vector<unsigned> steps_of(const std::function<Status(const StepSink&)>& write) {
  std::vector<unsigned> steps;
  EXPECT_TRUE(write([&](unsigned s) { steps.push_back(s); }));
  return steps;
}

std::vector<VolumePage> sample_pages() {
  return {{"001_0001_a.jpg", test_images::jpeg(40, 60, 1)},
          {"001_0002_b.png", test_images::png(test_images::pattern(30, 20))},
          {"002_0003_c.webp", test_images::webp(test_images::pattern(20, 30, 4))}};
}

TEST(CbzWriter, StoresEachPageUnchangedWithFixedDateAndMode) {
  TempDir dir;
  const auto pages = sample_pages();
  auto steps = steps_of([&](const StepSink& s) { return write_cbz_volume(dir / "v.cbz", pages, s); });
  // Three pages raise the step by 22 each up to 95, and 99 ends the run. A single page goes
  // straight to 95.
  EXPECT_EQ(steps, (std::vector<unsigned>{51, 73, 95, 99}));
  const std::string bytes = read_file(dir / "v.cbz");
  auto records = zip_records(bytes);
  ASSERT_EQ(records.size(), pages.size());
  auto listed = zip_page_entries(dir / "v.cbz");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].name);
    EXPECT_EQ(records[i].name, pages[i].name);
    EXPECT_EQ(records[i].method, 0);
    // In the packed DOS date of a zip entry, 0x0021 is 1 January 1980: year offset 0, month 1, day
    // 1. A fixed date keeps the file independent of the clock.
    EXPECT_EQ(records[i].date, 0x0021);
    EXPECT_EQ(records[i].time, 0);
    // The upper 16 bits hold the Unix mode; 0100644 is a regular file, writable by its owner and
    // readable by all.
    EXPECT_EQ(records[i].attributes >> 16, 0100644u);
    EXPECT_EQ(records[i].central_extra + records[i].local_extra, 0);
    // A local header has 30 fixed bytes, then the name, then extra data. The check above expects
    // no extra data, so the page starts right after its name.
    EXPECT_EQ(bytes.substr(records[i].offset + 30 + pages[i].name.size(), pages[i].data.size()), pages[i].data);
    EXPECT_EQ(read_zip_page(dir / "v.cbz", listed[i].index, listed[i].name), pages[i].data);
  }
  EXPECT_TRUE(run("unzip -tqq " + shell_quote(dir / "v.cbz")));
}

TEST(CbzWriter, OnePageAndNoPage) {
  TempDir dir;
  EXPECT_EQ(steps_of([&](const StepSink& s) {
              return write_cbz_volume(dir / "one.cbz", {{"p.jpg", "x"}}, s);
            }),
            (std::vector<unsigned>{95, 99}));
  ASSERT_TRUE(write_cbz_volume(dir / "none.cbz", {}, {}));
  // With no entries a zip is just its end-of-central-directory record, 22 bytes when there is no
  // comment.
  EXPECT_EQ(read_file(dir / "none.cbz").size(), 22u);
  auto refused = write_cbz_volume(dir / "no-such-folder" / "v.cbz", {{"p.jpg", "x"}}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "No such file or directory (os error 2)");
}

TEST(XmlEscape, EscapesAmpersandFirstAndLeavesApostrophes) {
  // Were < replaced before &, its "&lt;" would turn into "&amp;lt;".
  EXPECT_EQ(xml_escape(R"(A&B<"C'>)"), "A&amp;B&lt;&quot;C'&gt;");
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
}

struct Entry {
  std::string name;
  // The zip compression method: 0 is stored, 8 is deflated.
  std::uint16_t method;
};

TEST(EpubWriter, ContainerLayoutAndDocuments) {
  TempDir dir;
  std::vector<VolumePage> pages = sample_pages();
  // Neither added page is a real image: the extension in the name decides the type, with capitals
  // lowered and jpg used where there is none.
  pages.push_back({"002_0004_noext", "raw"});
  pages.push_back({"002_0005_X.PNG", "png bytes"});
  auto steps =
      steps_of([&](const StepSink& s) { return write_epub_volume(dir / "v.epub", R"(A&B<"C' VOL.01)", pages, s); });
  // Five pages add 12 each from 30 up to 90, and 99 ends the run.
  EXPECT_EQ(steps, (std::vector<unsigned>{42, 54, 66, 78, 90, 99}));
  const std::string bytes = read_file(dir / "v.epub");
  // The 58 bytes are the 30-byte header, the 8-byte name and the 20-byte media type, which shows
  // that mimetype comes first, stored and without extra data. Bytes 14 to 25, the checksum and
  // sizes, are copied from the file itself and so not tested here. The explicit lengths keep the
  // NUL bytes, which would otherwise end the strings.
  EXPECT_EQ(bytes.substr(0, 58), std::string("PK\x03\x04\x0a\x00\x00\x00\x00\x00\x00\x00\x21\x00", 14) +
                                     bytes.substr(14, 12) + std::string("\x08\x00\x00\x00", 4) + "mimetype" +
                                     "application/epub+zip");
  std::vector<Entry> expected = {
      {"mimetype", 0}, {"META-INF/", 0}, {"META-INF/container.xml", 8}, {"OEBPS/images/", 0}, {"OEBPS/pages/", 0}};
  const char* exts[] = {"jpg", "png", "webp", "jpg", "png"};
  for (int n = 1; n <= 5; ++n) {
    expected.push_back({"OEBPS/images/page_000" + std::to_string(n) + "." + exts[n - 1], 8});
    expected.push_back({"OEBPS/pages/page_000" + std::to_string(n) + ".xhtml", 8});
  }
  expected.push_back({"OEBPS/nav.xhtml", 8});
  expected.push_back({"OEBPS/content.opf", 8});
  auto records = zip_records(bytes);
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].name, expected[i].name);
    EXPECT_EQ(records[i].method, expected[i].method) << records[i].name;
    EXPECT_EQ(records[i].date, 0x0021);
  }
  const fs::path out = dir / "x";
  ASSERT_TRUE(run("unzip -qq " + shell_quote(dir / "v.epub") + " -d " + shell_quote(out)));
  EXPECT_EQ(read_file(out / "META-INF/container.xml").size(), 238u);
  EXPECT_EQ(read_file(out / "OEBPS/images/page_0002.png"), pages[1].data);
  for (auto xml : {"META-INF/container.xml", "OEBPS/pages/page_0001.xhtml", "OEBPS/nav.xhtml", "OEBPS/content.opf"})
    EXPECT_TRUE(run("xmllint --noout " + shell_quote(out / xml))) << xml;
  const std::string opf = read_file(out / "OEBPS/content.opf");
  // The identifier is a slug of the title: lower case, with each run of signs and spaces between
  // letters or digits reduced to one hyphen.
  EXPECT_NE(opf.find(R"(<dc:identifier id="bookid">urn:uuid:a-b-c-vol-01</dc:identifier>)"), std::string::npos) << opf;
  EXPECT_NE(opf.find(R"(<dc:title>A&amp;B&lt;&quot;C' VOL.01</dc:title>)"), std::string::npos);
  EXPECT_NE(opf.find(R"(<item id="img4" href="images/page_0004.jpg" media-type="image/jpeg"/>)"), std::string::npos);
  EXPECT_NE(opf.find(R"(<item id="img5" href="images/page_0005.png" media-type="image/png"/>)"), std::string::npos);
  EXPECT_NE(opf.find(R"(<spine><itemref idref="p1"/><itemref idref="p2"/>)"), std::string::npos);
  EXPECT_EQ(
      read_file(out / "OEBPS/pages/page_0001.xhtml"),
      R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml"><head><title>Page 1</title><style>body{margin:0;background:#000;text-align:center}img{max-width:100%;height:auto}</style></head><body><img src="../images/page_0001.jpg" alt="Page 1"/></body></html>)");
}

TEST(EpubWriter, EmptyBookHasOnlyTheNavigation) {
  TempDir dir;
  ASSERT_TRUE(write_epub_volume(dir / "e.epub", "T", {}, {}));
  ASSERT_TRUE(run("unzip -qq " + shell_quote(dir / "e.epub") + " -d " + shell_quote(dir / "x")));
  const std::string opf = read_file(dir / "x" / "OEBPS/content.opf");
  // Without pages the navigation item is the last one in the manifest, and the spine is still
  // written, though empty.
  EXPECT_NE(opf.find(R"(properties="nav"/></manifest><spine></spine>)"), std::string::npos) << opf;
  EXPECT_NE(read_file(dir / "x" / "OEBPS/nav.xhtml").find("<ol></ol>"), std::string::npos);
}

bool have(const char* tool) { return run(std::string("command -v ") + tool + " >/dev/null"); }

std::string command_output(const std::string& command) {
  TempDir dir;
  // The exit status is ignored, so callers judge the text alone. When the command ends in a pipe,
  // the redirection applies to its last part, so an error message from an earlier part is not
  // captured.
  run(command + " > " + shell_quote(dir / "out") + " 2>&1");
  return read_file(dir / "out");
}

// Debian's epubcheck is a jar that runs through binfmt, which containers often lack; java runs it anywhere.
std::string epubcheck_command() {
  const fs::path jar = "/usr/share/java/epubcheck.jar";
  return fs::exists(jar) && have("java") ? "java -jar " + shell_quote(jar) : std::string();
}

TEST(EpubWriter, VolumesPassEpubcheckAndRepeatByteForByte) {
  const std::string epubcheck = epubcheck_command();
  if (epubcheck.empty()) GTEST_SKIP() << "epubcheck is not installed";
  TempDir dir;
  struct Case {
    const char* title;
    std::vector<VolumePage> pages;
  };
  // JPEG and PNG pages: WebP is core media only from EPUB 3.3 on, later than the rules this epubcheck knows.
  const Case cases[] = {{R"(A&B<"C' VOL.01)",
                         {{"001_0001_a.jpg", test_images::jpeg(40, 60, 1)},
                          {"001_0002_b.png", test_images::png(test_images::pattern(30, 20))}}},
                        {"\xe6\xb8\xaf\xe3\x81\xae\xe7\x81\xaf VOL.02", {{"p.jpg", test_images::jpeg(8, 12)}}}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Two names, since the second write may not replace the first file.
    const fs::path first = dir / fmt::format("v{}.epub", n), second = dir / fmt::format("w{}.epub", n);
    ++n;
    ASSERT_TRUE(write_epub_volume(first, c.title, c.pages, {}));
    // Errors fail the run; the slug identifier's "not a valid UUID" stays a warning.
    const std::string report = command_output(epubcheck + " " + shell_quote(first));
    // The leading space keeps a count such as "10 fatals" from matching.
    EXPECT_NE(report.find(" 0 fatals / 0 errors"), std::string::npos) << report;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    ASSERT_TRUE(write_epub_volume(second, c.title, c.pages, {}));
    EXPECT_EQ(read_file(first), read_file(second));
  }
}

TEST(PdfWriter, OnePagePerImageOfItsOwnSize) {
  if (!have("qpdf") || !have("pdfinfo")) GTEST_SKIP() << "qpdf and poppler-utils are not installed";
  TempDir dir;
  // The first two pages differ in how the box follows from the pixels: 1200 by 1800 gives that
  // many points, whereas the 2 by 2 image gets 2.83, more than its pixel count.
  std::vector<VolumePage> pages = {{"a.jpg", test_images::jpeg(1200, 1800, 1)},
                                   {"b.png", test_images::png(test_images::pattern(2, 2))},
                                   {"c.jpg", test_images::jpeg_cmyk(16, 8)},
                                   {"d.gif", test_images::gif(5, 7)}};
  auto steps =
      steps_of([&](const StepSink& s) { return write_pdf_volume(dir / "v.pdf", "Harbor Lights VOL.01", pages, s); });
  // Four pages add 15 each from 30 up to 90; 95 and 99 come after the last page.
  EXPECT_EQ(steps, (std::vector<unsigned>{45, 60, 75, 90, 95, 99}));
  EXPECT_TRUE(run("qpdf --check " + shell_quote(dir / "v.pdf") + " >/dev/null"));
  // Spacing collapsed, so each box reads "Page 1 MediaBox: 0.00 0.00 1200.00 1800.00".
  const std::string info = command_output("pdfinfo -box -f 1 -l 2 " + shell_quote(dir / "v.pdf") + " | tr -s ' '");
  EXPECT_NE(info.find("Title: Harbor Lights VOL.01"), std::string::npos) << info;
  EXPECT_NE(info.find("Pages: 4"), std::string::npos) << info;
  for (auto box : {"MediaBox", "CropBox", "TrimBox"}) {
    EXPECT_NE(info.find(std::string("Page 1 ") + box + ": 0.00 0.00 1200.00 1800.00"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Page 2 ") + box + ": 0.00 0.00 2.83 2.83"), std::string::npos) << info;
  }
  // The JPEG goes in as it is; the others are decoded pixels.
  const std::string images = command_output("pdfimages -list " + shell_quote(dir / "v.pdf"));
  EXPECT_NE(images.find("1200  1800  rgb     3   8  jpeg"), std::string::npos) << images;
  // The CMYK JPEG is listed as a three-component rgb image, so it was converted and not passed
  // through.
  EXPECT_NE(images.find("16     8  rgb     3   8  image"), std::string::npos) << images;
  // The same pages give the same file.
  ASSERT_TRUE(write_pdf_volume(dir / "w.pdf", "Harbor Lights VOL.01", pages, {}));
  EXPECT_EQ(read_file(dir / "v.pdf"), read_file(dir / "w.pdf"));
}

TEST(PdfWriter, TitlesReadBackAsGiven) {
  if (!have("qpdf") || !have("pdfinfo")) GTEST_SKIP() << "qpdf and poppler-utils are not installed";
  TempDir dir;
  const std::vector<VolumePage> pages = {{"a.png", test_images::png(test_images::pattern(2, 2))}};
  // Brackets and a backslash escaped in a literal string; text past ASCII (one character outside the basic
  // plane) as UTF-16.
  for (const std::string title :
       {R"(A (B) \ C) VOL.01)", "\xe6\xb8\xaf\xe3\x81\xae\xe7\x81\xaf \xf0\x9f\x8c\x8a VOL.02"}) {
    SCOPED_TRACE(title);
    ASSERT_TRUE(write_pdf_volume(dir / "v.pdf", title, pages, {}));
    EXPECT_TRUE(run("qpdf --check " + shell_quote(dir / "v.pdf") + " >/dev/null"));
    const std::string info = command_output("pdfinfo " + shell_quote(dir / "v.pdf"));
    EXPECT_NE(info.find("Title: "), std::string::npos) << info;
    // The space before and the line break after make the match cover the whole title, so one that
    // is cut short or runs on fails.
    EXPECT_NE(info.find(" " + title + "\n"), std::string::npos) << info;
    // Needed before the next title, since the write does not replace an existing file.
    fs::remove(dir / "v.pdf");
  }
}

// A JPEG whose frame header claims another size; its data stays that of the real image.
std::string jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  std::string b = test_images::jpeg(16, 16);
  // FF C0 is the baseline frame marker. Two marker bytes, a two-byte length and one precision byte
  // come first, so the height starts at offset 5 and the width at 7, high byte first: 20000 is 4E
  // 20.
  const auto sof = b.find("\xFF\xC0");
  b[sof + 5] = char(height >> 8), b[sof + 6] = char(height & 0xFF);
  b[sof + 7] = char(width >> 8), b[sof + 8] = char(width & 0xFF);
  return b;
}

TEST(PdfWriter, UndecodablePageCreatesNoFile) {
  TempDir dir;
  // The pages fail for different reasons: an AVIF image, data that is no image, and two headers
  // that claim huge sizes.
  const std::vector<std::pair<std::string, std::string>> bad = {{"p.avif", test_images::avif(8, 8)},
                                                                {"p.jpg", "not an image"},
                                                                {"p.png", test_images::png_header(100000, 100000)},
                                                                {"huge.jpg", jpeg_claiming(20000, 20000)}};
  for (const auto& [name, data] : bad) {
    SCOPED_TRACE(name);
    // The bad page follows a good one, so a page that decodes does not let the volume through.
    std::vector<VolumePage> pages = {{"ok.png", test_images::png(test_images::pattern(4, 4))}, {name, data}};
    auto wrote = write_pdf_volume(dir / "v.pdf", "T", pages, {});
    ASSERT_FALSE(wrote);
    EXPECT_TRUE(wrote.error().starts_with("Could not decode image for PDF: ")) << wrote.error();
    EXPECT_FALSE(fs::exists(dir / "v.pdf"));
  }
}

TEST(VolumeWriters, AFullDiskFailsEveryFormatInsteadOfAnsweringSuccess) {
  TempDir dir;
  std::vector<VolumePage> pages;
  // In each format the four pages together have to exceed the 16 KiB limit set below, or the
  // limited write would succeed.
  for (std::uint32_t i = 0; i < 4; ++i) pages.push_back({fmt::format("{:03}.png", i), make_png(96, 96, i, true)});
  const std::function<Status(const fs::path&)> writers[] = {
      [&](const fs::path& p) { return write_cbz_volume(p, pages, {}); },
      [&](const fs::path& p) { return write_epub_volume(p, "T", pages, {}); },
      [&](const fs::path& p) { return write_pdf_volume(p, "T", pages, {}); },
  };
  int n = 0;
  for (const auto& write : writers) {
    const fs::path out = dir / fmt::format("v{}", n++);
    // Declared outside the block so that the limit is lifted before the result is checked and the
    // second write runs.
    Status wrote;
    {
      FileSizeLimit full(16 * 1024);
      wrote = write(out);
    }
    EXPECT_FALSE(wrote) << out;
    // Writing the same pages without the limit shows that the limit caused the failure. The
    // counter has already moved on, so v0 is followed by w1.
    ASSERT_TRUE(write(dir / fmt::format("w{}", n))) << "the same volume fits when the disk has room";
  }
}

}  // namespace
}  // namespace pln
