// Downloads, covers and page streaming over real connections: byte ranges, the natural page order, cover
// choice and caching, size limits and every way a request might name a file outside its series folder.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "core/clock.hpp"
#include "core/testing/eventually.hpp"
#include "image/image.hpp"
#include "image/testing/images.hpp"
#include "net/testing/raw_http.hpp"
#include "opds/book_routes.hpp"
#include "opds/catalog.hpp"
#include "opds/commands.hpp"
#include "opds/server.hpp"
#include "pages/thumb_cache.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::make_zip;
using fixtures::write_file;
using testing::eventually;
using testing::RawAnswer;

// Packs the items in the order given, as deflated entries. Tests that need pages lying
// uncompressed in the file build their zips with Stored instead.
std::string cbz(const std::vector<fixtures::NamedBytes>& items) {
  std::vector<fixtures::ZipItem> zip;
  for (const auto& i : items) zip.push_back({i.name, i.data, fixtures::Deflate});
  return make_zip(zip).bytes;
}

// Runs an App with the OPDS commands in this process and talks to it over a real socket. A test
// writes its volumes with folder(), calls start(), then asks with get(). Server options have to be
// changed before start(), because opds_start copies them.
class BookRoutesTest : public ::testing::Test {
 protected:
  BookRoutesTest() : app(emitter, Folders{}) {
    // Static, so the tests of one process share this folder instead of each making its own.
    static fixtures::TempDir thumbs;
    manage_thumb_cache(app).init(thumbs.path());
    manage_opds_states(app);
    register_opds_commands(app.commands());
    (*app.state<OpdsServer>().lock())->any_free_port = true;
  }
  // Runs also after a failed assertion has ended a test early. Stopping when nothing was started
  // does nothing.
  ~BookRoutesTest() override { call("opds_stop"); }

  // Turns the callback answer into a return value: get() blocks until the Resolver has run, on
  // whichever thread that happens. The success flag is dropped, so a failed command returns its
  // error value here.
  Json call(std::string_view name, const Json& args = Json::object()) {
    std::promise<Json> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool, const Json& v) { answer.set_value(v); }));
    return done.get();
  }
  // Call this once the folders exist: the index is built on demand and then kept for 20 seconds,
  // so a series added later can go unseen for a while. The empty password is accepted only because
  // of the local bind.
  void start() {
    port = call("opds_start", Json{{"roots", {(tmp / "root").string()}},
                                   {"port", 0},
                                   {"username", ""},
                                   {"password", ""},
                                   {"bind", "local"}})
               .value("port", 0);
    ASSERT_NE(port, 0);
  }
  // Can be called again for the same series, since existing folders are left as they are. The
  // series is then asked for by its slug: "Blue Sky" becomes blue-sky and "R" becomes r.
  fs::path folder(const std::string& series) {
    fs::path dir = tmp / "root" / series / "volumes";
    fs::create_directories(dir);
    return dir;
  }
  // HEAD is passed on separately because its answer names a Content-Length that no body follows.
  RawAnswer get(std::string_view target, std::string_view headers = "", std::string_view method = "GET") {
    return testing::raw_request(port, testing::get_request(target, port, headers, method), method == "HEAD");
  }

  // Declared before `app`, whose constructor takes it, so it is also destroyed after it.
  RecordingEmitter emitter;
  App app;
  fixtures::TempDir tmp;
  std::uint16_t port = 0;
};

