// The Suwayomi client's commands through the dispatcher, against the fake server; and the volume covers
// command against the fake MangaDex.
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/base64.hpp"
#include "image/image.hpp"
#include "platform/testing/scoped_env.hpp"
#include "sources/commands.hpp"
#include "sources/tests/fake_servers.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

// Runs commands by name through the dispatcher and checks the JSON they answer along with the
// requests the fake servers logged. The fixture turns the resolver's callback into a blocking
// call, adds the connection arguments and looks up logged requests by path. Settings given to
// control() affect the calls after them, so the order of steps within a test matters. The app's
// data folder is a temporary one, where the install test plants package files and looks for them
// again. The volume covers test reaches its own fake through environment variables instead of
// arguments.
struct Outcome {
  bool ok = false;
  Json value;
};

class SuwayomiCommands : public ::testing::Test {
 protected:
  SuwayomiCommands() : app(emitter, Folders{std::nullopt, data.path(), std::nullopt}) {
    // The fixture builds App directly, so it has to add the state and the commands itself before
    // anything can be invoked by name.
    manage_sources_states(app);
    register_sources_commands(app.commands());
  }

  // The resolver fulfils the promise and get() waits for it, so the answer may come from another
  // thread. There is no timeout here: a command that never resolves hangs the test, and resolving
  // twice makes set_value throw.
  Outcome call(std::string_view name, Json args) {
    std::promise<Outcome> answer;
    auto done = answer.get_future();
    invoke(app, name, args, Resolver([&](bool ok, const Json& v) { answer.set_value({ok, v}); }));
    return done.get();
  }
  // The connection's three arguments with more.
  Json with(Json more = Json::object(), std::string user = "", std::string password = "") const {
    Json args = {{"baseUrl", fake.base()}, {"username", user}, {"password", password}};
    // Added after the connection arguments, so an entry with the same key replaces the
    // connection's value.
    for (auto& [k, v] : more.items()) args[k] = v;
    return args;
  }
  // The loop runs to the end on purpose: later matches overwrite earlier ones, leaving the newest
  // request for the path. A path that was never requested gives null.
  Json last(std::string_view path) const {
    Json found;
    for (const auto& e : fake.log())
      if (e["path"] == path) found = e;
    return found;
  }

  // Members are built in declaration order, and app's initializer uses both data and emitter, so
  // these two must stay above it.
  fixtures::TempDir data;
  RecordingEmitter emitter;
  App app;
  testing::FakeSuwayomi fake;
};

TEST_F(SuwayomiCommands, PingTellsTheVersionAndCountsSourcesButTheLocalOne) {
  fake.control(Json::parse(R"({"basic": ["u", " p"]})"));
  Json args = with({}, "u", " p");
  args["baseUrl"] = " " + fake.base() + "/// ";
  auto ok = call("suwayomi_ping", args);
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value.dump(), R"x({"connected":true,"version":"2.0 (r1500)","sources":2,"message":null})x");

  // The source list decides whether the server counts as connected. When it fails, the command
  // still resolves with an object, and the reason goes into message.
  args["password"] = "wrong";
  EXPECT_EQ(
      call("suwayomi_ping", args).value.dump(),
      R"({"connected":false,"version":null,"sources":0,"message":"Suwayomi returned 401 Unauthorized for /api/v1/source/list"})");

  // The reset drops the password rule set above, so the calls without credentials get through. A
  // failing about page costs only the version, not the connection.
  fake.control(Json::parse(R"({"reset": true, "status": {"/api/v1/settings/about": 500}})"));
  EXPECT_EQ(call("suwayomi_ping", with()).value.dump(),
            R"({"connected":true,"version":null,"sources":2,"message":null})");
  auto sources = call("suwayomi_sources", with());
  ASSERT_TRUE(sources.ok) << sources.value;
  ASSERT_EQ(sources.value.size(), 2u);
  EXPECT_EQ(sources.value[0]["id"], "7001");
  EXPECT_EQ(sources.value[1]["display_name"], "Weeb Central");
}

TEST_F(SuwayomiCommands, AnIconIsScaledIntoA64Box) {
  // The wide picture ends at 64 by 32, so the longer side fills the box and the shape is kept.
  const struct {
    const char* path;
    std::uint32_t width, height;
  } cases[] = {{"/api/v1/extension/icon/alpha.png", 64, 64}, {"/api/v1/extension/icon/wide.png", 64, 32}};
  for (const auto& c : cases) {
    auto r = call("suwayomi_icon_data", with({{"path", c.path}}));
    ASSERT_TRUE(r.ok) << r.value;
    const std::string url = r.value.get<std::string>();
    ASSERT_TRUE(url.starts_with("data:image/png;base64,")) << url.substr(0, 40);
    // The prefix "data:image/png;base64," is 22 characters long, and the encoded picture starts
    // right after it.
    const auto png = base64_decode(url.substr(22));
    ASSERT_TRUE(png);
    const auto size = image_size(*png, ImageFormat::Png);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.width);
    EXPECT_EQ(size->height, c.height);
  }
  // A page that is not a picture must fail with some reason, whose wording is left open here.
  fake.control(Json::parse(R"({"html": ["/api/v1/extension/icon/page.png"]})"));
  auto html = call("suwayomi_icon_data", with({{"path", "/api/v1/extension/icon/page.png"}}));
  EXPECT_FALSE(html.ok);
  EXPECT_FALSE(html.value.get<std::string>().empty());
}

