// A small HTTPS server on 127.0.0.1 for the updater's tests: a certificate made here (valid for
// "localhost" and 127.0.0.1, its own trust anchor) and fixed answers per path, which may leave out the
// length or end early.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pln::testing {

struct Answer {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool send_length = true;                 // false: the body ends when the connection closes
  std::size_t cut_at = std::string::npos;  // sends only this many bytes of the body
};

class TlsServer {
 public:
  // Writes the certificate to `ca_file`, which a client then trusts.
  explicit TlsServer(const std::filesystem::path& ca_file);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
  void answer(const std::string& path, Answer a);
  std::vector<std::string> asked() const;  // the paths asked so far

 private:
  struct Impl;
  void serve();
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> asked_;
  std::thread thread_;
};

}  // namespace pln::testing