// A Range header has three outcomes: one that selects bytes gives 206, a well-formed one that
// selects none gives 416, and one that cannot be parsed is ignored, so the whole file comes with
// 200.
TEST_F(BookRoutesTest, ByteRanges) {
  std::string data;
  // The pattern repeats every 251 bytes, so a slice that starts 100 or 256 bytes off does not
  // compare equal to the expected one.
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i % 251));
  write_file(folder("R") / "r vol 1.pdf", data);
  write_file(folder("R") / "empty vol 2.pdf", "");
  start();
  struct Case {
    std::string_view range;
    int status;
    std::string_view content_range;  // "" on 200 and 416
    std::uint64_t start, size;
  };
  // With 1000 bytes, "-100" means the last 100, so 1000 - 100 = 900 gives 900-999, and "-5000" is
  // cut to the whole file. An end past the file is cut to 999. Both ends are included, so 0-10 is
  // 11 bytes, and only the first of several ranges is answered. "1000-" starts just past the last
  // byte and gives 416, while a number too large for 64 bits counts as unparsable and gives 200.
  for (auto c : std::initializer_list<Case>{{"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
                                            {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
                                            {"bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
                                            {"bytes=500-99999", 206, "bytes 500-999/1000", 500, 500},
                                            {"bytes=0-10,20-30", 206, "bytes 0-10/1000", 0, 11},
                                            {"bytes= 5-10", 206, "bytes 5-10/1000", 5, 6},
                                            {"bytes=+5-+10", 206, "bytes 5-10/1000", 5, 6},
                                            {"bytes=1000-", 416, "", 0, 0},
                                            {"bytes=-0", 416, "", 0, 0},
                                            {"bytes=10-5", 416, "", 0, 0},
                                            {"bytes=5", 200, "", 0, 1000},
                                            {"bytes=a-b", 200, "", 0, 1000},
                                            {"bytes=5 -10", 200, "", 0, 1000},
                                            {"items=0-10", 200, "", 0, 1000},
                                            {"Bytes=0-10", 200, "", 0, 1000},
                                            {"bytes=99999999999999999999-", 200, "", 0, 1000},
                                            {"bytes=--5", 200, "", 0, 1000}}) {
    auto a = get("/opds/file/r/r%20vol%201.pdf", "Range: " + std::string(c.range) + "\r\n");
    EXPECT_EQ(a.status, c.status) << c.range;
    if (c.status == 416) {
      EXPECT_EQ(a.body, "Range error");
      continue;
    }
    EXPECT_EQ(a.headers["content-type"], "application/pdf");
    EXPECT_EQ(a.headers["accept-ranges"], "bytes");
    EXPECT_EQ(a.headers.count("content-range") ? a.headers["content-range"] : "", c.content_range) << c.range;
    EXPECT_EQ(a.body, data.substr(c.start, c.size)) << c.range;
    // Downloads carry no caching header, unlike streamed pages, which may be kept for a day.
    EXPECT_EQ(a.headers.count("cache-control"), 0u);
  }
  // HEAD ignores the range: it answers 200 with the full length, not 206 with 11.
  auto head = get("/opds/file/r/r%20vol%201.pdf", "Range: bytes=0-10\r\n", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "1000");
  EXPECT_EQ(head.body, "");
  // No range can select a byte of an empty file, yet the answer is an empty 200 rather than 416.
  auto empty = get("/opds/file/r/empty%20vol%202.pdf", "Range: bytes=0-10\r\n");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.headers["content-length"], "0");
}

TEST_F(BookRoutesTest, NamesAreDecodedAndNeverLeaveTheSeriesFolder) {
  fs::path dir = folder("R");
  write_file(dir / "Vol 1.cbz", "space");
  write_file(dir / "Vol%2.cbz", "percent");
  write_file(dir / "x vol 3.pdf", "pdf");
  // A real image in a real archive: if the link below were followed, the page and cover routes
  // would succeed, so their 404 shows a refusal and not an unreadable file. The same holds for
  // secret.cbz.
  write_file(folder("Other") / "o vol 1.cbz", cbz({{"1.jpg", test_images::jpeg(20, 20)}}));
  // This link leaves the library root, while the next stays inside it but reaches another series.
  // Both must be refused, so the boundary is the series' own folder and not the root.
  fs::create_symlink("/etc/hostname", dir / "host.cbz");
  fs::create_symlink("../../Other/volumes/o vol 1.cbz", dir / "other.cbz");
  write_file(tmp / "root/R/secret.cbz", cbz({{"1.jpg", test_images::jpeg(20, 20)}}));
  start();
  EXPECT_EQ(get("/opds/file/r/Vol%201.cbz").body, "space");
  // A plus sign in the path is read as a space. In the next request "%2." is not a valid escape,
  // so the percent sign stays and names the file literally.
  EXPECT_EQ(get("/opds/file/r/Vol+1.cbz").body, "space");
  EXPECT_EQ(get("/opds/file/r/Vol%2.cbz").body, "percent");
  // Covers parent folders plain and escaped, both kinds of slash, an absolute path, a NUL after a
  // name that does exist, both links, an escaped slash inside the series id, empty or missing file
  // names, and an unknown series. Each is tried on all three book routes, as each takes a file
  // name from the request.
  for (std::string_view rest :
       {"r/..", "r/%2e%2e", "r/..%2Fsecret.cbz", "r/%2E%2E%2Fsecret.cbz", "r/..%5Csecret.cbz", "r/..\\secret.cbz",
        "r/%2Fetc%2Fhostname", "r/x%20vol%203.pdf%00", "r/x%20vol%203.pdf%00.cbz", "r/host.cbz", "r/other.cbz",
        "r%2F..%2F..%2FR/secret.cbz", "r%2Fvolumes/Vol%201.cbz", "r", "r/", "r/.", "nope/Vol%201.cbz"}) {
    std::string what(rest);
    auto file = get("/opds/file/" + what);
    EXPECT_EQ(file.status, 404) << what;
    EXPECT_EQ(file.body, "Not found") << what;
    auto page = get("/opds/pse/" + what + "?page=0");
    EXPECT_EQ(page.status, 404) << what;
    EXPECT_EQ(page.body, "Not found") << what;
    auto cover = get("/opds/vcover/" + what);
    EXPECT_EQ(cover.status, 404) << what;
    EXPECT_EQ(cover.body, "No cover") << what;
  }
}

TEST_F(BookRoutesTest, PageStreaming) {
  fs::path dir = folder("P");
  const std::string p2 = test_images::jpeg(30, 40, 2), p10 = test_images::jpeg(30, 40, 10);
  // Written as 10, 2, notes. Natural order puts 2.jpg before 10.jpg, so page 0 is p2 and page 1 is
  // p10. The text file is not a page, which makes page=2 out of range.
  write_file(dir / "p vol 1.cbz", cbz({{"10.jpg", p10}, {"2.jpg", p2}, {"notes.txt", "n"}}));
  // A CBR and a PDF exist as volumes but offer no page stream, so both give 404 below.
  write_file(dir / "p vol 2.cbr", fixtures::make_rar4({{"1.jpg", p2}}));
  write_file(dir / "p vol 3.pdf", "%PDF");
  // 65u << 20 is 65 MiB, just over the limit, and the zeros deflate to a small file. The refused
  // entry still keeps number 0, so 1.png remains page 1.
  write_file(dir / "p vol 4.cbz", cbz({{"0.jpg", std::string(65u << 20, '\0')}, {"1.png", "small"}}));
  start();
  struct Case {
    std::string_view target;
    int status;
    std::string body;
  };
  // The first `page` parameter counts, so page=1&page=0 gives p10. 18446744073709551617 is 2^64 +
  // 1: an unnoticed overflow would wrap to 1 and send p10 instead of 404.
  for (const auto& c : std::initializer_list<Case>{{"p%20vol%201.cbz?page=0", 200, p2},
                                                   {"p%20vol%201.cbz?page=+1", 200, p10},
                                                   {"p%20vol%201.cbz?x=1&page=1&page=0", 200, p10},
                                                   {"p%20vol%201.cbz?page=2", 404, "Not found"},
                                                   {"p%20vol%201.cbz?page=", 404, "Not found"},
                                                   {"p%20vol%201.cbz?page=-1", 404, "Not found"},
                                                   {"p%20vol%201.cbz?page=18446744073709551617", 404, "Not found"},
                                                   {"p%20vol%201.cbz", 404, "Not found"},
                                                   {"p%20vol%201.cbz?pages=0", 404, "Not found"},
                                                   {"p%20vol%202.cbr?page=0", 404, "Not found"},
                                                   {"p%20vol%203.pdf?page=0", 404, "Not found"},
                                                   {"p%20vol%204.cbz?page=0", 404, "Not found"},  // above 64 MiB
                                                   {"p%20vol%204.cbz?page=1", 200, "small"}}) {
    auto a = get("/opds/pse/p/" + std::string(c.target));
    EXPECT_EQ(a.status, c.status) << c.target;
    // Compared as a bool, so a failure does not print whole images.
    EXPECT_TRUE(a.body == c.body) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(a.headers["cache-control"], "private, max-age=86400");
    }
  }
  EXPECT_EQ(get("/opds/pse/p/p%20vol%201.cbz?page=0").headers["content-type"], "image/jpeg");
  // The body is just the text "small", so the type can only come from the entry's name.
  EXPECT_EQ(get("/opds/pse/p/p%20vol%204.cbz?page=1").headers["content-type"], "image/png");
}

