// The process's open-descriptor limit and the network's share of it: connections from the network may
// never use up the descriptors the library needs for its own files.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pln {

// Raises the soft limit to the hard one; called first thing by the program and the CLI.
void raise_descriptor_limit();

// Descriptors that the servers' connections may hold at once in this process: the soft limit less a
// reserve kept for the library (a quarter of the limit, at least 256 and at most half).
std::size_t network_descriptor_allowance();

// One network connection's claim on the allowance, given back when it ends.
class NetworkDescriptor {
 public:
  // None held when the allowance is used up.
  static NetworkDescriptor claim();
  NetworkDescriptor() = default;
  NetworkDescriptor(NetworkDescriptor&& other) noexcept : held_(other.held_) { other.held_ = false; }
  NetworkDescriptor& operator=(NetworkDescriptor&& other) noexcept;
  NetworkDescriptor(const NetworkDescriptor&) = delete;
  NetworkDescriptor& operator=(const NetworkDescriptor&) = delete;
  ~NetworkDescriptor();
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace pln
