// A blocking TLS client for tests of our TLS front: it trusts any server certificate (tests look at the one
// presented), may present a certificate of its own, and can end its sending side while still reading.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pln::testing {

struct TlsClientIdentity {
  std::string cert_der;
  std::string key_der;  // PKCS#8
};

// A fresh P-256 key and a self-signed certificate (CN = `name`), DER.
TlsClientIdentity make_test_identity(std::string_view name = "test");

class TlsClient {
 public:
  // Connects (from `source` when given) and runs the handshake, waiting at most `wait` for it.
  explicit TlsClient(std::uint16_t port, const char* source = nullptr, std::optional<TlsClientIdentity> identity = {},
                     std::chrono::milliseconds wait = std::chrono::seconds(10));
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  bool handshaken() const { return handshaken_; }
  std::string server_cert_der() const;
  bool send(std::string_view bytes);
  // Sends close_notify (unless `notify` is false, as a client that just drops its side does) and ends the TCP
  // sending side; reading goes on.
  void close_sending(bool notify = true);
  // Everything until the server closes (close_notify or end of stream), or what came within `wait`.
  std::string read_to_end(std::chrono::milliseconds wait = std::chrono::seconds(10));

  struct Native;

 private:
  std::unique_ptr<Native> native_;
  bool handshaken_ = false;
};

// One request over a new TLS connection; the whole answer as received ("" when none).
std::string tls_request(std::uint16_t port, std::string_view request, const char* source = nullptr,
                        std::optional<TlsClientIdentity> identity = {});

}  // namespace pln::testing