TEST_F(SuwayomiCommands, HostileAddressesReachNoOtherHostOrPath) {
  testing::FakeSuwayomi other;
  const std::string host = fmt::format("127.0.0.1:{}", other.port());
  // Appended to the base address, a path starting with @ would turn the real host into the user
  // part of a URL for the other server. A path with two slashes can itself name a host, and
  // "x.png" lacks the leading slash. All of them are answered without a request.
  for (const std::string& path :
       std::vector<std::string>{"", "  ", "@" + host + "/x.png", "//" + host + "/x.png", "x.png"}) {
    auto r = call("suwayomi_icon_data", with({{"path", path}}, "u", "p"));
    EXPECT_EQ(r.value, "No icon") << path;
  }
  // Left unescaped, the dots would climb out of /source and resolve to /api/v1/manga/1/search.
  // Escaping both slashes and dots keeps the whole id inside one path segment.
  auto search = call("suwayomi_search", with({{"sourceId", "7/../../manga/1"}, {"query", "x"}}));
  EXPECT_FALSE(search.ok);
  // The single entry is the search, which also proves that the five icon calls above sent nothing.
  EXPECT_EQ(fake.log().size(), 1u);
  EXPECT_EQ(fake.log()[0]["path"], "/api/v1/source/7%2F%2E%2E%2F%2E%2E%2Fmanga%2F1/search");
  EXPECT_EQ(other.log().size(), 0u);
}

TEST_F(SuwayomiCommands, SearchesByTitleAndThroughTheSourcesAuthorFilter) {
  auto found = call("suwayomi_search", with({{"sourceId", "7001"}, {"query", "  harbor lights "}}));
  ASSERT_TRUE(found.ok) << found.value;
  EXPECT_EQ(
      found.value.dump(),
      R"([{"id":1,"title":"Harbor Lights","url":"/manga/1","thumbnail_url":"/api/v1/manga/1/thumbnail","in_library":false}])");
  // The outer spaces are trimmed before encoding, and only the inner one becomes a plus.
  EXPECT_EQ(last("/api/v1/source/7001/search")["query"], "searchTerm=harbor+lights&pageNum=1");

  auto by = call("suwayomi_search_author", with({{"sourceId", "7001"}, {"author", " Oda "}}));
  ASSERT_TRUE(by.ok) << by.value;
  const Json posted = last("/api/v1/source/7001/quick-search");
  EXPECT_EQ(posted["method"], "POST");
  EXPECT_EQ(posted["query"], "pageNum=1");
  // The author travels as the state of a filter chosen by position, while the search term stays
  // empty. The body is compared as text, so the order of its keys counts too.
  EXPECT_EQ(posted["body"], R"({"searchTerm":"","filter":[{"position":2,"state":"Oda"}]})");

  // The log already holds the earlier searches, so a blank author is checked against this count
  // rather than against zero.
  const std::size_t before = fake.log().size();
  EXPECT_EQ(call("suwayomi_search_author", with({{"sourceId", "7001"}, {"author", "  "}})).value, Json::array());
  EXPECT_EQ(fake.log().size(), before);
  // Source 7002 offers no author filter, only one for the artist, and that is an empty result.
  // Failing to read the filters of 7001 is an error instead.
  fake.control(Json::parse(R"({"filters": {"7002": [{"type": "Text", "filter": {"name": "Artist"}}]},
    "status": {"/api/v1/source/7001/filters": 404}})"));
  EXPECT_EQ(call("suwayomi_search_author", with({{"sourceId", "7002"}, {"author", "Oda"}})).value, Json::array());
  EXPECT_EQ(call("suwayomi_search_author", with({{"sourceId", "7001"}, {"author", "Oda"}})).value,
            "Suwayomi returned 404 Not Found for /api/v1/source/7001/filters");
}

