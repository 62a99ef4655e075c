// Where an online service lives, and the text of an answer's status. A service's base address is a
// setting of the build that tests replace by environment: https anywhere, plain http only to 127.0.0.1.
#pragma once
#include <optional>
#include <string>

namespace pln {

// The value of the environment variable `name` without trailing slashes, when it is an allowed base.
std::optional<std::string> base_override(const char* name);

// "503 Service Unavailable"; a code without a standard phrase: "599 <unknown status code>".
std::string status_with_reason(long status);

}  // namespace pln
