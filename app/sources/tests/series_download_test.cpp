// The series download against the fake Suwayomi and the fake MangaDex.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive.hpp"
#include "core/clock.hpp"
#include "core/testing/eventually.hpp"
#include "image/testing/images.hpp"
#include "library/chapters.hpp"
#include "platform/temp_file.hpp"
#include "platform/testing/scoped_env.hpp"
#include "sources/mangadex.hpp"
#include "sources/series_download.hpp"
#include "sources/tests/fake_servers.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A download with both fakes; the events it emitted are kept.
class SeriesDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    mangadex = {mangadex_server.base(), mangadex_server.base() + "/covers",
                [](const std::string& url) -> Result<HttpAnswer> {
                  FetchRequest r;
                  r.url = url;
                  r.user_agent = kMangaDexUserAgent;
                  auto a = http_fetch(r);
                  if (!a) return fail(a.error().detail);
                  return HttpAnswer{a->head.status, std::move(a->body)};
                },
                [](std::chrono::milliseconds) {}};
    services.emit = [this](std::string_view name, const Json& payload) {
      if (on_event) on_event(name, payload);
      std::lock_guard l(mutex);
      events.emplace_back(std::string(name), payload);
    };
    services.covers = [this](const auto& names, const auto& volumes, std::int64_t expected) {
      return resolve_mangadex_covers(mangadex, names, volumes, expected);
    };
    services.cover_image = [this](const std::string& url) { return fetch_volume_cover(mangadex, url); };
    services.remove_folder = [](const fs::path& f) { fs::remove_all(f); };
    services.cancel = &cancel;
    request.conn = suwayomi_conn(fake.base(), "", "");
    request.manga_id = 1;
    request.library_root = dir.path();
    request.series_name = "Harbor Lights";
    request.format = "cbz";
  }

  std::vector<std::pair<std::string, Json>> events_named(std::string_view name) {
    std::lock_guard l(mutex);
    std::vector<std::pair<std::string, Json>> out;
    for (const auto& e : events)
      if (e.first == name) out.push_back(e);
    return out;
  }
  // The download run on its own thread and cancelled once the fake is asked for `held`, a page it holds.
  std::optional<Result<SeriesDownloadResult>> cancelled_at(const std::string& held) {
    std::optional<Result<SeriesDownloadResult>> r;
    std::thread run([&] { r = download_series(request, services); });
    testing::eventually([&] { return fake.count(held) != 0; });
    cancel.request();
    run.join();
    fake.release();
    return r;
  }
  std::vector<std::string> labels() {
    std::lock_guard l(mutex);
    std::vector<std::string> out;
    for (const auto& [name, p] : events)
      out.push_back(name == "suwayomi:covers" ? "covers" : p["label"].get<std::string>());
    return out;
  }

  testing::FakeSuwayomi fake;
  testing::FakeMangaDexServer mangadex_server;
  MangaDexClient mangadex;
  TempDir dir;
  StopFlag cancel;
  DownloadServices services;
  DownloadRequest request;
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> events;
  std::function<void(std::string_view, const Json&)> on_event;  // on the download's thread, as it emits
};

// Our temporaries in a chapter folder: a page still on its way, or one left behind.
std::vector<std::string> temps_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& name : names_in(folder))
    if (temp_writer(name)) out.push_back(name);
  return out;
}

// A chapter's "Ch. N" event, the one that says it is done: the chapter number it names.
std::optional<int> done_chapter(std::string_view name, const Json& payload) {
  if (name != "suwayomi:progress" || payload["phase"] != "download") return std::nullopt;
  const std::string label = payload["label"];
  if (!label.starts_with("Ch. ") || label.find(' ', 4) != std::string::npos) return std::nullopt;
  return std::stoi(label.substr(4));
}

