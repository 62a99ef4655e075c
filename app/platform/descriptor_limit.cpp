/*
 * Keeps one process-wide count of the descriptors held for network connections. A claim raises it
 * while it is below the allowance, and the object that holds the claim lowers it when destroyed or
 * assigned over.
 */
#include "platform/descriptor_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

namespace pln {

namespace {

// Descriptors are the process's, so their count is too.
std::atomic<std::size_t> network_held{0};

std::uint64_t soft_limit() {
  rlimit limit{};
  // An unreadable or unlimited limit is treated as 1,048,576.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return limit.rlim_cur;
}

}  // namespace

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

std::size_t network_descriptor_allowance() {
  const std::uint64_t soft = soft_limit();
  // A soft limit of 1024 reserves max(256, 256) = 256 and allows 768. A limit of 300 reserves
  // min(256, 150) = 150 and allows 150.
  const std::uint64_t reserve = std::min(std::max<std::uint64_t>(256, soft / 4), soft / 2);
  return soft > reserve ? static_cast<std::size_t>(soft - reserve) : 0;
}

NetworkDescriptor NetworkDescriptor::claim() {
  NetworkDescriptor claimed;
  const std::size_t allowance = network_descriptor_allowance();
  std::size_t held = network_held.load();
  while (held < allowance)
    if (network_held.compare_exchange_weak(held, held + 1)) {
      claimed.held_ = true;
      break;
    }
  return claimed;
}

NetworkDescriptor& NetworkDescriptor::operator=(NetworkDescriptor&& other) noexcept {
  if (this != &other) {
    // This object's own claim is given back first. The other's claim only changes hands, so the
    // count stays as it is for that one.
    if (held_) network_held.fetch_sub(1);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

NetworkDescriptor::~NetworkDescriptor() {
  if (held_) network_held.fetch_sub(1);
}

}  // namespace pln
