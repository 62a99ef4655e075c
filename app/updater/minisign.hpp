// Checking a file against a minisign signature with a minisign public key (Ed25519 through libsodium):
// the key id must match, the signature must cover the file (the BLAKE2b-512 hash of it for "ED"
// signatures, the file itself for legacy "Ed" ones), and the global signature must cover the signature
// and its trusted comment.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pln {

struct MinisignKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for legacy "Ed"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};
};

// The key's base64 line, the text of a ".pub" file, or that text in base64 (one line of 152 characters).
Result<MinisignKey> parse_minisign_key(std::string_view text);

// The text of a ".minisig" file, or that text in base64.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Success only when every check above passes. The file is read as a stream for both kinds of signature,
// never held in memory.
Status verify_minisign(const std::filesystem::path& file, const MinisignKey& key, const MinisignSignature& sig);

}  // namespace pln