TEST_F(SeriesDownload, PacksThePlannedVolumesWithCoversAndReportsTheSkippedPage) {
  fake.control(Json::parse(R"({"fail_pages": {"3/1": -1}, "basic": ["u", " p"]})"));
  request.conn = suwayomi_conn(" " + fake.base() + "/// ", "  u  ", " p");
  request.plan = {{1, {1, 2}}, {2, {3, 4}}};
  request.format = " CBZ ";
  cancel.request();  // a cancel left from before: the start clears it
  auto r = download_series(request, services);
  ASSERT_TRUE(r) << r.error();
  const fs::path series = dir.path() / "Harbor Lights";
  EXPECT_EQ(r->series_path, series.string());
  EXPECT_FALSE(r->cancelled);
  ASSERT_EQ(r->volumes.size(), 2u);
  EXPECT_EQ(r->volumes[0].n, "01");
  EXPECT_EQ(r->volumes[1].n, "02");
  EXPECT_EQ(r->volume_covers.size(), 2u);
  EXPECT_EQ(r->skipped_pages, (std::vector<std::string>{"Ch. 3 \u00b7 page 2"}));
  EXPECT_EQ(r->chapters_downloaded, 4u);

  // Events: the covers before the first page, the pages, the skip, packing, covers, done.
  const auto shown = labels();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(shown[0], "covers");
  EXPECT_EQ(shown[1], "Ch. 1 \u00b7 page 1/3");
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Ch. 3 \u00b7 page 2"), shown.end());
  EXPECT_NE(std::find_if(shown.begin(), shown.end(), [](auto& l) { return l.starts_with("VOL."); }), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Fetching covers\u2026"), shown.end());
  const auto progress = events_named("suwayomi:progress");
  EXPECT_EQ(progress.back().second.dump(),
            R"({"phase":"done","done":4,"total":4,"label":"Harbor Lights","bytes_per_sec":0})");
  EXPECT_EQ(events_named("suwayomi:page-skipped").size(), 1u);

  // Four refreshes and 300 + 600 + 900 + 1200 ms of waiting for the page that never came.
  const Json log = fake.log();
  std::vector<double> attempts;
  double next_page = 0;
  for (const auto& e : log) {
    if (e["path"] == "/api/v1/manga/1/chapter/3/page/1") attempts.push_back(e["at"]);
    if (e["path"] == "/api/v1/manga/1/chapter/3/page/2") next_page = e["at"];
  }
  EXPECT_EQ(attempts.size(), 4u);
  EXPECT_EQ(fake.count("/api/v1/manga/1/chapter/3"), 1u + 4u);
  EXPECT_GE(next_page - attempts.front(), 3.0);

  // Each volume: the cover first, then the pages as served; the chapter folders gathered, no temporary left.
  std::uint64_t page_bytes = 0;
  for (const auto& v : r->volumes) {
    const auto entries = zip_page_entries(v.file);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].name, "!0000_cover_ja.png");
    for (std::size_t i = 1; i < entries.size(); ++i) page_bytes += read_zip_page(v.file, i, entries[i].name)->size();
  }
  EXPECT_EQ(r->bytes_downloaded, page_bytes);
  EXPECT_EQ(names_in(series / "chapters"),
            (std::vector<std::string>{"Chapter 0001", "Chapter 0002", "Chapter 0003", "Chapter 0004"}));
  EXPECT_EQ(names_in(series / "chapters" / "Chapter 0003"), (std::vector<std::string>{"0001.png", "0003.png"}));
  EXPECT_EQ(names_in(series), (std::vector<std::string>{"chapters", "volumes cbz"}));
}

TEST_F(SeriesDownload, RawChaptersStayLooseAndASecondRunFindsThemComplete) {
  fake.control(Json::parse(R"({"content_type": {"2": "image/webp", "3": "image/\u0001png"}})"));
  request.raw = true;
  auto first = download_series(request, services);
  ASSERT_TRUE(first) << first.error();
  const fs::path series = dir.path() / "Harbor Lights";
  EXPECT_TRUE(first->volumes.empty());
  EXPECT_TRUE(events_named("suwayomi:covers").empty());
  for (const auto& [_, p] : events_named("suwayomi:progress")) EXPECT_NE(p["phase"], "organize");
  // Named by their bytes (PNG), whatever the Content-Type says.
  EXPECT_EQ(names_in(series / "Chapter 0002"), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));
  EXPECT_EQ(names_in(series / "Chapter 0003"), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));

  events.clear();
  fake.control(Json::parse(R"({"content_type": {"2": "image/png"}})"));
  request.force = false;
  auto again = download_series(request, services);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->bytes_downloaded, 0u);
  EXPECT_EQ(again->chapters_downloaded, 4u);
  EXPECT_EQ(events_named("suwayomi:progress")[0].second["label"], "Ch. 1 \u00b7 already downloaded");

  // Forced: a second copy beside the first, in the series folder the series is read from even when the
  // chapters folder is asked for (there it would never be read).
  request.force = true;
  request.chapters_folder = true;
  request.plan = {{0, {2}}};
  auto copy = download_series(request, services);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_FALSE(fs::exists(series / "chapters"));
  EXPECT_EQ(names_in(series / "Chapter 0002 (2)"), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));
}

