// Whether a certificate is signed by the key it carries, as every certificate a device makes for itself is:
// one whose bytes were changed after signing (to steer its fingerprint) is not.
#pragma once
#include <openssl/x509.h>

namespace pln {

bool signed_by_own_key(X509* cert);

}  // namespace pln
