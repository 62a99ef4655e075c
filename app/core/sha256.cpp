/*
 * Offers a one-shot digest and an incremental one over OpenSSL's EVP interface, both using the
 * algorithm object from sha256_md. A Sha256 starts its digest in the constructor, takes any number
 * of update calls, and gives its result through hex.
 */
#include "core/sha256.hpp"

#include <openssl/evp.h>

#include "core/hex.hpp"

namespace pln {

namespace {
// Fetched once: an implicit fetch on every call costs more than the hashing of a short text.
const EVP_MD* sha256_md() {
  // Initialisation of a static local is thread-safe, so concurrent first callers share one fetch.
  // If it yields null, EVP_sha256 is used instead.
  static EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return sha256 ? sha256 : EVP_sha256();
}
}  // namespace

std::string sha256_hex(std::string_view text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, sha256_md(), nullptr);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

void Sha256::Free::operator()(void* ctx) const { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx)); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) throw std::bad_alloc();
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_.get()), sha256_md(), nullptr);
}

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_.get()), bytes.data(), bytes.size());
}

// Finalises the context, so neither update nor a second hex may follow on the same object.
std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_.get()), md, &len);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace pln