// What a download adds to a series is listed with what was there, and nothing the user had drops out.
TEST_F(SeriesDownload, DownloadsIntoASeriesAreListedBesideItsChapters) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // chapter folders the series holds, one page each
    bool raw;
    bool chapters_folder;
    std::vector<PlanVolume> plan;
    std::vector<std::string> listed;  // the chapter labels afterwards
  };
  const std::vector<Case> cases = {
      {"the next volume of loose chapter folders",
       {"Chapter 1", "Chapter 2"},
       false,
       false,
       {{2, {3, 4}}},
       {"Chapter 1", "Chapter 2", "Chapter 0003", "Chapter 0004"}},
      {"missing chapters into loose chapter folders",
       {"Chapter 1", "Chapter 2"},
       true,
       true,
       {{2, {3, 4}}},
       {"Chapter 1", "Chapter 2", "Chapter 0003", "Chapter 0004"}},
      {"a new series is packed into its volume",
       {},
       false,
       false,
       {{2, {3, 4}}},
       {"Vol 2 \u00B7 Ch. 1", "Vol 2 \u00B7 Ch. 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    request.library_root = root.path();
    request.raw = c.raw;
    request.chapters_folder = c.chapters_folder;
    request.plan = c.plan;
    const fs::path series = root.path() / "Harbor Lights";
    for (const auto& name : c.before) fixtures::write_file(series / name / "001.png", fixtures::make_png(2, 2, 1));
    auto r = download_series(request, services);
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> listed;
    for (const auto& chapter : analyze_series(series, true)) listed.push_back(chapter.label);
    EXPECT_EQ(listed, c.listed);
  }
}

// Bytes as text for the fake's knobs, one character each.
std::string latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// What makes a page is its bytes: an error page, a stub served as an image or a signature with anything
// after it is a skipped page, never a picture file; a page is one whose header gives its size, and its
// name says what its bytes are, whatever the Content-Type says.
TEST_F(SeriesDownload, BytesThatAreNoImageAreASkippedPage) {
  ManualClock clock;  // the waits between attempts pass at once
  services.clock = &clock;
  fake.control(Json{{"junk_pages",
                     {{"1/0", "<html>Too many requests</html>"},
                      {"1/2", "GIF8"},
                      {"2/0", latin1("\xff\xd8\xff")},
                      {"2/1", latin1("\xff\xd8\xff\xe0" + std::string(4000, '\x5a'))},
                      {"2/2", latin1(test_images::jpeg(8, 8, 1))}}}});
  request.raw = true;
  auto r = download_series(request, services);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->skipped_pages, (std::vector<std::string>{"Ch. 1 \u00b7 page 1", "Ch. 1 \u00b7 page 3",
                                                        "Ch. 2 \u00b7 page 1", "Ch. 2 \u00b7 page 2"}));
  const fs::path series = dir.path() / "Harbor Lights";
  EXPECT_EQ(names_in(series / "Chapter 0001"), std::vector<std::string>{"0002.png"});
  EXPECT_EQ(names_in(series / "Chapter 0002"), std::vector<std::string>{"0003.jpg"});  // JPEG bytes sent as PNG
  EXPECT_EQ(fixtures::read_file(series / "Chapter 0002" / "0003.jpg"), test_images::jpeg(8, 8, 1));
  EXPECT_EQ(fake.count("/api/v1/manga/1/chapter/1/page/0"), 4u);  // tried as any failed page is
}

// A page whose server stalls is asked once: its attempts are held to one silence together, not four.
TEST_F(SeriesDownload, AStalledPageIsAskedForOnce) {
  testing::ScopedEnv silence("PAGELIN_SUWAYOMI_SILENCE", "1");  // the fake answers in milliseconds
  fake.control(Json::parse(R"({"stall": ["/api/v1/manga/1/chapter/2/page/1"]})"));
  request.raw = true;
  request.plan = {{0, {2}}};
  auto r = download_series(request, services);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->skipped_pages, std::vector<std::string>{"Ch. 2 \u00b7 page 2"});
  EXPECT_EQ(fake.count("/api/v1/manga/1/chapter/2/page/1"), 1u);
}

