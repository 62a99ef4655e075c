/*
 * Starts a private dbus-daemon and puts objects on it that answer from a table of prepared
 * replies. A bus writes its configuration, spawns the daemon, waits until the socket accepts and
 * only then changes the environment. A service connects to that address from a thread of its own,
 * which also dispatches calls and closes the connection, while its constructor waits for that
 * thread to report readiness or an error. Recorded calls and kept pipe ends pass between the
 * service thread and the tests under one mutex; arriving calls also signal a condition variable.
 */
#include "platform/testing/fake_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pln::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The socket file appears at bind, before the daemon listens: only a connection shows it is up.
bool accepts_connections(const fs::path& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // sun_path has 108 bytes on Linux, so 107 characters is the longest path taken: copy adds no
  // terminator, and the last zero comes from the cleared structure.
  if (path.size() >= sizeof addr.sun_path) return false;
  path.copy(addr.sun_path, path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// The destructor does not run when this throws, so the path for a daemon that stays silent ends
// and reaps it here.
FakeBus::FakeBus(BusKind kind) {
  fs::path socket = dir_.path() / "bus_socket";
  fs::path config = dir_.path() / "bus.conf";
  // Any client may own any name and talk to anyone, so a fake can take a name such as
  // org.freedesktop.login1 without privileges.
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>pagelin-test</type>
  <listen>unix:path=)" << socket.string()
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
  std::string config_arg = "--config-file=" + config.string();
  // The array points into config_arg, which must outlive the spawn. With --nofork the daemon stays
  // our direct child, so the pid from the spawn is the one to signal and wait for.
  std::vector<char*> argv{const_cast<char*>("dbus-daemon"), config_arg.data(), const_cast<char*>("--nofork"),
                          const_cast<char*>("--nopidfile"), nullptr};
  // Its complaints (descriptor limits in containers, …) go to a file, shown only when it does not come up.
  fs::path log = dir_.path() / "daemon.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start dbus-daemon");
  pid_ = pid;
  // At most 1000 pauses of 10 ms, about ten seconds. The loop ends the same way on success and on
  // timeout, hence the second check below.
  for (int i = 0; i < 1000 && !accepts_connections(socket); ++i) std::this_thread::sleep_for(10ms);
  if (!accepts_connections(socket)) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The daemon has been reaped by now, so the log holds all it wrote.
    std::ifstream in(log);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    throw std::runtime_error("dbus-daemon did not come up: " + said);
  }
  address_ = "unix:path=" + socket.string();
  // Set last: a construction that fails leaves the variable as it was.
  env_ = std::make_unique<ScopedEnv>(kind == BusKind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS",
                                     address_);
}

