// Keeping the machine from going to sleep while long work runs. While on, a dedicated "keep-awake"
// thread holds the system's sleep block; switching off ends that thread, which releases it.
#pragma once
#include <memory>
#include <optional>

#include "core/channel.hpp"
#include "core/result.hpp"
#include "platform/sleep_inhibitor.hpp"

namespace pln {

class App;

// The session's hold, a managed state of the App: the system's inhibitor, and a sender exactly while the
// keep-awake thread should run. Nothing is ever sent; dropping the sender is the thread's stop signal.
struct KeepAwake {
  struct Nothing {};
  std::shared_ptr<SleepInhibitor> inhibitor = logind_sleep_inhibitor();
  std::optional<Sender<Nothing>> sender;
};

// The same value twice changes nothing. A system that refuses is logged (target app_lib::keep_awake),
// not failed. Also called with false when the program exits.
Status set_keep_awake(App& app, bool on);

}  // namespace pln
