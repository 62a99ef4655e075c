/*
 * Tests the thumbnailer from its arguments to the finished PNG, in three layers. Tables check the
 * functions that tell the archive family, read the input path and parse the arguments. Next,
 * archives written to a temporary folder go through archive_thumbnail_png, and last the built
 * program is run through a shell. The fixtures build on each other: ArchiveFiles writes the
 * archives, ThumbnailerFiles adds a shared cover and the decoding of the result, and
 * ThumbnailerProgram adds the run. Failures are judged by their error being a single line, not by
 * its wording.
 */
#include <gtest/gtest.h>

#include "archive/testing/fixtures.hpp"
#include "core/percent.hpp"
#include "image/testing/images.hpp"
#include "thumbnail/tests/archive_files.hpp"
#include "thumbnail/thumbnail_image.hpp"
#include "thumbnail/thumbnailer.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;
namespace ti = test_images;

TEST(Thumbnailer, TheFirstSevenBytesTellTheFamily) {
  using F = ArchiveFamily;
  // "PK" is enough for a ZIP once seven bytes are there, even with zeros after it. For RAR the
  // seventh byte must be 0 or 1, the two formats' signatures, and for 7z all six signature bytes
  // must match. The lengths are given because the literals hold zero bytes.
  const std::pair<std::string, std::optional<F>> cases[] = {
      {std::string("PK\3\4\0\0", 6), std::nullopt},  // too short, though "PK"
      {std::string("PK\0\0\0\0\0", 7), F::Zip},
      {std::string("Rar!\x1a\x07\x00", 7), F::Rar},
      {std::string("Rar!\x1a\x07\x01\x00", 8), F::Rar},
      {std::string("Rar!\x1a\x07\x02", 7), std::nullopt},
      {std::string("7z\xbc\xaf\x27\x1c\0", 7), F::SevenZip},
      {std::string("7z\xbc\xaf\x27\x1d\0", 7), std::nullopt},
      {"GIF89a....", std::nullopt},
      {std::string("\0PK\3\4\0\0\0", 8), std::nullopt},  // a leading stub is not looked past
  };
  for (const auto& [head, family] : cases) EXPECT_EQ(archive_family(head), family) << head;
}

TEST(Thumbnailer, InputIsAPathOrALocalFileUri) {
  // The scheme counts in either case, the host must be empty or localhost, and a query or fragment
  // is dropped. Escapes become raw bytes, so %FF is kept although it is not valid UTF-8. A cut
  // escape is refused, and so is %00, since a zero byte would end the path early for the system.
  const std::pair<const char*, std::optional<fs::path>> cases[] = {
      {"/srv/a b.cbz", "/srv/a b.cbz"},
      {"relative.cbz", "relative.cbz"},
      {"file:///srv/a%20b.cbz", "/srv/a b.cbz"},
      {"FILE:///srv/x.cbz", "/srv/x.cbz"},
      {"file://localhost/srv/x.cbz", "/srv/x.cbz"},
      {"file:///srv/%E2%80%94%FF.cbr", "/srv/\xe2\x80\x94\xff.cbr"},
      {"file:///srv/x.cbz?query#frag", "/srv/x.cbz"},
      {"file://server/srv/x.cbz", std::nullopt},
      {"file://", std::nullopt},
      {"file:///srv/bad%2", std::nullopt},
      {"file:///srv/nul%00.cbz", std::nullopt},
  };
  for (const auto& [text, path] : cases) {
    auto got = input_path(text);
    // Turned into an optional so that a refusal compares as nullopt, whatever its error says.
    EXPECT_EQ(got ? std::optional(*got) : std::nullopt, path) << text;
  }
}

