/*
 * Starts real Shares inside the test process and talks to them over plain HTTP and TLS, comparing
 * the answers with the status built from the same running Share. Outside the namespace test,
 * Shares listen on loopback and begin with port 0, so that the system picks free ports and a Share
 * already running on the machine doesn't interfere. The fixed ports and the address in the URL are
 * tested only in a separate network namespace: the ShareNetworkNamespace tests rerun the
 * InShareNamespace test there, which skips itself when run directly.
 */
#include "share/server.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/sha256.hpp"
#include "core/testing/log_capture.hpp"
#include "net/testing/raw_http.hpp"
#include "net/testing/tls_client.hpp"
#include "platform/testing/network_namespace.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

using testing::current_namespace_network;
using testing::get_request;
using testing::NamespaceNetwork;
using testing::raw_request;
using testing::RawClient;
using testing::rerun_in_network_namespace;
using testing::tls_request;
using testing::TlsClient;

// Given to every Share started here and repeated as a literal in the expected JSON, so the two
// have to change together.
const std::string kId = "0123456789abcdef";

// Without an identity the Share speaks plain HTTP only; with one it also opens a TLS port. Default
// options take the fixed ports, so tests outside the namespace pass their own. Events are
// discarded.
Result<RunningShare> start_plain(std::string_view name, const ShareStartOptions& options = {},
                                 const std::optional<ShareIdentity>& identity = std::nullopt) {
  return start_running_share([](std::string_view, const Json&) {}, kId, name, {"/L"}, identity, options);
}

// Cuts at the first blank line, so a body containing another one stays whole. An answer without a
// header end gives an empty string, which then shows up as a mismatch.
std::string body_of(const std::string& answer) {
  auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

std::string tls_get(std::uint16_t port, std::string_view path) {
  return body_of(tls_request(port, get_request(path, port)));
}

// The exact answer expected from a Share with TLS, including key order. The port and fingerprint
// are read from the running Share because they are known only after the start. A plain Share
// leaves out both keys, so its tests spell out the text instead.
std::string device_text(const RunningShare& running, std::string_view name) {
  return R"({"id":"0123456789abcdef","name":")" + std::string(name) +
         R"(","platform":"linux","version":"0.11.0","tls":)" + std::to_string(running.tls_port) + R"(,"fp":")" +
         running.context->device.fp.value_or("") + R"("})";
}

// Created on first use and then shared, so that tests can compare fingerprints between calls. A
// test that needs a changed identity works on a copy.
const ShareIdentity& test_identity() {
  static const ShareIdentity id = *make_share_identity();
  return id;
}

TEST(ShareServer, DeviceName) {
  // The computer name is the fallback when the requested name is empty or only whitespace, and it
  // is trimmed in the same way.
  testing::ScopedEnv computer("COMPUTERNAME", "  Office  ");
  const std::string seventy(70, 'x');
  // In the last case, trimming leaves 59 letters and two accented ones: 61 characters in 63 bytes.
  // Cutting to 60 characters keeps one accented letter whole, 61 bytes in all, where a cut at 60
  // bytes would split it.
  const struct {
    std::string requested, expected;
  } cases[] = {
      {"  Desk  ", "Desk"},
      {" \t ", "Office"},
      {"", "Office"},
      {seventy, std::string(60, 'x')},
      {"  " + std::string(59, 'y') + "\xc3\xa9\xc3\xa9 ", std::string(59, 'y') + "\xc3\xa9"},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(share_device_name(c.requested), c.expected) << c.requested;
}

TEST(ShareServer, ServesTheDeviceAndFallsBackToAFreePort) {
  // Loopback only: the fixed port of another Share on this machine must not matter.
  ShareStartOptions options{.port = 0, .address = "127.0.0.1", .discovery = false};
  auto first = start_plain("Desk", options);
  ASSERT_TRUE(first) << first.error();
  options.port = first->port;  // held: the second lands elsewhere
  auto second = start_plain("Other", options);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->port, first->port);

  // Both paths give the same device, and a query string doesn't affect the routing.
  for (const char* path : {"/share", "/share/hello", "/share/hello?x=1"}) {
    auto answer = raw_request(first->port, get_request(path, first->port));
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.headers["content-type"], "application/json");
    EXPECT_EQ(answer.body, R"({"id":"0123456789abcdef","name":"Desk","platform":"linux","version":"0.11.0"})");
  }
  auto missing = raw_request(first->port, get_request("/share/peers", first->port));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"not found"})");

  // Copied before stopping, so the check below doesn't depend on what stopping leaves in the
  // object.
  const auto port = first->port;
  stop_running_share(*first);
  EXPECT_FALSE(RawClient(port).connected());
  stop_running_share(*second);
}