// Stored pages are read at the offsets kept for the file they were listed from, and once checked against
// their CRC are sent straight from the file. A rewrite in place that puts the size and modification time
// back still moves the change time: the pages are listed and checked again, never sent from stale offsets.
TEST_F(BookRoutesTest, StoredPagesFollowRewrites) {
  // Stored entries lie uncompressed in the archive, which is what lets a page be sent as a plain
  // stretch of the file.
  auto stored = [](const std::vector<fixtures::NamedBytes>& items) {
    std::vector<fixtures::ZipItem> zip;
    for (const auto& i : items) zip.push_back({i.name, i.data, fixtures::Stored});
    return make_zip(zip).bytes;
  };
  auto rewrite_in_place = [](const fs::path& v, const std::string& bytes) {
    // Read before the write, which would move it.
    const auto when = fs::last_write_time(v);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past a coarse clock's tick
    write_file(v, bytes);
    fs::last_write_time(v, when);
  };
  // Both pages are 5002 bytes long, so swapping their entries changes the offsets but not the size
  // of the archive.
  const std::string a = "\xff\xd8" + std::string(5000, 'a'), b = "\xff\xd8" + std::string(5000, 'b');
  fs::path v = folder("S") / "s vol 1.cbz";
  write_file(v, stored({{"1.jpg", a}, {"2.jpg", b}}));
  start();
  auto page = [&](int n) { return get("/opds/pse/s/s%20vol%201.cbz?page=" + std::to_string(n)); };
  for (int twice = 0; twice < 2; ++twice) {  // read and checked, then sent from the file
    EXPECT_EQ(page(0).body, a);
    EXPECT_EQ(page(1).body, b);
  }

  // Same size, time and inode; the entries lie the other way round.
  rewrite_in_place(v, stored({{"2.jpg", b}, {"1.jpg", a}}));
  // Pages are ordered by name, not by place in the archive, so the answers must stay the same.
  // Offsets kept from the first listing would send b as page 0.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(page(0).body, a);
    EXPECT_EQ(page(1).body, b);
  }

  // A page damaged in place is refused every time, however often it was sent before.
  std::string damaged = stored({{"2.jpg", b}, {"1.jpg", a}});
  // The search lands in the run of a's inside the page data, so the zip's headers and recorded CRC
  // stay intact and only checking the data against that CRC can reveal the change.
  damaged[damaged.find(std::string(100, 'a'))] ^= 0x55;
  rewrite_in_place(v, damaged);
  // The second round shows that a failed check is not remembered as a passed one. Page 1 is
  // undamaged and must still be served, so the check is made page by page.
  for (int twice = 0; twice < 2; ++twice) {
    auto answer = page(0);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "Not found");
    EXPECT_EQ(page(1).body, b);
  }

  // This time the size and the number of pages change too: page 3 exists only in the new listing.
  write_file(v, stored({{"0.jpg", b}, {"1.jpg", a}, {"2.jpg", b}, {"3.jpg", "\xff\xd8short"}}));
  EXPECT_EQ(page(0).body, b);
  EXPECT_EQ(page(3).body, "\xff\xd8short");
}

