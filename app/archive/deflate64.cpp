/*
 * Decodes a raw Deflate or Deflate64 stream held in memory into a string of exactly the size the
 * caller names. inflate_raw builds an Inflater, whose run loop reads a 3-bit block header and
 * passes the block to stored, fixed or dynamic; the last two fill the two Huffman tables and then
 * share codes, which writes literals and copies matches. They all pull from one BitReader, so the
 * order of reads follows the format. The output string doubles as the window that matches copy
 * from. A failure at any step ends the run and the partial output is dropped.
 */
#include "archive/deflate64.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/bytes.hpp"

namespace pln {

namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 9;

// Serves the input as bits, the least significant bit of each byte first. The next bit is at the
// bottom of buf_ and padding sits at the top, so reads have stayed within the input as long as
// count_ >= pad_.
class BitReader {
 public:
  explicit BitReader(std::string_view in)
      : p_(reinterpret_cast<const std::uint8_t*>(in.data())), end_(p_ + in.size()) {}

  // The next n (<= 32) bits without taking them; past the end of input they read as zero.
  std::uint32_t peek(unsigned n) {
    // Padding lets decode ask for 15 bits even when the stream's last code is shorter; drop then
    // decides whether real bits were used.
    if (count_ < n) refill();
    return static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
  }
  // False when this takes bits beyond the end of the input.
  bool drop(unsigned n) {
    buf_ >>= n;
    count_ -= n;
    return count_ >= pad_;
  }
  bool take(unsigned n, std::uint32_t& out) {
    out = peek(n);
    return drop(n);
  }
  // Moves to the next byte boundary and gives up the bit buffer: the bytes it held go back to the input.
  void align() {
    // Bytes are loaded whole, so the real bits modulo 8 are the rest of a started byte. With 29
    // real bits, 5 are dropped and p_ moves back by the 3 whole bytes left. Padding never came
    // from p_, hence the subtraction of pad_.
    unsigned drop_bits = (count_ - pad_) % 8;
    buf_ >>= drop_bits;
    count_ -= drop_bits;
    p_ -= (count_ - pad_) / 8;
    buf_ = 0;
    count_ = 0;
    pad_ = 0;
  }
  std::size_t bytes_left() const { return static_cast<std::size_t>(end_ - p_); }
  const std::uint8_t* bytes() const { return p_; }
  void skip_bytes(std::size_t n) { p_ += n; }

 private:
  void refill() {
    // Stops with 57 to 64 bits held, which covers the widest peek.
    while (count_ <= 56) {
      if (p_ < end_) {
        buf_ |= std::uint64_t{*p_++} << count_;
      } else {
        pad_ += 8;
      }
      count_ += 8;
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t buf_ = 0;
  unsigned count_ = 0;  // bits in buf_
  unsigned pad_ = 0;    // of those, zero bits added past the end of the input
};

// A canonical Huffman code: counts per length and symbols in code order, plus a table that decodes
// codes of up to kFastBits bits in one look-up.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 320> symbol{};
  std::array<std::uint16_t, 1u << kFastBits> fast{};  // (length << 9) | symbol; 0 = longer code

  // Returns the number of unused codes (0 = complete), or -1 when the lengths oversubscribe.
  int build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    fast.fill(0);
    for (int s = 0; s < n; ++s) count[lengths[s]]++;
    // No codes at all count as complete: decode then fails on every call, so a block without
    // matches may leave its distance code empty.
    if (count[0] == n) return 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      // Codes of this length still free: doubled at each step, then reduced by those in use.
      // Lengths 1, 2, 2 give 2 - 1 = 1, then 2 - 2 = 0, a complete code.
      left <<= 1;
      left -= count[len];
      if (left < 0) return -1;
    }
    std::array<std::uint16_t, kMaxBits + 2> offs{};
    for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
    for (int s = 0; s < n; ++s)
      if (lengths[s] != 0) symbol[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
    // Canonical codes, assigned in order of length then symbol; the table is indexed by the bits as
    // they arrive (least significant first), so each code is reversed.
    std::uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
      for (int k = 0; k < count[len]; ++k, ++index, ++code) {
        std::uint32_t rev = 0;
        for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
        // The bits above a short code belong to whatever follows it, so each of their values gets
        // the same entry. For lengths 1, 2, 2 the second code is binary 10, reversed 01, and fills
        // 1, 5, 9 and so on up to 509.
        for (std::uint32_t fill = rev; fill < fast.size(); fill += 1u << len)
          fast[fill] = static_cast<std::uint16_t>((len << 9) | symbol[index]);
      }
      code <<= 1;
    }
    return left;
  }

