// Volume covers: the entries that count as covers, the image check and its preview, the cover put into
// a CBZ (copied entries untouched, the old cover gone, the maps and counts) and undone byte for byte,
// the units that cannot take one, and the download from a local HTTPS stand-in of the cover host.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "archive/zip_archive.hpp"
#include "fixture.hpp"
#include "image/image.hpp"
#include "page_edit/cover_fetch.hpp"
#include "page_edit/covers.hpp"
#include "pages/reader_url.hpp"

namespace pln {
namespace {

using namespace page_edit_test;
namespace fx = fixtures;
using Tree = std::map<std::string, std::string>;
using testing::ScopedEnv;

// The exact sentences for units that can't take a cover. volume_cover_info answers them as its
// `reason`, and set_volume_cover fails with the same text.
const std::string kReasonFiles = "This card spans several files. Covers go into a volume that is one .cbz.";
const std::string kReasonFolder = "This volume is a folder of images. Covers go into .cbz volumes.";
const std::string kReasonRar =
    "Covers go into .cbz volumes. Edit this volume's pages once to convert it to CBZ, then add the cover.";

// Collects 6 bits for each character and gives out a byte whenever 8 are held: "TWFu" holds 6,
// then 12 (out goes "M", 4 stay), then 10 ("a", 2 stay), then 8 ("n"). Older bits run off the top
// of `bits` without harm. The text must be of the plain alphabet without line breaks, as an
// unknown character isn't noticed.
std::string base64_decode(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | std::uint32_t(alphabet.find(c));
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += char((bits >> held) & 0xff);
    }
  }
  return out;
}

// An answer as text: the error, or "OK" and the start of the bytes.
std::string shown(const Result<std::string>& r) { return r ? "OK " + r->substr(0, 40) : r.error(); }

// The JPEG a preview carries, and its size.
ImageSize preview_size(const std::string& preview) {
  // The prefix must be there in full, because the rest of the text is decoded from a fixed
  // position. A JPEG whose size can't be read answers the empty size, which then fails the
  // caller's comparison.
  const std::string_view head = "data:image/jpeg;base64,";
  EXPECT_TRUE(preview.starts_with(head)) << preview.substr(0, 40);
  const std::string jpeg = base64_decode(std::string_view(preview).substr(head.size()));
  EXPECT_EQ(sniff_image_format(jpeg), ImageFormat::Jpeg);
  return image_size(jpeg, ImageFormat::Jpeg).value_or(ImageSize{});
}

// The length of 8 is needed because the header contains NULs; without it the string would end
// after "II*". Only the header is real, the rest is zeros.
const std::string kTiff = std::string("II*\0\x08\0\0\0", 8) + std::string(64, '\0');

