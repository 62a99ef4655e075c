// What the benchmarks share: a timed call, the lines scripts/bench reads (a measurement in ms, and a ratio
// of ours to the peer's against its target), and the usage line of a call with the wrong arguments.
#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace pln::bench {

// Seconds the call took.
inline double seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void report(const std::string& what, double seconds) {
  std::printf("  %-58s %10.3f ms\n", what.c_str(), seconds * 1e3);
}

inline void ratio(const std::string& what, double ours, double theirs, const char* target = "<= 1.0") {
  std::printf("  RATIO %-52s %6.2fx   (target %s)\n", what.c_str(), ours / theirs, target);
}

// Says how the program is called; main returns what this returns.
inline int usage(const char* program, const char* arguments) {
  std::fprintf(stderr, "usage: %s %s\n", program, arguments);
  return 2;
}

}  // namespace pln::bench