// The page route keeps a volume open between requests: a new file put under its name, or its removal, is
// seen all the same, and the kept file is not served in its place.
TEST_F(BookRoutesTest, PagesFollowAVolumeReplacedOrRemovedUnderItsName) {
  // Both entries hold the same bytes, so a body tells which file it came from, not which page.
  auto stored = [](const std::string& page) {
    return make_zip({{"1.jpg", page, fixtures::Stored}, {"2.jpg", page, fixtures::Stored}}).bytes;
  };
  const std::string a = "\xff\xd8" + std::string(5000, 'a'), b = "\xff\xd8" + std::string(7000, 'b');
  const fs::path v = folder("S") / "s vol 1.cbz";
  write_file(v, stored(a));
  start();
  auto page = [&](int n) { return get("/opds/pse/s/s%20vol%201.cbz?page=" + std::to_string(n)); };
  for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(page(1).body, a);  // read and checked, then kept and sent

  // Written beside the volume and then renamed over it, so the volume's name goes from the old
  // complete file straight to the new one, which is a different inode.
  const fs::path next = folder("S") / ".next";
  write_file(next, stored(b));
  fs::rename(next, v);
  // The replacement may be noticed a moment late, so the request is repeated until the new page
  // shows. After that, page 0 must come from the new file at the first try.
  EXPECT_TRUE(testing::eventually([&] { return page(1).body == b; }, std::chrono::seconds(30)));
  EXPECT_EQ(page(0).body, b);

  fs::remove(v);
  // A removed file can still be read through a descriptor that is open, so a 404 here shows that
  // the name itself is looked at again.
  EXPECT_TRUE(testing::eventually([&] { return page(1).status == 404; }, std::chrono::seconds(30)));
}

