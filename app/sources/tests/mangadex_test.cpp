/*
 * Checks title matching, host overrides from the environment, cover lookup and cover download for
 * MangaDex, and ends with a run of add_volume_covers over archives on disk. The lookup and fetch
 * tests get their client from Scripted, which answers from a route table and logs URLs and pauses,
 * so they need neither network nor real waiting. They read the result together with those logs,
 * which pins request counts and waits as well as picks. The last test talks to a local fake server
 * instead. Tests that set the process-wide PAGELIN_ variables unset them again, because later
 * tests share the same environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "sources/mangadex.hpp"
#include "sources/tests/fake_servers.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace fixtures;

TEST(TitleKeys, NormaliseCompareAndSpotSequels) {
  const struct {
    const char *text, *key;
  } keys[] = {
      {"Café  Déjà-Vu!", "cafe deja vu"},
      {"ＦＵＬＬ Ｗｉｄｔｈ ２", "full width 2"},
      {"A+B", "a plus b"},
      {"한국어", ""},
      {"進撃の巨人", "進撃の巨人"},
      {"  ", ""},
  };
  // Accents and full-width forms fold to plain lower case, and punctuation and repeated blanks
  // shrink to single spaces. Japanese text is kept but Hangul is dropped, so a purely Korean title
  // ends up with an empty key.
  for (const auto& k : keys) EXPECT_EQ(normalize_title_key(k.text), k.key) << k.text;

  // Two empty strings count as identical; a bare ratio over their lengths would be 0/0.
  EXPECT_DOUBLE_EQ(title_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(title_similarity("abc", "abc"), 1.0);
  // The score fits twice the shared characters over the summed lengths: "bcd" is shared, so 2*3 /
  // (4+4) = 0.75. The next line gives 2*1 / (2+1).
  EXPECT_DOUBLE_EQ(title_similarity("abcd", "bcde"), 0.75);
  EXPECT_DOUBLE_EQ(title_similarity("進撃", "進"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(title_similarity("abc", ""), 0.0);

  // A sequel is the same title plus a number or a leading "zoku". An ordinary extra word, an equal
  // title or a number after a different title is not enough.
  EXPECT_TRUE(is_sequel_title("harbor lights", "harbor lights 2"));
  EXPECT_TRUE(is_sequel_title("harbor lights", "zoku harbor lights"));
  EXPECT_FALSE(is_sequel_title("harbor lights", "harbor lights party"));
  EXPECT_FALSE(is_sequel_title("harbor lights", "harbor lights"));
  EXPECT_FALSE(is_sequel_title("harbor lights", "other 2"));
}

TEST(MangaDexHosts, AnOverrideIsHttpsOrPlainHttpToTheLoopbackAddress) {
  // Holds the built-in hosts, which a refused override must fall back to.
  const MangaDexHosts built;
  struct Case {
    const char* value;
    std::string api;
  };
  // Two evil.test rows begin with the loopback address and would pass a plain prefix check, so the
  // host has to be read to its end. An accepted value loses its trailing slash.
  const std::vector<Case> cases = {
      {"https://mirror.test/", "https://mirror.test"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1:x@evil.test/", built.api},  // the host is evil.test
      {"http://127.0.0.1.evil.test:8080", built.api},
      {"http://evil.test", built.api},
      {"ftp://127.0.0.1", built.api},
      {"127.0.0.1:8080", built.api},
  };
  for (const auto& c : cases) {
    ::setenv("PAGELIN_MANGADEX_API", c.value, 1);
    // EXPECT rather than ASSERT: the loop goes on after a mismatch, so the unsetenv below is still
    // reached.
    EXPECT_EQ(mangadex_hosts().api, c.api) << c.value;
  }
  ::unsetenv("PAGELIN_MANGADEX_API");
}

// The page editor downloads only under the covers base's origin, so a replaced base moves it too.
TEST(MangaDexHosts, TheCoverOriginFollowsTheCoversBase) {
  const std::string built = mangadex_hosts().covers;
  // The last row below cuts the 6 characters of "covers" and keeps the slash before them, which
  // gives an origin only if the base ends this way.
  ASSERT_TRUE(built.starts_with("https://") && built.ends_with("/covers")) << built;
  struct Case {
    const char* value;
    std::string origin;
  };
  // The origin keeps the port, drops the path and ends in one slash, even when the base had no
  // path.
  const std::vector<Case> cases = {
      {"https://127.0.0.1:8443/covers", "https://127.0.0.1:8443/"},
      {"https://mirror.test", "https://mirror.test/"},
      {"http://127.0.0.1:9000/covers/", "http://127.0.0.1:9000/"},
      {"http://evil.test/covers", built.substr(0, built.size() - 6)},
  };
  for (const auto& c : cases) {
    ::setenv("PAGELIN_MANGADEX_COVERS", c.value, 1);
    EXPECT_EQ(mangadex_cover_origin(mangadex_hosts()), c.origin) << c.value;
  }
  ::unsetenv("PAGELIN_MANGADEX_COVERS");
}

// A client whose answers are scripted by URL prefix; it records the URLs and the pauses.
struct Scripted {
  // Tried in order and the first matching prefix wins, so a specific prefix must stand before a
  // general one.
  std::vector<std::pair<std::string, Result<HttpAnswer>>> routes;
  std::vector<std::string> asked;
  std::vector<long> pauses;
  // The callbacks hold a pointer to this object, so it must outlive the client and stay where it
  // is.
  MangaDexClient client() {
    return {"http://api", "http://img/covers",
            [this](const std::string& url) -> Result<HttpAnswer> {
              // Logged before the routes are searched, so failed requests and each retry count
              // too.
              asked.push_back(url);
              for (const auto& [prefix, answer] : routes)
                if (url.starts_with(prefix)) return answer;
              // A URL without a route gets an empty listing, not a failure, and so sets off no
              // retries.
              return HttpAnswer{200, R"({"data":[]})"};
            },
            [this](std::chrono::milliseconds ms) { pauses.push_back(long(ms.count())); }};
  }
};

HttpAnswer json_answer(const Json& j) { return {200, j.dump()}; }
// nlohmann::json turns a braced list of pairs that start with a string into an object; a braced
// list of these results becomes the array that "data" needs.
Json manga(const std::string& id, const std::string& title) {
  return {{"id", id}, {"attributes", {{"title", {{"en", title}}}}}};
}
Json cover(const std::string& volume, const std::string& locale, const std::string& file) {
  return {{"attributes", {{"volume", volume}, {"locale", locale}, {"fileName", file}}}};
}

TEST(ResolveCovers, ExactTitleWinsAndTheBestLocaleIsPicked) {
  Scripted s;
  s.routes = {
      {"http://api/manga?title=Harbor+Lights&limit=10&order%5Brelevance%5D=desc",
       json_answer({{"data", {manga("near", "Harbor Lightz"), manga("m1", "Harbor Lights")}}})},
      {"http://api/cover?manga%5B%5D=m1&limit=100&offset=0",
       json_answer({{"data",
                     {cover("3", "ko", "k.jpg"), cover("3", "en", "e.jpg"), cover("3", "ja", "j.jpg"),
                      cover("4", "ko", "k4.jpg"), cover("4", "pt-br", "p4.jpg"), cover("1.5", "en", "a.jpg"),
                      cover("9", "ja", "x.jpg"), cover("4", "ja", "../evil.jpg")}}})},
  };
  const auto picks = resolve_mangadex_covers(s.client(), {"Harbor Lights", " harbor lights "}, {1, 3, 4}, 0);
  ASSERT_EQ(picks.size(), 3u);
  EXPECT_EQ(picks.at(3).file_name, "j.jpg");
  EXPECT_EQ(picks.at(3).url, "http://img/covers/m1/j.jpg");
  // The ja cover of volume 4 is named "../evil.jpg". A name that carries a path is passed over, so
  // ko is taken.
  EXPECT_EQ(picks.at(4).file_name, "k4.jpg");
  // Only "1.5" is listed here, and it serves for volume 1.
  EXPECT_EQ(picks.at(1).file_name, "a.jpg");
  // One search (the second title is the same in lower case), two scored candidates, 200 ms after each.
  EXPECT_EQ(std::count_if(s.asked.begin(), s.asked.end(), [](auto& u) { return u.starts_with("http://api/manga"); }),
            1);
  EXPECT_EQ(s.pauses, (std::vector<long>{200, 200}));
}

TEST(ResolveCovers, NothingBelowTheThresholdAndNoRequestWithoutAKey) {
  Scripted s;
  s.routes = {{"http://api/manga", json_answer({{"data", {manga("m", "Completely Different")}}})}};
  EXPECT_TRUE(resolve_mangadex_covers(s.client(), {"Harbor Lights"}, {1}, 0).empty());
  Scripted quiet;
  // Both titles normalise to an empty key, which leaves nothing to search for.
  EXPECT_TRUE(resolve_mangadex_covers(quiet.client(), {"!!!", "한국"}, {1}, 0).empty());
  EXPECT_TRUE(resolve_mangadex_covers(quiet.client(), {"Harbor"}, {}, 0).empty());
  EXPECT_TRUE(quiet.asked.empty());
}

TEST(ResolveCovers, AnUnreachableServiceIsNotTheSameAsNoCovers) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Result<HttpAnswer>>> routes;
    std::optional<std::string> error;  // none: an empty map
  } cases[] = {
      {"nothing answers", {{"http://api/", fail("Couldn't connect to server")}}, kMangaDexUnreachable},
      {"no match", {{"http://api/manga", json_answer({{"data", {manga("m", "Completely Different")}}})}}, {}},
      {"an error status with a body is an answer", {{"http://api/", HttpAnswer{503, "{}"}}}, {}},
      {"one title's search answered",
       {{"http://api/manga?title=Harbor+Lights", json_answer({{"data", Json::array()}})},
        {"http://api/", fail("Couldn't connect to server")}},
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scripted s;
    s.routes = c.routes;
    // This returns a Result where resolve_mangadex_covers returns a bare map, so only here can a
    // caller tell an outage from an empty outcome.
    auto r = lookup_mangadex_covers(s.client(), {"Harbor Lights", "Lights of the Harbor"}, {1}, 0);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->empty());
    }
  }
  // Nothing to look for asks nothing and is no failure.
  Scripted quiet;
  EXPECT_TRUE(lookup_mangadex_covers(quiet.client(), {"!!!"}, {1}, 0).value().empty());
}

TEST(ResolveCovers, AFullPageAsksForTheNextAndFailedRequestsRetry) {
  Scripted s;
  Json page = Json::array();
  // 100 covers equal the limit in the URL; a page this full is what makes the lookup ask for
  // offset=100.
  for (int i = 0; i < 100; ++i) page.push_back(cover("7", "en", fmt::format("c{}.jpg", i)));
  s.routes = {
      {"http://api/manga", json_answer({{"data", {manga("m1", "Harbor")}}})},
      {"http://api/cover?manga%5B%5D=m1&limit=100&offset=0", json_answer({{"data", page}})},
      {"http://api/cover?manga%5B%5D=m1&limit=100&offset=100", fail("connection reset")},
  };
  const auto picks = resolve_mangadex_covers(s.client(), {"Harbor"}, {7}, 0);
  // The first page's covers survive the failure of the second, and among equal volume and locale
  // the first listed wins.
  EXPECT_EQ(picks.at(7).file_name, "c0.jpg");
  EXPECT_EQ(std::count_if(s.asked.begin(), s.asked.end(), [](auto& u) { return u.ends_with("offset=100"); }), 3);
  // 200 follows the scored candidate; 400 and 800 lie between the three tries.
  EXPECT_EQ(s.pauses, (std::vector<long>{200, 400, 800}));
}

TEST(ResolveCovers, TheListingStopsAtARepeatedPageOrAfterFiftyPages) {
  Json page = Json::array();
  for (int i = 0; i < 100; ++i) page.push_back(cover("7", "en", fmt::format("c{}.jpg", i)));
  Scripted same;  // a service that answers every offset with the first page
  same.routes = {{"http://api/manga", json_answer({{"data", {manga("m1", "Harbor")}}})},
                 {"http://api/cover?manga%5B%5D=m1&limit=100&offset=", json_answer({{"data", page}})}};
  EXPECT_EQ(resolve_mangadex_covers(same.client(), {"Harbor"}, {7}, 0).at(7).file_name, "c0.jpg");
  auto listed = [](const Scripted& s) {
    return std::count_if(s.asked.begin(), s.asked.end(),
                         [](auto& u) { return u.find("offset=") != std::string::npos; });
  };
  // The second request is needed to notice the repeat; no third follows.
  EXPECT_EQ(listed(same), 2);

  Scripted endless;  // a new full page at every offset
  MangaDexClient c = endless.client();
  // A copy of the scripted getter, so that the replacement below can pass searches on without
  // calling itself.
  auto base = c.get;
  int served = 0;
  c.get = [&](const std::string& url) -> Result<HttpAnswer> {
    if (url.find("offset=") == std::string::npos) return base(url);
    Json fresh = Json::array();
    // The page number in the name makes each page differ, so the repeat check cannot end the
    // listing and only the page cap can.
    for (int i = 0; i < 100; ++i) fresh.push_back(cover("7", "en", fmt::format("p{}-{}.jpg", served, i)));
    ++served;
    return json_answer({{"data", fresh}});
  };
  // Setting routes after client() works because the getter looks them up at each call.
  endless.routes = {{"http://api/manga", json_answer({{"data", {manga("m1", "Harbor")}}})}};
  EXPECT_FALSE(resolve_mangadex_covers(c, {"Harbor"}, {7}, 0).empty());
  EXPECT_EQ(served, 50);
}

TEST(FetchVolumeCover, OnlyAnImageAnsweredWithSuccessIsACover) {
  const std::string png = make_png(2, 2, 1);
  // An empty error marks the case that must succeed. A PNG sent with 404 is refused as well, so
  // status and bytes both count.
  const struct {
    Result<HttpAnswer> answer;
    std::string error;
  } cases[] = {
      {HttpAnswer{200, png}, ""},
      {HttpAnswer{404, png}, "cover fetch failed after retries: HTTP 404"},
      {HttpAnswer{200, "<html>"}, "cover fetch failed after retries: the answer is not an image"},
      {fail("Timeout was reached"), "cover fetch failed after retries: Timeout was reached"},
  };
  for (const auto& c : cases) {
    Scripted s;
    s.routes = {{"http://img", c.answer}};
    auto r = fetch_volume_cover(s.client(), "http://img/covers/m/x.png");
    if (c.error.empty()) {
      EXPECT_EQ(r.value_or(""), png);
      EXPECT_TRUE(s.pauses.empty());
    } else {
      EXPECT_EQ(r.error(), c.error);
      // Three tries with two waits, whatever the kind of failure.
      EXPECT_EQ(s.pauses, (std::vector<long>{400, 800}));
    }
  }
}

TEST(AddVolumeCoversFromMangaDex, BakesTheServedCoversAgainstTheFakeServer) {
  testing::FakeMangaDexServer server;
  ASSERT_GT(server.port(), 0);
  const std::string base = fmt::format("http://127.0.0.1:{}", server.port());
  ::setenv("PAGELIN_MANGADEX_API", base.c_str(), 1);
  ::setenv("PAGELIN_MANGADEX_COVERS", (base + "/covers").c_str(), 1);
  // Built while the variables are set; the client keeps these bases, so they can be cleared before
  // its first request.
  const MangaDexClient client = mangadex_client();
  ::unsetenv("PAGELIN_MANGADEX_API");
  ::unsetenv("PAGELIN_MANGADEX_COVERS");
  MangaDexClient fast = client;
  // Without this, the retries for volume 5 would really wait 400 + 800 ms.
  fast.sleep = [](std::chrono::milliseconds) {};

  TempDir dir;
  const fs::path series = dir.path() / "Harbor Lights";
  fs::create_directories(series / "volumes cbz");
  const std::string page = make_zip({{"001.png", make_png(3, 3, 1), fixtures::Stored}}).bytes;
  for (int v = 1; v <= 5; ++v) write_file(series / "volumes cbz" / fmt::format("harbor_v{:02}.cbz", v), page);
  write_file(series / "volumes cbz" / "harbor_v06.cbz",
             make_zip({{"001.png", "x", fixtures::Stored, false, true}}).bytes);

  std::vector<std::uint64_t> done;
  ::testing::internal::CaptureStderr();
  auto r = add_volume_covers(
      TempLedger(), series, "Harbor Lights",
      [&](const auto& n, const auto& v, std::int64_t h) { return resolve_mangadex_covers(fast, n, v, h); },
      [&](const std::string& url) { return fetch_volume_cover(fast, url); },
      ProgressSink([&](const JobProgress& p) { done.push_back(p.done); }));
  // Taken before the assertion below, which would leave the test on failure with stderr still
  // captured.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  // Volumes 4 and 5 get no cover, yet the call succeeds: one volume's failure is logged and
  // counted, and the run goes on.
  EXPECT_EQ(Json(*r).dump(), R"({"added":3,"total":6})");
  // One report of 0 at the start, then one per volume, including those without a cover.
  EXPECT_EQ(done, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_NE(err.find("[covers] volume 4: no MangaDex cover resolved for this volume"), std::string::npos) << err;
  EXPECT_NE(err.find("[covers] volume 5: cover insert failed: cover fetch failed after retries: HTTP 404"),
            std::string::npos)
      << err;
  const fs::path v1 = series / "volumes cbz" / "harbor_v01.cbz";
  const auto entries = zip_page_entries(v1);
  ASSERT_EQ(entries.size(), 2u);
  // "!" sorts before the digits, so the cover comes ahead of "001.png" as the first page.
  EXPECT_EQ(entries[0].name, "!0000_cover_ja.png");
  EXPECT_EQ(read_zip_page(v1, 0, entries[0].name).value_or("").substr(1, 3), "PNG");
  // An archive that gets no cover must stay the same byte for byte.
  EXPECT_EQ(read_file(series / "volumes cbz" / "harbor_v04.cbz"), page);
  EXPECT_FALSE(fs::exists(series / "volumes cbz" / "harbor_v06.cbz.covertmp"));
}

}  // namespace
}  // namespace pln
