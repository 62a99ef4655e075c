/*
 * Checks that a thread started with spawn_background carries the name it was given, and that an
 * exception leaving its body is logged while the process goes on.
 */
#include "platform/background.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <stdexcept>

#include "core/testing/log_capture.hpp"

namespace pln {
namespace {

TEST(Background, TheThreadCarriesItsNameCutToWhatTheSystemKeeps) {
  std::promise<std::string> seen;
  ASSERT_TRUE(spawn_background("a-very-long-thread-name", [&] {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.set_value(name);
  }));
  // Linux keeps 16 bytes for a thread name, the terminator included, so 15 of these 23 characters
  // remain.
  EXPECT_EQ(seen.get_future().get(), "a-very-long-thr");
}

TEST(Background, WhatEscapesIsLoggedAndTheProcessLivesOn) {
  LogCapture log("app_lib::background");
  ASSERT_TRUE(spawn_background("cover-prune", [] { throw std::runtime_error("disk vanished"); }));
  ASSERT_TRUE(spawn_background("odd-thrower", [] { throw 7; }));
  EXPECT_TRUE(log.wait_for("cover-prune stopped: disk vanished"));
  EXPECT_TRUE(log.wait_for("odd-thrower stopped by an unknown exception"));
}

}  // namespace
}  // namespace pln