// A stored page not yet checked is read and checked on a request thread; once checked, it is sent from
// the event thread.
TEST_F(BookRoutesTest, OnlyCheckedPagesAreAnsweredOnTheEventThread) {
  // Counts the jobs the server hands to request threads through http.run; an answer given on the
  // event thread leaves it unchanged.
  std::atomic<int> handed{0};
  // Static because the managed state keeps this pointer until the fixture is torn down, after the
  // locals of the test are gone.
  static const ManualClock clock;  // the series index stays fresh however slowly the test runs
  {
    // This guard has to be released before start(), which runs a command that locks the same
    // state; hence the block.
    auto state = *app.state<OpdsServer>().lock();
    state->clock = &clock;
    state->http.run = [&handed](std::function<void()> job) {
      ++handed;
      std::thread(std::move(job)).detach();
    };
  }
  std::vector<fixtures::ZipItem> zip;
  // Each page is filled with the first character of its name, so page 1, which is 2.jpg, is a run
  // of 2s.
  for (const char* name : {"1.jpg", "2.jpg"})
    zip.push_back({name, "\xff\xd8" + std::string(5000, name[0]), fixtures::Stored});
  write_file(folder("S") / "s vol 1.cbz", make_zip(zip).bytes);
  start();
  auto page = [&](int n) { return get("/opds/pse/s/s%20vol%201.cbz?page=" + std::to_string(n)); };
  EXPECT_EQ(page(0).status, 200);  // lists the series and the volume
  EXPECT_EQ(page(0).status, 200);
  // Read once the series and the volume are listed, so the check of page 1 is the only work left
  // that needs a request thread. Its first request adds one and its second adds none.
  const int before = handed;
  EXPECT_EQ(page(1).body, "\xff\xd8" + std::string(5000, '2'));
  EXPECT_EQ(handed, before + 1);
  EXPECT_EQ(page(1).body, "\xff\xd8" + std::string(5000, '2'));
  EXPECT_EQ(handed, before + 1);
}

std::optional<ImageSize> jpeg_size(const std::string& bytes) { return image_size(bytes, ImageFormat::Jpeg); }

