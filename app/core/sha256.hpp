// SHA-256 digests as 64 lower-case hexadecimal digits: the names of cache folders and files, and the
// check of downloaded files, hashed as their bytes arrive.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace pln {

std::string sha256_hex(std::string_view text);

// A digest fed in pieces; the same result as sha256_hex of the pieces joined.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  std::string hex();  // ends the digest

 private:
  struct Free {
    void operator()(void* ctx) const;
  };
  std::unique_ptr<void, Free> ctx_;
};

}  // namespace pln
