/*
 * Builds commitments and the pair code by hashing fixed text joined with fingerprints and nonces,
 * so both devices must keep the same wording, spaces and argument order or their results differ.
 */
#include "share/pairing.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "core/random_token.hpp"
#include "core/sha256.hpp"
#include "share/identity.hpp"

namespace pln {

namespace {

std::string commitment(std::string_view nonce, std::string_view fp) {
  return sha256_hex(fmt::format("pagelin share commit {} {}", nonce, fp));
}

}  // namespace

bool is_pair_word(std::string_view text) { return is_share_fingerprint(text); }

PairSecret new_pair_secret(std::string_view own_fp) {
  PairSecret s{random_token(), {}};
  s.commit = commitment(s.nonce, own_fp);
  return s;
}

bool opens_commit(std::string_view commit, std::string_view nonce, std::string_view fp) {
  // The form is checked first, so a nonce can't bring spaces that blur where the fingerprint
  // begins.
  return is_pair_word(nonce) && commitment(nonce, fp) == commit;
}

std::string pair_code(std::string_view sender_fp, std::string_view receiver_fp, std::string_view sender_nonce,
                      std::string_view receiver_nonce) {
  const std::string digest =
      sha256_hex(fmt::format("pagelin share pair {} {} {} {}", sender_fp, receiver_fp, sender_nonce, receiver_nonce));
  const std::uint32_t n = static_cast<std::uint32_t>(std::stoul(digest.substr(0, 8), nullptr, 16));
  // Padded to keep six digits: a digest starting 000f4247 is 1,000,007, which leaves 7 and shows
  // as "000 007".
  const std::string six = fmt::format("{:06}", n % 1'000'000);
  return six.substr(0, 3) + " " + six.substr(3);
}

}  // namespace pln
