// The page-edit epoch: a number that changes whenever the page editor saves an edit, so every page URL
// and remote cover key made afterwards differs from those made before. A managed state of the App, read
// without a lock; the page editor's store (page_edit/store.hpp) loads it and moves it on.
#pragma once
#include <atomic>
#include <cstdint>

namespace pln {

class App;

class PageEditEpoch {
 public:
  // 0 until an edit has been saved.
  std::uint64_t value() const { return epoch_.load(std::memory_order_relaxed); }
  void set(std::uint64_t epoch) { epoch_.store(epoch, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> epoch_{0};
};

// The App's epoch.
PageEditEpoch& page_edit_epoch(App& app);

}  // namespace pln
