// A raw Deflate decoder that also speaks Deflate64 (ZIP method 9: a 64 KiB window, distance codes 30
// and 31, and length code 285 carrying 16 extra bits). zlib does not read Deflate64, and no packaged
// library does, so this one exists; plain Deflate goes through the same code so tests can hold it
// against zlib.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pln {

enum class InflateVariant { Deflate, Deflate64 };

// The decoded bytes when `in` is a complete raw stream that yields exactly `size` bytes.
std::optional<std::string> inflate_raw(std::string_view in, std::uint64_t size, InflateVariant variant);

}  // namespace pln
