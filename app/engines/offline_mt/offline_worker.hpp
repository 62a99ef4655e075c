// The offline translator's worker: one thread, "offline-mt", started by the first request, owns the
// loaded models (the four used last) and serves requests one at a time in arrival order; the texts of one
// request are translated in parallel. Callers on any thread wait on a reply of their own.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "engines/offline_mt/model_runner.hpp"
#include "engines/offline_mt/model_store.hpp"
#include "platform/background.hpp"

namespace pln {

class App;

inline constexpr const char* kNotInstalled = "offlineNotInstalled";
inline constexpr const char* kStopped = "The built-in translator stopped.";
inline constexpr const char* kCannotStart = "The built-in translator couldn't start.";
inline constexpr std::size_t kLoadedModels = 4;

// What a worker runs on; the session's worker has the Marian runner and the store root of start-up.
struct WorkerSetup {
  ModelLoader load = load_marian_model;
  std::function<std::optional<std::filesystem::path>()> root = [] { return std::optional<std::filesystem::path>(); };
  // Starts the thread; none when it cannot (the request fails and the next one tries again).
  std::function<std::optional<std::jthread>(std::string name, std::function<void()> body)> spawn = spawn_joinable;
  // The thread stays waiting when the worker goes: a session's models must not be let go while the
  // process exits. Any other worker's thread ends before the worker is gone, so nothing of it (models
  // being freed, a thread being torn down) runs on while the process exits.
  bool outlives_worker = false;
};
// The Marian runner on this store root, its thread outliving the worker.
WorkerSetup session_worker_setup(std::optional<std::filesystem::path> root);

class OfflineWorker {
 public:
  explicit OfflineWorker(WorkerSetup setup);
  // Lets the thread end once the requests sent before are served, and waits for it (unless it outlives
  // the worker).
  ~OfflineWorker();
  OfflineWorker(const OfflineWorker&) = delete;
  OfflineWorker& operator=(const OfflineWorker&) = delete;

  // One translation per text along the route, or the worker's sentence.
  Result<std::vector<std::string>> translate(std::vector<ModelPair> route, std::vector<std::string> texts);
  // Drops the pair's model (every model without one); waits until the worker has.
  void unload(std::optional<ModelPair> pair);
  bool started() const;

  struct Request;

 private:
  Status send(Request request);

  WorkerSetup setup_;
  mutable std::mutex slot_mutex_;
  std::shared_ptr<Channel<Request>> sender_;  // empty until the first request starts the thread
  std::jthread thread_;
};

// The App's worker; none when the host manages none.
OfflineWorker* offline_worker(App& app);

// The texts along plan_model_route(source, target); copies at once, without the worker, when there are no
// texts or both codes name one language.
Result<std::vector<std::string>> offline_translate(std::span<const std::string> texts, std::string_view source,
                                                   std::string_view target, OfflineWorker& worker);
// Before a pair's files are replaced or deleted; failures are ignored.
void unload_offline_models(std::optional<ModelPair> pair, OfflineWorker& worker);

// The texts through each model in turn, every output trimmed of Unicode white space.
std::vector<std::string> translate_chain(std::span<const OfflineModel> models, std::span<const std::string> texts);

}  // namespace pln