TEST(ShareServer, TlsFrontServesTheSameRoutesWithTheIdentity) {
  ShareStartOptions options{.port = 0, .tls_port = 0, .address = "127.0.0.1", .discovery = false};
  auto running = start_plain("Desk", options, test_identity());
  ASSERT_TRUE(running) << running.error();
  // Zero would mean that TLS didn't start, since a missing TLS front doesn't make the start fail.
  ASSERT_NE(running->tls_port, 0);
  auto status = share_status_json(build_share_status(&*running));
  EXPECT_EQ(status["tls_port"], running->tls_port);
  EXPECT_EQ(status["fingerprint"], test_identity().fingerprint);

  const std::string device = device_text(*running, "Desk");
  // The plain port also announces the TLS port and fingerprint, so a client that starts there
  // learns where to connect and which certificate to expect.
  EXPECT_EQ(raw_request(running->port, get_request("/share", running->port)).body, device);
  EXPECT_EQ(tls_get(running->tls_port, "/share/hello"), device);
  TlsClient client(running->tls_port);
  ASSERT_TRUE(client.handshaken());
  // The fingerprint is the SHA-256 of the certificate in DER form. It is compared here with the
  // certificate actually presented in the handshake, not just with the stored one.
  EXPECT_EQ(sha256_hex(client.server_cert_der()), test_identity().fingerprint);

  // A held TLS port falls back to a free one, which the device then advertises.
  options.tls_port = running->tls_port;
  auto second = start_plain("Other", options, test_identity());
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->tls_port, running->tls_port);
  EXPECT_EQ(tls_get(second->tls_port, "/share"), device_text(*second, "Other"));

  const auto tls_port = running->tls_port;
  stop_running_share(*running);
  EXPECT_FALSE(RawClient(tls_port).connected());
  EXPECT_FALSE(TlsClient(tls_port).handshaken());
}

TEST(ShareServer, UnusableIdentityRunsPlain) {
  // Set up before the start, because the message is logged while the Share is starting.
  LogCapture log("app_lib::share");
  ShareIdentity broken = test_identity();
  broken.cert_der = "not a certificate";
  // Recomputed to match the changed bytes, which leaves the unloadable certificate as the only
  // thing wrong with this identity.
  broken.fingerprint = sha256_hex(broken.cert_der);
  auto running = start_plain("Desk", {.port = 0, .tls_port = 0, .address = "127.0.0.1", .discovery = false}, broken);
  ASSERT_TRUE(running) << running.error();
  EXPECT_TRUE(log.wait_for("Pagelin Share: TLS unavailable: the certificate can't be loaded"));
  auto status = share_status_json(build_share_status(&*running));
  // The start succeeds without TLS, and neither the status nor the device answer may announce a
  // port or fingerprint that nobody serves.
  EXPECT_EQ(status["tls_port"], 0);
  EXPECT_EQ(status["fingerprint"], "");
  EXPECT_EQ(raw_request(running->port, get_request("/share", running->port)).body,
            R"({"id":"0123456789abcdef","name":"Desk","platform":"linux","version":"0.11.0"})");
}

TEST(ShareServer, OffStatus) {
  testing::ScopedEnv computer("COMPUTERNAME", " Office ");
  // A null Share means sharing is off. The id then comes from the device itself, not from the
  // constant used above, and the name from the trimmed computer name.
  EXPECT_EQ(
      share_status_json(build_share_status(nullptr)).dump(),
      R"({"running":false,"id":")" + share_device_id() +
          R"(","name":"Office","platform":"linux","port":0,"tls_port":0,"fingerprint":"","discovery":false,"urls":[]})");
}

TEST(ShareNetworkNamespace, AllInterfaces) {
  // Skips where such a namespace can't be set up. Otherwise the inner run's output is attached to
  // a failure, as its own assertions are reported there.
  auto run = rerun_in_network_namespace(NamespaceNetwork::Veth, "InShareNamespace.*");
  if (!run.ran) GTEST_SKIP() << run.skip_reason;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(ShareNetworkNamespace, WithoutARoute) {
  // The same inner test with only a loopback interface, where it expects the Share to start but
  // list no URL.
  auto run = rerun_in_network_namespace(NamespaceNetwork::LoopbackOnly, "InShareNamespace.*");
  if (!run.ran) GTEST_SKIP() << run.skip_reason;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(InShareNamespace, FixedPortAndItsUrl) {
  auto network = current_namespace_network();
  if (!network) GTEST_SKIP() << "runs inside ShareNetworkNamespace";
  // Default options on purpose: this is the one test that takes the fixed ports, which could be in
  // use outside a namespace.
  auto running = start_plain("  Desk  ", {}, test_identity());
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(running->port, kSharePort);
  EXPECT_EQ(running->tls_port, kShareTlsPort);
  auto status = share_status_json(build_share_status(&*running));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["name"], "Desk");
  EXPECT_EQ(status["tls_port"], kShareTlsPort);
  // Braces around a single string make a JSON array with one element, matching the list form of
  // the status. Only the plain port's URL is listed, and loopback never is.
  const Json urls = *network == NamespaceNetwork::Veth ? Json{"http://192.0.2.10:4570/share"} : Json::array();
  EXPECT_EQ(status["urls"], urls);
  if (*network == NamespaceNetwork::Veth) {
    auto answer = raw_request(kSharePort, get_request("/share", kSharePort));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, device_text(*running, "Desk"));
    EXPECT_EQ(tls_get(kShareTlsPort, "/share/hello"), answer.body);
    // Connecting through the interface's own address shows that both ports listen beyond loopback.
    for (auto port : {kSharePort, kShareTlsPort}) EXPECT_TRUE(RawClient(port, "192.0.2.10").connected()) << port;
  }
  stop_running_share(*running);
  for (auto port : {kSharePort, kShareTlsPort}) EXPECT_FALSE(RawClient(port).connected()) << port;
}

}  // namespace
}  // namespace pln
