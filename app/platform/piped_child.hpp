// A short-lived helper program run with its standard input and output piped: the input written, the output
// collected, standard error discarded, no shell in between, and a time limit after which it is killed.
#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace pln {

struct PipedChild {
  std::filesystem::path exe;
  std::vector<std::string> args;                             // after argv[0], which is the program's name
  std::vector<std::pair<std::string, std::string>> env_set;  // added to (or replacing in) this environment
  std::string input;
  std::chrono::milliseconds limit{10'000};
  std::size_t max_output = 16u << 20;
};

enum class ChildFault {
  Start,    // it could not be started (the system's text)
  Io,       // writing, reading or waiting failed (the system's text)
  Timeout,  // still running at the limit: killed
  TooMuch,  // more output than max_output: killed
};

struct ChildFailure {
  ChildFault fault;
  std::string text;
};

// Its whole standard output once it ended; the exit status is not looked at.
std::expected<std::string, ChildFailure> run_piped_child(const PipedChild& child);

}  // namespace pln
