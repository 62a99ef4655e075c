// The items of a Marian model binary (version 1): named, typed, shaped blocks of bytes that point into the
// file's bytes (which must outlive them). Every length is checked against the file before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace pln::marian {

enum class ItemType : std::uint64_t { int8 = 0x0101, float32 = 0x0404, intgemm8 = 0x4101 };

struct ModelItem {
  std::string name;
  ItemType type = ItemType::float32;
  std::vector<std::int64_t> shape;
  std::span<const std::byte> data;  // the whole data block, padding included
  std::int64_t elements() const;
};

// Limits checked before anything is allocated.
inline constexpr std::uint64_t kMaxModelBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxItems = 10'000;
inline constexpr std::uint64_t kMaxNameBytes = 1024;
inline constexpr std::uint64_t kMaxRank = 4;
inline constexpr std::int64_t kMaxDimension = 65'536;

std::expected<std::vector<ModelItem>, std::string> read_model_items(std::span<const std::byte> file);

// The float32 values of an item, copied (the mapping gives no alignment promise).
std::vector<float> item_floats(const ModelItem& item);

}  // namespace pln::marian
