/*
 * Reads minisign keys and signatures from text and checks a file against them. Both parsers go
 * through file_text and lines, decode the base64 lines and check the decoded lengths before
 * copying fixed-size fields out. verify_minisign then works in a set order: the key id, the
 * signature over the file, and last the global signature over the trusted comment. Each failure
 * has its own sentence where the cause can be told apart.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "core/base64.hpp"

namespace pln {

namespace {

constexpr std::string_view kBadKey = "The update key of this build is not a minisign public key.";
constexpr std::string_view kBadSignature = "The update's signature is not in the minisign format.";

bool sodium_ready() {
  // sodium_init gives 0 the first time, 1 when the library was already set up and a negative
  // number on failure, so both 0 and 1 count as ready. The static keeps the answer for later
  // calls.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::vector<unsigned char>> base64(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::vector<unsigned char>(bytes->begin(), bytes->end());
}

// The lines are views into `text`, which must outlive them. A newline at the end adds no empty
// line ("a\nb\n" gives two), but an empty line in the middle is kept and counts.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// A file's text as given, or decoded from base64 when it is not the text itself.
std::optional<std::string> file_text(std::string_view text) {
  text = trim(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64(text);
  if (!decoded) return std::nullopt;
  std::string s(decoded->begin(), decoded->end());
  // Text that merely happens to be valid base64 is not enough: what it decodes to must open like a
  // minisign file.
  if (!trim(s).starts_with("untrusted comment:")) return std::nullopt;
  return s;
}

// The file fed to `update` in blocks; false when it cannot be read to its end.
template <typename Update>
bool stream_file(std::ifstream& in, Update update) {
  std::vector<char> block(1 << 16);
  while (in) {
    // The last read usually comes up short and puts the stream in a failed state although it
    // delivered bytes, so gcount decides what is passed on. A file of 70,000 bytes arrives as
    // 65,536 and then 4,464.
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    if (in.gcount() > 0) update(reinterpret_cast<unsigned char*>(block.data()), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end sets eof and fail but not bad, so only a real read error gives false.
  return !in.bad();
}

// A legacy (pure Ed25519) signature of a file checked as the file streams by: h = SHA-512(R || A || file)
// reduced, and [S]B = R + [h]A, with S canonical and R and A valid points, as libsodium's own check does
// with the whole message in memory.
bool verify_ed25519_streamed(std::ifstream& in, const std::array<unsigned char, 64>& sig,
                             const std::array<unsigned char, 32>& key, bool& read_failed) {
  const unsigned char* r = sig.data();
  const unsigned char* s = sig.data() + 32;
  unsigned char wide[64] = {}, reduced[32];
  // The reduction takes 64 bytes. S is little-endian, so zeros after it leave its value unchanged,
  // and a result that differs from S shows that S was too large.
  std::memcpy(wide, s, 32);
  crypto_core_ed25519_scalar_reduce(reduced, wide);
  if (sodium_memcmp(reduced, s, 32) != 0) return false;  // S not below the group order
  if (!crypto_core_ed25519_is_valid_point(r) || !crypto_core_ed25519_is_valid_point(key.data())) return false;
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, r, 32);
  crypto_hash_sha512_update(&state, key.data(), 32);
  if (!stream_file(in, [&](const unsigned char* p, std::size_t n) { crypto_hash_sha512_update(&state, p, n); })) {
    // Both failures return false; this flag lets the caller tell an unreadable file from a
    // signature that does not match.
    read_failed = true;
    return false;
  }
  unsigned char digest[64], h[32], sb[32], ha[32], sum[32];
  crypto_hash_sha512_final(&state, digest);
  crypto_core_ed25519_scalar_reduce(h, digest);
  // The noclamp calls use the scalars as they are. Clamping would change bits of S and h, and the
  // equation would no longer hold for a good signature.
  if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0 || crypto_scalarmult_ed25519_noclamp(ha, h, key.data()) != 0 ||
      crypto_core_ed25519_add(sum, r, ha) != 0)
    return false;
  return sodium_memcmp(sum, sb, 32) == 0;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  text = trim(text);
  std::string key_line(text);
  // A key line always opens with "RW", because that is how the bytes 'E' and 'd' begin in base64.
  // A ".pub" file opens with its comment instead, so the two forms cannot be confused.
  if (!text.starts_with("RW")) {  // a whole ".pub" file, as it is or in base64
    auto file = file_text(text);
    if (!file) return fail(std::string(kBadKey));
    auto ls = lines(trim(*file));
    if (ls.size() != 2) return fail(std::string(kBadKey));
    key_line = trim(ls[1]);
  }
  auto raw = base64(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key; the copies below rely
  // on this length.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return fail(std::string(kBadKey));
  MinisignKey k;
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto file = file_text(text);
  if (!file) return fail(std::string(kBadSignature));
  auto ls = lines(trim(*file));
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (ls.size() != 4 || !ls[2].starts_with(kTrusted)) return fail(std::string(kBadSignature));
  auto sig = base64(trim(ls[1]));
  auto global = base64(trim(ls[3]));
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail(std::string(kBadSignature));
  MinisignSignature s;
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'D' && (*sig)[1] != 'd')) return fail(std::string(kBadSignature));
  s.prehashed = (*sig)[1] == 'D';
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  // Kept without trimming, since the global signature covers these exact bytes without the
  // "trusted comment: " prefix.
  s.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

Status verify_minisign(const std::filesystem::path& file, const MinisignKey& key, const MinisignSignature& sig) {
  constexpr std::string_view kMismatch = "The update's signature does not match — it was not installed.";
  if (!sodium_ready()) return fail("The signature checker could not start.");
  // The id is plain data in the signature text and proves nothing by itself; it gives a clearer
  // sentence than a mismatch would.
  if (sig.key_id != key.id) return fail("The update was signed with another key — it was not installed.");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("The downloaded update cannot be read.");
  if (sig.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (!stream_file(in, [&](const unsigned char* p, std::size_t n) { crypto_generichash_update(&state, p, n); }))
      return fail("The downloaded update cannot be read.");
    std::vector<unsigned char> message(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, message.data(), message.size());
    if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) != 0)
      return fail(std::string(kMismatch));
  } else {
    bool read_failed = false;
    if (!verify_ed25519_streamed(in, sig.signature, key.key, read_failed))
      return fail(read_failed ? "The downloaded update cannot be read." : std::string(kMismatch));
  }
  // The signed message is the 64 signature bytes followed directly by the comment. The check over
  // the file does not cover the comment, so a changed one is only found here.
  std::vector<unsigned char> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail("The update's trusted comment was changed — it was not installed.");
  return {};
}

}  // namespace pln
