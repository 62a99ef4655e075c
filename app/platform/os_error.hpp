// The sentence of an operating-system failure handed on to the user: the system's message followed by
// " (os error N)".
#pragma once
#include <cerrno>
#include <string>
#include <system_error>

namespace pln {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& ec);
inline std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace pln
