/*
 * Starts a child on two pipes and serves both from one poll loop, since writing the whole input
 * first could hang once the child's output filled its pipe. That loop ends when the output reaches
 * end of file, and a second one waits for the exit. A single deadline covers both.
 */
#include "platform/piped_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/child_spawn.hpp"
#include "platform/unique_fd.hpp"

namespace pln {
namespace {

std::unexpected<ChildFailure> failure(ChildFault fault, std::string text) {
  return std::unexpected(ChildFailure{fault, std::move(text)});
}

}  // namespace

std::expected<std::string, ChildFailure> run_piped_child(const PipedChild& child) {
  auto in = make_pipe();
  if (!in) return failure(ChildFault::Start, in.error());
  auto out = make_pipe();
  if (!out) return failure(ChildFault::Start, out.error());
  UniqueFd in_read = std::move(in->read), in_write = std::move(in->write);
  UniqueFd out_read = std::move(out->read), out_write = std::move(out->write);
  auto spawned = spawn_child(child.exe, child.args, child.env_set, {in_read.get(), out_write.get(), -1}, false);
  if (!spawned) return failure(ChildFault::Start, spawned.error());
  const pid_t pid = *spawned;
  // The parent's copies of the child's ends must go: while out_write stays open here, reading the
  // output would never reach end of file.
  in_read.reset();
  out_write.reset();
  ::fcntl(in_write.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + child.limit;
  std::string output;
  std::size_t written = 0;
  // With nothing to send, closing at once gives a child that reads its input an immediate end of
  // file.
  if (child.input.empty()) in_write.reset();
  char buf[16384];
  while (out_read) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      reap_child(pid, true);
      return failure(ChildFault::Timeout, "it did not finish in time");
    }
    // poll skips a negative descriptor, so -1 drops the input side once it is closed.
    pollfd fds[2] = {{out_read.get(), POLLIN, 0}, {in_write ? in_write.get() : -1, POLLOUT, 0}};
    // At least 1 ms is left here, so the wait is never zero or endless; 2500 ms left waits at most
    // 1000 before the deadline is looked at again.
    int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) {
      std::string text = std::strerror(errno);
      reap_child(pid, true);
      return failure(ChildFault::Io, text);
    }
    if (n <= 0) continue;
    if (in_write && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write_no_sigpipe(in_write.get(), child.input.data() + written, child.input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // A child that stopped reading (EPIPE) gets no more; its output still counts.
      if (written == child.input.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) in_write.reset();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t r = ::read(out_read.get(), buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        std::string text = std::strerror(errno);
        reap_child(pid, true);
        return failure(ChildFault::Io, text);
      }
      if (r == 0) {
        out_read.reset();
        break;
      }
      output.append(buf, static_cast<std::size_t>(r));
      // Checked after appending, so the text held can pass the limit by at most one buffer.
      if (output.size() > child.max_output) {
        reap_child(pid, true);
        return failure(ChildFault::TooMuch, "it wrote too much");
      }
    }
  }
  // Still open when the child closed its output before taking all its input; closing it lets a
  // child waiting for more see the end.
  in_write.reset();
  // The output is closed: the child is ending; one that lingers past the limit is killed.
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return failure(ChildFault::Io, std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      reap_child(pid, true);
      return failure(ChildFault::Timeout, "it did not finish in time");
    }
    ::poll(nullptr, 0, 5);
  }
  return output;
}

}  // namespace pln
