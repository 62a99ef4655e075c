/*
 * Runs an HTTPS server on a thread of its own that takes one connection at a time and answers each
 * request from a table of prepared answers. The constructor makes the certificate, writes it for
 * the client, opens the port and starts the thread last. Tests then fill the table through
 * answer() and read the requested paths through asked(), under the same mutex that serve() takes.
 * The destructor wakes the waiting thread with a connection of its own and joins it.
 */
#include "tls_server.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <utility>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>
#include <stdexcept>

namespace pln::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  // The BIO still owns `data`, which has no terminating zero, so the text is copied by its length.
  return std::string(data, static_cast<std::size_t>(n));
}

struct Pem {
  std::string cert, key;
};

Pem make_certificate() {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // The version field counts from zero: 2 means X.509 version 3, which extensions need.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Valid from an hour ago until a day from now, so a slightly different clock does not matter.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, pkey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  for (auto [nid, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the fields set above, so signing comes after them.
  X509_sign(x, pkey, EVP_sha256());
  BIO* cert = BIO_new(BIO_s_mem());
  BIO* key = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert, x);
  PEM_write_bio_PrivateKey(key, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  Pem out{bio_text(cert), bio_text(key)};
  BIO_free(cert);
  BIO_free(key);
  X509_free(x);
  EVP_PKEY_free(pkey);
  return out;
}

}  // namespace

struct TlsServer::Impl {
  asio::io_context io;
  asio::ssl::context ssl{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::atomic<bool> stopping = false;
};

TlsServer::TlsServer(const std::filesystem::path& ca_file) : impl_(std::make_unique<Impl>()) {
  Pem pem = make_certificate();
  std::ofstream(ca_file) << pem.cert;
  impl_->ssl.use_certificate_chain(asio::buffer(pem.cert));
  impl_->ssl.use_private_key(asio::buffer(pem.key), asio::ssl::context::pem);
  // Port 0 lets the system choose a free port, which is read back below.
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(at.protocol());
  impl_->acceptor.bind(at);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  thread_ = std::thread([this] { serve(); });
}

TlsServer::~TlsServer() {
  // Set before the connection is made: accept must find the flag when it returns, or the loop
  // would wait again and the join would not end.
  impl_->stopping = true;
  boost::system::error_code ec;
  tcp::socket wake(impl_->io);
  wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  thread_.join();
}

std::string TlsServer::url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

void TlsServer::answer(const std::string& path, Answer a) {
  std::lock_guard l(mutex_);
  answers_[path] = std::move(a);
}

std::vector<std::string> TlsServer::asked() const {
  std::lock_guard l(mutex_);
  return asked_;
}

void TlsServer::serve() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket(impl_->io);
    impl_->acceptor.accept(socket, ec);
    if (impl_->stopping) return;
    if (ec) continue;
    asio::ssl::stream<tcp::socket> stream(std::move(socket), impl_->ssl);
    stream.handshake(asio::ssl::stream_base::server, ec);
    // A client that rejects the certificate ends up here; the server goes on to the next one.
    if (ec) continue;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, ec);
    if (ec) continue;
    std::string path(request.target());
    Answer a;
    {
      std::lock_guard l(mutex_);
      // Recorded before the lookup, so paths answered with 404 are listed too.
      asked_.push_back(path);
      auto it = answers_.find(path);
      a = it == answers_.end() ? Answer{404, "not here"} : it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Answer\r\nConnection: close\r\n";
    for (const auto& [k, v] : a.headers) head += k + ": " + v + "\r\n";
    // States the full length even when `cut_at` sends less, which is how a download that ends
    // early is made.
    if (a.send_length) head += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    head += "\r\n";
    asio::write(stream, asio::buffer(head), ec);
    std::string_view body = std::string_view(a.body).substr(0, a.cut_at);
    if (!ec) asio::write(stream, asio::buffer(body.data(), body.size()), ec);
    stream.shutdown(ec);
  }
}

}  // namespace pln::testing
