// A bounded cache from path to value, each entry kept with the stamp of what it was made from and the
// monotonic time it was stored. When full, the entry stored longest ago makes room, however recently it
// was read. A poisoned lock makes it act empty. Keys are paths compared component by component, or any
// other ordered key (a path's text, looked up without building a path).
#pragma once
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/managed.hpp"

namespace pln {

template <class Stamp, class Value, class Key = std::filesystem::path>
class StampedCache {
 public:
  StampedCache(std::string name, std::size_t capacity, const Clock& clock)
      : capacity_(capacity), clock_(clock), entries_(std::move(name)) {}

  // The value stored for the path under an equal stamp and, when a maximum age is given, stored at most
  // that many whole seconds ago.
  template <class K>
  std::optional<Value> find(const K& path, const Stamp& stamp,
                            std::optional<std::chrono::seconds> max_age = std::nullopt) {
    auto map = entries_.lock();
    if (!map) return std::nullopt;
    auto it = (*map)->find(path);
    if (it == (*map)->end() || !(it->second.stamp == stamp)) return std::nullopt;
    if (max_age && std::chrono::duration_cast<std::chrono::seconds>(clock_.steady() - it->second.made) > *max_age)
      return std::nullopt;
    return it->second.value;
  }

  void store(Key path, Stamp stamp, Value value) {
    auto map = entries_.lock();
    if (!map) return;
    auto& m = **map;
    if (m.size() >= capacity_ && !m.contains(path)) {
      auto oldest = m.begin();
      for (auto it = m.begin(); it != m.end(); ++it)
        if (it->second.made < oldest->second.made) oldest = it;
      m.erase(oldest);
    }
    m.insert_or_assign(std::move(path), Entry{std::move(stamp), clock_.steady(), std::move(value)});
  }

  std::size_t size() {
    auto map = entries_.lock();
    return map ? (*map)->size() : 0;
  }
  template <class K>
  bool holds(const K& path) {
    auto map = entries_.lock();
    return map && (*map)->contains(path);
  }

 private:
  struct Entry {
    Stamp stamp;
    std::chrono::steady_clock::time_point made;
    Value value;
  };
  std::size_t capacity_;
  const Clock& clock_;
  Managed<std::map<Key, Entry, std::less<>>> entries_;
};

}  // namespace pln