  // The next symbol, or -1 on a code that is not in the table or input that ran out.
  int decode(BitReader& in) const {
    std::uint32_t bits = in.peek(kMaxBits);
    std::uint16_t f = fast[bits & ((1u << kFastBits) - 1)];
    if (f != 0) return in.drop(f >> 9) ? (f & 0x1FF) : -1;
    // Longer codes are found by counting: first is the lowest code of the current length and index
    // the position of its symbol. Both build on the shorter lengths, so the walk starts at 1.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      int c = count[len];
      if (code - c < first) return in.drop(static_cast<unsigned>(len)) ? symbol[index + (code - first)] : -1;
      index += c;
      first += c;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }
};

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class Inflater {
 public:
  Inflater(std::string_view in, std::uint64_t size, InflateVariant v)
      : in_(in), size_(size), deflate64_(v == InflateVariant::Deflate64) {}

  bool run(std::string& out) {
    // The declared size may be far larger than what the stream yields, so at most 1 MiB is set
    // aside up front.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size_, 1u << 20)));  // grows with the data
    bool last = false;
    while (!last) {
      std::uint32_t header;
      if (!in_.take(3, header)) return false;
      // Header 5 (binary 101) is a last block of type 2.
      last = header & 1u;
      bool ok;
      switch (header >> 1) {
        case 0: ok = stored(out); break;
        case 1: ok = fixed(out); break;
        case 2: ok = dynamic(out); break;
        default: return false;
      }
      if (!ok) return false;
    }
    // The blocks keep the output from passing size_, so this catches a stream that ends short.
    // Input after the last block is ignored.
    return out.size() == size_;
  }

 private:
  bool stored(std::string& out) {
    in_.align();
    if (in_.bytes_left() < 4) return false;
    const std::string_view b(reinterpret_cast<const char*>(in_.bytes()), 4);
    unsigned len = read_le16(b, 0);
    unsigned nlen = read_le16(b, 2);
    // nlen is the one's complement of len: 5 goes with 0xFFFA.
    if (len != (~nlen & 0xFFFFu)) return false;
    in_.skip_bytes(4);
    if (in_.bytes_left() < len || out.size() + len > size_) return false;
    out.append(reinterpret_cast<const char*>(in_.bytes()), len);
    in_.skip_bytes(len);
    return true;
  }

  // Both sets of lengths are complete, so build's result needs no check. Symbols 286 and 287 get
  // codes only to fill the set; codes() rejects them.
  bool fixed(std::string& out) {
    std::uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    lit_.build(lengths, 288);
    std::memset(lengths, 5, 32);
    dist_.build(lengths, 32);
    return codes(out);
  }

  bool dynamic(std::string& out) {
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::uint32_t hlit, hdist, hclen;
    if (!in_.take(5, hlit) || !in_.take(5, hdist) || !in_.take(4, hclen)) return false;
    int nlen = static_cast<int>(hlit) + 257, ndist = static_cast<int>(hdist) + 1, ncode = static_cast<int>(hclen) + 4;
    if (nlen > 286 || ndist > (deflate64_ ? 32 : 30)) return false;
    // Used twice: first for the 19 lengths of the code that packs the real lengths, then for those
    // themselves, at most 286 + 32 = 318.
    std::uint8_t lengths[320] = {};
    for (int i = 0; i < ncode; ++i) {
      std::uint32_t v;
      if (!in_.take(3, v)) return false;
      lengths[kOrder[i]] = static_cast<std::uint8_t>(v);
    }
    Huffman lencode;
    if (lencode.build(lengths, 19) != 0) return false;
    int index = 0;
    while (index < nlen + ndist) {
      int sym = lencode.decode(in_);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t len = 0;
      std::uint32_t rep;
      if (sym == 16) {
        if (index == 0) return false;
        len = lengths[index - 1];
        if (!in_.take(2, rep)) return false;
        rep += 3;
      } else if (sym == 17) {
        if (!in_.take(3, rep)) return false;
        rep += 3;
      } else {
        if (!in_.take(7, rep)) return false;
        rep += 11;
      }
      // Literal and distance lengths form one sequence, so a repeat may cross from the first into
      // the second but not pass the end.
      if (index + static_cast<int>(rep) > nlen + ndist) return false;
      while (rep--) lengths[index++] = len;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) return false;
    // An incomplete code is allowed only when it is a single code of length one.
    int err = lit_.build(lengths, nlen);
    if (err < 0 || (err > 0 && nlen != lit_.count[0] + lit_.count[1])) return false;
    err = dist_.build(lengths + nlen, ndist);
    if (err < 0 || (err > 0 && ndist != dist_.count[0] + dist_.count[1])) return false;
    return codes(out);
  }

  bool codes(std::string& out) {
    const int max_dist_code = deflate64_ ? 31 : 29;
    for (;;) {
      int sym = lit_.decode(in_);
      if (sym < 0) return false;
      if (sym < 256) {
        if (out.size() >= size_) return false;
        out.push_back(static_cast<char>(sym));
        continue;
      }
      if (sym == 256) return true;
      sym -= 257;
      if (sym >= 29) return false;
      std::uint32_t len, extra;
      if (deflate64_ && sym == 28) {
        if (!in_.take(16, extra)) return false;
        // Gives 3 to 65538, where plain Deflate has a fixed 258.
        len = 3 + extra;
      } else {
        if (!in_.take(kLengthExtra[sym], extra)) return false;
        len = kLengthBase[sym] + extra;
      }
      int dsym = dist_.decode(in_);
      if (dsym < 0 || dsym > max_dist_code) return false;
      if (!in_.take(kDistExtra[dsym], extra)) return false;
      // Distance code 4 has base 5 and one extra bit, so it means 5 or 6.
      std::uint64_t dist = kDistBase[dsym] + extra;
      if (dist > out.size() || out.size() + len > size_) return false;
      std::size_t from = out.size() - static_cast<std::size_t>(dist);
      if (dist >= len) {
        out.append(out, from, len);
      } else {
        // Source and target overlap, so the copy runs forwards byte by byte and re-reads what it
        // just wrote: after "ab", distance 2 and length 5 add "ababa". The pointer is taken after
        // the resize, which may move the buffer.
        out.resize(out.size() + len);
        char* d = out.data();
        for (std::size_t k = 0; k < len; ++k) d[from + dist + k] = d[from + k];
      }
    }
  }

  BitReader in_;
  std::uint64_t size_;
  bool deflate64_;
  Huffman lit_, dist_;
};

}  // namespace

std::optional<std::string> inflate_raw(std::string_view in, std::uint64_t size, InflateVariant variant) {
  std::string out;
  if (!Inflater(in, size, variant).run(out)) return std::nullopt;
  return out;
}

}  // namespace pln