TEST_F(BookRoutesTest, Covers) {
  const std::string big = test_images::jpeg(800, 1000, 1), tall = test_images::jpeg(100, 900, 2);
  fs::path c = folder("C");
  // The two orders disagree on these names: by bytes "010.jpg" comes before "9.jpg", by number 9
  // comes before 10. So the cover is the big image and page 0 is the tall one.
  write_file(c / "c vol 1.cbz", cbz({{"9.jpg", tall}, {"010.jpg", big}}));
  write_file(c / "c vol 2.pdf", "%PDF");
  write_file(folder("Pdf") / "p vol 1.pdf", "%PDF");
  // Byte order for the cover, natural order for the pages.
  auto cover = zip_cover_bytes(c / "c vol 1.cbz");
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->name, "010.jpg");
  EXPECT_EQ(cover->bytes, big);
  fs::path mixed = folder("Mixed");
  // The text file comes first in the archive but is passed over, and the name reported for the
  // cover is p.jpg, without its folder.
  write_file(mixed / "a vol 1.cbr", fixtures::make_rar4({{"x/readme.txt", "r"}, {"x/p.jpg", tall}}));
  write_file(mixed / "b vol 2.cbz", cbz({{"1.jpg", big}}));
  EXPECT_EQ(archive_cover_bytes(mixed / "a vol 1.cbr")->name, "p.jpg");
  fs::path broken = folder("Broken");
  write_file(broken / "a vol 1.cbr", fixtures::make_rar4({{"p.jpg", tall}}));
  auto damaged = cbz({{"1.jpg", big}});
  // Flips bits a third of the way into an archive whose one entry is the image, so the damage
  // falls in the compressed data and not in the directory at the end.
  damaged[damaged.size() / 3] ^= 0x55;
  write_file(broken / "b vol 2.cbz", damaged);
  fs::path huge = folder("Huge");
  write_file(huge / "h vol 1.cbz", cbz({{"0.jpg", std::string(65u << 20, '\0')}, {"1.jpg", big}}));
  start();

  auto series = get("/opds/cover/c");
  EXPECT_EQ(series.status, 200);
  EXPECT_EQ(series.headers["content-type"], "image/jpeg");
  EXPECT_EQ(series.headers.count("cache-control"), 0u);
  auto size = jpeg_size(series.body);
  ASSERT_TRUE(size);
  // 800x1000 is halved to 400x500. The 100x900 image further down comes out 600 high, so width is
  // the limit here and height is the limit there.
  EXPECT_EQ(size->width, 400u);
  EXPECT_EQ(size->height, 500u);
  // Byte for byte the same cover: the series takes it from this volume.
  EXPECT_EQ(get("/opds/vcover/c/c%20vol%201.cbz").body, series.body);
  EXPECT_EQ(get("/opds/pse/c/c%20vol%201.cbz?page=0").body, tall);
  EXPECT_EQ(get("/opds/vcover/c/c%20vol%202.pdf").body, "No cover");
  // The only volume is a PDF, so there is nothing to take a cover from, and the answer reads the
  // same as for an unknown series on the next line.
  EXPECT_EQ(get("/opds/cover/pdf").body, "No cover");
  EXPECT_EQ(get("/opds/cover/nope").body, "No cover");

  // a.cbr + b.cbz: the CBZ gives the series cover.
  auto from_cbz = get("/opds/cover/mixed");
  EXPECT_EQ(from_cbz.body, get("/opds/vcover/mixed/b%20vol%202.cbz").body);
  auto cbr_cover = get("/opds/vcover/mixed/a%20vol%201.cbr");
  EXPECT_EQ(cbr_cover.status, 200);
  EXPECT_EQ(jpeg_size(cbr_cover.body)->height, 600u);
  EXPECT_NE(cbr_cover.body, from_cbz.body);

  // A cover taken from the CBR is kept under the CBR's key: the damaged CBZ still has none.
  auto fallback = get("/opds/cover/broken");
  EXPECT_EQ(fallback.status, 200);
  EXPECT_EQ(get("/opds/vcover/broken/b%20vol%202.cbz").body, "No cover");
  EXPECT_EQ(get("/opds/vcover/broken/a%20vol%201.cbr").body, fallback.body);

  // The first image by name is above 64 MiB: no cover rather than holding it in memory.
  EXPECT_EQ(get("/opds/vcover/huge/h%20vol%201.cbz").body, "No cover");
}

