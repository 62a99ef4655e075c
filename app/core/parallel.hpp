// Data-parallel loops over an index range on a pool made for the call: results stay in index order.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pln {

// Runs fn(i) for every i in [0, n) on min(threads, n) threads (at least one) and returns once all are
// done. The threads start together once all of them exist: a pool that cannot be built does no work and
// throws std::system_error. The first exception fn throws stops handing out indices and is rethrown here.
void for_each_parallel(std::size_t n, unsigned threads, const std::function<void(std::size_t)>& fn);

// fn(i) for every i in [0, n), collected by index.
template <class Fn>
auto map_parallel(std::size_t n, unsigned threads, Fn&& fn) {
  using R = decltype(fn(std::size_t{}));
  std::vector<std::optional<R>> slots(n);
  for_each_parallel(n, threads, [&](std::size_t i) { slots[i].emplace(fn(i)); });
  std::vector<R> out;
  out.reserve(n);
  for (auto& slot : slots) out.push_back(std::move(*slot));
  return out;
}

}  // namespace pln
