// A loopback bridge for browser tests: serves the built front end over HTTP and the command surface over a
// WebSocket, so a headless browser drives the real front end against the real back end. Off unless
// pagelin-cli is asked for it with a one-time token. Pages and thumbnails are served at /reader/, music and
// its artwork at /music/, with the same token, since a browser cannot load reader:// or music:// URLs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pln {

struct BridgeOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string token;       // the WebSocket upgrade and /reader/ requests must carry ?token=<this>
  std::filesystem::path web_root;
};

inline constexpr std::size_t kMinBridgeTokenLength = 16;

// Binds 127.0.0.1, calls on_ready with the bound port, then serves until SIGINT or SIGTERM.
// Returns the process exit code.
int serve_bridge(const BridgeOptions& options, const std::function<void(std::uint16_t)>& on_ready);

// Whether the request target's query carries exactly the expected token (compared in constant time).
bool bridge_token_matches(std::string_view target, std::string_view expected);

// The reader:// (music://) URL that a /reader/?… (/music/?…) request target stands for (its query without
// the token), or nothing when the target is another path.
std::optional<std::string> bridge_scheme_uri(std::string_view target, std::string_view scheme);

// The file under web_root that a request path names, or empty when it is outside it or missing.
std::filesystem::path bridge_file_for(const std::filesystem::path& web_root, std::string_view target);

}  // namespace pln
