// Read-only looks at a series before optimising: the pages' count, bytes and most common sizes (the
// loose pages' headers, or, for a series of archives, their directories and the sampled pages), and a few sample pages
// re-encoded in memory with the settings being considered.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "optimize/page_encode.hpp"

namespace pln {

struct DimensionCount {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t files = 0;
};

struct ImageAnalysis {
  std::uint64_t files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t average_bytes = 0;
  std::vector<DimensionCount> dimensions;  // at most 6, most frequent first, then wider first
};

struct PreviewSample {
  std::string name;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::string input_data_url;
  std::string output_data_url;
  bool reencoded = false;
};

struct OptimizationPreview {
  std::vector<PreviewSample> samples;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
};

void to_json(Json& j, const DimensionCount& d);
void to_json(Json& j, const ImageAnalysis& a);
void to_json(Json& j, const PreviewSample& s);
void to_json(Json& j, const OptimizationPreview& p);

Result<ImageAnalysis> analyze_images(const std::string& path);

// `format` is trimmed and lower-cased, `quality` clamped to 1-100 here. Samples: the first five loose
// pages in path order, else the first five image entries by name of the first archive.
Result<OptimizationPreview> preview_optimization(const std::string& path, std::string_view format,
                                                 std::uint32_t max_width, std::uint32_t max_height,
                                                 std::uint8_t quality, bool grayscale);

// "data:<type>;base64,<bytes>", the type told by the extension (png, webp, avif; JPEG for the rest).
std::string preview_data_url(std::string_view extension, std::string_view bytes);

}  // namespace pln
