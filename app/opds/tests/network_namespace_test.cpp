// The addresses a sharing server reports, checked in network namespaces whose interfaces the test makes:
// a veth pair holding 192.0.2.10 with the default route, or loopback alone. Servers that bind every
// interface run only there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/testing/raw_http.hpp"
#include "opds/server.hpp"
#include "platform/testing/network_namespace.hpp"

namespace pln {
namespace {

using testing::current_namespace_network;
using testing::NamespaceNetwork;
using testing::rerun_in_network_namespace;

void expect_inner_run_passed(NamespaceNetwork network, std::string_view filter) {
  auto run = rerun_in_network_namespace(network, filter);
  if (!run.ran) GTEST_SKIP() << run.skip_reason;
  EXPECT_TRUE(run.passed) << run.output;
}

TEST(OpdsNetworkNamespace, WithANetworkInterface) {
  expect_inner_run_passed(NamespaceNetwork::Veth, "InNetworkNamespace.NetworkAddressIsListedFirst:AllInterfaces/*");
}

TEST(OpdsNetworkNamespace, WithNetworksButNoRouteOut) {
  expect_inner_run_passed(NamespaceNetwork::Unrouted, "InNetworkNamespace.EveryNetworkAddressIsListed");
}

TEST(OpdsNetworkNamespace, WithLoopbackAlone) {
  expect_inner_run_passed(NamespaceNetwork::LoopbackOnly, "InNetworkNamespace.LoopbackAloneGivesOneUrl");
}

std::string status_text(const OpdsStatus& s) { return Json(s).dump(); }

TEST(InNetworkNamespace, NetworkAddressIsListedFirst) {
  if (current_namespace_network() != NamespaceNetwork::Veth) GTEST_SKIP() << "runs inside OpdsNetworkNamespace";
  // Nothing else listens in a new namespace, so port 0 really gets the default port.
  OpdsServer state;
  auto lan = opds_start(state, nullptr, {{"L"}, 0, "bob", "secret", "lan"});
  ASSERT_TRUE(lan) << lan.error();
  const std::string expected = R"({"running":true,"port":4568,"auth":true,)"
                               R"("urls":["http://192.0.2.10:4568/opds"]})";
  EXPECT_EQ(status_text(*lan), expected);
  EXPECT_EQ(status_text(opds_status(state)), expected);
  // The listed address serves.
  testing::RawClient phone(4568, "192.0.2.10");
  phone.send(
      "GET /opds/caps HTTP/1.1\r\nHost: 192.0.2.10:4568\r\nAuthorization: Basic Ym9iOnNlY3JldA==\r\n"
      "Connection: close\r\n\r\n");
  EXPECT_EQ(phone.read_answer().status, 200);

  // A loopback server in the same namespace lists only the loopback address, and only it answers.
  auto local = opds_start(state, nullptr, {{"L"}, 0, "", "", "local"});
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(status_text(*local), R"({"running":true,"port":4568,"auth":false,"urls":["http://127.0.0.1:4568/opds"]})");
  EXPECT_FALSE(testing::RawClient(4568, "192.0.2.10").connected());
  opds_stop(state);
}

TEST(InNetworkNamespace, EveryNetworkAddressIsListed) {
  if (current_namespace_network() != NamespaceNetwork::Unrouted) GTEST_SKIP() << "runs inside OpdsNetworkNamespace";
  OpdsServer state;
  auto lan = opds_start(state, nullptr, {{"L"}, 0, "bob", "secret", "lan"});
  ASSERT_TRUE(lan) << lan.error();
  EXPECT_EQ(status_text(*lan), R"({"running":true,"port":4568,"auth":true,)"
                               R"("urls":["http://192.0.2.10:4568/opds","http://198.51.100.10:4568/opds"]})");
  // Each listed address serves.
  for (auto address : {testing::kNamespaceAddress, testing::kSecondNamespaceAddress}) {
    testing::RawClient phone(4568, std::string(address).c_str());
    phone.send(
        fmt::format("GET /opds/caps HTTP/1.1\r\nHost: {}:4568\r\nAuthorization: Basic Ym9iOnNlY3JldA==\r\n"
                    "Connection: close\r\n\r\n",
                    address));
    EXPECT_EQ(phone.read_answer().status, 200) << address;
  }
  opds_stop(state);
}

TEST(InNetworkNamespace, LoopbackAloneGivesOneUrl) {
  if (current_namespace_network() != NamespaceNetwork::LoopbackOnly) GTEST_SKIP() << "runs inside OpdsNetworkNamespace";
  OpdsServer state;
  auto lan = opds_start(state, nullptr, {{"L"}, 0, "bob", "secret", "lan"});
  ASSERT_TRUE(lan) << lan.error();
  EXPECT_EQ(status_text(*lan), R"({"running":true,"port":4568,"auth":true,"urls":["http://127.0.0.1:4568/opds"]})");
  opds_stop(state);
}

}  // namespace
}  // namespace pln
