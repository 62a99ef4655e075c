#include "platform/os_error.hpp"

#include <string.h>

#include <cerrno>

namespace pln {

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer; it is thread-safe either way.
  const char* message = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace pln
