/*
 * Talks to a long-running child process through three pipes, each wait bounded by a deadline.
 * Writing and reading both loop over wait_for, which polls the wanted pipe together with standard
 * error, so that the child's messages are collected while data flows. A missed deadline kills the
 * child, and from then on an exchange reports it as ended, with the last line kept from its
 * standard error.
 */
#include "platform/kept_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/child_spawn.hpp"

namespace pln {
namespace {

constexpr std::size_t kErrTail = 4096;

std::unexpected<KeptChildError> error(KeptChildFault fault, std::string text) {
  return std::unexpected(KeptChildError{fault, std::move(text)});
}

}  // namespace

std::expected<KeptChild, KeptChildError> KeptChild::start(const std::filesystem::path& exe,
                                                          const std::vector<std::string>& args) {
  auto in = make_pipe(), out = make_pipe(), err = make_pipe();
  for (auto* p : {&in, &out, &err})
    if (!*p) return error(KeptChildFault::Start, p->error());
  auto spawned = spawn_child(exe, args, {}, {in->read.get(), out->write.get(), err->write.get()}, true);
  if (!spawned) return error(KeptChildFault::Start, spawned.error());
  const pid_t pid = *spawned;
  // The child's ends stay in the local pipes and close on return; were they kept open here,
  // reading its output would never meet the end of file.
  UniqueFd in_write = std::move(in->write), out_read = std::move(out->read), err_read = std::move(err->read);
  KeptChild c;
  c.pid_ = pid;
  c.in_ = std::move(in_write);
  c.out_ = std::move(out_read);
  c.err_ = std::move(err_read);
  // Without this, a write bigger than the room left in the pipe would block past the deadline.
  for (int fd : {c.in_.get(), c.out_.get(), c.err_.get()}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
  return c;
}

// The source's pid becomes -1, so its destructor doesn't kill the child that was handed over.
KeptChild::KeptChild(KeptChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      err_tail_(std::move(other.err_tail_)) {}

KeptChild::~KeptChild() { kill(); }

// Signals the whole process group, then reaps the child. err_tail_ is kept, so later exchanges can
// still say why it ended; a second call does nothing.
void KeptChild::kill() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  reap_child(pid_, true);
  // Forgotten once reaped, since the system may give the number to another process.
  pid_ = -1;
  in_.reset();
  out_.reset();
  err_.reset();
}

// Trailing newlines and spaces are dropped before the last line is cut out: "one\ntwo\n" gives
// "two", and no output gives an empty text.
KeptChildError KeptChild::ended() const {
  std::string_view tail(err_tail_);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.remove_suffix(1);
  if (auto nl = tail.rfind('\n'); nl != std::string_view::npos) tail.remove_prefix(nl + 1);
  return {KeptChildFault::Ended, std::string(tail)};
}

std::expected<void, KeptChildError> KeptChild::wait_for(int fd, short events, Deadline deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill();
      return error(KeptChildFault::Timeout, "it did not answer in time");
    }
    // poll ignores a negative descriptor, so standard error drops out once closed. It is watched
    // here because a child blocked on a full error pipe would never answer.
    pollfd fds[2] = {{fd, events, 0}, {err_ ? err_.get() : -1, POLLIN, 0}};
    int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) return error(KeptChildFault::Io, std::strerror(errno));
    if (n <= 0) continue;
    if (fds[1].revents) {
      char buf[4096];
      ssize_t r = ::read(err_.get(), buf, sizeof buf);
      if (r > 0) {
        err_tail_.append(buf, static_cast<std::size_t>(r));
        if (err_tail_.size() > kErrTail) err_tail_.erase(0, err_tail_.size() - kErrTail);
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        err_.reset();
      }
    }
    // Any event counts, a hang-up or an error too: the caller's read or write then learns which it
    // was.
    if (fds[0].revents) return {};
  }
}

void KeptChild::drain_error(Deadline until) {
  char buf[4096];
  while (err_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{err_.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    ssize_t r = ::read(err_.get(), buf, sizeof buf);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (r <= 0) return err_.reset();
    err_tail_.append(buf, static_cast<std::size_t>(r));
    if (err_tail_.size() > kErrTail) err_tail_.erase(0, err_tail_.size() - kErrTail);
  }
}

std::expected<void, KeptChildError> KeptChild::write_all(std::string_view bytes, Deadline deadline) {
  if (pid_ <= 0 || !in_) return std::unexpected(ended());
  while (!bytes.empty()) {
    TRY(wait_for(in_.get(), POLLOUT, deadline));
    ssize_t w = write_no_sigpipe(in_.get(), bytes.data(), bytes.size());
    if (w > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(w));
    } else if (w < 0 && errno == EPIPE) {
      in_.reset();
      return std::unexpected(ended());
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      return error(KeptChildFault::Io, std::strerror(errno));
    }
  }
  return {};
}

std::expected<std::string, KeptChildError> KeptChild::read_exact(std::size_t n, Deadline deadline) {
  if (pid_ <= 0 || !out_) return std::unexpected(ended());
  std::string out;
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    TRY(wait_for(out_.get(), POLLIN, deadline));
    ssize_t r = ::read(out_.get(), out.data() + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      out_.reset();
      // The child's last words may arrive after its output has closed, so they get up to two
      // seconds, or less when the deadline is nearer.
      drain_error(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2)));
      return std::unexpected(ended());
    } else if (errno != EAGAIN && errno != EINTR) {
      return error(KeptChildFault::Io, std::strerror(errno));
    }
  }
  return out;
}

}  // namespace pln
