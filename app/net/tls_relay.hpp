// A TLS front for one of our plain servers: it terminates TLS on its own port and copies each decrypted
// connection byte for byte to the plain server on 127.0.0.1, on up to four threads. While a connection is relayed,
// its leg's local address and port name the real client (address and proven certificate) in a shared map, so the
// plain server's handlers can tell who is calling.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

// Who is behind a relayed connection.
struct RelayedPeer {
  std::string ip;
  // SHA-256 (64 lower-case hexadecimal digits) of the certificate the client presented and proved by the
  // handshake; none when it presented none.
  std::optional<std::string> cert_sha256;
};

// The local address and port of a relay's own connection to the plain server → the client behind it. Each
// entry lives exactly while its relay copies data. Both count: while the leg is connected no other socket can
// hold its address and port, but anything local may bind the same port on another loopback address.
class RelayPeers {
 public:
  void put(const std::string& address, std::uint16_t port, RelayedPeer peer);
  void drop(const std::string& address, std::uint16_t port);
  std::optional<RelayedPeer> find(std::string_view address, std::uint16_t port) const;
  std::size_t size() const;

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::uint16_t>, RelayedPeer, std::less<>> peers_;
};

struct TlsRelayOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;         // tried first; a free port when it can't be bound
  std::string cert_der;           // the one certificate of the chain
  std::string key_der;            // its private key, PKCS#8
  std::uint16_t target_port = 0;  // the plain server on 127.0.0.1
  // Relays whose handshake is done. At the cap one more takes the place of a relay that has sent nothing
  // for `idle_grace` since its handshake; else of the oldest relay of the network (an IPv4 address's /24)
  // that holds the most, when its own network holds fewer, or of any when it proves a trusted certificate;
  // else it is closed after its handshake. A relay proving a trusted certificate gives way to none.
  std::size_t max_relays = 32;
  std::chrono::milliseconds idle_grace{2'000};
  // Whether a client certificate (its SHA-256, lower-case hexadecimal) is one the callers trust; none: none is.
  std::function<bool(const std::string& cert_sha256)> trusted;
  // Handshakes under way, proving nothing yet. At the cap one more takes the place of the oldest of the
  // address holding the most, when that holds more than its share (else the oldest of all), so a flood from
  // one address only drops its own; below the cap every handshake goes on.
  std::size_t max_handshakes = 64;
  std::size_t max_handshakes_per_peer = 4;
  std::chrono::milliseconds handshake_limit{5'000};
  std::size_t buffer = 256 * 1024;  // per direction
  // Asks for a client certificate without requiring one; any certificate is taken, since the handshake
  // proves its key and callers pin certificates, not issuers.
  bool ask_client_cert = true;
};

// The start of the error when not one relay thread could be made (the system is out of threads).
inline constexpr std::string_view kTlsRelayNoThread = "no thread for the TLS front";

class TlsRelay {
 public:
  // Loads the identity, binds and starts the relay threads. The error says what failed: a certificate or
  // key OpenSSL won't load, no port to bind, or no thread (kTlsRelayNoThread).
  static Result<std::unique_ptr<TlsRelay>> start(TlsRelayOptions options, std::shared_ptr<RelayPeers> peers);
  ~TlsRelay();  // stop()
  TlsRelay(const TlsRelay&) = delete;
  TlsRelay& operator=(const TlsRelay&) = delete;

  std::uint16_t port() const;
  // Closes the listener and every relayed connection; after it returns the threads have ended.
  void stop();
  // Relays past their handshake and not yet closed (a test's view of the cap).
  std::size_t active() const;
  // Handshakes under way.
  std::size_t handshaking() const;

  struct Run;

 private:
  explicit TlsRelay(std::unique_ptr<Run> run);
  std::unique_ptr<Run> run_;
};

}  // namespace pln
