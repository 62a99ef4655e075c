// An owning pointer to a C library's object, freed by that library's own function.
#pragma once
#include <memory>

namespace pln {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};

template <class T, auto Free>
using FreeingPtr = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace pln
