/*
 * Walks both names with an index each, digit run against digit run and otherwise byte against
 * byte, and returns at the first difference.
 */
#include "core/natural_order.hpp"

#include "core/ascii.hpp"

namespace pln {

std::strong_ordering natural_cmp(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (true) {
    if (i == a.size()) return j == b.size() ? std::strong_ordering::equal : std::strong_ordering::less;
    if (j == b.size()) return std::strong_ordering::greater;
    if (ascii_digit(a[i]) && ascii_digit(b[j])) {
      auto run = [](std::string_view s, std::size_t& k) {
        std::size_t start = k;
        while (k < s.size() && ascii_digit(s[k])) ++k;
        std::string_view r = s.substr(start, k - start);
        while (!r.empty() && r.front() == '0') r.remove_prefix(1);
        return r;
      };
      // Each call moves its index past the whole run, so i and j can drift apart: "3" and "03"
      // leave them at 1 and 2.
      std::string_view ra = run(a, i), rb = run(b, j);
      // Without leading zeros the longer run is the larger number, so no run is converted and none
      // can overflow.
      if (ra.size() != rb.size()) return ra.size() <=> rb.size();
      if (auto c = ra.compare(rb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
      continue;
    }
    auto ca = static_cast<unsigned char>(ascii_lower(a[i])), cb = static_cast<unsigned char>(ascii_lower(b[j]));
    if (ca != cb) return ca <=> cb;
    ++i;
    ++j;
  }
}

}  // namespace pln
