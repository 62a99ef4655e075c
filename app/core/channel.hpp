// A one-way queue between threads. Values are taken in order; once closed and drained, receivers hear
// so. Destroying the Sender closes it: that is how a waiting thread is told to end.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace pln {

struct TimedOut {};
struct Closed {};

template <class T>
class Channel {
 public:
  // False once closed (the value is dropped).
  bool send(T value) {
    {
      std::lock_guard l(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }

  void close() {
    {
      std::lock_guard l(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // The next value, waiting at most `wait` (none: as long as it takes).
  std::variant<T, TimedOut, Closed> receive(std::optional<std::chrono::steady_clock::duration> wait) {
    std::unique_lock l(mutex_);
    auto has_news = [&] { return !queue_.empty() || closed_; };
    if (wait) {
      if (!ready_.wait_for(l, *wait, has_news)) return TimedOut{};
    } else {
      ready_.wait(l, has_news);
    }
    if (queue_.empty()) return Closed{};
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
  Sender(Sender&&) = default;
  Sender& operator=(Sender&&) = default;
  ~Sender() {
    if (channel_) channel_->close();
  }
  bool send(T value) const { return channel_->send(std::move(value)); }

 private:
  std::shared_ptr<Channel<T>> channel_;
};

}  // namespace pln