// Only the last part of the path decides, in any case of letters, and it must also have an image
// extension. So back/cover.png counts, while cover/001.png, covers.txt and a bare back/cover
// don't.
TEST(CoverEntry, NamesThatCount) {
  struct Case {
    const char* name;
    bool cover;
  };
  const Case cases[] = {
      {"Cover.JPG", true},      {"cover-back.png", true}, {"!0000_cover_mangadex.webp", true},
      {"back/cover.png", true}, {"covers.txt", false},    {"back/cover", false},
      {"001.png", false},       {"cover/001.png", false}, {"!0000_COVER_custom.gif", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_cover_entry(c.name), c.cover) << c.name;
}

// The answer for a good image is the extension that belongs to its bytes, since the check sees no
// file name. The shortened PNG still begins like a good one, so looking at the first bytes alone
// wouldn't be enough to refuse it.
TEST(CoverImage, FormatsThatDecodeAndThoseThatDoNot) {
  const Image small = test_images::pattern(20, 30, 3, 1);
  struct Case {
    const char* what;
    std::string bytes;
    std::string answer;  // the extension, or the sentence
  };
  const Case cases[] = {
      {"PNG", test_images::png(small), "png"},
      {"JPEG", test_images::jpeg(20, 30), "jpg"},
      {"GIF", test_images::gif(20, 30), "gif"},
      {"WebP", test_images::webp(small), "webp"},
      {"BMP", test_images::bmp(small), "bmp"},
      {"TIFF", kTiff, std::string(kNotAnImage)},
      {"AVIF", test_images::avif(20, 30), std::string(kNotAnImage)},
      {"a PNG cut short", test_images::png(small).substr(0, 60), std::string(kNotAnImage)},
      {"20000 x 20000 pixels behind a header alone", test_images::png_header(20000, 20000), std::string(kNotAnImage)},
      {"text", "not a picture", std::string(kNotAnImage)},
  };
  for (const auto& c : cases) {
    auto got = check_cover_image(c.bytes);
    // One column serves both outcomes: the extension when the image is accepted, the sentence when
    // it isn't. For a refused image the preview has to fail with the same sentence; shown() puts
    // "OK" before a success, so the two can't be confused.
    EXPECT_EQ(got ? *got : got.error(), c.answer) << c.what;
    if (!got) EXPECT_EQ(shown(make_cover_preview(c.bytes)), c.answer) << c.what;
  }
}

TEST(CoverPreview, FitsInto480By720AndEnlargesSmallImages) {
  struct Case {
    std::uint32_t w, h, channels;
    ImageSize out;
  };
  // The scale is the smaller of 480 / width and 720 / height. 2000x1000 gives 0.24 and so 480x240;
  // 300x300 gives 1.6 and grows to 480x480; 100x1000 gives 0.72 and so 72x720. For 4000x2 the
  // height would be 0.24, and it is held at 1 because an image can't have height 0.
  const Case cases[] = {
      {2000, 1000, 3, {480, 240}}, {300, 300, 3, {480, 480}}, {100, 1000, 4, {72, 720}}, {4000, 2, 3, {480, 1}}};
  for (const auto& c : cases) {
    auto preview = make_cover_preview(test_images::png(test_images::pattern(c.w, c.h, c.channels, 2)));
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(preview_size(*preview), c.out) << c.w << "x" << c.h;
  }
}

// Adds the cover commands to the page editor's test base. The paths are built from `series_name`
// at each call, so a test that changes the name moves to another series folder from then on.
class Covers : public PageEditTest {
 protected:
  fs::path series() const { return dir / series_name; }
  fs::path cbz() const { return series() / "Vol 1.cbz"; }

  Outcome info(const Json& indices) {
    return run("volume_cover_info", {{"path", series().string()}, {"indices", indices}});
  }
  // The default {0} becomes the JSON array [0], the first unit, and not the number 0. The title is
  // what the history shows for the edit.
  Outcome set_file(const fs::path& file, const Json& indices = {0}) {
    return run("set_volume_cover",
               {{"path", series().string()}, {"indices", indices}, {"file", file.string()}, {"title", "Vol 1"}});
  }
  // The unit's page names in listing order, as the editor shows them.
  std::vector<std::string> page_names() {
    Outcome opened = run("page_edit_info", {{"path", series().string()}, {"indices", {0}}});
    EXPECT_TRUE(opened.ok) << opened.value;
    std::vector<std::string> out;
    for (const auto& p : opened.value["pages"]) out.push_back(p["name"]);
    return out;
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.path().extension() == ".part") out.push_back(e.path().string());
    return out;
  }

  std::string series_name = "S";
};