TEST(Thumbnailer, ArgumentsAreSizeInputOutput) {
  using Args = std::vector<std::string_view>;
  auto ok = parse_thumbnailer_args(Args{"-s", "256", "file:///a%20b.cbz", "/tmp/out.png"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size, 256u);
  EXPECT_EQ(ok->input, "/a b.cbz");
  EXPECT_EQ(ok->output, "/tmp/out.png");
  // The four arguments have fixed places, and the size must be a whole decimal number from 1 up:
  // "12px" is not read as 12, and 99999999999 is above 4294967295, the most 32 bits hold.
  for (const Args& bad : {Args{}, Args{"-s", "256", "a.cbz"}, Args{"-x", "256", "a.cbz", "o.png"},
                          Args{"-s", "0", "a.cbz", "o.png"}, Args{"-s", "12px", "a.cbz", "o.png"},
                          Args{"-s", "-5", "a.cbz", "o.png"}, Args{"-s", "99999999999", "a.cbz", "o.png"},
                          Args{"-s", "256", "a.cbz", ""}, Args{"-s", "256", "a.cbz", "o.png", "extra"}}) {
    auto r = parse_thumbnailer_args(bad);
    EXPECT_FALSE(r) << bad.size();
    if (!r) {
      // main prints the error followed by a newline, so a newline inside it would break the
      // promise of one line.
      EXPECT_EQ(r.error().find('\n'), std::string::npos);
    }
  }
}

class ThumbnailerFiles : public ArchiveFiles {
 protected:
  // The decoded PNG an archive gives at `size`, or the failure.
  Result<Image> thumbnail_of(const fs::path& archive, std::uint32_t size = 256) {
    // TRY returns a failure to the caller at once, so a test sees the thumbnailer's own error and
    // not one from decoding.
    const std::string png = TRY(archive_thumbnail_png(archive, size));
    return decode_image(png, {.keep_alpha = true});
  }
  // 300x450 fits 256 as 171x256, since 300 * 256 / 450 = 170.67. The tests below know the cover by
  // these sides.
  const std::string cover = ti::png(ti::pattern(300, 450, 3, 1));
};

// The family comes from the bytes, whatever the name says.
TEST_F(ThumbnailerFiles, EveryFamilyUnderAnyName) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a.cbz", fx::make_zip({{"cover.png", cover}}).bytes},
      {"book.epub", fx::make_zip({{"mimetype", "application/epub+zip", fx::Stored}, {"OEBPS/cover.png", cover}}).bytes},
      {"rar4-named.cbz", fx::make_rar4({{"cover.png", cover}})},
      {"rar5.cbr", fx::make_rar5({{"cover.png", cover}})},
      {"zip-named.cbr", fx::make_zip({{"cover.png", cover}}).bytes},
  };
  std::vector<fs::path> files;
  for (const auto& [name, bytes] : cases) files.push_back(write(name, bytes));
  // 7z, solid or not: the later entry named as the cover is found past the pages before it.
  for (bool solid : {true, false}) {
    const fs::path seven = dir / (solid ? "solid.cb7" : "plain.cb7");
    // make_7z writes the file itself, where the other makers return bytes for write. The page
    // before the cover is 30x40 and would not be enlarged, so picking it by mistake shows in the
    // sides checked below.
    ASSERT_TRUE(fx::make_7z(seven, {{"001.png", ti::png(ti::pattern(30, 40, 3))}, {"cover.png", cover}}, solid));
    files.push_back(seven);
  }
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    auto image = thumbnail_of(file);
    ASSERT_TRUE(image) << name << ": " << image.error();
    EXPECT_EQ(image->width, 171u) << name;
    EXPECT_EQ(image->height, 256u) << name;
    // thumbnail_of decodes with keep_alpha, so three channels mean that the PNG itself has no
    // alpha channel, not that the decoder dropped one.
    EXPECT_EQ(image->channels, 3u) << name;  // opaque: no alpha channel
  }
}

TEST_F(ThumbnailerFiles, ATransparentCoverKeepsItsAlphaChannel) {
  auto image = thumbnail_of(write("a.cbz", fx::make_zip({{"cover.png", ti::png(ti::pattern(60, 60, 4))}}).bytes));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->channels, 4u);
}

