#include "account/device_id.hpp"

#include "core/sha256.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "platform/system.hpp"

namespace pln {

namespace {

// Part of every id: changing it changes every installation's id, so it stays as it is.
constexpr std::string_view kSuffix = "pagelin-device-1";
static_assert(kSuffix.size() == 16);

}  // namespace

std::string device_id_of(std::string_view machine_id) {
  while (!machine_id.empty() && machine_id.back() == '\0') machine_id.remove_suffix(1);
  if (machine_id.find('\0') != std::string_view::npos || !is_valid_utf8(machine_id)) return {};
  std::string_view trimmed = trim_unicode_space(machine_id);
  if (trimmed.empty()) return {};
  std::string message(trimmed);
  message += kSuffix;
  return sha256_hex(message);
}

std::string device_id() { return device_id_of(machine_id_text().value_or("")); }

}  // namespace pln