// One save is followed from start to end: the state before it, the new archive, the maps in the
// answer, the history and the undo. The old cover stands in the middle of the archive, so the test
// also shows that taking it out leaves the order of its neighbours alone.
TEST_F(Covers, AFileCoverReplacesCoverJpgAndUndoGivesTheArchiveBack) {
  const std::string cover = test_images::png(test_images::pattern(60, 90, 3, 7));
  put(dir / "picked" / "cover.png", cover);
  put(cbz(), fx::make_zip({{"ComicInfo.xml", "<ComicInfo>\n<PageCount>4</PageCount>\n</ComicInfo>"},
                           {"001.png", fx::make_png(30, 20, 1)},
                           {"cover.jpg", test_images::jpeg(30, 20, 1), fx::Stored},
                           {"002.png", fx::make_png(30, 20, 2), fx::Stored},
                           {"notes.txt", "keep me"},
                           {"003.png", fx::make_png(30, 20, 3)}})
                 .bytes);
  const std::string original = fx::read_file(cbz());
  const auto before = zip_entry_facts(cbz()).value();
  // Taken before the save, because the expected map is worked out below from the names before and
  // after it.
  const auto names_before = page_names();

  Outcome was = info({0});
  ASSERT_TRUE(was.ok) << was.value;
  EXPECT_EQ(was.value["editable"], true);
  EXPECT_EQ(was.value["reason"], "");
  EXPECT_EQ(was.value["hasCover"], true);
  // The address begins with the epoch in force now, so this comparison has to come before the
  // save. What follows "v=" is left open here and only has to differ afterwards.
  EXPECT_TRUE(was.value["current"].get<std::string>().starts_with(reader_url(edits().value(), series().string(), 0, 0) +
                                                                  "&tp=1&v="))
      << was.value;

  Outcome out = set_file(dir / "picked" / "cover.png");
  ASSERT_TRUE(out.ok) << out.value;
  // Three old pages and the new cover make 4 kept; cover.jpg is the 1 deleted.
  EXPECT_EQ(out.value["kept"], 4);
  EXPECT_EQ(out.value["deleted"], 1);
  EXPECT_EQ(out.value["changedFiles"], 1);
  EXPECT_EQ(out.value["chapterMap"], Json::parse("[[0,0]]"));
  EXPECT_EQ(out.value["warnings"], Json::array());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  auto now = ZipArchive::open(cbz()).value();
  // The new cover is the first entry, carries the picked file's bytes unchanged and is stored
  // without compression.
  EXPECT_EQ(now.name(0), "!0000_cover_custom.png");
  EXPECT_EQ(now.read(0).value(), cover);
  EXPECT_EQ(now.raw(0).value().method, 0);
  const auto after = zip_entry_facts(cbz()).value();
  std::vector<ZipEntryFacts> copied;
  // The covers and ComicInfo.xml are left out on both sides, since they are replaced or rewritten.
  // Comparing the remaining lists as a whole checks their order as well as their facts.
  for (const auto& f : before)
    if (f.name != "cover.jpg" && f.name != "ComicInfo.xml") copied.push_back(f);
  std::vector<ZipEntryFacts> kept;
  for (const auto& f : after)
    if (f.name != "!0000_cover_custom.png" && f.name != "ComicInfo.xml") kept.push_back(f);
  EXPECT_EQ(kept, copied) << "the other entries are copied as they were, in their order";
  // The count is still 4 because one cover left and one came: 4 - 1 + 1.
  EXPECT_EQ(now.read(1).value(), "<ComicInfo>\n<PageCount>4</PageCount>\n</ComicInfo>");

  // Every page that stayed is mapped to where it is now; the old cover's place goes to the new cover.
  const auto names_after = page_names();
  // The expected rows are found by name and not written as numbers, so the test doesn't depend on
  // where the listing sorts a cover. The old cover's name is swapped for the new one's before the
  // search.
  Json remap = Json::array();
  for (std::uint64_t p = 0; p < names_before.size(); ++p) {
    const std::string name = names_before[p] == "cover.jpg" ? "!0000_cover_custom.png" : names_before[p];
    auto at = std::find(names_after.begin(), names_after.end(), name);
    // Has to hold before the subtraction below; a missing name would otherwise give an index one
    // past the last page.
    ASSERT_NE(at, names_after.end()) << name;
    remap.push_back({0, p, 0, at - names_after.begin()});
  }
  EXPECT_EQ(out.value["remap"], remap);

  Outcome has = info({0});
  EXPECT_EQ(has.value["hasCover"], true);
  EXPECT_NE(has.value["current"], was.value["current"]) << "the new epoch and signature name a new thumbnail";
  auto history = page_edit_history(edits()).value();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].title, "Vol 1");
  EXPECT_EQ(history[0].kept, 4u);

  Outcome undo = run("undo_page_edit", {{"undoId", out.value["undoId"]}});
  ASSERT_TRUE(undo.ok) << undo.value;
  EXPECT_EQ(fx::read_file(cbz()), original);
  Json back = Json::array();
  // Undoing turns each row round, [0,p,0,n] into [0,n,0,p]. This works without loss here because
  // the deleted cover's place passed to the new one, so no two old pages share a new place. Both
  // lists are sorted, as the order of the rows doesn't matter.
  for (const auto& r : remap) back.push_back({r[2], r[3], r[0], r[1]});
  std::sort(back.begin(), back.end());
  Json answered = undo.value["remap"];
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, back);
}

