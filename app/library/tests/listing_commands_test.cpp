// The listing commands as the front end calls them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <nlohmann/json.hpp>

#include "command_call.hpp"
#include "core/app.hpp"
#include "fixture.hpp"
#include "library/commands.hpp"

namespace pln {
namespace {

using namespace test;

// Sends JSON arguments through the command registry and checks the JSON that comes back. The
// fixture registers the listing commands on a fresh `App` for each test, and the helpers wrap
// `test::call`, which waits for the answer and returns it as an `Outcome`.
class ListingCommands : public ::testing::Test {
 protected:
  ListingCommands() : app(emitter, Folders{}) { register_listing_commands(app.commands()); }

  // This member hides the free function of the same name, hence the qualified call.
  Outcome call(std::string_view name, const Json& args) { return test::call(app, name, args); }
  Outcome path_call(std::string_view name, const std::string& path) { return call(name, Json{{"path", path}}); }

  // Must stay declared before `app`, whose constructor takes it: members are initialised in
  // declaration order.
  RecordingEmitter emitter;
  App app;
};

TEST_F(ListingCommands, AnswerFromTheSeriesFolder) {
  TempDir d;
  make_tree(d / "S", {"Ch 1/1.jpg", "Bonus/1.jpg"});
  EXPECT_EQ(path_call("chapter_numbers", (d / "S").string()), (Outcome{true, Json::parse("[1.0,null]")}));
  // JSON equality treats 1 and 1.0 as the same number, so the text is compared too, to pin down
  // "1.0".
  EXPECT_EQ(path_call("chapter_numbers", (d / "S").string()).value.dump(), "[1.0,null]");
  EXPECT_EQ(path_call("chapter_count", (d / "S").string()), (Outcome{true, 2}));
  EXPECT_EQ(path_call("series_volumes", (d / "S").string()), (Outcome{true, nullptr}));

  write_zip(d / "V" / "S Vol 1.cbz", chapter_folder_entries("Chapter ", 1, 2));
  EXPECT_EQ(path_call("chapter_numbers", (d / "V").string()).value.dump(), "[1.0,2.0]");
  EXPECT_EQ(path_call("series_volumes", (d / "V").string()).value[0]["chapters"].dump(),
            R"([{"num":1.0,"index":0},{"num":2.0,"index":1}])");
}

TEST_F(ListingCommands, RejectWhatIsNotAFolder) {
  TempDir d;
  make_tree(d / "S", {"Ch 1/1.jpg"});
  const std::string file = (d / "S" / "Ch 1" / "1.jpg").string();
  // The explicit length keeps the NUL byte. Cut there, the path would name the existing folder S.
  const std::string with_nul = (d / "S").string() + std::string("\0/x", 3);
  for (const std::string& path : {file, (d / "missing").string(), std::string(), with_nul}) {
    EXPECT_EQ(path_call("chapter_numbers", path), (Outcome{false, "Not a folder: " + path}));
    EXPECT_EQ(path_call("chapter_count", path), (Outcome{false, "Not a folder: " + path}));
    EXPECT_EQ(path_call("series_volumes", path), (Outcome{true, nullptr}));
  }
  EXPECT_EQ(call("chapter_numbers", Json::object()).value,
            "invalid args `path` for command `chapter_numbers`: command chapter_numbers missing required key path");
}

}  // namespace
}  // namespace pln
