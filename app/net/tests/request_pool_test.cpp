// Request threads on a machine short of them: asked again while the shortage lasts, then the job waits for
// a running thread of the pool's; a pool with none running turns it away.
#include "net/request_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <vector>

namespace pln {
namespace {

// Starts threads as told: true starts one, false fails the way pthread_create does; past the list, fails.
struct Script {
  std::vector<bool> outcomes;
  std::errc error = std::errc::resource_unavailable_try_again;
  std::atomic<std::size_t> asked{0};

  RequestPool::Starter starter() {
    return [this](std::function<void()> body) {
      const std::size_t i = asked++;
      if (i >= outcomes.size() || !outcomes[i]) throw std::system_error(std::make_error_code(error));
      return std::thread(std::move(body));
    };
  }
};

TEST(RequestPool, AShortageOfThreadsIsAskedAgainThenWaitsForARunningOne) {
  struct Case {
    const char* what;
    std::vector<bool> outcomes;
    std::errc error;
    bool turned_away;
    std::size_t asked;
  } cases[] = {
      {"a shortage that passes", {false, false, true}, std::errc::resource_unavailable_try_again, false, 3},
      {"a lasting shortage", {}, std::errc::resource_unavailable_try_again, true, 8},
      {"another failure is not asked again", {}, std::errc::not_enough_memory, true, 1},
  };
  for (const auto& c : cases) {
    Script script{c.outcomes, c.error};
    auto pool = std::make_shared<RequestPool>(script.starter());
    std::promise<void> ran;
    auto done = ran.get_future();
    if (c.turned_away) {
      EXPECT_THROW(pool->run([&] { ran.set_value(); }), std::system_error) << c.what;
    } else {
      pool->run([&] { ran.set_value(); });
      EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
    }
    EXPECT_EQ(script.asked.load(), c.asked) << c.what;
    pool->stop();
  }
}

TEST(RequestPool, AJobWithNoThreadToSpareRunsWhenABusyOneIsDone) {
  Script script{{true}};
  auto pool = std::make_shared<RequestPool>(script.starter());
  std::promise<void> release, second;
  auto go = release.get_future().share();
  auto second_ran = second.get_future();
  std::atomic<bool> first_done{false};
  pool->run([&] {
    go.wait();
    first_done = true;
  });
  // The one thread is busy and no other can start: the job is queued, not refused.
  EXPECT_NO_THROW(pool->run([&] {
    EXPECT_TRUE(first_done);
    second.set_value();
  }));
  release.set_value();
  EXPECT_EQ(second_ran.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  pool->stop();
}

}  // namespace
}  // namespace pln
