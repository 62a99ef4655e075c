/*
 * Verifies a certificate against its own public key and leaves OpenSSL's thread error queue empty.
 */
#include "net/own_signature.hpp"

#include <openssl/err.h>

namespace pln {

bool signed_by_own_key(X509* cert) {
  if (!cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  const bool ok = key && X509_verify(cert, key) == 1;
  ERR_clear_error();
  return ok;
}

}  // namespace pln
