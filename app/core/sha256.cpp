#include "core/sha256.hpp"

#include <openssl/evp.h>

#include "core/hex.hpp"

namespace pln {

std::string sha256_hex(std::string_view text) {
  // Fetched once: an implicit fetch on every call costs more than the hashing of a short text.
  static EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, sha256 ? sha256 : EVP_sha256(), nullptr);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace pln
