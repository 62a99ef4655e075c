#include "share/server.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/testing/raw_http.hpp"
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

const std::string kId = "0123456789abcdef";

Result<RunningShare> start_plain(std::string_view name, const ShareStartOptions& options = {}) {
  return start_running_share([](std::string_view, const Json&) {}, kId, name, {"/L"}, std::nullopt, options);
}

TEST(ShareServer, DeviceName) {
  testing::ScopedEnv computer("COMPUTERNAME", "  Office  ");
  const std::string seventy(70, 'x');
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
  ShareStartOptions options{.port = 0, .address = "127.0.0.1"};
  auto first = start_plain("Desk", options);
  ASSERT_TRUE(first) << first.error();
  options.port = first->port;  // held: the second lands elsewhere
  auto second = start_plain("Other", options);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->port, first->port);

  for (const char* path : {"/share", "/share/hello", "/share/"}) {
    auto answer = raw_request(first->port, get_request(path, first->port));
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.headers["content-type"], "application/json");
    EXPECT_EQ(answer.body, R"({"id":"0123456789abcdef","name":"Desk","platform":"linux","version":"0.11.0"})");
  }
  auto missing = raw_request(first->port, get_request("/share/peers", first->port));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"error":"not found"})");

  const auto port = first->port;
  stop_running_share(*first);
  EXPECT_FALSE(RawClient(port).connected());
  stop_running_share(*second);
}

TEST(ShareServer, OffStatus) {
  testing::ScopedEnv computer("COMPUTERNAME", " Office ");
  EXPECT_EQ(
      share_status_json(build_share_status(nullptr)).dump(),
      R"({"running":false,"id":")" + share_device_id() +
          R"(","name":"Office","platform":"linux","port":0,"tls_port":0,"fingerprint":"","discovery":false,"urls":[]})");
}

TEST(ShareNetworkNamespace, AllInterfaces) {
  auto run = rerun_in_network_namespace(NamespaceNetwork::Veth, "InShareNamespace.*");
  if (!run.ran) GTEST_SKIP() << run.skip_reason;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(ShareNetworkNamespace, WithoutARoute) {
  auto run = rerun_in_network_namespace(NamespaceNetwork::LoopbackOnly, "InShareNamespace.*");
  if (!run.ran) GTEST_SKIP() << run.skip_reason;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(InShareNamespace, FixedPortAndItsUrl) {
  auto network = current_namespace_network();
  if (!network) GTEST_SKIP() << "runs inside ShareNetworkNamespace";
  auto running = start_plain("  Desk  ");
  ASSERT_TRUE(running) << running.error();
  EXPECT_EQ(running->port, kSharePort);
  auto status = share_status_json(build_share_status(&*running));
  EXPECT_EQ(status["running"], true);
  EXPECT_EQ(status["name"], "Desk");
  EXPECT_EQ(status["tls_port"], 0);
  const Json urls = *network == NamespaceNetwork::Veth ? Json{"http://192.0.2.10:4570/share"} : Json::array();
  EXPECT_EQ(status["urls"], urls);
  if (*network == NamespaceNetwork::Veth) {
    auto answer = raw_request(kSharePort, get_request("/share", kSharePort));
    EXPECT_EQ(answer.status, 200);
    RawClient lan(kSharePort, "192.0.2.10");
    EXPECT_TRUE(lan.connected());
  }
  stop_running_share(*running);
}

}  // namespace
}  // namespace pln
