#include "shell/keep_awake.hpp"

#include <spdlog/spdlog.h>

#include <thread>
#include <variant>

#include "core/log.hpp"
#include "platform/sleep_inhibitor.hpp"
#include "platform/thread_name.hpp"
#include "shell/channel.hpp"

namespace pln {
namespace {

struct Nothing {};

// Full exactly while the keep-awake thread should run; nothing is ever sent, dropping the sender is
// the stop signal.
struct Slot {
  std::mutex mutex;
  std::optional<Sender<Nothing>> sender;
};

Slot& slot() {
  static Slot s;
  return s;
}

void hold_awake(std::shared_ptr<Channel<Nothing>> stop) {
  name_this_thread("keep-awake");
  auto log = logger("app_lib::keep_awake");
  auto block = logind_sleep_inhibitor().block_sleep("Pagelin is running long work");
  if (!block) log->warn("keep awake: could not keep the system awake: {}", block.error());
  while (!std::holds_alternative<Closed>(stop->receive(std::nullopt))) {
  }
  // Leaving releases the block.
}

}  // namespace

void set_keep_awake(bool on) {
  Slot& s = slot();
  std::lock_guard l(s.mutex);
  if (!on) {
    s.sender.reset();
    return;
  }
  if (s.sender) return;
  auto channel = std::make_shared<Channel<Nothing>>();
  try {
    std::thread(hold_awake, channel).detach();
  } catch (const std::exception& e) {
    logger("app_lib::keep_awake")->warn("keep awake: could not start its thread: {}", e.what());
    return;
  }
  s.sender.emplace(std::move(channel));
}

}  // namespace pln
