/*
 * Works out the managed server's folders and loopback address from the app's local data folder and
 * one environment variable. Each folder builds on the one above it, so an unknown local data
 * folder fails all three the same way.
 */
#include "sources/managed_paths.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "core/app.hpp"

namespace pln {

namespace fs = std::filesystem;

std::uint16_t managed_server_port() {
  if (const char* v = std::getenv("PAGELIN_SUWAYOMI_PORT"); v && *v) {
    unsigned port = 0;
    const std::string_view text(v);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be a number from 1 to 65535; "4567x", "0" and "70000" all fall back to
    // 4567.
    if (ec == std::errc() && end == text.data() + text.size() && port > 0 && port <= 65535)
      return static_cast<std::uint16_t>(port);
  }
  return 4567;
}

std::string managed_base_url() { return "http://127.0.0.1:" + std::to_string(managed_server_port()); }

bool is_managed_url(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (auto at = base.find("//localhost:"); at != std::string::npos) base.replace(at, 12, "//127.0.0.1:");
  return base == managed_base_url();
}

Result<fs::path> managed_server_dir(App& app) {
  const auto& data = app.folders().local_data;
  if (!data) return fail("The local data folder could not be found, so the managed Suwayomi has no place to live.");
  return *data / "suwayomi-managed";
}

Result<fs::path> managed_data_dir(App& app) { return TRY(managed_server_dir(app)) / "data"; }

Result<fs::path> managed_extensions_dir(App& app) { return TRY(managed_data_dir(app)) / "extensions"; }

}  // namespace pln
