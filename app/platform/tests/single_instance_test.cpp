/*
 * These tests drive the hand-over of a later start's arguments to the program already running: the
 * message bytes, the private folder, and the claim that decides who serves. One process usually
 * plays both sides, with a claim or a direct send as the client and an Inbox as the receiver. For
 * a peer under another user the test binary runs itself again, and an environment variable turns
 * that copy into a client. A claim returns a server that still has to be started before anyone is
 * answered.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "core/bytes.hpp"
#include "platform/testing/scoped_env.hpp"

// POSIX leaves it to the program to declare this, and it has to sit outside the unnamed namespace
// to name the C library's variable.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using pln::HandOver;
using pln::testing::ScopedEnv;
using pln::testing::TempDir;

// Run as a hand-over client (under another user in the refusal test): sends one hand-over to the folder
// named by the variable and exits 0 when it was taken, 3 when not.
const bool kClientMode = [] {
  // This runs while globals are initialised, before main, so a copy started with the variable set
  // sends its message and ends without running a single test.
  if (const char* folder = std::getenv("PLN_TEST_HAND_OVER_TO")) {
    bool taken = pln::send_hand_over(folder, pln::encode_hand_over({{"pagelin", "x.cbz"}, "/"}), 3s);
    std::_Exit(taken ? 0 : 3);
  }
  return false;
}();

// Collects what a server receives.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<HandOver> got;
  // The callback keeps a pointer to this Inbox, so the tests declare the Inbox before the claim
  // that owns the server: destruction runs in reverse, and the server goes first.
  pln::InstanceServer::Receiver receiver() {
    return [this](HandOver h) {
      std::lock_guard l(m);
      got.push_back(std::move(h));
      cv.notify_all();
    };
  }
  // Returns the real count, not whether the wait succeeded. On a timeout it is below n, and a
  // surplus message makes it larger, so comparing it for equality catches both.
  std::size_t wait_for(std::size_t n) {
    std::unique_lock l(m);
    cv.wait_for(l, 5s, [&] { return got.size() >= n; });
    return got.size();
  }
};

TEST(HandOverMessage, RoundTripsRawBytes) {
  // The lone byte E9 is not valid UTF-8, and the last argument is empty; both have to come back
  // unchanged.
  HandOver h{{"/usr/bin/pagelin", "rel/x.cbz", "pagelin://cb?x=1", std::string("caf\xe9", 4), ""}, "/home/u"};
  auto back = pln::decode_hand_over(pln::encode_hand_over(h));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, h.args);
  EXPECT_EQ(back->cwd, h.cwd);
}

TEST(HandOverMessage, RefusesAnythingMalformed) {
  const std::string good = pln::encode_hand_over({{"a", "b"}, "/"});
  auto u32 = [](std::uint32_t v) {
    std::string s;
    pln::append_le32(s, v);
    return s;
  };
  // Each case breaks one expectation about the layout: eight bytes of magic, a little-endian item
  // count, then a length and bytes for each item. "Length past the end" announces one item of 100
  // bytes but supplies 3. The NUL case passes an explicit length of 3, since a plain literal would
  // stop at the "a".
  const std::vector<std::pair<const char*, std::string>> cases{
      {"empty", ""},
      {"wrong magic", "PLNHAND2" + good.substr(8)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"trailing byte", good + "x"},
      {"no items", "PLNHAND1" + u32(0)},
      {"too many items", "PLNHAND1" + u32(70000)},
      {"length past the end", "PLNHAND1" + u32(1) + u32(100) + "abc"},
      {"NUL inside an item", "PLNHAND1" + u32(1) + u32(3) + std::string("a\0b", 3)},
      {"over the size limit", good + std::string(pln::kMaxHandOverBytes, 'x')},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(pln::decode_hand_over(bytes)) << name;
}

TEST(InstanceFolder, IsPrivateAndRefusesFoldersOthersCouldUse) {
  TempDir runtime;
  {
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    auto folder = pln::instance_folder("app.test");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, runtime.path() / "app.test");
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(folder->c_str(), 0755);
    // A folder that already exists with wider permissions is refused, not quietly narrowed back to
    // 0700.
    EXPECT_FALSE(pln::instance_folder("app.test"));

    fs::create_directory(runtime.path() / "elsewhere");
    ::chmod((runtime.path() / "elsewhere").c_str(), 0700);
    // The link's target is itself a 0700 directory, so its permissions can't be what causes the
    // refusal.
    fs::create_directory_symlink(runtime.path() / "elsewhere", runtime.path() / "linked");
    EXPECT_FALSE(pln::instance_folder("linked"));
  }
  // The cast gives both list elements one type, which the deduction needs. An absent variable and
  // a relative path must both lead to the /tmp fallback.
  for (const char* value : {(const char*)nullptr, "relative/dir"}) {
    ScopedEnv env("XDG_RUNTIME_DIR", value ? std::optional<std::string>(value) : std::nullopt);
    // /tmp is shared, so the process id keeps parallel runs apart: process 4242 under user 1000
    // expects /tmp/pln-test-4242-1000.
    std::string id = fmt::format("pln-test-{}", ::getpid());
    auto folder = pln::instance_folder(id);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(*folder, fs::path("/tmp") / fmt::format("{}-{}", id, ::geteuid()));
    fs::remove_all(*folder);
  }
}

TEST(SingleInstance, SecondStartHandsOverAndGarbageIsIgnored) {
  TempDir dir;
  Inbox inbox;
  auto first = pln::claim_instance(dir.path(), {{"pagelin"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->server);
  EXPECT_FALSE(first->handed_over);

  // A second start that comes before the first listens waits in the backlog.
  std::optional<pln::Result<pln::InstanceClaim>> second;
  // The second claim blocks until it is answered, so it needs its own thread while this one starts
  // the server. The result is read only after the join.
  std::thread t([&] { second = pln::claim_instance(dir.path(), {{"pagelin", "book.cbz"}, "/home/u"}, 5s); });
  first->server->start(inbox.receiver());
  t.join();
  ASSERT_TRUE(*second) << second->error();
  EXPECT_TRUE((*second)->handed_over);
  EXPECT_FALSE((*second)->server);
  ASSERT_EQ(inbox.wait_for(1), 1u);
  EXPECT_EQ(inbox.got[0].args, (std::vector<std::string>{"pagelin", "book.cbz"}));
  EXPECT_EQ(inbox.got[0].cwd, "/home/u");

  EXPECT_FALSE(pln::send_hand_over(dir.path(), "garbage", 2s));
  EXPECT_FALSE(pln::send_hand_over(dir.path(), "", 2s));
  EXPECT_TRUE(pln::send_hand_over(dir.path(), pln::encode_hand_over({{"pagelin", "2"}, "/"}), 2s));
  // A count of exactly 2 also shows that neither refused message reached the receiver.
  ASSERT_EQ(inbox.wait_for(2), 2u);
  EXPECT_EQ(inbox.got[1].args.back(), "2");

  // Once the first has gone, the next start is the first again.
  first->server.reset();
  EXPECT_FALSE(fs::exists(dir.path() / "instance.sock"));
  auto again = pln::claim_instance(dir.path(), {{"pagelin"}, "/"});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->server);
}

TEST(SingleInstance, NobodyAnsweringIsAnError) {
  TempDir dir;
  auto first = pln::claim_instance(dir.path(), {{"pagelin"}, "/"});
  ASSERT_TRUE(first);
  // Holding the lock without ever accepting.
  auto second = pln::claim_instance(dir.path(), {{"pagelin"}, "/"}, 200ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Pagelin is already running but did not answer.");
}

int run_client(const fs::path& folder, bool as_other_user) {
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> argv;
  if (as_other_user) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.push_back(self);
  // Pointers are taken only once argv is complete, because a later push_back could move the
  // strings. The list must end in a null pointer.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // Set before the spawn, since the child receives the environment as it stands at that moment.
  ScopedEnv env("PLN_TEST_HAND_OVER_TO", folder.string());
  pid_t pid = -1;
  // The -1 for a failed spawn or a death by signal matches neither 0 nor 3, so it can't pass for a
  // client's answer.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, RefusesPeersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  TempDir dir;
  Inbox inbox;
  auto first = pln::claim_instance(dir.path(), {{"pagelin"}, "/"});
  ASSERT_TRUE(first);
  first->server->start(inbox.receiver());
  // Let the other user reach the socket at all: only the uid check stands in its way.
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir.path() / "instance.sock").c_str(), 0777);

  EXPECT_EQ(run_client(dir.path(), true), 3);
  // The same binary, folder and permissions now succeed, which pins the refusal above on the user
  // alone.
  EXPECT_EQ(run_client(dir.path(), false), 0);
  ASSERT_EQ(inbox.wait_for(1), 1u);
  EXPECT_EQ(inbox.got.size(), 1u);
}

}  // namespace
