/*
 * Runs queued jobs on threads that are started on demand and end after an idle spell. The queue,
 * the counters and the thread lists share one mutex, which is released while a job or the idle
 * step runs. A thread cannot join itself, so an ending one leaves its id for the next spawn to
 * reap, or its handle for the destructor.
 */
#include "core/worker_pool.hpp"

#include <algorithm>

namespace pln {

WorkerPool::WorkerPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

WorkerPool::~WorkerPool() {
  std::unique_lock l(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Workers look at the queue before stopping_, so jobs still queued are run before the last
  // thread ends.
  all_done_.wait(l, [&] { return live_ == 0; });
  auto threads = std::move(threads_);
  l.unlock();
  for (auto& t : threads) t.join();
}

void WorkerPool::reap_locked() {
  for (auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(), [&](auto& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      it->join();  // already past its last statement that touches the pool
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void WorkerPool::spawn(std::function<void()> job) {
  std::lock_guard l(mutex_);
  reap_locked();
  jobs_.push_back(std::move(job));
  // The new job is already counted: with one idle thread and one earlier job it has not yet taken,
  // the size is 2 and a new thread starts.
  if (idle_ >= jobs_.size()) {
    wake_.notify_one();
    return;
  }
  ++live_;
  threads_.emplace_back([this] { work(); });
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard l(mutex_);
  return live_;
}

bool WorkerPool::wait_until_idle(std::chrono::milliseconds grace) {
  std::unique_lock l(mutex_);
  return all_done_.wait_for(l, grace, [&] { return jobs_.empty() && idle_ == live_; });
}

void WorkerPool::on_idle_end(std::function<void()> last_step) {
  std::lock_guard l(mutex_);
  idle_end_ = std::move(last_step);
}

void WorkerPool::work() {
  std::unique_lock l(mutex_);
  for (;;) {
    if (jobs_.empty()) {
      ++idle_;
      bool woke = wake_.wait_for(l, idle_timeout_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke && idle_end_) {
        // Copied because on_idle_end may replace the function while the lock is released.
        auto last_step = idle_end_;
        l.unlock();
        last_step();
        l.lock();
        if (!jobs_.empty() || stopping_) continue;  // work came while it ran
        break;
      }
      if (!woke || (jobs_.empty() && stopping_)) break;
      if (jobs_.empty()) continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    l.unlock();
    job();  // jobs catch their own failures; the dispatcher wraps every handler
    job = nullptr;
    l.lock();
    // The lock is still held here, so a waiter checks its condition only once this thread waits
    // again, and idle_ counts it by then, or has gone on to another job.
    all_done_.notify_all();
  }
  --live_;
  finished_.push_back(std::this_thread::get_id());
  all_done_.notify_all();
}

}  // namespace pln
