// The local socket of the Discord desktop client ("discord-ipc-0" … "discord-ipc-9" under the user's
// runtime folder or one of the sandbox folders the client's packages use).
#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

// A connected byte stream. Errors are short texts for the log.
class IpcStream {
 public:
  virtual ~IpcStream() = default;
  virtual Status write_all(std::string_view bytes) = 0;
  virtual Status read_exact(std::span<char> into) = 0;
};

class IpcConnector {
 public:
  virtual ~IpcConnector() = default;
  // Opens socket number `index` (0–9) for reading and writing; an error when none can be opened.
  virtual Result<std::unique_ptr<IpcStream>> open(unsigned index) = 0;
};

// Where socket number `index` may live under a runtime folder, in the order they are tried.
std::vector<std::filesystem::path> discord_ipc_candidates(const std::filesystem::path& runtime_dir, unsigned index);

// Connects only to sockets owned by this user, and only when the peer runs as this user. Reads and
// writes give up after `io_timeout`, so a client that stops answering cannot hold the caller forever.
// `runtime_dir` defaults to $XDG_RUNTIME_DIR, read at every open.
std::unique_ptr<IpcConnector> discord_ipc_connector(std::chrono::milliseconds io_timeout = std::chrono::seconds(5),
                                                    std::optional<std::filesystem::path> runtime_dir = std::nullopt);

}  // namespace pln
