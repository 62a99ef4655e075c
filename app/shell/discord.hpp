// The user's activity shown in the Discord desktop client ("Rich Presence"), delivered over the client's
// local socket by one "discord-presence" thread that the first presence command starts. Logs go to
// app_lib::discord.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/discord_ipc.hpp"

namespace spdlog {
class logger;
}

namespace pln {

// Frames both ways: opcode and payload length as 32-bit little-endian, then the UTF-8 JSON payload.
enum IpcOpcode : std::uint32_t { kOpHandshake = 0, kOpFrame = 1, kOpClose = 2 };
inline constexpr std::uint32_t kMaxFrameBytes = 1u << 20;

struct IpcFrame {
  std::uint32_t opcode = 0;
  Json payload;  // null when the payload is not valid JSON
};

Status write_frame(IpcStream& stream, std::uint32_t opcode, const Json& payload);
// A declared length above kMaxFrameBytes fails with "oversized frame from Discord" before any of
// the payload is read.
Result<IpcFrame> read_frame(IpcStream& stream);

struct PresenceStatus {
  bool configured = true;
  bool connected = false;
};
Json to_json(const PresenceStatus& s);

// Same type and same content; objects compare as maps, whatever their key order.
bool same_json(const Json& a, const Json& b);

// What the presence thread knows and does, one event at a time: the thread waits on its channel until
// deadline(), then hands over a value or the timeout. Only the thread touches it.
class PresenceLoop {
 public:
  PresenceLoop(IpcConnector& connector, const Clock& clock, std::atomic<bool>& connected, std::string client_id,
               std::uint32_t pid);
  ~PresenceLoop();

  // When the wait that starts now should end (never sooner than 50 ms from now).
  std::chrono::steady_clock::time_point deadline() const;
  // A new activity; null clears it.
  void on_value(Json activity);
  void on_timeout();

 private:
  using Instant = std::chrono::steady_clock::time_point;
  void send();
  void connect();

  IpcConnector& connector_;
  const Clock& clock_;
  std::atomic<bool>& connected_;
  std::string client_id_;
  std::uint32_t pid_;
  std::shared_ptr<spdlog::logger> log_;

  Json activity_;  // null: none
  std::unique_ptr<IpcStream> connection_;
  std::uint64_t nonce_ = 0;
  bool pending_ = false;
  Instant heartbeat_, send_after_, reconnect_after_;
};

class App;

// The commands' end of the presence thread, a managed state of the App: no sender until the first
// presence command starts the thread.
struct DiscordPresence {
  std::optional<Sender<Json>> sender;
  std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);
};

// The commands' side: starts the thread on first use (again on the next call when it could not start)
// and hands it the value without waiting.
Status discord_presence_set(App& app, Json activity);
PresenceStatus discord_presence_status(App& app);

}  // namespace pln
