// One strong reference to a GObject.
#pragma once
#include <glib-object.h>

#include <utility>

namespace pln {

// Owns one reference per non-null pointer: the constructor adopts the caller's, while share adds
// one to a borrowed pointer, which must not be null.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) : p_(adopted) {}
  Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Taken by value: o releases the old object, even on self-assignment.
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) g_object_unref(p_);
  }
  static Ref share(T* p) { return Ref(static_cast<T*>(g_object_ref(p))); }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace pln
