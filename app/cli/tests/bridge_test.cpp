/*
 * Checks how the bridge server interprets request targets: whether the token matches, which file
 * is served and which targets become scheme URLs. The functions are called directly with target
 * strings, without starting a server. Two tests walk tables of cases, while the file test builds a
 * real folder tree because symlinks and canonical paths need one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/bridge_server.hpp"

namespace fs = std::filesystem;
using pln::bridge_file_for;
using pln::bridge_scheme_uri;
using pln::bridge_token_matches;

// A match needs exactly one token parameter whose value is the whole token. A shortened,
// lengthened or repeated token fails, as does the similar key "tokens", while other parameters
// around it do not matter.
TEST(BridgeToken, OnlyTheExactTokenOpensTheSocket) {
  const std::string token = "0123456789abcdef0123";
  struct Case {
    std::string target;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{
           {"/ws?token=" + token, true},
           {"/ws?x=1&token=" + token + "&y=2", true},
           {"/ws", false},
           {"/ws?token=", false},
           {"/ws?token=" + token.substr(1), false},
           {"/ws?token=" + token + "0", false},
           {"/ws?token=" + token + "&token=" + token, false},
           {"/ws?token=%zz", false},
           {"/ws?tokens=" + token, false},
       })
    EXPECT_EQ(bridge_token_matches(c.target, token), c.ok) << c.target;
  // A token too short to be secret never matches, even when given exactly.
  EXPECT_FALSE(bridge_token_matches("/ws?token=short", "short"));
}

TEST(BridgeFiles, ServesOnlyFilesInsideTheWebRoot) {
  fs::path base = fs::temp_directory_path() / ("pagelin-bridge-" + std::to_string(::getpid()));
  // Clears what an aborted run with the same process id may have left; create_symlink would throw
  // on an existing link.
  fs::remove_all(base);
  fs::create_directories(base / "web/assets");
  std::ofstream(base / "web/index.html") << "<html>";
  std::ofstream(base / "web/assets/app.js") << "1";
  std::ofstream(base / "secret.txt") << "no";
  fs::create_symlink(base / "secret.txt", base / "web/link.txt");
  fs::path web = base / "web";
  // Expected paths start from the canonical root, since the temporary folder may itself be reached
  // through a symlink.
  fs::path root = fs::canonical(web);

  EXPECT_EQ(bridge_file_for(web, "/"), root / "index.html");
  EXPECT_EQ(bridge_file_for(web, "/assets/app.js?v=1"), root / "assets/app.js");
  EXPECT_EQ(bridge_file_for(web, "/assets%2Fapp.js"), root / "assets/app.js");
  // Each of these must give an empty path: climbing out with plain or encoded dots, a link whose
  // target lies outside the root, a missing file, a folder, an encoded NUL and targets without a
  // leading slash.
  for (std::string_view bad : {"/../secret.txt", "/assets/../../secret.txt", "/%2e%2e/secret.txt", "/link.txt",
                               "/missing.js", "/assets", "/index.html%00.js", "relative", ""})
    EXPECT_TRUE(bridge_file_for(web, bad).empty()) << bad;
  fs::remove_all(base);
}

// The token pair and empty pairs are dropped and the rest keep their order; "tokenx" stays because
// only the exact key counts. The path must be the scheme name with at most a trailing slash, so
// "/readers/" and "/reader/x" give nothing.
TEST(BridgeReader, OnlySchemeTargetsBecomeSchemeUrlsWithoutTheToken) {
  struct Case {
    std::string_view target;
    std::optional<std::string> uri;
    std::string_view scheme = "reader";
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/reader/?p=QQ&c=1&pg=2&token=abc", "reader://localhost/?p=QQ&c=1&pg=2"},
           {"/reader?token=abc&p=QQ&t=2", "reader://localhost/?p=QQ&t=2"},
           {"/reader/?p=QQ&&tokenx=1&token=", "reader://localhost/?p=QQ&tokenx=1"},
           {"/reader/", "reader://localhost/?"},
           {"/reader/x?p=QQ", std::nullopt},
           {"/readers/?p=QQ", std::nullopt},
           {"/ws?token=abc", std::nullopt},
           {"/index.html", std::nullopt},
           {"/music/?p=QQ&art=1&token=abc", "music://localhost/?p=QQ&art=1", "music"},
           {"/reader/?p=QQ", std::nullopt, "music"},
           {"/musics/?p=QQ", std::nullopt, "music"},
       })
    EXPECT_EQ(bridge_scheme_uri(c.target, c.scheme), c.uri) << c.target;
}
