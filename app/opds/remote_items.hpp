// What one server run keeps for the phone remote: three request queues filled by the remote and emptied by
// the desktop, and the boards and snapshots the desktop pushes for the remote to read. Each item has its own
// lock. Boards and snapshots are kept as the text they are served as and swapped whole, so a reader copies
// one pointer under the lock and never sees half of a push.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/managed.hpp"

namespace pln {

using SharedText = std::shared_ptr<const std::string>;

// A pushed reader or music snapshot: the value as pushed (the routes read local paths from it) and the
// route's answer, made once, with the local fields taken out.
struct Snapshot {
  Json value;
  std::string served;
};
using SharedSnapshot = std::shared_ptr<const Snapshot>;  // none: nothing pushed since the start

// A queue refuses new entries beyond this many, or beyond this many bytes of parsed records (503 "Server
// busy"), until the desktop takes them.
inline constexpr std::size_t kMaxQueued = 1000;
inline constexpr std::size_t kMaxQueuedBytes = 16 << 20;

// Requests from the remote waiting for the desktop, and what they take in memory.
struct RemoteQueue {
  std::vector<Json> records;
  std::size_t bytes = 0;
};

struct RemoteItems {
  Managed<RemoteQueue> pending{"pending"};    // download requests
  Managed<RemoteQueue> controls{"controls"};  // download controls
  Managed<RemoteQueue> tasks{"tasks"};        // tool tasks
  Managed<SharedText> activity{"activity", std::make_shared<const std::string>("[]")};
  Managed<SharedText> downloads{"downloads", std::make_shared<const std::string>("[]")};
  Managed<SharedText> task_board{"task board", std::make_shared<const std::string>("[]")};
  Managed<SharedText> organizable{"organizable", std::make_shared<const std::string>("[]")};
  Managed<SharedText> tools{"tools", std::make_shared<const std::string>("null")};
  Managed<SharedSnapshot> reader{"reader"};
  Managed<SharedSnapshot> music{"music"};
};

}  // namespace pln
