// The blocking worker pool of async commands: a thread per waiting job when none is idle, so a job that
// hangs never starves the others; idle threads end after a while.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pln {

class WorkerPool {
 public:
  explicit WorkerPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> job);
  std::size_t thread_count() const;
  // Waits until no job runs or waits, for at most `grace`; false when some job is still busy then.
  bool wait_until_idle(std::chrono::milliseconds grace);
  // Run by each thread that ends for want of work, as its last step (the program gives its heap back there).
  void on_idle_end(std::function<void()> last_step);

 private:
  void work();
  void reap_locked();

  std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<std::function<void()>> jobs_;
  std::function<void()> idle_end_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::size_t idle_ = 0;
  std::size_t live_ = 0;
  bool stopping_ = false;
};

}  // namespace pln
