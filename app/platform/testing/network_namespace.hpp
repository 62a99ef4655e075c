// Tests that bind every interface or read the machine's network address run again in a network namespace
// of their own, where the only interfaces are the ones the test sets up and nothing reaches another host.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pln::testing {

// The interfaces a namespace run gets besides loopback.
enum class NamespaceNetwork {
  LoopbackOnly,
  Veth,  // a veth pair, 192.0.2.10/24 on this side, and the default route through 192.0.2.1
  // Two veth pairs, 192.0.2.10/24 and 198.51.100.10/24 on this side, and no default route: a network that
  // leads nowhere else, such as a phone's hotspot or a cable between two machines.
  Unrouted,
};

inline constexpr std::string_view kNamespaceAddress = "192.0.2.10";
inline constexpr std::string_view kSecondNamespaceAddress = "198.51.100.10";

struct NamespaceRun {
  bool ran = false;
  std::string skip_reason;  // why no namespace could be made; set when !ran
  bool passed = false;      // the tests ran inside and none failed
  std::string output;       // the inner run's output
};

// Runs this test program again with `gtest_filter` inside a new network namespace. Needs root or user
// namespaces, unshare and ip; without them nothing runs and the reason is given. `private_run` also gives
// the run a mount namespace with an empty /run (a system bus or mDNS responder started there is the run's
// own, and no socket under /run reaches the host's) and multicast on loopback.
NamespaceRun rerun_in_network_namespace(NamespaceNetwork network, std::string_view gtest_filter,
                                        bool private_run = false);

// Inside such a run: which network it has. None in an ordinary run.
std::optional<NamespaceNetwork> current_namespace_network();
// Inside such a run: whether /run is its own.
bool namespace_has_private_run();

}  // namespace pln::testing
