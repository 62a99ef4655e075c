#include "platform/time_zone.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace pln {

namespace fs = std::filesystem;

std::optional<std::string> linked_time_zone() {
  constexpr std::string_view kZoneFolder = "zoneinfo/";
  std::error_code ec;
  const std::string target = fs::read_symlink("/etc/localtime", ec).string();
  const auto at = target.rfind(kZoneFolder);
  if (ec || at == std::string::npos) return std::nullopt;
  std::string zone = target.substr(at + kZoneFolder.size());
  // glibc looks a zone name up under its zone folder: only the very file the link names will do.
  if (zone.empty() || zone.front() == '/' || !fs::equivalent("/etc/localtime", "/usr/share/zoneinfo/" + zone, ec) || ec)
    return std::nullopt;
  return zone;
}

void name_time_zone_for_process() {
  if (std::getenv("TZ") || std::getenv("TZDIR")) return;
  if (auto zone = linked_time_zone()) setenv("TZ", zone->c_str(), 0);
}

}  // namespace pln