// The variable is restored before the daemon ends, so it does not name a dead bus. The folder with
// the socket goes after this body, once the daemon has exited.
FakeBus::~FakeBus() {
  env_.reset();
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// The strings and replies are filled in before the thread starts and only read afterwards, so they
// need no lock. calls, read_ends, error and ready are guarded by mutex; bus and node are touched
// by the service thread alone.
struct FakeService::Impl {
  std::string name, path, xml;
  std::map<std::string, std::string> replies;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<Call> calls;
  std::vector<int> read_ends;  // the other end of every descriptor handed out

  // A context of its own lets calls be served whether or not the test runs the default main loop.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::thread thread;
  std::string error;
  // Set on failure as well; a non-empty error tells the two apart.
  bool ready = false;

  // Runs on the service thread. The call is recorded before it is answered, so a client that has
  // its reply already finds the call in calls().
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    // FALSE leaves out type annotations: a lone uint32 4 is recorded as (4,) and not as (uint32
    // 4,).
    gchar* text = g_variant_print(params, FALSE);
    {
      std::lock_guard l(self->mutex);
      self->calls.push_back({method, text});
    }
    g_free(text);
    self->changed.notify_all();
    auto it = self->replies.find(method);
    if (it != self->replies.end() && it->second == kReplyPipe) return self->reply_pipe(invocation);
    // No type is given, so the parser infers it and the text must spell it out: (uint32 1,)
    // answers an unsigned number, (1,) a signed one. An unlisted method and a text that does not
    // parse both end in the error below.
    GVariant* reply =
        it == self->replies.end() ? nullptr : g_variant_parse(nullptr, it->second.c_str(), nullptr, nullptr, nullptr);
    if (!reply) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "not faked");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, reply);
  }

  // The caller gets the writing end and the reading end stays here. Once the last copy of the
  // writing end is closed, the kernel reports a hang-up on the one kept, which is what
  // wait_released counts.
  void reply_pipe(GDBusMethodInvocation* invocation) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
      return;
    }
    GUnixFDList* list = g_unix_fd_list_new();
    // Our copy is closed right after, and the list drops its own with its last reference; a copy
    // left open in this process would keep the hang-up from ever coming.
    g_unix_fd_list_append(list, fds[1], nullptr);  // appends a duplicate
    ::close(fds[1]);
    {
      std::lock_guard l(mutex);
      // Stored before the reply goes out, so a client that closes its end at once is still
      // counted.
      read_ends.push_back(fds[0]);
    }
    // The 0 is an index into the descriptor list, not a descriptor number.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    g_object_unref(list);
  }

  // The caller holds mutex. Ends are not removed once they hang up, so the count is a running
  // total: three handed out and two closed gives 2, however often it is asked.
  std::size_t released_locked() const {
    std::vector<pollfd> p;
    for (int fd : read_ends) p.push_back({fd, POLLIN, 0});
    ::poll(p.data(), p.size(), 0);
    std::size_t n = 0;
    // poll reports a hang-up without being asked for it; bytes waiting in the pipe do not count as
    // a release.
    for (auto& e : p) n += (e.revents & POLLHUP) ? 1 : 0;
    return n;
  }

  void serve(std::string address) {
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration, so this has to come first.
    g_main_context_push_thread_default(context);
    GError* err = nullptr;
    bus = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &err);
    if (bus) {
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      // The parser wants a node as the root, while callers pass just the interface element. Only
      // the first interface is registered.
      std::string wrapped = "<node>" + xml + "</node>";
      node = g_dbus_node_info_new_for_xml(wrapped.c_str(), &err);
      if (node) g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, this, nullptr, &err);
    }
    if (bus && !err) {
      // Requested after the object is registered, so a client that sees the name appear finds the
      // object already there. Waits at most 5000 ms.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
      if (reply) g_variant_unref(reply);
    }
    {
      std::lock_guard l(mutex);
      if (err) error = err->message;
      if (!bus && error.empty()) error = "no bus";
      ready = true;
    }
    changed.notify_all();
    // After a failure the loop is skipped and the thread falls through to the cleanup, so the
    // constructor can join it without a quit.
    if (err)
      g_error_free(err);
    else
      g_main_loop_run(loop);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    if (node) g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context);
  }

  // g_main_loop_run marks the loop as running when it starts, so a direct quit made earlier would
  // be lost and the join would wait forever.
  void quit_and_join() {
    // Quit from inside the loop, so that a loop that has not started yet still sees it.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    thread.join();
  }

  ~Impl() {
    for (int fd : read_ends) ::close(fd);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

FakeService::FakeService(const FakeBus& bus, std::string name, std::string path, std::string interface_xml,
                         std::map<std::string, std::string> replies)
    : impl_(std::make_unique<Impl>()) {
  impl_->name = std::move(name);
  impl_->path = std::move(path);
  impl_->xml = std::move(interface_xml);
  impl_->replies = std::move(replies);
  // The address is copied into the thread, which then needs nothing from the FakeBus object.
  impl_->thread = std::thread([this, address = bus.address()] { impl_->serve(address); });
  std::unique_lock l(impl_->mutex);
  impl_->changed.wait(l, [&] { return impl_->ready; });
  if (!impl_->error.empty()) {
    // The thread is already on its way out, but it must be joined before impl_ goes: destroying a
    // joinable std::thread terminates the process.
    std::string error = impl_->error;
    l.unlock();
    impl_->thread.join();
    throw std::runtime_error("fake " + impl_->name + ": " + error);
  }
}

FakeService::~FakeService() { impl_->quit_and_join(); }

std::vector<FakeService::Call> FakeService::calls() const {
  std::lock_guard l(impl_->mutex);
  return impl_->calls;
}

// May return more than n calls, or fewer when the time runs out, so the caller has to check the
// size.
std::vector<FakeService::Call> FakeService::wait_calls(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock l(impl_->mutex);
  impl_->changed.wait_for(l, timeout, [&] { return impl_->calls.size() >= n; });
  return impl_->calls;
}

// Polls every 5 ms because a closing descriptor wakes no condition variable. The lock is dropped
// between turns so that the service can go on recording, and even a timeout of zero counts once.
std::size_t FakeService::wait_released(std::size_t n, std::chrono::milliseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t got;
    {
      std::lock_guard l(impl_->mutex);
      got = impl_->released_locked();
    }
    if (got >= n || std::chrono::steady_clock::now() >= until) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// GLib refuses methods that the XML does not declare before on_call sees them, so they are not
// recorded either.
std::unique_ptr<FakeService> fake_file_manager(const FakeBus& bus) {
  return std::make_unique<FakeService>(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       R"(<interface name="org.freedesktop.FileManager1">
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface>)",
                                       std::map<std::string, std::string>{{"ShowFolders", "()"}, {"ShowItems", "()"}});
}

}  // namespace pln::testing
