/*
 * Runs a TLS client over a blocking loopback socket with OpenSSL, and makes short-lived
 * certificates for it to present. The constructor does the whole set-up, from TCP connect to
 * handshake, and records in one flag whether it got through. Sending, reading, closing and
 * fetching the server's certificate check that flag first and give back false or nothing without
 * it, so a failed connection needs no special handling by the caller. Time limits sit on the
 * socket itself, so they bound each blocking call, not a whole exchange.
 */
#include "net/testing/tls_client.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "net/testing/raw_http.hpp"
#include "platform/unique_fd.hpp"

namespace pln::testing {

struct TlsClient::Native {
  UniqueFd fd;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // The SSL object goes before its context, and the socket last, when the members are destroyed
  // after this body.
  ~Native() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
  }
};

namespace {

void set_wait(int fd, std::chrono::milliseconds wait) {
  // Splits the wait into whole seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool use_identity(SSL_CTX* ctx, const TlsClientIdentity& id) {
  const auto* cert = reinterpret_cast<const unsigned char*>(id.cert_der.data());
  // d2i_AutoPrivateKey moves the pointer it is given, so it gets a local one.
  const auto* key = reinterpret_cast<const unsigned char*>(id.key_der.data());
  EVP_PKEY* pkey = d2i_AutoPrivateKey(nullptr, &key, static_cast<long>(id.key_der.size()));
  const bool ok = SSL_CTX_use_certificate_ASN1(ctx, static_cast<int>(id.cert_der.size()), cert) == 1 && pkey &&
                  SSL_CTX_use_PrivateKey(ctx, pkey) == 1;
  // After a success the context holds its own reference to the key; after a failed parse this
  // frees null, which does nothing.
  EVP_PKEY_free(pkey);
  return ok;
}

template <class F>
std::string der_of(F to_der) {
  // A null pointer makes the i2d function allocate the buffer, which is then ours to free.
  unsigned char* out = nullptr;
  const int n = to_der(&out);
  if (n <= 0) return {};
  std::string bytes(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  OPENSSL_free(out);
  return bytes;
}

}  // namespace

TlsClientIdentity make_test_identity(std::string_view name) {
  TlsClientIdentity id;
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // The length of -1 below makes OpenSSL look for a terminating zero, which a string_view need not
  // have.
  const std::string cn(name);
  if (key && cert) {
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    // This copies the name, so the subject must be filled in first.
    X509_set_issuer_name(cert, subject);
    if (X509_sign(cert, key, EVP_sha256()) > 0) {
      id.cert_der = der_of([&](unsigned char** out) { return i2d_X509(cert, out); });
      PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key);
      id.key_der = der_of([&](unsigned char** out) { return i2d_PKCS8_PRIV_KEY_INFO(p8, out); });
      PKCS8_PRIV_KEY_INFO_free(p8);
    }
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

TlsClient::TlsClient(std::uint16_t port, const char* source, std::optional<TlsClientIdentity> identity,
                     std::chrono::milliseconds wait)
    : native_(std::make_unique<Native>()) {
  UniqueFd fd = connect_tcp(port, "127.0.0.1", source);
  if (!fd) return;
  set_wait(fd.get(), wait);
  native_->fd = std::move(fd);
  native_->ctx = SSL_CTX_new(TLS_client_method());
  if (!native_->ctx) return;
  SSL_CTX_set_verify(native_->ctx, SSL_VERIFY_NONE, nullptr);
  if (identity && !use_identity(native_->ctx, *identity)) return;
  native_->ssl = SSL_new(native_->ctx);
  if (!native_->ssl) return;
  // The SSL object does not take over the descriptor; native_->fd still owns it.
  SSL_set_fd(native_->ssl, native_->fd.get());
  handshaken_ = SSL_connect(native_->ssl) == 1;
}

TlsClient::~TlsClient() = default;

std::string TlsClient::server_cert_der() const {
  if (!handshaken_) return {};
  X509* cert = SSL_get1_peer_certificate(native_->ssl);
  if (!cert) return {};
  unsigned char* der = nullptr;
  const int n = i2d_X509(cert, &der);
  X509_free(cert);
  if (n <= 0) return {};
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return bytes;
}

bool TlsClient::send(std::string_view bytes) {
  if (!handshaken_) return false;
  while (!bytes.empty()) {
    const int n = SSL_write(native_->ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TlsClient::close_sending(bool notify) {
  if (!handshaken_) return;
  // One call sends our close_notify without waiting for the server's.
  if (notify) SSL_shutdown(native_->ssl);
  ::shutdown(native_->fd.get(), SHUT_WR);
}

std::string TlsClient::read_to_end(std::chrono::milliseconds wait) {
  std::string out;
  if (!handshaken_) return out;
  set_wait(native_->fd.get(), wait);
  char buffer[16384];
  for (;;) {
    const int n = SSL_read(native_->ssl, buffer, sizeof buffer);
    // Close, time-out and error all end the loop alike, keeping what has arrived.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

std::string tls_request(std::uint16_t port, std::string_view request, const char* source,
                        std::optional<TlsClientIdentity> identity) {
  TlsClient client(port, source, std::move(identity));
  if (!client.send(request)) return {};
  return client.read_to_end();
}

}  // namespace pln::testing
