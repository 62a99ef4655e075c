/*
 * Covers finding and opening a numbered Discord socket below a runtime folder, and the errors a
 * client gets when the other end stays silent or hangs up. Fake servers with small handlers play
 * that other end, in temporary folders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/discord_ipc.hpp"
#include "platform/testing/fake_ipc_server.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeIpcServer;
using testing::TempDir;

// Answers every 4 bytes it reads with the same 4 bytes.
void echo(IpcStream& s) {
  char buf[4];
  // The array's size sets how much is read, and a failed read, as when the client hangs up, ends
  // the handler.
  while (s.read_exact(buf)) {
    if (!s.write_all(std::string_view(buf, 4))) return;
  }
}

TEST(DiscordIpc, CandidatesAreTheRuntimeFolderThenTheSandboxes) {
  auto c = discord_ipc_candidates("/run/user/1000", 3);
  EXPECT_EQ(c, (std::vector<fs::path>{"/run/user/1000/discord-ipc-3",
                                      "/run/user/1000/app/com.discordapp.Discord/discord-ipc-3",
                                      "/run/user/1000/snap.discord/discord-ipc-3"}));
}

TEST(DiscordIpc, OpensTheSocketOfItsNumberWhereverItLives) {
  TempDir dir;
  FakeIpcServer flatpak(dir.path() / "app/com.discordapp.Discord/discord-ipc-1", echo);
  FakeIpcServer snap(dir.path() / "snap.discord/discord-ipc-2", echo);
  // Number 0 exists but is a regular file, which must give its own error; number 3 exists nowhere.
  std::ofstream(dir.path() / "discord-ipc-0") << "not a socket";
  auto connector = discord_ipc_connector(1s, dir.path());

  auto none = connector->open(0);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("not a socket"), std::string::npos) << none.error();
  EXPECT_FALSE(connector->open(3));

  // Socket 1 lives only in the Flatpak folder and 2 only in the Snap one, so opening them proves
  // that the search goes past the first candidate.
  for (unsigned index : {1u, 2u}) {
    auto stream = connector->open(index);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->write_all("ping"));
    char back[4];
    ASSERT_TRUE((*stream)->read_exact(back));
    EXPECT_EQ(std::string_view(back, 4), "ping");
  }
  EXPECT_EQ(flatpak.connections(), 1);
  EXPECT_EQ(snap.connections(), 1);
}

TEST(DiscordIpc, SkipsSocketsOfOtherUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a socket away";
  TempDir dir;
  FakeIpcServer server(dir.path() / "discord-ipc-0", echo);
  ASSERT_EQ(::chown((dir.path() / "discord-ipc-0").c_str(), 65534, 65534), 0);
  auto stream = discord_ipc_connector(1s, dir.path())->open(0);
  ASSERT_FALSE(stream);
  EXPECT_NE(stream.error().find("another user"), std::string::npos) << stream.error();
  // No connection was counted, so the owner is checked before connecting.
  EXPECT_EQ(server.connections(), 0);
}

TEST(DiscordIpc, ASilentOrVanishedPeerEndsReadsAndWritesWithAnError) {
  TempDir dir;
  // Reads everything and never answers, which leaves the client waiting until its 100 ms run out.
  FakeIpcServer silent(dir.path() / "discord-ipc-0", [](IpcStream& s) {
    char buf[1];
    while (s.read_exact(buf)) {
    }
  });
  FakeIpcServer closing(dir.path() / "discord-ipc-1", [](IpcStream&) {});
  auto connector = discord_ipc_connector(100ms, dir.path());

  auto quiet = connector->open(0);
  ASSERT_TRUE(quiet);
  char buf[8];
  auto read = (*quiet)->read_exact(buf);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "read timed out");

  auto gone = connector->open(1);
  ASSERT_TRUE(gone);
  read = (*gone)->read_exact(buf);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "the pipe was closed");
  // Writing into a closed connection is an error, not a SIGPIPE.
  Status wrote;
  // Up to 100 writes of 4096 bytes, 409,600 in all, stop at the first failure. A fresh Status
  // means success, which lets the loop start.
  for (int i = 0; i < 100 && wrote; ++i) wrote = (*gone)->write_all(std::string(4096, 'x'));
  EXPECT_FALSE(wrote);
}

}  // namespace
}  // namespace pln
