// The pair code two devices show while one offers to the other, made so that a device in between can't steer
// it: each side commits to a fresh nonce (a hash of it with its own certificate's fingerprint) before it sees
// the other's, reveals it only once the other is bound, and the code comes from both certificates and both
// nonces. Matching the codes on both sides then takes one guess in a million per pairing, not a search.
#pragma once
#include <string>
#include <string_view>

namespace pln {

struct PairSecret {
  std::string nonce;   // 64 hexadecimal digits, kept until the other side is bound
  std::string commit;  // what the other side is shown first
};

// A fresh nonce and its commitment for the certificate `own_fp`.
PairSecret new_pair_secret(std::string_view own_fp);
// Whether `nonce` opens `commit` for the certificate `fp`; the nonce must have the form new ones have.
bool opens_commit(std::string_view commit, std::string_view nonce, std::string_view fp);
// Nonces and commitments are written as fingerprints are: 64 lower-case hexadecimal digits.
bool is_pair_word(std::string_view text);

// "123 456": the same on both sides when each holds the other's real certificate and nonce.
std::string pair_code(std::string_view sender_fp, std::string_view receiver_fp, std::string_view sender_nonce,
                      std::string_view receiver_nonce);

}  // namespace pln