TEST_F(BookRoutesTest, FeedsAndListingOverHttp) {
  // Volume 2 is written before volume 1, yet the listing must give them as 1, 2.
  write_file(folder("Blue Sky") / "Blue Sky Vol. 2.cbz", cbz({{"1.jpg", "x"}}));
  write_file(folder("Blue Sky") / "Blue Sky Vol. 1.cbz", cbz({{"1.jpg", "x"}}));
  // Has no volume number, so it is absent from `vols` in the JSON listing but must still appear in
  // the series feed.
  write_file(folder("Blue Sky") / "Extras.cbz", cbz({{"1.jpg", "x"}}));
  start();
  auto volumes = get("/opds/volumes");
  EXPECT_EQ(volumes.headers["content-type"], "application/json");
  EXPECT_EQ(volumes.body, R"([{"id":"blue-sky","title":"Blue Sky","vols":[1,2]}])");
  // A trailing slash or a query string must not change the route: each of these is the navigation
  // feed.
  for (std::string_view root : {"/", "/opds", "/opds/", "/opds/catalog/", "/opds?x=1"}) {
    auto a = get(root);
    EXPECT_EQ(a.status, 200) << root;
    EXPECT_EQ(a.headers["content-type"], "application/atom+xml;profile=opds-catalog;kind=navigation");
    EXPECT_NE(a.body.find("/opds/series/blue-sky"), std::string::npos);
  }
  auto feed = get("/opds/series/blue-sky/");
  EXPECT_EQ(feed.headers["content-type"], "application/atom+xml;profile=opds-catalog;kind=acquisition");
  EXPECT_NE(feed.body.find("Extras.cbz"), std::string::npos);
  auto missing = get("/opds/series/nope");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Series not found");
}

// Feeds are served from memory: byte for byte the feed written afresh, and a volume rewritten, added or
// removed shows in a feed soon after.
TEST_F(BookRoutesTest, KeptFeedsOverHttpFollowTheFolder) {
  fs::path dir = folder("Blue Sky");
  write_file(dir / "Blue Sky Vol. 1.cbz", cbz({{"1.jpg", "x"}}));
  write_file(dir / "Blue Sky Vol. 2.cbr", "Rar!");
  start();
  // Scans the folder directly, past the server's cached index and kept feed, so it shows the files
  // as they are now. The root holds one series, hence at(0).
  auto fresh = [&] { return series_feed_text(build_series_index({tmp / "root"}).at(0)); };
  auto feed = [&] { return get("/opds/series/blue-sky").body; };
  // The first request has to write the feed and the second can reuse the kept text; both must
  // equal a fresh one.
  for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(feed(), fresh());
  // Polls until the text appears, or with `present` false until it is gone, because the server may
  // go on using its current index for a while.
  auto shows = [&](std::string_view text, bool present) {
    return eventually([&] { return (feed().find(text) != std::string::npos) == present; });
  };
  // The file keeps its name, so the listing looks the same and only the page count, going from 1
  // to 2, tells that the feed was written again.
  write_file(dir / "Blue Sky Vol. 1.cbz", cbz({{"1.jpg", "x"}, {"2.jpg", "y"}}));
  EXPECT_TRUE(shows(R"(pse:count="2")", true));
  write_file(dir / "Blue Sky Vol. 3.epub", cbz({{"c.png", "x"}}));
  EXPECT_TRUE(shows("Blue%20Sky%20Vol.%203.epub", true));
  fs::remove(dir / "Blue Sky Vol. 2.cbr");
  // Matches the volume's name as links encode it, with %20 for the space.
  EXPECT_TRUE(shows("Vol.%202", false));
  // After a rewrite, an addition and a removal the whole feed must match again, not just the
  // pieces searched for above.
  EXPECT_EQ(feed(), fresh());
}

}  // namespace
}  // namespace pln