TEST_F(SuwayomiCommands, SeriesDataAndChaptersAskTheSourceUnlessToldNotTo) {
  auto meta = call("suwayomi_manga_meta", with({{"mangaId", 1}, {"online", false}}));
  ASSERT_TRUE(meta.ok) << meta.value;
  EXPECT_EQ(
      meta.value.dump(),
      R"({"title":"Harbor Lights","author":"Mina Oda","artist":"Mina Oda","real_url":"https://alpha.test/series/1"})");
  EXPECT_EQ(last("/api/v1/manga/1")["query"], "");
  // Null counts as not given, and the default is to ask the source; only an explicit false leaves
  // the query out.
  ASSERT_TRUE(call("suwayomi_manga_meta", with({{"mangaId", 1}, {"online", nullptr}})).ok);
  EXPECT_EQ(last("/api/v1/manga/1")["query"], "onlineFetch=true");

  // The entries numbered "ten" and without a number are left out, while "10.5" is kept with zero
  // pages and an empty name. Numbers are held as doubles, so 2 is printed as 2.0.
  fake.control(Json::parse(R"({"chapter_list": {"1": [{"chapterNumber": 2, "pageCount": "12", "name": "B"},
    {"chapterNumber": "ten"}, {"chapterNumber": "10.5"}, {"name": "no number"}]}})"));
  auto chapters = call("suwayomi_chapter_pages", with({{"mangaId", 1}}));
  ASSERT_TRUE(chapters.ok) << chapters.value;
  EXPECT_EQ(chapters.value.dump(),
            R"([{"number":2.0,"page_count":12,"name":"B"},{"number":10.5,"page_count":0,"name":""}])");
  EXPECT_EQ(last("/api/v1/manga/1/chapters")["query"], "onlineFetch=true");
  // A fractional id is rejected rather than rounded to a neighbouring series.
  EXPECT_FALSE(call("suwayomi_chapter_pages", with({{"mangaId", 1.5}})).ok);
}

TEST_F(SuwayomiCommands, InstallingASourceRetriesOnceAfterAStaleManagedPackage) {
  // The default package for a missing, null, empty or blank name; the id escaped in the document.
  for (Json pkg : {Json(nullptr), Json(""), Json("   ")}) {
    auto r = call("suwayomi_install_source", with({{"pkgName", pkg}}));
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value.dump(),
              R"({"installed":true,"pkg_name":"eu.kanade.tachiyomi.extension.en.weebcentral","name":"Weeb Central"})");
  }
  ASSERT_TRUE(call("suwayomi_install_source", with({{"pkgName", "a\"b\\c"}})).ok);
  // The name is escaped twice: a"b\c becomes a\"b\\c inside the GraphQL document, and the JSON
  // body then escapes those quotes and backslashes once more.
  EXPECT_NE(last("/api/graphql")["body"].get<std::string>().find(R"(id: \"a\\\"b\\\\c\")"), std::string::npos)
      << last("/api/graphql")["body"];

  // The first error's message is passed on, with a fixed sentence when it has none. An empty
  // errors list is no error, and data of an unexpected shape reads as not installed, with the
  // requested package name echoed back.
  const struct {
    const char* answers;
    Json result;
  } scripted[] = {
      {R"([{"errors": [{"message": "Extension not found"}]}])", "Extension not found"},
      {R"([{"errors": [{"nope": 1}]}])", "Suwayomi rejected the install."},
      {R"([{"errors": [], "data": {"updateExtension": {"extension": {"isInstalled": false}}}}])",
       Json::parse(R"({"installed":false,"pkg_name":"p","name":""})")},
      {R"([{"data": "odd"}])", Json::parse(R"({"installed":false,"pkg_name":"p","name":""})")},
  };
  for (const auto& s : scripted) {
    fake.control({{"graphql", Json::parse(s.answers)}});
    auto r = call("suwayomi_install_source", with({{"pkgName", "p"}}));
    EXPECT_EQ(r.value, s.result) << s.answers;
  }

  // Only the managed server's package folder is cleared, and only of a plain package name.
  const fs::path folder = data.path() / "suwayomi-managed" / "data" / "extensions";
  fixtures::write_file(folder / "tachiyomi-en.weeb-v1.jar", "old");
  fixtures::write_file(folder / "a b.jar", "old");
  // The fake hands out its scripted answers in order, so a stale answer followed by a fine one
  // serves the first attempt and then the retry.
  const std::string stale =
      R"({"errors": [{"message": "FileAlreadyExistsException: /srv/ext/tachiyomi-en.weeb-v1.jar"}]})";
  const std::string spaced = R"({"errors": [{"message": "FileAlreadyExistsException: /srv/ext/a b.jar"}]})";
  const std::string fine = R"({"data": {"updateExtension": {"extension": {"isInstalled": true, "name": "W"}}}})";
  // A server of the user's own: the second attempt runs, but nothing of ours is touched.
  fake.control({{"graphql", Json::parse("[" + stale + "," + fine + "]")}});
  EXPECT_TRUE(call("suwayomi_install_source", with({{"pkgName", "p"}})).ok);
  EXPECT_TRUE(fs::exists(folder / "tachiyomi-en.weeb-v1.jar"));
  // From here on the fake's port is the managed one, so the same server now counts as managed. The
  // address below uses localhost and a trailing slash to show that this spelling is recognised
  // too.
  testing::ScopedEnv port("PAGELIN_SUWAYOMI_PORT", std::to_string(fake.port()));
  Json managed = with({{"pkgName", "p"}});
  managed["baseUrl"] = fmt::format("http://localhost:{}/", fake.port());
  // The space makes "a b.jar" something other than a plain package name. The retry still runs and
  // succeeds, but the file stays.
  fake.control({{"graphql", Json::parse("[" + spaced + "," + fine + "]")}});
  EXPECT_TRUE(call("suwayomi_install_source", managed).ok);
  EXPECT_TRUE(fs::exists(folder / "a b.jar"));
  // This time the jar named in the message is plain and the server is managed, so the file is
  // removed and the install recovers.
  fake.control({{"graphql", Json::parse("[" + stale + "," + fine + "]")}});
  auto recovered = call("suwayomi_install_source", managed);
  EXPECT_EQ(recovered.value.dump(), R"({"installed":true,"pkg_name":"p","name":"W"})");
  EXPECT_FALSE(fs::exists(folder / "tachiyomi-en.weeb-v1.jar"));
  // There is no third attempt: when the retry fails the same way, its message becomes the
  // command's error.
  fake.control({{"graphql", Json::parse("[" + stale + "," + stale + "]")}});
  EXPECT_EQ(call("suwayomi_install_source", managed).value,
            "FileAlreadyExistsException: /srv/ext/tachiyomi-en.weeb-v1.jar");
}

