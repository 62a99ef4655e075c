/*
 * Parses a model binary front to back into items whose data spans point into the given bytes. The
 * file holds a version and a count, then all headers, all names, all shapes, a padding block and
 * finally all data blocks, so an item is assembled over several passes by its index. One Cursor
 * moves through the file, and the order of its reads is the file's layout. The first mismatch ends
 * the parse with a sentence.
 */
#include "engines/offline_mt/runner/model_items.hpp"

#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace pln::marian {
namespace {

constexpr char kDamaged[] = "The model file is damaged: ";

std::unexpected<std::string> damaged(const std::string& what) { return std::unexpected(kDamaged + what); }

// Reads fixed-size fields one after another; every read is checked against the end first.
struct Cursor {
  std::span<const std::byte> bytes;
  std::size_t pos = 0;

  // Comparing with the bytes left avoids pos + n, which could wrap for a huge n; pos stays within
  // the size, so the subtraction cannot wrap.
  bool has(std::uint64_t n) const { return n <= bytes.size() - pos; }
  template <class T>
  bool read(T& out) {
    if (!has(sizeof(T))) return false;
    std::memcpy(&out, bytes.data() + pos, sizeof(T));
    pos += sizeof(T);
    return true;
  }
  // Does no check of its own: callers ask has() for the same length first.
  std::span<const std::byte> take(std::uint64_t n) {
    auto out = bytes.subspan(pos, n);
    pos += n;
    return out;
  }
};

// Filled straight from the file, so the order and 64-bit width of the fields are the format: 32
// bytes an item.
struct Header {
  std::uint64_t name_length, type, rank, data_length;
};

bool known_type(std::uint64_t type) {
  return type == std::uint64_t(ItemType::int8) || type == std::uint64_t(ItemType::float32) ||
         type == std::uint64_t(ItemType::intgemm8);
}

// Bytes an item of this type and element count needs; none when the count overflows.
std::optional<std::uint64_t> needed_bytes(ItemType type, std::uint64_t elements) {
  // The results cannot wrap, since the caller has capped the elements at 2^30.
  switch (type) {
    case ItemType::int8: return elements;
    case ItemType::float32: return elements * 4;
    case ItemType::intgemm8: return elements + sizeof(float);  // the matrix, then its multiplier
  }
  return std::nullopt;
}

}  // namespace

std::int64_t ModelItem::elements() const {
  std::int64_t n = 1;
  for (auto d : shape) n *= d;
  return n;
}

std::expected<std::vector<ModelItem>, std::string> read_model_items(std::span<const std::byte> file) {
  if (file.size() > kMaxModelBytes) return damaged("it is larger than 1 GiB.");
  Cursor at{file};
  std::uint64_t version = 0, count = 0;
  if (!at.read(version) || !at.read(count)) return damaged("it ends before its first item.");
  if (version != 1)
    return std::unexpected("The model file has version " + std::to_string(version) + "; only version 1 is supported.");
  if (count > kMaxItems) return damaged("it claims " + std::to_string(count) + " items.");
  // The cap on count keeps this product at 320,000 or less, and the vectors are sized only once
  // the headers are known to be there.
  if (!at.has(count * sizeof(Header))) return damaged("its item headers run past the end.");
  std::vector<Header> headers(count);
  for (auto& h : headers) at.read(h);

  std::vector<ModelItem> items(count);
  std::unordered_set<std::string_view> names;
  for (std::size_t i = 0; i < count; ++i) {
    const Header& h = headers[i];
    if (h.name_length == 0 || h.name_length > kMaxNameBytes)
      return damaged("item " + std::to_string(i) + " has a name of " + std::to_string(h.name_length) + " bytes.");
    if (!at.has(h.name_length)) return damaged("the name of item " + std::to_string(i) + " runs past the end.");
    auto raw = at.take(h.name_length);
    const char* text = reinterpret_cast<const char*>(raw.data());
    // The length counts the terminator, so "b" has length 2; the last byte must be zero and no
    // earlier one may be.
    if (text[h.name_length - 1] != '\0' || std::memchr(text, '\0', h.name_length - 1))
      return damaged("the name of item " + std::to_string(i) + " is not one terminated text.");
    items[i].name.assign(text, h.name_length - 1);
    if (!known_type(h.type))
      return std::unexpected("The model item " + items[i].name + " has the unsupported type 0x" + [&] {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h.type));
        return std::string(hex);
      }() + ".");
    items[i].type = ItemType(h.type);
  }
  // The set holds views of the names, which stay valid because items is no longer resized or
  // renamed.
  for (auto& item : items)
    if (!names.insert(item.name).second) return damaged("the item " + item.name + " appears twice.");

  for (std::size_t i = 0; i < count; ++i) {
    const Header& h = headers[i];
    if (h.rank == 0 || h.rank > kMaxRank)
      return damaged("the item " + items[i].name + " has rank " + std::to_string(h.rank) + ".");
    if (!at.has(h.rank * sizeof(std::int32_t))) return damaged("the shape of " + items[i].name + " runs past the end.");
    std::uint64_t elements = 1;
    for (std::uint64_t d = 0; d < h.rank; ++d) {
      std::int32_t dim = 0;
      at.read(dim);
      if (dim <= 0 || dim > kMaxDimension)
        return damaged("the item " + items[i].name + " has a dimension of " + std::to_string(dim) + ".");
      // Four dimensions of 65,536 multiply to 2^64, but the parse already stops at the second,
      // where 2^32 passes the cap of 2^30.
      if (__builtin_mul_overflow(elements, std::uint64_t(dim), &elements) || elements > kMaxModelBytes)
        return damaged("the shape of " + items[i].name + " has more elements than the file can hold.");
      items[i].shape.push_back(dim);
    }
    auto needed = needed_bytes(items[i].type, elements);
    if (!needed || *needed > h.data_length)
      return damaged("the item " + items[i].name + " holds fewer bytes than its shape needs.");
  }

  std::uint64_t padding = 0;
  if (!at.read(padding) || !at.has(padding)) return damaged("its padding runs past the end.");
  at.take(padding);
  for (std::size_t i = 0; i < count; ++i) {
    if (!at.has(headers[i].data_length)) return damaged("the data of " + items[i].name + " runs past the end.");
    items[i].data = at.take(headers[i].data_length);
  }
  return items;
}

// Meant for float32 items from read_model_items, which has checked that data holds four bytes per
// element; the copy itself checks nothing.
std::vector<float> item_floats(const ModelItem& item) {
  std::vector<float> out(std::size_t(item.elements()));
  std::memcpy(out.data(), item.data.data(), out.size() * sizeof(float));
  return out;
}

}  // namespace pln::marian
