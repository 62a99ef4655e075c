#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/net_mount.hpp"
#include "platform/tcp_probe.hpp"

namespace pln {
namespace {

using namespace std::chrono_literals;

// A loopback listener on an ephemeral port; closed again when `listen` is false (a port nobody holds).
struct Loopback {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  std::uint16_t port = 0;
  explicit Loopback(bool listen) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (listen) {
      ::listen(fd, 4);
    } else {
      ::close(fd);
      fd = -1;
    }
  }
  ~Loopback() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(TcpProbe, OpenOnlyWhenSomethingListens) {
  Loopback open(true), closed(false);
  EXPECT_TRUE(tcp_port_open("127.0.0.1", open.port, 4000ms));
  EXPECT_FALSE(tcp_port_open("127.0.0.1", closed.port, 4000ms));
  EXPECT_FALSE(tcp_port_open(std::string("127.0.0.1\0evil", 14), open.port, 4000ms));
  EXPECT_FALSE(tcp_port_open("", open.port, 4000ms));
}

TEST(ShareUri, EveryPartIsPercentEncoded) {
  struct Case {
    ShareAddress address;
    const char* uri;
  } cases[] = {
      {{ShareProtocol::Smb, "nas", {}, "Manga", {}}, "smb://nas/Manga"},
      {{ShareProtocol::Smb, "nas", {}, "", {}}, "smb://nas"},
      {{ShareProtocol::Davs, "cloud", 8443, "dav", {}}, "davs://cloud:8443/dav"},
      {{ShareProtocol::Dav, "host", {}, "", {}}, "dav://host"},
      {{ShareProtocol::Smb, "nas", {}, "My Manga/100%/#1?", std::string("me@home")},
       "smb://me%40home@nas/My%20Manga/100%25/%231%3F"},
  };
  for (const auto& c : cases) EXPECT_EQ(share_uri(c.address), c.uri);
}

// The window's way: the mount runs on its main context with the operation it hands in, while the command's
// thread waits. Nothing listens on port 1, so the mount fails whether or not gvfs is running.
TEST(GioMounter, RunsOnTheGivenMainContextWithTheGivenOperation) {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread ui([&] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  std::atomic<int> made = 0;
  auto mounter = make_gio_mounter({[&] {
                                     ++made;
                                     return g_mount_operation_new();
                                   },
                                   context});
  auto outcome = mounter->mount({ShareProtocol::Smb, "127.0.0.1", 1, "share", {}});
  EXPECT_EQ(outcome.kind, MountOutcome::Kind::Failed);
  EXPECT_EQ(made, 1);
  g_main_loop_quit(loop);
  ui.join();
  g_main_loop_unref(loop);
  g_main_context_unref(context);
}

}  // namespace
}  // namespace pln
