#include "platform/utf8_locale.hpp"

#include <locale.h>

namespace pln {

namespace {

// Made once and kept for the whole run: threads may hold it at exit.
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
    return l ? l : newlocale(LC_CTYPE_MASK, "C.utf8", nullptr);
  }();
  return loc;
}

}  // namespace

Utf8ThreadLocale::Utf8ThreadLocale() {
  if (locale_t loc = utf8_locale()) previous_ = uselocale(loc);
}

Utf8ThreadLocale::~Utf8ThreadLocale() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace pln
