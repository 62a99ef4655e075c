// A debounced, recursive file-system watcher on inotify. Changes are gathered until nothing new arrived
// for the quiet time, then handed over as one batch on the watcher's own thread.
#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"

namespace pln {

enum class FsChange {
  Create,
  Remove,
  ModifyData,      // contents written
  ModifyName,      // renamed or moved: paths are [from, to], or the one half seen
  ModifyMetadata,  // attributes or times
  ModifyOther,
  ModifyAny,
  Access,
  Other,
};

struct FsEvent {
  FsChange kind = FsChange::Other;
  std::vector<std::filesystem::path> paths;
  bool rescan = false;  // the kernel dropped changes: anything under the paths may differ now
};

// Either the events of one quiet period in arrival order, or the errors met meanwhile.
using FsBatch = std::expected<std::vector<FsEvent>, std::vector<std::string>>;
using FsBatchHandler = std::function<void(const FsBatch&)>;

struct FsWatcherOptions {
  std::chrono::milliseconds quiet{1500};
  std::optional<std::chrono::milliseconds> tick;  // how often pending events are looked at; quiet / 4
  const Clock* clock = nullptr;                   // the system clock when none
};

// The debouncing rule on its own: events wait until none arrived for the quiet time.
class Debouncer {
 public:
  using Time = std::chrono::steady_clock::time_point;
  explicit Debouncer(std::chrono::milliseconds quiet) : quiet_(quiet) {}

  void add(FsEvent event, Time now);
  void add_error(std::string error, Time now);
  bool empty() const { return events_.empty() && errors_.empty(); }
  // The batches that are due (errors first, then events), leaving nothing pending; none while a change
  // arrived less than the quiet time ago.
  std::vector<FsBatch> take_due(Time now);

 private:
  std::chrono::milliseconds quiet_;
  Time last_{};
  std::vector<FsEvent> events_;
  std::unordered_set<std::string> seen_;  // a file written in many chunks is one event
  std::vector<std::string> errors_;
};

class FsWatcher {
 public:
  // Starts the watcher's thread. Fails with a sentence when the system gives no watcher.
  static Result<std::unique_ptr<FsWatcher>> create(FsWatcherOptions options, FsBatchHandler handler);
  // Stops the thread; no batch is handed over after this returns.
  virtual ~FsWatcher() = default;
  // Watches a folder and every folder below it, and folders created or moved in later. Fails when the
  // folder itself cannot be watched; sub-folders that cannot be are logged as a warning.
  virtual Status watch(const std::filesystem::path& root) = 0;
};

}  // namespace pln
