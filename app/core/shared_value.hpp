// A value that a start sets and any thread reads, behind its own lock.
#pragma once
#include <mutex>
#include <utility>

namespace pln {

template <class T>
class SharedValue {
 public:
  T get() const {
    std::lock_guard l(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard l(mutex_);
    value_ = std::move(value);
  }
  // Sets it unless it holds a value already (an optional that is set); whether it did.
  bool set_if_unset(T value) {
    std::lock_guard l(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace pln
