// HTTPS requests of the updater: HTTPS only, every redirect kept to the same host, time-outs on every
// request and a cap on what is received.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

struct FetchOptions {
  std::optional<std::filesystem::path> ca_file;  // trusted certificates instead of the system's (tests)
  std::uint64_t max_bytes = 1u << 20;
  std::chrono::milliseconds connect{15'000};
  std::chrono::milliseconds total{30'000};  // none (0) for downloads, which end on a stall instead
  std::chrono::seconds stall{30};           // less than 1 KiB/s for this long ends the transfer
  int max_redirects = 5;
};

// True for an https URL without user name or password.
bool is_https_url(std::string_view url);

// The body of a GET.
Result<std::string> fetch_https(std::string_view url, const FetchOptions& options);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> total)> started;  // once, when the answer begins
  std::function<void(std::uint64_t chunk)> progress;                // each chunk written
};

// Writes the body of a GET to `dest`, which must not exist yet (it is created exclusively); on failure what
// was written is removed.
Status download_https(std::string_view url, const std::filesystem::path& dest, const FetchOptions& options,
                      const DownloadEvents& events);

}  // namespace pln