// Both the earlier custom cover and back/cover.png count as covers, so two entries go; p1, p2 and
// the new cover are the 3 kept. The new entry ends in .png although the picked file is called
// .jpg: its bytes decide.
TEST_F(Covers, AnEarlierCustomCoverIsReplacedAndAZipKeepsItsName) {
  put(series() / "Vol 1.zip", fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)},
                                            {"!0000_cover_custom.jpg", test_images::jpeg(8, 8, 1)},
                                            {"back/cover.png", fx::make_png(8, 8, 2)},
                                            {"p2.png", fx::make_png(8, 8, 3)}})
                                  .bytes);
  put(dir / "picked.jpg", test_images::png(test_images::pattern(10, 10, 3, 3)));  // a PNG under a .jpg name
  Outcome out = set_file(dir / "picked.jpg");
  ASSERT_TRUE(out.ok) << out.value;
  EXPECT_EQ(out.value["kept"], 3);
  EXPECT_EQ(out.value["deleted"], 2);
  EXPECT_EQ(names_in(series()), std::vector<std::string>{"Vol 1.zip"});
  auto now = ZipArchive::open(series() / "Vol 1.zip").value();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now.name(0), "!0000_cover_custom.png");
  EXPECT_EQ(now.name(1), "p1.png");
  EXPECT_EQ(now.name(2), "p2.png");
}

TEST_F(Covers, UnitsThatCannotTakeACoverSayWhyAndStayAsTheyAre) {
  put(dir / "cover.png", fx::make_png(8, 8, 9));
  struct Case {
    const char* what;
    std::function<void()> make;
    Json indices;
    std::string reason;
  };
  // The functions that build each unit call series() only when they run, so the loop must set
  // `series_name` before it calls `make`.
  const Case cases[] = {
      {"two volumes",
       [&] {
         put(series() / "Vol 1.cbz", fx::make_zip({{"a.png", fx::make_png(8, 8, 1)}}).bytes);
         put(series() / "Vol 2.cbz", fx::make_zip({{"b.png", fx::make_png(8, 8, 2)}}).bytes);
       },
       {0, 1},
       kReasonFiles},
      {"a folder", [&] { put(series() / "Chapter 1" / "001.png", fx::make_png(8, 8, 1)); }, {0}, kReasonFolder},
      {"a RAR",
       [&] {
         put(series() / "Vol 1.cbr", fx::make_rar4({{"a.png", fx::make_png(8, 8, 1)}}));
       },
       {0},
       kReasonRar},
  };
  for (const auto& c : cases) {
    series_name = c.what;  // a folder of its own: the listing of a folder is kept for a while
    c.make();
    const Tree original = tree(series());
    Outcome got = info(c.indices);
    ASSERT_TRUE(got.ok) << c.what << ": " << got.value;
    EXPECT_EQ(got.value["editable"], false) << c.what;
    EXPECT_EQ(got.value["reason"], c.reason) << c.what;
    EXPECT_EQ(got.value["hasCover"], false) << c.what;
    // A unit that can't take a cover still answers an address for its current picture, its first
    // page.
    EXPECT_TRUE(
        got.value["current"].get<std::string>().starts_with(reader_url(edits().value(), series().string(), 0, 0)))
        << c.what;
    // The save itself refuses with the same sentence as the info call, so a caller that skips the
    // info call gets no further.
    EXPECT_EQ(set_file(dir / "cover.png", c.indices), (Outcome{false, c.reason})) << c.what;
    EXPECT_EQ(tree(series()), original) << c.what;
  }
  EXPECT_EQ(page_edit_history(edits())->size(), 0u);
  // The series has no unit with index 7; that is an error and not a unit with a reason.
  EXPECT_EQ(info({7}), (Outcome{false, "Nothing to edit here"}));
}