TEST_F(SuwayomiCommands, AStalledServerEndsTheCommandWithItsSentence) {
  // call() waits without a limit, so this test ends only because the client gives up on the silent
  // server by itself.
  testing::ScopedEnv silence("PAGELIN_SUWAYOMI_SILENCE", "3");  // the fake answers in milliseconds
  fake.control(Json::parse(R"({"stall": ["/api/v1/source/list"]})"));
  auto r = call("suwayomi_sources", with());
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.value.get<std::string>().starts_with("Could not reach Suwayomi: ")) << r.value;
}

TEST_F(SuwayomiCommands, VolumeCoversAnswerPairsOfTheListedVolumesOnly) {
  testing::FakeMangaDexServer mangadex;
  {
    // Both overrides end with this block, before the API address is pointed elsewhere below.
    testing::ScopedEnv api("PAGELIN_MANGADEX_API", mangadex.base());
    testing::ScopedEnv covers("PAGELIN_MANGADEX_COVERS", mangadex.base() + "/covers");
    // Volume 4 is asked for but has no cover to offer, so it is missing from the answer instead of
    // appearing with an empty address.
    auto r = call("resolve_volume_covers", {{"seriesName", "Harbor Lights"}, {"volCount", -1}, {"vols", {1, 2, 4}}});
    ASSERT_TRUE(r.ok) << r.value;
    std::map<int, std::string> pairs;
    // Collecting the pairs in a map makes the comparison independent of the order in which they
    // arrive.
    for (const auto& p : r.value) pairs[p[0].get<int>()] = p[1].get<std::string>();
    EXPECT_EQ(pairs, (std::map<int, std::string>{{1, mangadex.base() + "/covers/m1/v1-ja.png"},
                                                 {2, mangadex.base() + "/covers/m1/v2.png"}}));
  }
  // No volumes: no request at all (the fake Suwayomi stands in for MangaDex and logs every request).
  testing::ScopedEnv api("PAGELIN_MANGADEX_API", fake.base());
  EXPECT_EQ(
      call("resolve_volume_covers", {{"seriesName", "Harbor Lights"}, {"volCount", 0}, {"vols", Json::array()}}).value,
      Json::array());
  EXPECT_EQ(fake.log().size(), 0u);
  // A series MangaDex does not know is no covers; MangaDex not answering at all says so.
  EXPECT_EQ(call("resolve_volume_covers", {{"seriesName", "Unknown Tide"}, {"volCount", 0}, {"vols", {1}}}).value,
            Json::array());
  // Starting a server and letting it go at the end of the lambda yields a well-formed address on
  // which nothing listens any more.
  const std::string closed = [] {
    testing::FakeMangaDexServer stopped;
    return stopped.base();
  }();
  // Set on top of the override above, which is still alive; being declared later, it is also
  // undone first.
  testing::ScopedEnv gone("PAGELIN_MANGADEX_API", closed);
  auto unreachable = call("resolve_volume_covers", {{"seriesName", "Harbor Lights"}, {"volCount", 0}, {"vols", {1}}});
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.value, "Couldn't reach MangaDex. Check your connection and try again.");
}

}  // namespace
}  // namespace pln
