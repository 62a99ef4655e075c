// A bounded cache from path to value, each entry kept with the stamp of what it was made from and the
// monotonic time it was stored. When full, the entry stored longest ago makes room, however recently it
// was read. A reader that dies while holding the lock poisons the cache: from then on it acts empty. Keys
// are paths compared component by component, or any other ordered key (a path's text, looked up without
// building a path). Read-mostly: lookups share the lock, so concurrent readers never wait on each other.
#pragma once
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/clock.hpp"

namespace pln {

template <class Stamp, class Value, class Key = std::filesystem::path>
class StampedCache {
 public:
  StampedCache(std::string name, std::size_t capacity, const Clock& clock)
      : name_(std::move(name)), capacity_(capacity), clock_(clock) {}

  // The value stored for the path under an equal stamp and, when a maximum age is given, stored at most
  // that many whole seconds ago.
  template <class K>
  std::optional<Value> find(const K& path, const Stamp& stamp,
                            std::optional<std::chrono::seconds> max_age = std::nullopt) {
    Holding<std::shared_lock<std::shared_mutex>> held(*this);
    if (poisoned_.load(std::memory_order_acquire)) return std::nullopt;
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
    if (max_age && std::chrono::duration_cast<std::chrono::seconds>(clock_.steady() - it->second.made) > *max_age)
      return std::nullopt;
    return it->second.value;
  }

  void store(Key path, Stamp stamp, Value value) {
    Holding<std::unique_lock<std::shared_mutex>> held(*this);
    if (poisoned_.load(std::memory_order_acquire)) return;
    if (entries_.size() >= capacity_ && !entries_.contains(path)) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.made < oldest->second.made) oldest = it;
      entries_.erase(oldest);
    }
    entries_.insert_or_assign(std::move(path), Entry{std::move(stamp), clock_.steady(), std::move(value)});
  }

  std::size_t size() {
    std::shared_lock lock(mutex_);
    return poisoned_.load(std::memory_order_acquire) ? 0 : entries_.size();
  }
  template <class K>
  bool holds(const K& path) {
    std::shared_lock lock(mutex_);
    return !poisoned_.load(std::memory_order_acquire) && entries_.contains(path);
  }
  const std::string& name() const { return name_; }

 private:
  struct Entry {
    Stamp stamp;
    std::chrono::steady_clock::time_point made;
    Value value;
  };
  // The lock, poisoning the cache when its holder leaves by an exception.
  template <class Lock>
  class Holding {
   public:
    explicit Holding(StampedCache& cache)
        : cache_(cache), lock_(cache.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Holding() {
      if (std::uncaught_exceptions() > exceptions_) cache_.poisoned_.store(true, std::memory_order_release);
    }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

   private:
    StampedCache& cache_;
    Lock lock_;
    int exceptions_;
  };

  std::string name_;
  std::size_t capacity_;
  const Clock& clock_;
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::map<Key, Entry, std::less<>> entries_;
};

}  // namespace pln