TEST_F(Covers, CoverFilesThatAreRefused) {
  put(cbz(), fx::make_zip({{"cover.jpg", test_images::jpeg(8, 8)}, {"p1.png", fx::make_png(8, 8, 1)}}).bytes);
  const Tree original = tree(series());
  // Makes a file of a given size without writing its contents: the growth reads as zeros. A file
  // of 40 MiB and more is thus cheap to make, and it is no image.
  auto sized = [&](const char* name, std::uintmax_t size) {
    put(dir / name, "");
    fs::resize_file(dir / name, size);
    return dir / name;
  };
  put(dir / "scan.tif", kTiff);
  const std::string big = std::string(kCoverTooBig), odd = std::string(kNotAnImage);
  struct Case {
    const char* what;
    Json args;
    std::string error;
  };
  // The first two cases mark the limit from both sides: one byte over is refused for its size,
  // while exactly the limit is read and refused for its contents. With both an address and a file,
  // the address is judged and the file isn't used instead. The path with a NUL would name the
  // existing scan.tif if it were cut at the NUL, so "No such file" shows that it isn't.
  const Case cases[] = {
      {"one byte over the limit", {{"file", sized("big.png", kCoverMaxBytes + 1).string()}}, big},
      {"exactly the limit is read, and is no image", {{"file", sized("edge.png", kCoverMaxBytes).string()}}, odd},
      {"a TIFF", {{"file", (dir / "scan.tif").string()}}, odd},
      {"neither a file nor an address", Json::object(), "No cover to add"},
      {"a file that is not there", {{"file", (dir / "gone.png").string()}}, "No such file or directory (os error 2)"},
      {"a path with a NUL",
       {{"file", (dir / "scan.tif").string() + std::string(1, '\0') + "x"}},
       "No such file or directory (os error 2)"},
      {"an address off the cover host, with a file beside it",
       {{"url", "http://uploads.mangadex.org/covers/a.png"}, {"file", (dir / "scan.tif").string()}},
       std::string(kNotMangaDex)},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["path"] = series().string();
    args["indices"] = {0};
    EXPECT_EQ(run("set_volume_cover", args), (Outcome{false, c.error})) << c.what;
    // The preview of a file must refuse it with the same words as the save. Cases without a file,
    // or with an address, have nothing to compare here.
    if (args.contains("file") && !args.contains("url"))
      EXPECT_EQ(run("cover_file_preview", {{"file", args["file"]}}), (Outcome{false, c.error})) << c.what;
  }
  EXPECT_EQ(tree(series()), original);
  EXPECT_EQ(page_edit_history(edits())->size(), 0u);

  // The same file is used again below: since its preview works, the refusal that follows can only
  // come from the library check.
  put(dir / "wide.png", test_images::png(test_images::pattern(2000, 1000, 3, 4)));
  Outcome preview = run("cover_file_preview", {{"file", (dir / "wide.png").string()}});
  ASSERT_TRUE(preview.ok) << preview.value;
  EXPECT_EQ(preview_size(preview.value), (ImageSize{480, 240}));

  fs::create_directories(dir / "elsewhere");
  set_library_roots(app, {(dir / "elsewhere").string()});
  Outcome outside = set_file(dir / "wide.png");
  ASSERT_FALSE(outside.ok);
  EXPECT_TRUE(outside.value.get<std::string>().starts_with("Refusing to edit pages outside your library"))
      << outside.value;
  EXPECT_EQ(tree(series()), original);
}

