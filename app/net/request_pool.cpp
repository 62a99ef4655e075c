#include "net/request_pool.hpp"

#include <chrono>
#include <system_error>

#include "platform/thread_name.hpp"

namespace pln {

namespace {
constexpr auto kLastPause = std::chrono::milliseconds(64);
}  // namespace

void RequestPool::run(std::function<void()> job) {
  std::unique_lock l(mutex_);
  for (auto pause = std::chrono::milliseconds(1);; pause *= 2) {
    if (stopping_) throw std::system_error(std::make_error_code(std::errc::operation_canceled));
    reap();
    if (idle_ > queue_.size()) {
      queue_.push_back(std::move(job));
      cv_.notify_one();
      return;
    }
    // The new thread takes the job from the queue once this lock is let go.
    auto at = threads_.emplace(threads_.end());
    try {
      *at = std::thread([self = shared_from_this(), at] { self->work(at); });
      queue_.push_back(std::move(job));
      return;
    } catch (const std::system_error& e) {
      threads_.erase(at);
      // A machine short of threads for a moment: asked again a few times, then the job waits for a
      // running thread of ours, if there is one, rather than being turned away.
      const bool again = e.code() == std::errc::resource_unavailable_try_again && pause <= kLastPause;
      if (!again && threads_.empty()) throw;
      if (!again) {
        queue_.push_back(std::move(job));
        return;
      }
    }
    l.unlock();
    std::this_thread::sleep_for(pause);
    l.lock();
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
  for (auto& t : all) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else if (t.joinable())
      t.join();
  }
}

void RequestPool::work(Place place) {
  name_this_thread("http-request");
  for (;;) {
    std::function<void()> job;
    {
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
    job();
  }
}

void RequestPool::reap() {
  for (auto& t : finished_)
    if (t.joinable()) t.join();
  finished_.clear();
}

}  // namespace pln
