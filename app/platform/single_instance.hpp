// One running copy per user: a second start hands its arguments and working directory to the first
// through a Unix socket in a private per-user folder, then ends. The first accepts hand-overs only from
// processes of its own user.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pln {

// What a second start hands over. Arguments include the program path first, bytes as given.
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// Wire form of a hand-over: "PLNHAND1", a little-endian 32-bit item count, then each item as a 32-bit
// length and its bytes; the working directory is the first item.
std::string encode_hand_over(const HandOver& h);
// None for anything that is not exactly one well-formed message within the size limits.
std::optional<HandOver> decode_hand_over(std::string_view bytes);
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;

// The private folder holding the socket: $XDG_RUNTIME_DIR/<app_id>, or /tmp/<app_id>-<uid> when that
// variable is unset or not absolute. Created with mode 0700; refused when it exists but is a link, is
// not owned by this user, or is open to others.
Result<std::filesystem::path> instance_folder(std::string_view app_id = "com.pagelin.desktop");

// The first instance's end: holds the instance lock and the listening socket.
class InstanceServer {
 public:
  using Receiver = std::function<void(HandOver)>;
  ~InstanceServer();  // stops accepting, removes the socket, releases the lock
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Accepts hand-overs on its own thread; each accepted one reaches `receive` on that thread.
  // Connections made before this call wait in the socket's backlog.
  void start(Receiver receive);
  void stop();

  struct Impl;
  explicit InstanceServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

struct InstanceClaim {
  std::unique_ptr<InstanceServer> server;  // set when this process is the first instance
  bool handed_over = false;                // the running instance took `mine`
};

// Becomes the first instance, or hands `mine` to the running one, waiting at most `wait` for it to
// answer. Fails when another instance holds the lock but does not take the hand-over.
Result<InstanceClaim> claim_instance(const std::filesystem::path& folder, const HandOver& mine,
                                     std::chrono::milliseconds wait = std::chrono::seconds(10));

// Sends one raw message to the socket in `folder` and reports whether it was acknowledged.
bool send_hand_over(const std::filesystem::path& folder, std::string_view message, std::chrono::milliseconds wait);

}  // namespace pln
