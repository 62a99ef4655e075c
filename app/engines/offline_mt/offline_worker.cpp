/*
 * Carries translate and unload requests from calling threads to one background thread and brings
 * the answers back through promises. A public call takes its future first, then hands the request
 * to send, which starts the thread when there is none. serve receives it and either erases cache
 * entries or runs serve_translate, which brings in the route's models and spreads translate_chain
 * over groups of texts. The model cache is a local of serve and needs no lock; slot_mutex_ guards
 * sender_ and thread_.
 */
#include "engines/offline_mt/offline_worker.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <utility>
#include <variant>

#include "core/app.hpp"
#include "core/log.hpp"
#include "core/parallel.hpp"
#include "core/unicode_space.hpp"

namespace pln {

// Move-only because of the promise. Destroying a request unanswered breaks that promise, which is
// how a waiting caller learns that the thread is gone.
struct OfflineWorker::Request {
  struct Translate {
    std::vector<ModelPair> route;
    std::vector<std::string> texts;
  };
  struct Unload {
    std::optional<ModelPair> pair;  // none: every pair
  };
  std::variant<Translate, Unload> what;
  std::promise<Result<std::vector<std::string>>> reply;  // an Unload's is an empty list
};

namespace {

// An entry's place in the cache is its age: the front was used longest ago, the back last.
struct CachedModel {
  ModelPair pair;
  OfflineModel model;
};

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The list opens with one character, so a size above 1 means a pair is already there and a comma
// is due.
std::string route_text(const std::vector<ModelPair>& route) {
  std::string out = "[";
  for (const auto& p : route) out += fmt::format("{}(\"{}\", \"{}\")", out.size() > 1 ? ", " : "", p.source, p.target);
  return out + "]";
}

// Makes the pair the newest entry of the cache, loading it on a miss. The oldest entry goes before the
// pair is even looked for on disk.
Status bring_in(std::vector<CachedModel>& cache, const ModelPair& pair, const std::filesystem::path& root,
                const ModelLoader& load) {
  auto hit = std::find_if(cache.begin(), cache.end(), [&](const CachedModel& c) { return c.pair == pair; });
  if (hit != cache.end()) {
    // Moves the hit to the back and keeps the others in order: with A, B, C, D cached, a hit on B
    // leaves A, C, D, B.
    std::rotate(hit, hit + 1, cache.end());
    return {};
  }
  // Evicting before the load keeps a fifth model from being in the cache's memory beside the four;
  // a load that then fails has still cost the oldest entry.
  if (cache.size() >= kLoadedModels) cache.erase(cache.begin());
  if (!is_pair_installed(root, pair)) return fail(kNotInstalled);
  const auto folder = pair_folder_in_store(root, pair);
  const auto files = folder ? pick_pair_files(*folder) : std::nullopt;
  if (!files) return fail(kNotInstalled);
  const auto start = std::chrono::steady_clock::now();
  auto model = TRY(load(*files));
  logger("app_lib::offline_mt")->info("offline-mt: loaded {}-{} in {} ms", pair.source, pair.target, ms_since(start));
  cache.push_back({pair, std::move(model)});
  return {};
}

Result<std::vector<std::string>> serve_translate(std::vector<CachedModel>& cache, const WorkerSetup& setup,
                                                 const OfflineWorker::Request::Translate& request) {
  // Asked anew for each request; without a root the request fails before the cache is touched.
  const auto root = setup.root();
  if (!root) return fail(kOfflineNotReady);
  for (const auto& pair : request.route) TRY(bring_in(cache, pair, *root, setup.load));
  std::vector<OfflineModel> models;
  for (const auto& pair : request.route)
    models.push_back(
        std::find_if(cache.begin(), cache.end(), [&](const CachedModel& c) { return c.pair == pair; })->model);
  const auto start = std::chrono::steady_clock::now();
  // As many groups of texts as there are threads, each group's sentences decoded together.
  const std::size_t n = request.texts.size();
  // hardware_concurrency may return 0, which would make the division below divide by zero.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  // Rounded up, so there are never more groups than threads: 10 texts on 4 threads give 3 per
  // group and 4 groups of 3, 3, 3 and 1. With no texts the floor of 1 keeps the group count at 0
  // without dividing by zero.
  const std::size_t per = std::max<std::size_t>(1, (n + threads - 1) / threads);
  const std::span<const std::string> texts(request.texts);
  auto groups = map_parallel((n + per - 1) / per, threads, [&](std::size_t g) {
    return translate_chain(models, texts.subspan(g * per, std::min(per, n - g * per)));
  });
  std::vector<std::string> out;
  for (auto& group : groups) std::move(group.begin(), group.end(), std::back_inserter(out));
  logger("app_lib::offline_mt")
      ->info("offline-mt: {} texts through {} in {} ms", request.texts.size(), route_text(request.route),
             ms_since(start));
  return out;
}

// The thread's body. A runner's failure (a std::exception) answers its request; anything else ends the
// thread, and every caller from then on hears that the translator stopped.
void serve(const std::shared_ptr<Channel<OfflineWorker::Request>>& channel, const WorkerSetup& setup) {
  // Requests still queued when the thread ends are dropped, which breaks their replies.
  struct Closing {
    Channel<OfflineWorker::Request>& channel;
    ~Closing() {
      // Closed before draining, so no request can slip in behind the loop and leave its caller
      // waiting.
      channel.close();
      while (std::holds_alternative<OfflineWorker::Request>(channel.receive(std::nullopt))) {
      }
    }
  } closing{*channel};
  // Declared after closing, so it is destroyed first: the models are freed before the channel
  // closes.
  std::vector<CachedModel> cache;
  for (;;) {
    auto received = channel->receive(std::nullopt);
    auto* request = std::get_if<OfflineWorker::Request>(&received);
    if (!request) return;
    if (const auto* unload = std::get_if<OfflineWorker::Request::Unload>(&request->what)) {
      std::erase_if(cache, [&](const CachedModel& c) { return !unload->pair || c.pair == *unload->pair; });
      // Set only after the entries are erased, because unload() returns on it and its caller may
      // then replace the files.
      request->reply.set_value(std::vector<std::string>{});
      continue;
    }
    Result<std::vector<std::string>> answer;
    try {
      answer = serve_translate(cache, setup, std::get<OfflineWorker::Request::Translate>(request->what));
    } catch (const std::exception& e) {
      answer = fail(e.what());
    }
    request->reply.set_value(std::move(answer));
  }
}

}  // namespace

WorkerSetup session_worker_setup(std::optional<std::filesystem::path> root) {
  WorkerSetup setup;
  // The root is fixed here; each request gets the same value.
  setup.root = [root = std::move(root)] { return root; };
  setup.outlives_worker = true;
  return setup;
}

OfflineWorker::OfflineWorker(WorkerSetup setup) : setup_(std::move(setup)) {}

OfflineWorker::~OfflineWorker() {
  std::jthread thread;
  {
    std::lock_guard l(slot_mutex_);
    if (!sender_) return;
    if (setup_.outlives_worker) {
      // Without this, thread_'s own destructor would join. The channel stays open, so serve goes
      // on waiting in receive with its cache alive, using its own copies of the channel and setup.
      thread_.detach();
      return;
    }
    sender_->close();
    // Moved out so that the join happens after the lock is released.
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

Status OfflineWorker::send(Request request) {
  // Held across the start and the send, so two first callers cannot start two threads.
  std::lock_guard l(slot_mutex_);
  if (!sender_) {
    auto channel = std::make_shared<Channel<Request>>();
    auto thread = setup_.spawn("offline-mt", [channel, setup = setup_] { serve(channel, setup); });
    if (!thread) return fail(kCannotStart);
    thread_ = std::move(*thread);
    // Set only once the thread runs; after a failed start it stays empty and the next request
    // tries again. It is not reset when the thread ends, so later sends fail on the closed channel
    // instead of starting another thread.
    sender_ = std::move(channel);
  }
  if (!sender_->send(std::move(request))) return fail(kStopped);
  return {};
}

Result<std::vector<std::string>> OfflineWorker::translate(std::vector<ModelPair> route,
                                                          std::vector<std::string> texts) {
  Request request{Request::Translate{std::move(route), std::move(texts)}, {}};
  // Must be taken before the request, and the promise in it, is moved away.
  auto reply = request.reply.get_future();
  TRY(send(std::move(request)));
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return fail(kStopped);
  }
}

void OfflineWorker::unload(std::optional<ModelPair> pair) {
  Request request{Request::Unload{std::move(pair)}, {}};
  auto reply = request.reply.get_future();
  if (!send(std::move(request))) return;
  // wait, unlike get, does not throw when the thread ended and broke the promise.
  reply.wait();
}

bool OfflineWorker::started() const {
  std::lock_guard l(slot_mutex_);
  return sender_ != nullptr;
}

OfflineWorker* offline_worker(App& app) {
  auto* held = app.find_state<OfflineWorker>();
  return held ? &held->unlocked() : nullptr;
}

Result<std::vector<std::string>> offline_translate(std::span<const std::string> texts, std::string_view source,
                                                   std::string_view target, OfflineWorker& worker) {
  auto route = plan_model_route(source, target);
  if (texts.empty() || route.empty()) return std::vector<std::string>(texts.begin(), texts.end());
  return worker.translate(std::move(route), std::vector<std::string>(texts.begin(), texts.end()));
}

void unload_offline_models(std::optional<ModelPair> pair, OfflineWorker& worker) { worker.unload(std::move(pair)); }

// Runs on several threads at once over the same models, so each model must bear concurrent calls.
// It must also return at least one output per input, since next is indexed by the input's
// positions. Without models the texts come back unchanged.
std::vector<std::string> translate_chain(std::span<const OfflineModel> models, std::span<const std::string> texts) {
  std::vector<std::string> out(texts.begin(), texts.end());
  for (const auto& model : models) {
    const auto next = model(out);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::string(trim_unicode_space(next[i]));
  }
  return out;
}

}  // namespace pln
