/*
 * Runs the current test program again under unshare and judges it by exit status and output. It
 * first checks that ip exists and that a namespace can be made, then builds one shell script that
 * sets up the interfaces and replaces itself with the program. An environment variable given to
 * that inner run carries the kind of network, which the two query functions read back there.
 */
#include "platform/testing/network_namespace.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace pln::testing {

namespace {

constexpr const char* kKindVariable = "PAGELIN_TEST_NETNS";

struct ShellRun {
  int status = -1;
  std::string output;
};

// `command` through /bin/sh, standard error joined to the output.
ShellRun shell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::size_t n = ::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  run.status = ::pclose(pipe);
  return run;
}

// A status of -1 means the command never ran or could not be waited for; an end by signal counts
// as failure too.
bool succeeded(const ShellRun& run) {
  return run.status != -1 && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
}

// Nothing can be escaped inside single quotes in sh, so each quote closes the string, adds an
// escaped one and reopens it: it's becomes 'it'\''s'.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

NamespaceRun rerun_in_network_namespace(NamespaceNetwork network, std::string_view gtest_filter, bool private_run) {
  NamespaceRun run;
  // Root makes the namespace directly; anyone else needs a user namespace mapped to root inside.
  std::string unshare = ::geteuid() == 0 ? "unshare -n" : "unshare -rn";
  if (private_run) unshare += " -m";
  if (!succeeded(shell("command -v ip"))) {
    run.skip_reason = "the ip tool (iproute2) is missing";
    return run;
  }
  // Tries the same flags on a command that does nothing, so a refusal becomes a skip reason and
  // not a failed test.
  if (auto probe = shell(unshare + " true"); !succeeded(probe)) {
    run.skip_reason = "no right to make a network namespace (" + unshare + "): " + probe.output;
    return run;
  }
  // With set -e a failing setup step ends the script before the tests start, which comes back as
  // ran but not passed.
  std::string setup = "set -e; ip link set lo up; ";
  if (private_run) setup += "mount -t tmpfs tmpfs /run; ip link set lo multicast on; ";
  if (network != NamespaceNetwork::LoopbackOnly)
    setup += "ip link add pln0 type veth peer name pln1; ip addr add " + std::string(kNamespaceAddress) +
             "/24 dev pln0; ip link set pln0 up; ip link set pln1 up; ";
  if (network == NamespaceNetwork::Veth) setup += "ip route add default via 192.0.2.1; ";
  if (network == NamespaceNetwork::Unrouted)
    setup += "ip link add pln2 type veth peer name pln3; ip addr add " + std::string(kSecondNamespaceAddress) +
             "/24 dev pln2; ip link set pln2 up; ip link set pln3 up; ";
  // Resolved out here, since inside the script /proc/self/exe would name another program. It is
  // passed after the script and so becomes its $0.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  setup += "exec \"$0\" --gtest_filter=" + single_quoted(gtest_filter);
  std::string kind = network == NamespaceNetwork::Veth       ? "veth"
                     : network == NamespaceNetwork::Unrouted ? "unrouted"
                                                             : "loopback";
  if (private_run) kind += "+run";
  // The filter is quoted twice: once within the script, and again as part of the whole script.
  auto inner = shell(std::string(kKindVariable) + "=" + kind + " " + unshare + " sh -c " + single_quoted(setup) + " " +
                     single_quoted(self));
  run.ran = true;
  run.output = std::move(inner.output);
  // A filter that matched nothing would pass without testing anything.
  run.passed = succeeded(inner) && run.output.find("[       OK ]") != std::string::npos;
  return run;
}

std::optional<NamespaceNetwork> current_namespace_network() {
  const char* kind = ::getenv(kKindVariable);
  if (!kind) return std::nullopt;
  if (std::string_view(kind).starts_with("veth")) return NamespaceNetwork::Veth;
  if (std::string_view(kind).starts_with("unrouted")) return NamespaceNetwork::Unrouted;
  return NamespaceNetwork::LoopbackOnly;
}

bool namespace_has_private_run() {
  const char* kind = ::getenv(kKindVariable);
  return kind && std::string_view(kind).ends_with("+run");
}

}  // namespace pln::testing