// The thumbnail comes from the next page when the first one cannot be read or does not render.
TEST_F(ThumbnailerFiles, AnUnusableFirstImageGivesWayToTheNext) {
  // Neither name is marked as a cover, so 001.png is tried first by natural order and this page is
  // the fallback.
  const fx::ZipItem page{"002.png", cover, fx::Stored};
  struct Case {
    const char* label;
    fx::ZipItem first;
  };
  const Case cases[] = {
      {"undecodable", {"001.png", "not an image", fx::Stored}},
      {"a pixel bomb", {"001.png", ti::png_header(40000, 40000), fx::Stored}},
      {"encrypted", {.name = "001.png", .data = cover, .method = fx::Stored, .encrypted_flag = true}},
      {"over the cap", {.name = "001.png", .data = cover, .method = fx::Stored, .claimed_size = (64u << 20) + 1}},
      {"bad CRC", {.name = "001.png", .data = cover, .claimed_crc = 1}},
      {"a link", {.name = "001.png", .data = "/etc/passwd", .method = fx::Stored, .unix_mode = 0120777}},
  };
  for (const auto& c : cases) {
    auto image = thumbnail_of(write("a.cbz", fx::make_zip({c.first, page}).bytes));
    ASSERT_TRUE(image) << c.label << ": " << image.error();
    EXPECT_EQ(image->width, 171u) << c.label;
  }
  // RAR archives have a walk of their own, so giving way to the next page is checked there too.
  auto rar = thumbnail_of(write("a.cbr", fx::make_rar5({{"001.png", "not an image"}, {"002.png", cover}})));
  ASSERT_TRUE(rar) << rar.error();
  EXPECT_EQ(rar->width, 171u);
}

TEST_F(ThumbnailerFiles, BadInputFailsWithOneSentence) {
  const auto zip = fx::make_zip({{"cover.png", cover}});
  struct Case {
    const char* label;
    std::string bytes;
  };
  // The RAR case swaps the first seven bytes of a good archive and leaves the rest whole, so the
  // refusal can only come from the signature. The ten bytes dropped from the ZIP belong to its end
  // record, at least 22 bytes long, through which a reader finds the directory.
  const Case cases[] = {
      {"six bytes", "PK\3\4\0\0"},
      {"PK and zeros", std::string("PK\0\0\0\0\0", 7)},
      {"RAR byte 6 = 02", std::string("Rar!\x1a\x07\x02", 7) + fx::make_rar5({{"cover.png", cover}}).substr(7)},
      {"truncated central directory", zip.bytes.substr(0, zip.bytes.size() - 10)},
      {"CRC error", fx::make_zip({{.name = "cover.png", .data = cover, .claimed_crc = 1}}).bytes},
      {"encrypted cover", fx::make_zip({{.name = "cover.png", .data = cover, .encrypted_flag = true}}).bytes},
      {"LZMA cover", fx::make_zip({{.name = "cover.png", .data = cover, .method = fx::Lzma}}).bytes},
      {"pixel bomb", fx::make_zip({{"cover.png", ti::png_header(40000, 40000)}}).bytes},
      {"zero-size image", fx::make_zip({{"cover.png", ti::png_header(0, 0)}}).bytes},
      {"no image", fx::make_zip({{"readme.txt", "hello"}}).bytes},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    auto r = archive_thumbnail_png(write("a.cbz", c.bytes), 256);
    ASSERT_FALSE(r) << c.label;
    EXPECT_FALSE(r.error().empty()) << c.label;
    // The same rule as for argument errors: this text too ends up in main's single line.
    EXPECT_EQ(r.error().find('\n'), std::string::npos) << c.label;
  }
  EXPECT_FALSE(archive_thumbnail_png(dir.path(), 256));  // a folder
  EXPECT_FALSE(archive_thumbnail_png(dir / "missing.cbz", 256));
}