// A 200 answer without an image is no page: it is asked for again like a 404, then reported as skipped.
TEST_F(SeriesDownload, AnEmptyOrNonImagePageIsRetriedThenReported) {
  ManualClock clock;  // the waits between attempts pass at once
  services.clock = &clock;
  request.raw = true;
  struct Case {
    const char* label;
    int times;
    const char* body;
    bool kept;
  };
  const Case cases[] = {
      {"empty twice", 2, "", true},
      {"HTML twice", 2, "<html><body>busy</body></html>", true},
      {"always empty", -1, "", false},
      {"always HTML", -1, "<html><body>busy</body></html>", false},
  };
  for (const auto& c : cases) {
    fake.control(Json{{"reset", true}, {"page_body", {{"2/1", Json::array({c.times, c.body})}}}});
    request.library_root = dir / c.label;
    fs::create_directories(request.library_root);
    auto r = download_series(request, services);
    ASSERT_TRUE(r) << c.label << ": " << r.error();
    const fs::path chapter = request.library_root / "Harbor Lights" / "Chapter 0002";
    EXPECT_EQ(fake.count("/api/v1/manga/1/chapter/2/page/1"), c.kept ? 3u : 4u) << c.label;
    if (c.kept) {
      EXPECT_TRUE(r->skipped_pages.empty()) << c.label;
      EXPECT_TRUE(fixtures::read_file(chapter / "0002.png").starts_with("\x89PNG")) << c.label;
    } else {
      EXPECT_EQ(r->skipped_pages, (std::vector<std::string>{"Ch. 2 \u00b7 page 2"})) << c.label;
      EXPECT_EQ(names_in(chapter), (std::vector<std::string>{"0001.png", "0003.png"})) << c.label;
    }
  }
}

// A chapter that cannot be gathered stays whole where it was, and the download says so.
TEST_F(SeriesDownload, AChapterThatCannotBeMovedIsTheDownloadsError) {
  request.raw = true;
  request.chapters_folder = true;
  const fs::path series = dir.path() / "Harbor Lights";
  fixtures::write_file(series / "chapters", "in the way");
  auto r = download_series(request, services);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Couldn't move"), std::string::npos) << r.error();
  EXPECT_EQ(names_in(series / "Chapter 0001"), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));
  EXPECT_EQ(fixtures::read_file(series / "chapters"), "in the way");
}

TEST_F(SeriesDownload, ACancelLetsTheArrivingPageFinishAndReportsWhatTheRunMade) {
  fake.control(Json::parse(R"({"series": {"1": {"title": "Harbor Lights",
    "chapters": [{"number": 1, "name": "Chapter 1", "pages": 6}]}}, "hold": ["/api/v1/manga/1/chapter/1/page/3"]})"));
  request.raw = true;
  // Page 4 is on its way (held by the fake): cancel then.
  auto r = cancelled_at("/api/v1/manga/1/chapter/1/page/3");
  ASSERT_TRUE(r && *r) << (r ? r->error() : "no result");
  EXPECT_TRUE((*r)->cancelled);
  const fs::path folder = dir.path() / "Harbor Lights";
  EXPECT_EQ((*r)->partial_paths, (std::vector<std::string>{folder.string()}));
  EXPECT_EQ(names_in(folder / "Chapter 0001"), (std::vector<std::string>{"0001.png", "0002.png", "0003.png"}));
  EXPECT_EQ(fake.count("/api/v1/manga/1/chapter/1/page/4"), 0u);
  for (const auto& [_, p] : events_named("suwayomi:progress")) EXPECT_NE(p["phase"], "done");

  // Into an existing series, only the chapter folders this run made are partial.
  cancel.clear();
  fake.control(Json::parse(R"({"reset": true, "hold": ["/api/v1/manga/1/chapter/3/page/0"]})"));
  r = cancelled_at("/api/v1/manga/1/chapter/3/page/0");
  ASSERT_TRUE(r && *r) << (r ? r->error() : "no result");
  EXPECT_EQ((*r)->partial_paths,
            (std::vector<std::string>{(folder / "Chapter 0002").string(), (folder / "Chapter 0003").string()}));
}

