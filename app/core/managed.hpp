// A managed state object: one value behind its own lock. A handler that dies (throws) while holding
// the lock poisons it; from then on every access answers "<Name> state poisoned".
#pragma once
#include <exception>
#include <mutex>
#include <string>

#include "core/result.hpp"

namespace pln {

template <class T>
class Managed {
 public:
  class Guard {
   public:
    Guard(Managed& m) : owner_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    ~Guard() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    Managed* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... A>
  explicit Managed(std::string name, A&&... args) : name_(std::move(name)), value_(std::forward<A>(args)...) {}

  Result<Guard> lock() {
    Guard g(*this);
    if (poisoned_) return fail(name_ + " state poisoned");
    return g;
  }
  // The value as a failed holder left it, for areas that go on with it rather than report the poison.
  Guard lock_as_is() { return Guard(*this); }
  // For values that are themselves atomic and need no lock.
  T& unlocked() { return value_; }
  const std::string& name() const { return name_; }
  bool poisoned() const {
    std::lock_guard l(mutex_);
    return poisoned_;
  }

 private:
  std::string name_;
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace pln
