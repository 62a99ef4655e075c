// A raw HTTP client for tests of our servers: sends exactly the bytes given and reads what comes back, so
// malformed, slow and half-sent requests can be made.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace pln::testing {

// A TCP connection to `ipv4`:`port`, from the local address `source` when one is given (any 127.x.y.z
// makes another loopback peer); invalid when it cannot be made.
UniqueFd connect_tcp(std::uint16_t port, const char* ipv4, const char* source);

struct RawAnswer {
  int status = 0;  // 0: no answer (closed or timed out)
  std::string head;
  std::map<std::string, std::string> headers;  // names lower-cased; the last of a name
  std::string body;                            // de-chunked
  bool chunked = false;
  bool closed = false;  // the server closed after this answer
};

class RawClient {
 public:
  // `source`: the local IPv4 address to connect from (any 127.x.y.z makes another loopback peer).
  explicit RawClient(std::uint16_t port, const char* ipv4 = "127.0.0.1", const char* source = nullptr);
  bool connected() const { return static_cast<bool>(fd_); }
  void send(std::string_view bytes);
  // Reads one answer; `head_request` answers carry no body whatever their headers say.
  RawAnswer read_answer(bool head_request = false, std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Waits for an answer's head only and gives its status (0: none); the rest stays unread.
  int read_status(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // True when the server closed the connection (reads end) within the wait.
  bool closed_within(std::chrono::milliseconds wait);
  // Ends the sending side: the server reads the end of the stream after what was sent.
  void shutdown_send();

 private:
  bool fill(std::chrono::milliseconds wait);
  UniqueFd fd_;
  std::string buffer_;
  bool eof_ = false;
};

// One request on a new connection.
RawAnswer raw_request(std::uint16_t port, std::string_view bytes, bool head_request = false);
// "GET <target> HTTP/1.1" with Host 127.0.0.1:<port>, the extra header lines and Connection: close.
std::string get_request(std::string_view target, std::uint16_t port, std::string_view extra_headers = "",
                        std::string_view method = "GET");

std::size_t open_descriptors();  // of this process

}  // namespace pln::testing