// The cover host on 127.0.0.1 with a certificate made for this run.
class FakeCoverHost {
 public:
  // Makes a key and a self-signed certificate, then starts the server with them. The certificate
  // names the IP address as an alternative name, because the client checks it against the host in
  // the address. If openssl fails, no server is started and up() answers false.
  explicit FakeCoverHost(const fs::path& dir) : folder_(dir / "served"), log_(dir / "requests.log") {
    fs::create_directories(folder_);
    cert_ = dir / "cert.pem";
    const fs::path key = dir / "key.pem";
    made_ = fx::run(fmt::format(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout {} -out {} 2>/dev/null",
        fx::shell_quote(key), fx::shell_quote(cert_)));
    if (!made_) return;
    // The log exists before the server starts, so requests() can read it even when no request ever
    // comes.
    fx::write_file(log_, "");
    server_.emplace(std::vector<std::string>{"python3", PAGELIN_FAKE_COVER_HOST, cert_.string(), key.string(),
                                             folder_.string(), log_.string()});
    port_ = server_->port();
  }
  bool up() const { return made_ && port_ > 0; }
  std::string host() const { return fmt::format("127.0.0.1:{}", port_); }
  std::string url(std::string_view name) const { return fmt::format("https://{}/covers/{}", host(), name); }
  // The allowed start of an address, the certificate to trust and the time limit. As the
  // certificate is self-signed, it serves as its own authority.
  CoverFetchSettings settings(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    return {fmt::format("https://{}/", host()), cert_, timeout};
  }
  const fs::path& cert() const { return cert_; }
  void serve(const std::string& name, const std::string& bytes) const { fx::write_file(folder_ / name, bytes); }
  // Only lines beginning with "GET " are requests; others, such as the flood's "SENT ", are passed
  // over. What is left of a line is the path, a space and the client's name.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::istringstream in(fx::read_file(log_));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("GET ")) out.push_back(line.substr(4));
    return out;
  }
  // What the flood had sent when it ended; waits for the server to notice the client has gone.
  std::optional<std::uint64_t> flood_sent() const {
    // Reads the log again every 50 ms, up to 600 times, so it gives up after about 30 seconds.
    for (int i = 0; i < 600; ++i) {
      auto text = fx::read_file(log_);
      if (auto at = text.find("SENT "); at != std::string::npos) return std::stoull(text.substr(at + 5));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  fs::path folder_, log_, cert_;
  bool made_ = false;
  // Optional, because the server can only start once the certificate has been made.
  std::optional<fx::PortServer> server_;
  int port_ = 0;
};

class CoverDownload : public Covers {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so the tests below may take it that the
    // server is up.
    if (!host.up()) GTEST_SKIP() << "no openssl or python3 to stand in for the cover host";
  }
  // Built after the base class's `dir`, whose path it needs, and destroyed before it, so the
  // server has ended by the time the folder goes.
  FakeCoverHost host{dir.path()};
  const std::string agent = "Pagelin/" PAGELIN_VERSION;
};

TEST_F(CoverDownload, APreviewAndTheSaveOfOneAddressMakeOneRequest) {
  host.serve("first.png", test_images::png(test_images::pattern(300, 300, 3, 5)));
  host.serve("second.png", test_images::png(test_images::pattern(40, 60, 3, 6)));
  put(cbz(), fx::make_zip({{"p1.png", fx::make_png(8, 8, 1)}, {"p2.png", fx::make_png(8, 8, 2)}}).bytes);
  // The commands take no settings, so the host and its certificate reach them through the
  // environment for the length of this test.
  ScopedEnv cover_host("PAGELIN_MANGADEX_COVER_HOST", host.host());
  ScopedEnv ca("PAGELIN_COVER_CA_FILE", host.cert().string());

  Outcome preview = run("cover_url_preview", {{"url", host.url("first.png")}});
  ASSERT_TRUE(preview.ok) << preview.value;
  EXPECT_EQ(preview_size(preview.value), (ImageSize{480, 480}));
  Outcome saved =
      run("set_volume_cover", {{"path", series().string()}, {"indices", {0}}, {"url", host.url("first.png")}});
  ASSERT_TRUE(saved.ok) << saved.value;
  // Nothing was a cover before, so the two pages stay and the new cover makes 3, with none
  // deleted. The entry's name says mangadex here, where a picked file's says custom.
  EXPECT_EQ(saved.value["kept"], 3);
  EXPECT_EQ(saved.value["deleted"], 0);
  auto now = ZipArchive::open(cbz()).value();
  EXPECT_EQ(now.name(0), "!0000_cover_mangadex.png");
  // The save used the bytes the preview had already fetched.
  EXPECT_EQ(host.requests(), std::vector<std::string>{"/covers/first.png " + agent});

  // Another address takes the cache's one place.
  ASSERT_TRUE(run("cover_url_preview", {{"url", host.url("second.png")}}).ok);
  ASSERT_TRUE(run("cover_url_preview", {{"url", host.url("first.png")}}).ok);
  // One request from before, one for second.png and one more for first.png, which second.png had
  // pushed out: 3 in all.
  EXPECT_EQ(host.requests().size(), 3u);
}

