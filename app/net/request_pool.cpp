/*
 * Hands a job to a waiting thread when one is free, else starts a thread for it. A thread that
 * waits a minute without work leaves its handle in finished_ for a later join. One mutex guards
 * the queue, both lists and the counters.
 */
#include "net/request_pool.hpp"

#include <chrono>
#include <system_error>

#include "platform/thread_name.hpp"

namespace pln {

void RequestPool::run(std::function<void()> job) {
  std::unique_lock l(mutex_);
  if (stopping_) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
  reap();
  // A woken thread counts as idle until it relocks: with one idle and one job queued, 1 > 1 fails
  // and a new thread starts.
  if (idle_ > queue_.size()) {
    queue_.push_back(std::move(job));
    cv_.notify_one();
    return;
  }
  auto at = threads_.emplace(threads_.end());
  try {
    *at = std::thread(
        [self = shared_from_this(), at, first = std::move(job)]() mutable { self->work(std::move(first), at); });
  } catch (...) {
    threads_.erase(at);
    throw;
  }
}

void RequestPool::stop() {
  std::list<std::thread> all;
  {
    std::lock_guard l(mutex_);
    stopping_ = true;
    cv_.notify_all();
    all.splice(all.end(), threads_);
    all.splice(all.end(), finished_);
  }
  // Joined without the lock, which ending threads still need.
  for (auto& t : all)
    if (t.joinable()) t.join();
}

void RequestPool::work(std::function<void()> job, Place place) {
  name_this_thread("http-request");
  for (;;) {
    job();
    // Frees what the job captured before the wait begins.
    job = nullptr;
    std::unique_lock l(mutex_);
    ++idle_;
    bool woke = cv_.wait_for(l, std::chrono::seconds(60), [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke || queue_.empty()) {
      // Joined by the next run or by stop, whichever comes first; stop may already hold it.
      if (!stopping_) finished_.splice(finished_.end(), threads_, place);
      return;
    }
    job = std::move(queue_.front());
    queue_.pop_front();
  }
}

void RequestPool::reap() {
  for (auto& t : finished_)
    if (t.joinable()) t.join();
  finished_.clear();
}

}  // namespace pln
