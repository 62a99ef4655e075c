// Video search and oEmbed against the fake of fake_youtube.py, and the player page's server.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/json_text.hpp"
#include "core/testing/result_error.hpp"
#include "media/youtube.hpp"

namespace pln {
namespace {

using fixtures::PortServer;

// One server process serves the whole suite: it starts before the first test and is deleted after
// the last, so a test must not count on what another left in it.
class FakeYouTube : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new PortServer({"python3", PAGELIN_FAKE_YOUTUBE}); }
  static void TearDownTestSuite() { delete server_; }
  // Sets just the base and leaves the transport at its default, so these tests go through the real
  // HTTP client over loopback.
  YouTubeCall call() const { return {fmt::format("http://127.0.0.1:{}", server_->port())}; }
  static PortServer* server_;
};
PortServer* FakeYouTube::server_ = nullptr;

TEST_F(FakeYouTube, SearchListsEachPlayableVideoOnceInWalkOrder) {
  ASSERT_GT(server_->port(), 0);
  auto found = youtube_search(call(), "shelves");
  ASSERT_TRUE(found) << found.error();
  // Comparing one serialised string checks the order, the dropped entries and the member order
  // together.
  Json got = Json::array();
  for (const auto& v : *found) got.push_back(to_json(v));
  // Members by key: "aa" before "shelf" before "zz"; the first a1 wins; LIVE and no length are left out.
  EXPECT_EQ(json_text(got), R"([{"id":"a1","title":"First","author":"Chan A","duration":245},)"
                            R"({"id":"b2","title":"Second","author":"Chan B","duration":3723},)"
                            R"({"id":"c3","title":"Third","author":"","duration":7}])");
}

TEST_F(FakeYouTube, FailuresSayWhatWentWrong) {
  ASSERT_GT(server_->port(), 0);
  EXPECT_EQ(error_of(youtube_search(call(), "busy")), "YouTube answered 429 Too Many Requests");
  EXPECT_EQ(error_of(youtube_search(call(), "deep")), "YouTube's answer is nested too deeply.");
  // The fallback list holds one element, so a size of 0 can come only from a search that succeeded
  // and found nothing.
  EXPECT_EQ(youtube_search(call(), "nothing").value_or(std::vector<VideoResult>{{"x"}}).size(), 0u);
  EXPECT_EQ(error_of(youtube_oembed(call(), "https://www.youtube.com/watch?v=gone")), "unavailable");
  // The "&" and the space must be percent-encoded, or the fake would see a shorter url and a stray
  // parameter.
  auto good = youtube_oembed(call(), "https://www.youtube.com/watch?v=good&list=x y");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(json_text(to_json(*good)), R"({"title":"Good song","author":"","thumbnail":"https://i/x.jpg"})");
  EXPECT_FALSE(error_of(youtube_search({"http://127.0.0.1:1"}, "x")).empty());
}

TEST(VideoResults, DeepAnswersAreWalkedWithoutRecursion) {
  Json deep = Json::array();
  Json* at = &deep;
  // Far deeper than parse_answer admits, so the value is built in memory and handed straight to
  // the walk.
  for (int i = 0; i < 20000; ++i) {
    at->push_back(Json::array());
    // Each array gets exactly one element, so no later push can move the one pointed to here.
    at = &(*at)[0];
  }
  *at = Json{{"videoRenderer",
              {{"videoId", "v"}, {"title", {{"simpleText", "t"}}}, {"lengthText", {{"simpleText", "+1:00"}}}}}};
  std::vector<VideoResult> out;
  collect_video_results(deep, out);
  ASSERT_EQ(out.size(), 1u);
  // The leading plus is dropped, then 1 * 60 + 0 = 60.
  EXPECT_EQ(out[0].duration, 60u);
  // "1::00", ":5" and "" hold an empty part, "1:x" a character that is no digit, and 4294967296 is
  // one above the largest 32-bit value.
  for (const char* bad : {"1::00", "1:x", "4294967296", ":5", ""}) {
    std::vector<VideoResult> none;
    collect_video_results(
        Json{{"videoRenderer",
              {{"videoId", "v"}, {"title", {{"simpleText", "t"}}}, {"lengthText", {{"simpleText", bad}}}}}},
        none);
    EXPECT_TRUE(none.empty()) << bad;
  }
}

TEST(PlayerPage, OneServerAnswersOnlyItsPage) {
  PlayerServer state;
  auto url = player_page_url(state);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(player_page_url(state), *url);
  ASSERT_TRUE(url->starts_with("http://127.0.0.1:") && url->ends_with("/player"));
  // "/player" is seven characters long; what remains is the origin that each case's path is added
  // to.
  const std::string base = url->substr(0, url->size() - 7);
  // A query leaves the path alone, while a trailing slash makes it another path.
  const std::pair<const char*, long> cases[] = {
      {"/player?x=1", 200}, {"/player", 200}, {"/player/", 404}, {"/index.html", 404}, {"/", 404}};
  for (auto [path, status] : cases) {
    FetchRequest r;
    r.url = base + path;
    auto answer = http_fetch(r);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->head.status, status) << path;
    if (status != 200) continue;
    EXPECT_NE(answer->body.find("<title>Pagelin · YouTube</title>"), std::string::npos);
    bool html = false;
    for (const auto& [name, value] : answer->head.headers)
      html |= name == "content-type" && value == "text/html; charset=utf-8";
    EXPECT_TRUE(html) << path;
  }
}

}  // namespace
}  // namespace pln