// A chapter is reported done only once all its pages have their names: a stop or a crash after the event
// never leaves it short, whether its pages went in one batch or several, or one of them was skipped.
TEST_F(SeriesDownload, AChapterIsReportedDoneOnlyOnceItsPagesAreInPlace) {
  ManualClock clock;  // the waits between attempts pass at once
  services.clock = &clock;
  request.raw = true;
  const struct {
    const char* label;
    const char* knobs;
    std::map<int, std::size_t> pages;  // chapter → its files when done
  } cases[] = {
      {"small chapters", "{}", {{1, 3}, {2, 3}, {3, 3}, {4, 3}}},
      {"a chapter of several batches",
       R"({"series": {"1": {"title": "Harbor Lights", "chapters": [{"number": 1, "name": "Chapter 1", "pages": 150},
           {"number": 2, "name": "Chapter 2", "pages": 2}]}}})",
       {{1, 150}, {2, 2}}},
      {"a skipped page", R"({"fail_pages": {"2/1": -1}})", {{1, 3}, {2, 2}, {3, 3}, {4, 3}}},
  };
  for (const auto& c : cases) {
    fake.control(Json{{"reset", true}});
    fake.control(Json::parse(c.knobs));
    request.library_root = dir / c.label;
    fs::create_directories(request.library_root);
    const fs::path series = request.library_root / "Harbor Lights";
    std::map<int, std::vector<std::string>> seen;  // a chapter's files when it was reported done
    on_event = [&](std::string_view name, const Json& payload) {
      if (auto ch = done_chapter(name, payload)) seen[*ch] = names_in(series / fmt::format("Chapter {:04}", *ch));
    };
    auto r = download_series(request, services);
    on_event = nullptr;
    ASSERT_TRUE(r) << c.label << ": " << r.error();
    EXPECT_EQ(r->chapters_downloaded, c.pages.size()) << c.label;
    ASSERT_EQ(seen.size(), c.pages.size()) << c.label;
    for (const auto& [ch, files] : seen) {
      EXPECT_EQ(files.size(), c.pages.at(ch)) << c.label << ": Ch. " << ch;
      for (const auto& f : files) EXPECT_FALSE(temp_writer(f)) << c.label << ": Ch. " << ch << " had " << f;
    }
  }
}

// A stop keeps the pages that arrived, leaves no temporary, and reports done only the chapters that are
// whole: the next run takes the cut chapter as unfinished and fetches what it lacks.
TEST_F(SeriesDownload, AStopReportsOnlyWholeChaptersAndLeavesNoTemporary) {
  request.raw = true;
  const struct {
    const char* label;
    const char* series;
    const char* held;
    std::vector<int> done;  // the chapters reported done
    std::size_t cut_files;  // what the cut chapter holds
    const char* refetched;  // a page the next run asks for again
  } cases[] = {
      {"within the first chapter", "", "/api/v1/manga/1/chapter/1/page/1", {}, 1, "/api/v1/manga/1/chapter/1/page/1"},
      {"at the next chapter's first page",
       "",
       "/api/v1/manga/1/chapter/2/page/0",
       {1},
       0,
       "/api/v1/manga/1/chapter/2/page/0"},
      {"after a batch of a long chapter",
       R"({"1": {"title": "Harbor Lights", "chapters": [{"number": 1, "name": "Chapter 1", "pages": 80}]}})",
       "/api/v1/manga/1/chapter/1/page/70",
       {},
       70,
       "/api/v1/manga/1/chapter/1/page/70"},
  };
  for (const auto& c : cases) {
    cancel.clear();
    fake.control(Json{{"reset", true}});
    if (*c.series) fake.control(Json{{"series", Json::parse(c.series)}});
    fake.control(Json{{"hold", Json::array({c.held})}});
    request.library_root = dir / c.label;
    fs::create_directories(request.library_root);
    const fs::path series = request.library_root / "Harbor Lights";
    std::vector<int> done;
    std::vector<std::string> short_when_done;
    on_event = [&](std::string_view name, const Json& payload) {
      auto ch = done_chapter(name, payload);
      if (!ch) return;
      done.push_back(*ch);
      const fs::path folder = series / fmt::format("Chapter {:04}", *ch);
      if (names_in(folder).size() != 3 || !temps_in(folder).empty()) short_when_done.push_back(c.label);
    };
    auto r = cancelled_at(c.held);
    on_event = nullptr;
    ASSERT_TRUE(r && *r) << c.label << ": " << (r ? r->error() : "no result");
    EXPECT_TRUE((*r)->cancelled) << c.label;
    EXPECT_EQ(done, c.done) << c.label;
    EXPECT_TRUE(short_when_done.empty()) << c.label;
    EXPECT_EQ((*r)->chapters_downloaded, c.done.size()) << c.label;
    const int cut = c.done.empty() ? 1 : c.done.back() + 1;
    const fs::path cut_folder = series / fmt::format("Chapter {:04}", cut);
    EXPECT_EQ(names_in(cut_folder).size(), c.cut_files) << c.label;
    for (const auto& ch : names_in(series)) EXPECT_EQ(temps_in(series / ch), std::vector<std::string>{}) << c.label;

    cancel.clear();
    fake.control(Json{{"hold", Json::array()}});
    const std::size_t asked = fake.count(c.refetched);
    auto again = download_series(request, services);
    ASSERT_TRUE(again) << c.label << ": " << again.error();
    EXPECT_EQ(fake.count(c.refetched), asked + 1) << c.label;
  }
}

