/*
 * Finds and connects to a local Discord socket and wraps it as a blocking byte stream with time
 * limits. SocketConnector::open walks the paths from discord_ipc_candidates, hands the ones that
 * exist to connect_owned, and returns the first that passes its checks as a SocketStream. The time
 * limits are set once on the descriptor before connecting, and the stream's reads and writes then
 * rely on them.
 */
#include "platform/discord_ipc.hpp"

#include "platform/socket_stream.hpp"
#include "platform/unique_fd.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pln {

namespace fs = std::filesystem;

namespace {

std::string reason() { return std::strerror(errno); }

class SocketStream final : public IpcStream {
 public:
  explicit SocketStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // send may take only part of the bytes, so the sent prefix is dropped and the rest goes round
  // again.
  Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      // No SIGPIPE when the client has gone: the error comes back as EPIPE instead.
      ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        // The socket is blocking, so EAGAIN here means that SO_SNDTIMEO ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("write timed out");
        return fail("write failed: " + reason());
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  // Fills the whole span or fails. The time limit holds for each recv, not for the sum, and bytes
  // read before a failure are gone from the stream.
  Status read_exact(std::span<char> into) override {
    std::size_t got = 0;
    while (got < into.size()) {
      ssize_t n = ::recv(fd_.get(), into.data() + got, into.size() - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("read timed out");
        return fail("read failed: " + reason());
      }
      // At least one byte was asked for, so zero can only mean the end of the stream.
      if (n == 0) return fail("the pipe was closed");
      got += static_cast<std::size_t>(n);
    }
    return {};
  }

 private:
  UniqueFd fd_;
};

Result<UniqueFd> connect_owned(const fs::path& path, std::chrono::milliseconds timeout) {
  struct stat st {};
  // lstat does not follow links, so a symlink at this path is refused below as not a socket.
  if (::lstat(path.c_str(), &st) != 0) return fail(path.string() + ": " + reason());
  if (!S_ISSOCK(st.st_mode)) return fail(path.string() + ": not a socket");
  if (st.st_uid != ::geteuid()) return fail(path.string() + ": owned by another user");

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 bytes pass and 108 are
  // refused.
  if (path.native().size() >= sizeof addr.sun_path) return fail(path.string() + ": path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail("socket: " + reason());
  // Milliseconds split into seconds and microseconds: 1500 gives 1 and 500000. Set before connect
  // because SO_SNDTIMEO limits that call as well.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return fail(path.string() + ": " + reason());
  // The file's owner is not necessarily who listens on it.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid())
    return fail(path.string() + ": the listener runs as another user");
  return fd;
}

class SocketConnector final : public IpcConnector {
 public:
  SocketConnector(std::chrono::milliseconds timeout, std::optional<fs::path> runtime_dir)
      : timeout_(timeout), runtime_dir_(std::move(runtime_dir)) {}

  Result<std::unique_ptr<IpcStream>> open(unsigned index) override {
    std::optional<fs::path> base = runtime_dir_;
    if (!base) {
      const char* env = std::getenv("XDG_RUNTIME_DIR");
      // An unset, empty or relative value is refused alike, since each fails the test for a
      // leading slash.
      if (!env || *env != '/') return fail("XDG_RUNTIME_DIR is not set");
      base = fs::path(env);
    }
    // What the caller sees if no candidate exists; a candidate that exists but fails replaces it
    // with its own reason.
    std::string last = "no discord-ipc-" + std::to_string(index) + " socket";
    for (const auto& candidate : discord_ipc_candidates(*base, index)) {
      std::error_code ec;
      // symlink_status sees a dangling link as existing, so connect_owned gets to report it
      // instead of it being skipped silently.
      if (!fs::exists(fs::symlink_status(candidate, ec))) continue;
      auto fd = connect_owned(candidate, timeout_);
      if (fd) return socket_stream(std::move(*fd));
      last = fd.error();
    }
    return fail(last);
  }

 private:
  std::chrono::milliseconds timeout_;
  std::optional<fs::path> runtime_dir_;
};

}  // namespace

std::unique_ptr<IpcStream> socket_stream(UniqueFd fd) { return std::make_unique<SocketStream>(std::move(fd)); }

std::vector<fs::path> discord_ipc_candidates(const fs::path& runtime_dir, unsigned index) {
  std::string name = "discord-ipc-" + std::to_string(index);
  // For index 0 under /run/user/1000 the first path is /run/user/1000/discord-ipc-0; the sandbox
  // folders follow.
  return {runtime_dir / name, runtime_dir / "app" / "com.discordapp.Discord" / name,
          runtime_dir / "snap.discord" / name};
}

std::unique_ptr<IpcConnector> discord_ipc_connector(std::chrono::milliseconds io_timeout,
                                                    std::optional<fs::path> runtime_dir) {
  return std::make_unique<SocketConnector>(io_timeout, std::move(runtime_dir));
}

}  // namespace pln
