// The Suwayomi request against the fake server, and the readers of its answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base64.hpp"
#include "sources/suwayomi_client.hpp"
#include "sources/suwayomi_records.hpp"
#include "sources/tests/fake_servers.hpp"

namespace pln {
namespace {

// Sends requests with suwayomi_request to a fake server owned by the fixture, then checks both the
// returned value and what the server logged. A test sets the fake's behaviour with control()
// before the call it should affect, and last() reads the newest log entry afterwards. The
// connection, reader and jar name tests need no server: they pass literal text or JSON straight to
// the functions and compare the results.
class SuwayomiRequest : public ::testing::Test {
 protected:
  testing::FakeSuwayomi fake;
  // The address is padded with spaces and three slashes on purpose, so every test using this
  // client also relies on suwayomi_conn cleaning it before a path is appended.
  SuwayomiClient client(std::string user = "", std::string password = "") const {
    return SuwayomiClient(suwayomi_conn(" " + fake.base() + "/// ", user, password));
  }
  // Valid only once a request has reached the fake, because back() on an empty log is undefined.
  Json last() const { return fake.log().back(); }
};

TEST_F(SuwayomiRequest, AddressesThePathRightAfterTheHostAndSendsBasicOnlyWhenAskedTo) {
  const struct {
    const char *user, *password;
    Json auth;
  } cases[] = {
      {"  u  ", "", "Basic " + base64_encode("u:")},
      {"", "p", "Basic " + base64_encode(":p")},
      {"u", " p", "Basic " + base64_encode("u: p")},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    auto about = suwayomi_request(client(c.user, c.password), "/api/v1/settings/about");
    ASSERT_TRUE(about) << about.error();
    EXPECT_EQ((*about)["version"], "2.0");
    EXPECT_EQ(last()["path"], "/api/v1/settings/about");
    EXPECT_EQ(last()["auth"], c.auth) << c.user << ":" << c.password;
    EXPECT_EQ(last()["agent"], "Pagelin-Desktop");
  }
  // The space becomes + and the ampersand %26, so "a b&c" cannot split into a second parameter.
  // The pairs keep their given order.
  ASSERT_TRUE(suwayomi_request(client(), "/api/v1/settings/about", {{"searchTerm", "a b&c"}, {"pageNum", "1"}}));
  EXPECT_EQ(last()["query"], "searchTerm=a+b%26c&pageNum=1");
}

TEST_F(SuwayomiRequest, EachFailureHasItsSentence) {
  fake.control(
      Json::parse(R"({"status": {"/api/v1/source/list": 500, "/odd": 599}, "html": ["/api/v1/settings/about"]})"));
  // The sentence names the path without its query, so pageNum does not show up in it.
  EXPECT_EQ(suwayomi_request(client(), "/api/v1/source/list", {{"pageNum", "1"}}).error(),
            "Suwayomi returned 500 Internal Server Error for /api/v1/source/list");
  // 599 has no standard reason phrase, which is why the placeholder stands in its place.
  EXPECT_EQ(suwayomi_request(client(), "/odd").error(), "Suwayomi returned 599 <unknown status code> for /odd");
  const auto html = suwayomi_request(client(), "/api/v1/settings/about");
  EXPECT_TRUE(html.error().starts_with("Bad Suwayomi response for /api/v1/settings/about: ")) << html.error();
  fake.control(Json::parse(R"({"basic": ["u", "p"]})"));
  // The wrong password gives 401 even though this path was set to answer 500 above.
  EXPECT_EQ(suwayomi_request(client("u", "wrong"), "/api/v1/source/list").error(),
            "Suwayomi returned 401 Unauthorized for /api/v1/source/list");

  // Nothing is expected to listen on loopback port 1, so the connection itself fails and no status
  // exists to report.
  const SuwayomiClient closed(suwayomi_conn("http://127.0.0.1:1", "", ""));
  EXPECT_TRUE(suwayomi_request(closed, "/api/v1/source/list").error().starts_with("Could not reach Suwayomi: "));
}

TEST_F(SuwayomiRequest, FollowsRedirectsOnlyWithinTheServerAndKeepsCredentialsThere) {
  testing::FakeSuwayomi other;
  Json redirect = Json::object();
  redirect["/moved"] = fake.base() + "/api/v1/settings/about";
  redirect["/away"] = other.base() + "/api/v1/source/list";
  fake.control({{"redirect", redirect}});
  auto moved = suwayomi_request(client("u", "p"), "/moved");
  ASSERT_TRUE(moved) << moved.error();
  // The newest entry is the request made after the redirect, which shows that the credentials are
  // sent again within the same server.
  EXPECT_EQ(last()["auth"], "Basic " + base64_encode("u:p"));
  EXPECT_EQ(suwayomi_request(client("u", "p"), "/away").error(),
            "Could not reach Suwayomi: the server sent the request on to another address");
  // An empty log means the redirect was refused before any contact, so the other server never
  // received the user's password.
  EXPECT_EQ(other.log().size(), 0u);
}

TEST(SuwayomiConn, TrimsTheAddressAndNameButNotThePassword) {
  // Trailing slashes go together with the spaces, while the password keeps its spaces because they
  // may belong to it.
  const auto c = suwayomi_conn("  http://h:4567///  ", "  u ", " p ");
  EXPECT_EQ(c.base_url, "http://h:4567");
  EXPECT_EQ(c.username, "u");
  EXPECT_EQ(c.password, " p ");
}

TEST(SuwayomiReaders, WrongTypesReadAsDefaultsAndBadElementsAreLeftOut) {
  // The value of "big" is 2^64-1, too large for int64, and must read as 0 rather than wrap to -1.
  // A sign is accepted before digits, but a leading space, a lone sign or a floating value such as
  // 20.0 gives 0.
  const Json o = Json::parse(R"({"s":"17","n":17,"f":20.0,"neg":"-3","plus":"+4","sign":"-","big":18446744073709551615,
    "spaced":" 5","word":"x42","b":true})");
  const struct {
    const char* key;
    std::int64_t value;
  } ints[] = {{"s", 17},  {"n", 17},     {"f", 0},    {"neg", -3}, {"plus", 4},   {"sign", 0},
              {"big", 0}, {"spaced", 0}, {"word", 0}, {"b", 0},    {"missing", 0}};
  for (const auto& c : ints) EXPECT_EQ(json_integer(o, c.key), c.value) << c.key;
  // json_text_of also accepts an integer, whereas json_string gives an empty string for anything
  // but text.
  EXPECT_EQ(json_text_of(o, "n"), "17");
  EXPECT_EQ(json_text_of(o, "b"), "");
  EXPECT_EQ(json_string(o, "n"), "");

