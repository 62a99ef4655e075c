/*
 * Decides by a file lock which process is the first instance, and moves a later one's arguments
 * and working directory to it over a Unix socket. claim_instance tries the lock: the winner binds
 * the socket and gets a server, the loser encodes its data and sends it through send_hand_over. On
 * the winner's side, serve polls on its own thread, take checks and decodes one connection, and
 * the receiver gets the result. The lock, not the socket file, tells who is running, so the socket
 * is removed only while the lock is held.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "core/bytes.hpp"
#include "core/log.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kMagic = "PLNHAND1";
// Counts the working directory too, so a message can carry at most 65535 arguments.
constexpr std::uint32_t kMaxItems = 65536;
constexpr char kAck = 'K';

auto log() { return logger("app_lib::single_instance"); }

// Moves `in` past the number it reads. With fewer than four bytes left it returns false and
// changes neither argument, so the decoder can stop at a truncated message.
bool take_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = read_le32(in, 0);
  in.remove_prefix(4);
  return true;
}

fs::path socket_path(const fs::path& folder) { return folder / "instance.sock"; }

// None when the path and its closing NUL do not fit sun_path. On Linux that array has 108 bytes,
// so 107 is the longest path.
std::optional<sockaddr_un> socket_address(const fs::path& folder) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = socket_path(folder).string();
  if (p.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

std::string errno_text(int e) { return std::strerror(e); }

void set_timeout(int fd, int option, std::chrono::milliseconds d) {
  // The kernel takes a zero timeval as no timeout at all, and a deadline that has passed gives
  // zero or less, so the shortest wait is one millisecond.
  if (d < 1ms) d = 1ms;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  // The part below a second, in microseconds: 2500 ms gives tv_sec 2 and tv_usec 500000.
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// send may take only part of the bytes, so the loop drops what went out and sends the rest. After
// false, part of the message may already have left.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a closed peer shows as an error here; a SIGPIPE would end the process by
    // default.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until the peer ends its side; none when it sends more than the limit or stalls.
std::optional<std::string> read_message(int fd) {
  std::string data;
  char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return data;
    // Tested before the append, so `data` never passes the limit; exactly kMaxHandOverBytes is
    // still accepted.
    if (data.size() + static_cast<std::size_t>(n) > kMaxHandOverBytes) return std::nullopt;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

// With cwd "/h" and args "app" and "x" the message is 30 bytes: 8 of magic, the count 3 in 4, then
// 4+2, 4+3 and 4+1.
std::string encode_hand_over(const HandOver& h) {
  std::string out(kMagic);
  append_le32(out, static_cast<std::uint32_t>(h.args.size() + 1));
  auto item = [&](const std::string& s) {
    append_le32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
  };
  item(h.cwd);
  for (const auto& a : h.args) item(a);
  return out;
}

std::optional<HandOver> decode_hand_over(std::string_view in) {
  if (in.size() > kMaxHandOverBytes || !in.starts_with(kMagic)) return std::nullopt;
  in.remove_prefix(kMagic.size());
  std::uint32_t count = 0;
  if (!take_u32(in, count) || count == 0 || count > kMaxItems) return std::nullopt;
  HandOver h;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    // The length is compared with what is left because remove_prefix past the end of a view is
    // undefined.
    if (!take_u32(in, len) || len > in.size()) return std::nullopt;
    std::string s(in.substr(0, len));
    in.remove_prefix(len);
    if (s.find('\0') != std::string::npos) return std::nullopt;  // no path or argument holds a NUL
    if (i == 0)
      h.cwd = std::move(s);
    else
      h.args.push_back(std::move(s));
  }
  if (!in.empty()) return std::nullopt;
  return h;
}

Result<fs::path> instance_folder(std::string_view app_id) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path folder = runtime && *runtime == '/' ? fs::path(runtime) / app_id
                                               : fs::path("/tmp") / fmt::format("{}-{}", app_id, ::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("Cannot create the folder {}: {}", folder.string(), errno_text(errno)));
  // lstat looks at the entry itself, so a symbolic link fails the directory test instead of being
  // judged by its target. One group or other permission bit is enough to refuse: 0750 & 077 leaves
  // 050.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return fail(fmt::format("Cannot read the folder {}: {}", folder.string(), errno_text(errno)));
  // Anyone who could write here could stand in for the running instance.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return fail(fmt::format("The folder {} is not private to this user.", folder.string()));
  return folder;
}

struct InstanceServer::Impl {
  fs::path folder;
  UniqueFd lock;
  UniqueFd listener;
  // A byte written to wake_write makes wake_read readable, which ends the endless poll in serve.
  UniqueFd wake_read, wake_write;
  std::thread thread;

  ~Impl() {
    // The thread must be gone before the listener closes, since it polls that descriptor by
    // number.
    stop();
    listener.reset();
    // The socket goes before the lock, so it never removes a later instance's socket.
    ::unlink(socket_path(folder).c_str());
    lock.reset();
  }

  // Does nothing when no thread runs, so the destructor may follow an explicit stop. It waits for
  // a receiver in progress to return, and must not be called from the receiver, because a thread
  // cannot join itself.
  void stop() {
    if (!thread.joinable()) return;
    char c = 0;
    [[maybe_unused]] auto n = ::write(wake_write.get(), &c, 1);
    thread.join();
  }

  void serve(const Receiver& receive) {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log()->error("hand-over socket failed: {}", errno_text(errno));
        return;
      }
      // Stopping goes before accepting: connections still in the backlog are then not served.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) continue;
      if (auto h = take(conn.get())) {
        conn.reset();
        // An exception leaving a thread's function ends the program, so a std::exception is logged
        // and the loop goes on.
        try {
          receive(std::move(*h));
        } catch (const std::exception& e) {
          log()->error("hand-over not handled: {}", e.what());
        }
      }
    }
  }

  // One connection: the peer's user is checked before a byte is read.
  static std::optional<HandOver> take(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel recorded these credentials at connect time; they do not come from the message.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) return std::nullopt;
    if (peer.uid != ::geteuid()) {
      log()->warn("refused a hand-over from user {}", peer.uid);
      return std::nullopt;
    }
    set_timeout(fd, SO_RCVTIMEO, 2s);
    set_timeout(fd, SO_SNDTIMEO, 2s);
    auto bytes = read_message(fd);
    auto h = bytes ? decode_hand_over(*bytes) : std::nullopt;
    if (!h) {
      log()->warn("ignored a malformed hand-over");
      return std::nullopt;
    }
    // Sent after decoding but before the receiver runs: it says that the hand-over was well
    // formed, not that it was handled.
    write_all(fd, std::string_view(&kAck, 1));
    return h;
  }
};

InstanceServer::InstanceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceServer::~InstanceServer() = default;

// A call while the thread runs does nothing, and its receiver is dropped. The thread borrows Impl
// by raw pointer, which holds because Impl's destructor joins it.
void InstanceServer::start(Receiver receive) {
  if (impl_->thread.joinable()) return;
  impl_->thread = std::thread([impl = impl_.get(), receive = std::move(receive)] { impl->serve(receive); });
}

void InstanceServer::stop() { impl_->stop(); }

bool send_hand_over(const fs::path& folder, std::string_view message, std::chrono::milliseconds wait) {
  auto addr = socket_address(folder);
  if (!addr) return false;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto remaining = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // The running instance may be between taking the lock and listening: retry until the deadline.
  for (;;) {
    // A new socket for each attempt, since POSIX leaves a socket's state unspecified after a
    // failed connect.
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return false;
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      set_timeout(s.get(), SO_SNDTIMEO, remaining());
      set_timeout(s.get(), SO_RCVTIMEO, remaining());
      // The shutdown that follows lets read_message in the peer see the end; without it both sides
      // would wait for each other. Once connected, a failure is final, so the message is not sent
      // twice.
      if (!write_all(s.get(), message)) return false;
      ::shutdown(s.get(), SHUT_WR);
      char answer = 0;
      ssize_t n;
      do n = ::recv(s.get(), &answer, 1, 0);
      while (n < 0 && errno == EINTR);
      return n == 1 && answer == kAck;
    }
    if (remaining() <= 0ms) return false;
    std::this_thread::sleep_for(20ms);
  }
}

Result<InstanceClaim> claim_instance(const fs::path& folder, const HandOver& mine, std::chrono::milliseconds wait) {
  auto addr = socket_address(folder);
  if (!addr) return fail(fmt::format("The folder {} has too long a name for a socket.", folder.string()));
  fs::path lock_path = folder / "instance.lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail(fmt::format("Cannot open {}: {}", lock_path.string(), errno_text(errno)));

  // The kernel drops a flock when its last descriptor closes, even in a crash, so a dead instance
  // keeps nobody out. LOCK_NB makes a held lock an immediate answer.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(fmt::format("Cannot lock {}: {}", lock_path.string(), errno_text(errno)));
    lock.reset();
    if (!send_hand_over(folder, encode_hand_over(mine), wait))
      return fail("Pagelin is already running but did not answer.");
    return InstanceClaim{nullptr, true};
  }

  auto impl = std::make_unique<InstanceServer::Impl>();
  impl->folder = folder;
  // From here on an early return destroys impl, which removes the socket path and frees the lock.
  impl->lock = std::move(lock);
  // A socket left by a copy that crashed: the lock says nobody listens on it.
  ::unlink(socket_path(folder).c_str());
  impl->listener = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listener) return fail(fmt::format("Cannot create a socket: {}", errno_text(errno)));
  if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(impl->listener.get(), 16) != 0)
    return fail(fmt::format("Cannot listen on {}: {}", socket_path(folder).string(), errno_text(errno)));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return fail(fmt::format("Cannot create a pipe: {}", errno_text(errno)));
  impl->wake_read = UniqueFd(wake[0]);
  impl->wake_write = UniqueFd(wake[1]);
  return InstanceClaim{std::make_unique<InstanceServer>(std::move(impl)), false};
}

}  // namespace pln
