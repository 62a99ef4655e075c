/*
 * Opens blocking IPv4 sockets, writes the caller's bytes unchanged and parses the answers that
 * come back. All reading goes through fill, which appends to one buffer; the readers take what
 * they need from it and leave the rest for the next call. A missing answer shows as status 0
 * rather than an exception, and each reader keeps one deadline across its many reads.
 */
#include "net/testing/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "core/ascii.hpp"

namespace pln::testing {

UniqueFd connect_tcp(std::uint16_t port, const char* ipv4, const char* source) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  // The source port stays 0, so the system picks a free one at the given address.
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
      return {};
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4, &to.sin_addr) != 1 ||
      ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return {};
  return fd;
}

RawClient::RawClient(std::uint16_t port, const char* ipv4, const char* source) : fd_(connect_tcp(port, ipv4, source)) {}

void RawClient::send(std::string_view bytes) {
  while (fd_ && !bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. A partial send moves the view on and loops.
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void RawClient::shutdown_send() {
  if (fd_) ::shutdown(fd_.get(), SHUT_WR);
}

// Does at most one receive. False means either that the wait ran out or that the stream ended;
// only eof_ tells them apart, and a receive error counts as an end too.
bool RawClient::fill(std::chrono::milliseconds wait) {
  if (!fd_ || eof_) return false;
  pollfd p{fd_.get(), POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

int RawClient::read_status(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (buffer_.find("\r\n\r\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fill(left)) return 0;
  }
  // In "HTTP/1.1 200 OK" the code is the 3 characters from index 9. The head stays in the buffer,
  // so a later read_answer still finds it.
  return buffer_.size() > 12 ? std::atoi(buffer_.substr(9, 3).c_str()) : 0;
}

RawAnswer RawClient::read_answer(bool head_request, std::chrono::milliseconds wait) {
  RawAnswer a;
  auto deadline = std::chrono::steady_clock::now() + wait;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(left())) {
      // Status stays 0 here; closed tells an ended connection from a wait that ran out.
      a.closed = eof_;
      return a;
    }
  // Keeps the last header's CRLF, so the loop below finds a line end for each line; the erase also
  // drops the blank line's 2 bytes.
  a.head = buffer_.substr(0, end + 2);
  buffer_.erase(0, end + 4);
  if (a.head.size() > 12) a.status = std::atoi(a.head.substr(9, 3).c_str());
  std::size_t at = a.head.find("\r\n") + 2;
  while (at < a.head.size()) {
    std::size_t eol = a.head.find("\r\n", at);
    std::string line = a.head.substr(at, eol - at);
    at = eol + 2;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    a.headers[ascii_lower(line.substr(0, colon))] = value;
  }
  a.chunked = a.headers.count("transfer-encoding") && ascii_lower(a.headers["transfer-encoding"]) == "chunked";
  // These answers have no body even when they state a length, and waiting for one would use up the
  // whole wait.
  if (!head_request && a.status != 204 && a.status != 304) {
    if (a.chunked) {
      for (;;) {
        std::size_t eol;
        while ((eol = buffer_.find("\r\n")) == std::string::npos)
          if (!fill(left())) return a;
        std::size_t size = std::stoul(buffer_.substr(0, eol), nullptr, 16);
        // For "5\r\nhello\r\n" eol is 1 and size 5, so it waits for 1 + 2 + 5 + 2 = 10 bytes and
        // takes the data from index 3. The closing "0\r\n\r\n" needs 5 bytes and adds nothing.
        while (buffer_.size() < eol + 2 + size + 2)
          if (!fill(left())) return a;
        a.body += buffer_.substr(eol + 2, size);
        buffer_.erase(0, eol + 2 + size + 2);
        if (size == 0) break;
      }
    } else if (a.headers.count("content-length")) {
      std::size_t size = std::stoull(a.headers["content-length"]);
      // If the stream ends or the wait runs out first, the body is what has arrived, shorter than
      // stated. Bytes beyond size stay buffered for the next answer.
      while (buffer_.size() < size)
        if (!fill(left())) break;
      a.body = buffer_.substr(0, size);
      buffer_.erase(0, std::min(size, buffer_.size()));
    } else {
      // With neither chunks nor a length, the end of the stream marks the end of the body.
      while (fill(left())) {
      }
      a.body = std::move(buffer_);
      buffer_.clear();
    }
  }
  if (a.headers.count("connection") && ascii_lower(a.headers["connection"]) == "close") a.closed = true;
  return a;
}

bool RawClient::closed_within(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (!eof_ && std::chrono::steady_clock::now() < deadline) fill(std::chrono::milliseconds(50));
  return eof_;
}

RawAnswer raw_request(std::uint16_t port, std::string_view bytes, bool head_request) {
  RawClient c(port);
  c.send(bytes);
  return c.read_answer(head_request);
}

std::string get_request(std::string_view target, std::uint16_t port, std::string_view extra_headers,
                        std::string_view method) {
  std::string r(method);
  r += " ";
  r += target;
  r += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Each extra header line must bring its own CRLF, or it would run into the Connection line.
  r += extra_headers;
  r += "Connection: close\r\n\r\n";
  return r;
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  // The count includes the descriptor that reads this directory, so compare two counts rather than
  // rely on one.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace pln::testing