// The pages of a chapter are placed on their own thread while the next chapter downloads: when that fails,
// the download ends with a sentence naming that chapter, which is never reported done, and no temporary
// is left behind.
TEST_F(SeriesDownload, AChapterWhosePagesCannotBePlacedIsTheDownloadsError) {
  request.raw = true;
  const fs::path series = dir.path() / "Harbor Lights";
  const struct {
    const char* label;
    int chapter;  // the chapter that fails
    std::vector<PlanVolume> plan;
    std::function<void()> before;                      // set up before the run
    std::function<void(const std::string&)> on_label;  // steered as the run emits
    const char* reason;
  } cases[] = {
      // A folder named as page 2: the page's rename over it fails.
      {"a folder in the way of a page",
       1,
       {},
       [&] { fs::create_directories(series / "Chapter 0001" / "0002.png" / "kept"); },
       {},
       "Is a directory"},
      {"the same in the last chapter",
       4,
       {{0, {3, 4}}},
       [&] { fs::create_directories(series / "Chapter 0004" / "0002.png" / "kept"); },
       {},
       "Is a directory"},
      // The written pages taken away before they are placed.
      {"a temporary taken away",
       2,
       {},
       {},
       [&](const std::string& label) {
         if (label != "Ch. 2 \u00b7 page 3/3") return;
         for (const auto& t : temps_in(series / "Chapter 0002")) fs::remove(series / "Chapter 0002" / t);
       },
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    fs::remove_all(series);
    fake.control(Json{{"reset", true}});
    request.plan = c.plan;
    if (c.before) c.before();
    std::vector<int> done;
    on_event = [&](std::string_view name, const Json& payload) {
      if (auto ch = done_chapter(name, payload)) done.push_back(*ch);
      if (c.on_label && payload.contains("label")) c.on_label(payload["label"]);
    };
    auto r = download_series(request, services);
    on_event = nullptr;
    ASSERT_FALSE(r) << c.label;
    const fs::path folder = series / fmt::format("Chapter {:04}", c.chapter);
    EXPECT_TRUE(
        r.error().starts_with(fmt::format("Couldn't save the pages of Ch. {} in {}: ", c.chapter, folder.string())))
        << c.label << ": " << r.error();
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.label << ": " << r.error();
    EXPECT_EQ(std::count(done.begin(), done.end(), c.chapter), 0) << c.label;
    for (const auto& ch : names_in(series)) EXPECT_EQ(temps_in(series / ch), std::vector<std::string>{}) << c.label;
    if (c.before) EXPECT_TRUE(fs::is_directory(folder / "0002.png" / "kept")) << c.label;
  }
}

TEST_F(SeriesDownload, ASourceOfWholeVolumesIsMatchedByVolumeNumber) {
  request.manga_id = 2;
  request.series_name = "Volume Only";
  request.plan = {{2, {10, 11, 12}}};
  auto r = download_series(request, services);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->volumes.size(), 1u);
  EXPECT_EQ(r->volumes[0].n, "02");
  EXPECT_EQ(fake.count("/api/v1/manga/2/chapter/1"), 0u);
  EXPECT_EQ(fake.count("/api/v1/manga/2/chapter/2"), 1u);
  const auto shown = labels();
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Source lists whole volumes \u2014 packing 1 tomes"), shown.end());
}