  // Only ids 17 and 9 survive: zero, a fraction, non-numeric text and a missing id each drop the
  // element. A wrong type in another field, such as title 5, merely empties that field.
  const auto list = parse_manga_list(Json::parse(R"({"mangaList":[
    {"id":"17","title":5,"thumbnailUrl":"/t.jpg","inLibrary":true},
    {"id":0,"title":"zero"},{"id":4.5,"title":"fraction"},{"id":"x42"},{"title":"no id"},
    {"id":9,"title":"Nine","inLibrary":null}]})"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(Json(list[0]).dump(), R"({"id":17,"title":"","url":"","thumbnail_url":"/t.jpg","in_library":true})");
  EXPECT_EQ(list[1].id, 9);
  EXPECT_FALSE(list[1].in_library);
  EXPECT_TRUE(parse_manga_list(Json::parse(R"({"mangaList":null})")).empty());
  EXPECT_TRUE(parse_manga_list(Json::array()).empty());

  // Ids 0 and "5" are dropped as local sources, the second by its lang, and one element lacks an
  // id. The numeric id 123 comes back as text.
  const auto sources = parse_source_list(Json::parse(R"([{"id":0,"name":"local"},{"id":"5","lang":"localsourcelang"},
    {"name":"no id"},{"id":123,"name":"Alpha","lang":"en","iconUrl":7}])"));
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(Json(sources[0]).dump(),
            R"({"id":"123","name":"Alpha","lang":"en","display_name":"","icon_url":"","base_url":""})");

  // A chapter without a readable number is no chapter at all, but an unreadable page count only
  // becomes 0, as 20.0 does here.
  const struct {
    const char* chapter;
    std::optional<double> number;
    std::int64_t pages;
  } chapters[] = {
      {R"({"chapterNumber":"12.5","pageCount":"20"})", 12.5, 20},
      {R"({"chapterNumber":3,"pageCount":20.0})", 3, 0},
      {R"({"chapterNumber":"ten"})", std::nullopt, 0},
      {R"({"pageCount":4})", std::nullopt, 0},
  };
  for (const auto& c : chapters) {
    auto read = parse_source_chapter(Json::parse(c.chapter));
    ASSERT_EQ(read.has_value(), c.number.has_value()) << c.chapter;
    if (read) {
      EXPECT_EQ(read->number, *c.number);
      EXPECT_EQ(read->page_count, c.pages);
    }
  }
  // JSON cannot express infinity, so it is written as null.
  EXPECT_EQ(Json(SourceChapter{INFINITY, 1, "x"}).dump(), R"({"number":null,"page_count":1,"name":"x"})");
}

TEST(JarFileName, TheNameUpToTheFirstJarAfterItsLastSeparator) {
  // In the backslash case the last separator precedes "ext", and the first .jar after it ends the
  // name, giving "ext.jar". Spaces after the separator are trimmed and a query is cut off.
  const struct {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {
      {"no package here", std::nullopt},
      {"FileAlreadyExists: /data/extensions/tachiyomi-en.weeb-v1.4.jar", "tachiyomi-en.weeb-v1.4.jar"},
      {"C:\\x\\ext.jar and more.jar", "ext.jar"},
      {"https://h/a/b/  spaced.jar?x=1", "spaced.jar"},
      {"/.jar", ".jar"},
  };
  for (const auto& c : cases) EXPECT_EQ(jar_file_name(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace pln
