// A result's error sentence for comparisons in tests: empty when it succeeded.
#pragma once
#include <string>

#include "core/result.hpp"

namespace pln {

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string() : r.error();
}

}  // namespace pln