TEST_F(SeriesDownload, BadArgumentsAndBadAnswersEndWithTheirSentenceAndWriteNothingOutside) {
  request.format = "zip";
  EXPECT_EQ(download_series(request, services).error(), "Unsupported output format: zip");
  EXPECT_TRUE(names_in(dir.path()).empty());
  request.format = "cbz";

  fixtures::write_file(dir.path() / "file", "x");
  request.library_root = dir.path() / "file";
  EXPECT_EQ(download_series(request, services).error(), "Set your library folder first (Settings \u2192 Library).");
  request.library_root = dir.path();

  request.series_name = ". .";
  request.plan = {{1, {99}}};
  EXPECT_EQ(download_series(request, services).error(),
            "This source doesn't have Ch. 99: it only lists chapters 1\u20134. Try another source.");
  EXPECT_TRUE(fs::is_directory(dir.path() / "series"));

  const struct {
    const char* knobs;
    std::vector<PlanVolume> plan;
    std::string error;
  } answers[] = {
      {R"({"html": ["/api/v1/manga/1/chapters"]})", {}, "Bad Suwayomi response for /api/v1/manga/1/chapters: "},
      {R"({"status": {"/api/v1/manga/1/chapters": 401}})",
       {},
       "Suwayomi returned 401 Unauthorized for /api/v1/manga/1/chapters"},
      {R"({"chapter_list": {"1": []}})", {}, "Suwayomi found no chapters for this series."},
      {R"({"chapter_list": {"1": {"chapterNumber": 1}}})", {}, "Suwayomi found no chapters for this series."},
      // Numbers that name no chapter, and a chapter without an index, are left out.
      {R"({"chapter_list": {"1": [{"chapterNumber": "nan", "index": 1}, {"chapterNumber": "inf", "index": 2},
          {"chapterNumber": 1.0, "index": 0, "sourceOrder": 0}, {"chapterNumber": "ten", "index": 3}]}})",
       {},
       "This source doesn't have its chapters: it only lists chapters 1\u20131. Try another source."},
      {R"({"chapter_list": {"1": [{"chapterNumber": "inf", "index": 2}]}})",
       {{1, {99}}},
       "This source doesn't number the chapters of this series, so Ch. 99 can't be matched. Try another source."},
      {R"({"redirect": {"/api/v1/manga/1/chapters": "http://127.0.0.1:1/elsewhere"}})",
       {},
       "Could not reach Suwayomi: the server sent the request on to another address"},
  };
  for (const auto& a : answers) {
    fake.control({{"reset", true}});
    fake.control(Json::parse(a.knobs));
    request.plan = a.plan;
    auto r = download_series(request, services);
    ASSERT_FALSE(r) << a.knobs;
    EXPECT_TRUE(r.error().starts_with(a.error)) << r.error();
  }
  std::vector<std::string> left = names_in(dir.path());
  EXPECT_EQ(left, (std::vector<std::string>{"file", "series"}));
}

TEST_F(SeriesDownload, AGuardedLibraryIsNeverWrittenOutside) {
  services.guard = [](const fs::path& p) -> Status {
    return fail("Refusing to write outside your library: " + p.string());
  };
  EXPECT_EQ(download_series(request, services).error(),
            "Refusing to write outside your library: " + (dir.path() / "Harbor Lights").string());
  EXPECT_TRUE(names_in(dir.path()).empty());
  EXPECT_EQ(fake.log().size(), 0u);
}

TEST_F(SeriesDownload, AServerThatGoesSilentEndsTheDownloadWithItsSentence) {
  testing::ScopedEnv silence("PAGELIN_SUWAYOMI_SILENCE", "3");  // the fake answers in milliseconds
  fake.control(Json::parse(R"({"stall": ["/api/v1/manga/1/chapters"]})"));
  auto r = download_series(request, services);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Could not reach Suwayomi: ")) << r.error();
}

}  // namespace
}  // namespace pln
