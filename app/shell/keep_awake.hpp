// Keeping the machine from going to sleep while long work runs. While on, a dedicated "keep-awake"
// thread holds the system's sleep block; switching off ends that thread, which releases it.
#pragma once

namespace pln {

// The same value twice changes nothing. Never fails: a system that refuses is logged
// (target app_lib::keep_awake). Also called with false when the program exits.
void set_keep_awake(bool on);

}  // namespace pln
