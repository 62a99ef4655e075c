// JSON as one line of text for the wire and the console. Invalid UTF-8 in strings becomes U+FFFD
// instead of an exception: a path the system gave us must never stop an answer from going out.
#pragma once
#include <string>

#include "core/json.hpp"

namespace pln {

std::string json_text(const Json& j);

}  // namespace pln
