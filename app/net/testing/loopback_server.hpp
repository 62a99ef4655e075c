// An HTTP/1.1 server on 127.0.0.1 whose answers a test writes byte for byte, so that it can leave out the
// length, lie about it, stop in the middle or never answer. Each connection has its own thread, so an
// answer that is held up holds up nothing else; held answers end when the server stops.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pln::testing {

struct LoopbackRequest {
  std::string method, target, head, body;
};

class LoopbackReply {
 public:
  // False once the client has gone.
  bool send(std::string_view bytes);
  // A whole answer with its length, on a connection that then closes.
  void answer(std::string_view status, std::string_view extra_headers, std::string_view content);
  // Waits until the server stops.
  void hold();

  struct Impl;  // the connection, made by the server
  explicit LoopbackReply(Impl& impl) : impl_(impl) {}

 private:
  Impl& impl_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const LoopbackRequest&, LoopbackReply&)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned port() const;
  std::string url(std::string_view target) const;
  std::vector<std::string> asked() const;  // "<method> <target>" of each request so far
  std::vector<std::string> heads() const;  // the head of each request so far, from its request line on

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pln::testing