// The program as a file manager runs it, its exit status, output and error line.
class ThumbnailerProgram : public ThumbnailerFiles {
 protected:
  struct Outcome {
    bool ok = false;
    std::string err;
  };
  // input is a string and not a path because it may be a file URI. Each part is quoted since the
  // command goes through a shell and the names hold spaces. stderr goes to a file in the fixture's
  // own folder, outside the "out" folder whose listing the tests check.
  Outcome run(const std::string& input, const fs::path& output, std::uint32_t size = 256) {
    const fs::path err = dir / "stderr.txt";
    // No home folder, display, bus or locale: a sandbox gives the program none of them.
    const bool ok = fx::run("env -i " + fx::shell_quote(PAGELIN_THUMBNAILER) + " -s " + std::to_string(size) + " " +
                            fx::shell_quote(input) + " " + fx::shell_quote(output) + " 2>" + fx::shell_quote(err));
    return {ok, fx::read_file(err)};
  }
  // Everything in the output folder: the output and nothing beside it.
  std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no set order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ThumbnailerProgram, WritesTheBadgedThumbnailAndNothingElse) {
  const Image page = ti::solid(1600, 2400, 90, 140, 200);
  // The name holds spaces and the byte 0xff, which is not valid UTF-8, so it must pass through the
  // shell and the program as raw bytes.
  const fs::path input = write("a vol \xff 1.cbz", fx::make_zip({{"cover.jpg", encode_jpeg(page, 90).value()}}).bytes);
  fs::create_directory(dir / "out");
  const fs::path output = dir / "out" / "thumb.png";
  const auto outcome = run(input.string(), output);
  ASSERT_TRUE(outcome.ok) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{"thumb.png"});
  auto image = decode_image(fx::read_file(output), {.keep_alpha = true});
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 171u);
  EXPECT_EQ(image->height, 256u);
  // The top-left is the cover's colour; the bottom-right corner carries the badge.
  const auto g = *badge_geometry(171);
  // The byte offset of the icon's red value: two rows below the icon's top edge, at its middle
  // column, in rows 171 pixels wide. The factor 3 holds because an opaque thumbnail is written
  // without alpha.
  const std::size_t icon = (std::size_t(256 - g.margin - g.side + 2) * 171 + 171 - g.margin - g.side / 2) * 3;
  // The cover went through a lossy JPEG, so its 90 and 200 may come back slightly off.
  EXPECT_NEAR(image->pixels[0], 90, 2);
  EXPECT_NEAR(image->pixels[2], 200, 2);
  EXPECT_GT(image->pixels[icon], 150);  // the icon's pink, not the cover's blue
  EXPECT_LT(image->pixels[icon + 2], 200);
}

TEST_F(ThumbnailerProgram, ASmallCoverStaysAsItIs) {
  const Image page = ti::pattern(40, 60);
  const fs::path input = write("small cover.cbr", fx::make_rar5({{"001.png", ti::png(page)}}));
  const fs::path output = dir / "small.png";
  // A file URI with escapes, as GNOME Files passes %u.
  const auto outcome = run("file://" + percent_encode(input.string(), "/-._~"), output);
  ASSERT_TRUE(outcome.ok) << outcome.err;
  auto image = decode_image(fx::read_file(output));
  ASSERT_TRUE(image) << image.error();
  // At 40x60 the page is neither shrunk nor badged, and PNG loses nothing, so its pixels must come
  // back byte for byte.
  EXPECT_EQ(image->pixels, page.pixels);
}

TEST_F(ThumbnailerProgram, ABrokenFileExitsWithOneLineAndNoOutput) {
  fs::create_directory(dir / "out");
  const fs::path output = dir / "out" / "thumb.png";
  // The three inputs fail at different points: the first has a ZIP's opening letters but no
  // archive behind them, the second is empty, and the third is long enough but of no known family.
  // They share one output folder, so a file left behind by one would show in the listing.
  for (const std::string& bytes : {std::string("PK\3\4 broken"), std::string(), std::string(100, 'x')}) {
    const auto outcome = run(write("broken file.cbz", bytes).string(), output);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.err.starts_with("pagelin-thumbnailer: ")) << outcome.err;
    // main adds one newline of its own, so a count of one means that the message had none and that
    // nothing else was printed on a line.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{});
  }
  // The archive is good and gives a thumbnail, so the failure comes from writing into a folder
  // that does not exist. It must be reported in one line like a bad input.
  const auto unwritable =
      run(write("good.cbz", fx::make_zip({{"cover.png", cover}}).bytes).string(), dir / "no such folder" / "thumb.png");
  EXPECT_FALSE(unwritable.ok);
  EXPECT_EQ(std::count(unwritable.err.begin(), unwritable.err.end(), '\n'), 1) << unwritable.err;
}

}  // namespace
}  // namespace pln
