// A small process tree for tests: a shell (our child) that runs a copy of sleep under a chosen name (our
// grandchild). Both are ended when this goes away.
#pragma once
#include <cstdint>
#include <string>

#include "platform/testing/scoped_env.hpp"

namespace pln::testing {

class ProcessTree {
 public:
  // Returns once the grandchild runs under its new name; throws when it cannot be started.
  explicit ProcessTree(const std::string& grandchild_name);
  ~ProcessTree();
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  std::uint32_t child() const { return child_; }
  std::uint32_t grandchild() const { return grandchild_; }

 private:
  TempDir dir_;
  std::uint32_t child_ = 0;
  std::uint32_t grandchild_ = 0;
};

}  // namespace pln::testing
