// Libraries that convert names through the C library's multibyte functions (libarchive) give up on
// non-ASCII names under the default "C" locale. This switches the calling thread, and only it, to a
// UTF-8 locale for as long as the guard lives.
#pragma once

namespace pln {

class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale();
  ~Utf8ThreadLocale();
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  void* previous_ = nullptr;  // the thread's locale before, restored at the end
};

}  // namespace pln