TEST_F(CoverDownload, AddressesOffTheCoverHostAreNeverRequested) {
  const auto settings = host.settings();
  // Keeps the colon, so it can be put directly after another host name.
  const std::string port = host.host().substr(host.host().find(':'));
  const std::string addresses[] = {
      fmt::format("http://{}/covers/ok.png", host.host()),
      fmt::format("https://{}", host.host()),
      fmt::format("https://{}.example/covers/ok.png", host.host()),
      fmt::format("https://user@{}/covers/ok.png", host.host()),
      fmt::format("https://localhost{}/covers/ok.png", port),
      "https://example.org/covers/ok.png",
      "",
  };
  for (const auto& a : addresses) EXPECT_EQ(shown(fetch_cover_image(a, settings)), kNotMangaDex) << a;
  // The build's host: the scheme and the letters' case count.
  const CoverFetchSettings built{"https://uploads.mangadex.org/"};
  for (const char* a : {"http://uploads.mangadex.org/covers/a/b.jpg", "https://Uploads.mangadex.org/covers/a/b.jpg"})
    EXPECT_EQ(shown(fetch_cover_image(a, built)), kNotMangaDex) << a;
  // The error text alone wouldn't show whether a request had been made first; the server's empty
  // log does.
  EXPECT_EQ(host.requests(), std::vector<std::string>{});
}

TEST_F(CoverDownload, FailingHostsAndTheSizeLimit) {
  host.serve("ok.png", fx::make_png(8, 8, 1));
  const auto settings = host.settings();
  const std::string failed = "Couldn't download the cover: ";
  struct Case {
    const char* name;
    std::string error;  // empty: answered
  };
  // 41943040 is 40 x 1024 x 1024, the limit itself, and is accepted; one byte more is refused. A
  // redirect is followed when it stays on https and comes to an end.
  const Case cases[] = {
      {"missing.png", failed + "the server answered HTTP 404"},
      {"fail.png", failed + "the server answered HTTP 500"},
      {"to-http.png", failed + "the server redirected to an address that is not https"},
      {"loop.png", failed + "too many redirects"},
      {"hop.png?ok.png", ""},
      {"bytes-41943040", ""},
      {"bytes-41943041", std::string(kCoverTooBig)},
  };
  for (const auto& c : cases) {
    auto got = fetch_cover_image(host.url(c.name), settings);
    // The text after << is only evaluated when the check fails, so error() isn't asked of a
    // successful result.
    if (c.error.empty())
      EXPECT_TRUE(got) << c.name << ": " << got.error();
    else
      EXPECT_EQ(shown(got), c.error) << c.name;
  }
  EXPECT_EQ(fetch_cover_image(host.url("bytes-41943040"), settings)->size(), kCoverMaxBytes);
  EXPECT_EQ(fetch_cover_image(host.url("hop.png?ok.png"), settings), fx::make_png(8, 8, 1));

  // A short limit of 1.5 seconds instead of the usual 60, so that the test doesn't wait long for a
  // server that never answers.
  auto hung = fetch_cover_image(host.url("hang.png"), host.settings(std::chrono::milliseconds(1500)));
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().starts_with(failed)) << hung.error();
  // Only this part of the message is fixed; the words around it may differ.
  EXPECT_NE(hung.error().find("timed out"), std::string::npos) << hung.error();

  // A body without a length is cut off at the limit, long before its end.
  EXPECT_EQ(shown(fetch_cover_image(host.url("flood"), settings)), kCoverTooBig);
  auto sent = host.flood_sent();
  ASSERT_TRUE(sent);
  // 400 MiB is ten times the limit. The server can send more than the client accepts, because data
  // waits in buffers on the way, so the bound is generous and only shows that the transfer was
  // broken off.
  EXPECT_LT(*sent, 400ull << 20);
  // Covers the whole test's requests, those after a redirect included: each carries the app's name
  // and version.
  for (const auto& r : host.requests()) EXPECT_TRUE(r.ends_with(" " + agent)) << r;
}

}  // namespace
}  // namespace pln
