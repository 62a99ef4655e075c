/*
 * Switches a sleep block on and off by starting a thread that holds it and closing that thread's
 * channel to end it.
 */
#include "shell/keep_awake.hpp"

#include <spdlog/spdlog.h>

#include <variant>

#include "core/app.hpp"
#include "core/channel.hpp"
#include "core/log.hpp"
#include "platform/background.hpp"

namespace pln {
namespace {

using Nothing = KeepAwake::Nothing;

void hold_awake(std::shared_ptr<SleepInhibitor> inhibitor, std::shared_ptr<Channel<Nothing>> stop) {
  auto log = logger("app_lib::keep_awake");
  auto block = inhibitor->block_sleep("Pagelin is running long work");
  // A refused block does not end the thread, so the sender stays set and asking again tries
  // nothing new until a switch-off.
  if (!block) log->warn("keep awake: could not keep the system awake: {}", block.error());
  while (!std::holds_alternative<Closed>(stop->receive(std::nullopt))) {
  }
  // Leaving releases the block.
}

}  // namespace

Status set_keep_awake(App& app, bool on) {
  auto s = TRY(app.state<KeepAwake>().lock());
  if (!on) {
    s->sender.reset();
    return {};
  }
  if (s->sender) return {};
  auto channel = std::make_shared<Channel<Nothing>>();
  // When the thread cannot start, the sender stays empty, so the next call tries again.
  if (!spawn_background("keep-awake", [inhibitor = s->inhibitor, channel] { hold_awake(inhibitor, channel); }))
    return {};
  s->sender.emplace(std::move(channel));
  return {};
}

}  // namespace pln
