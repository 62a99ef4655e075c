// The program's one resampler: separable, one pass per axis, with the filter the caller names.
#pragma once
#include <cstdint>
#include <vector>

#include "image/image.hpp"

namespace pln {

enum class Filter {
  Box,         // area averaging: each output pixel is the mean of the source area it covers, edges weighted
  Triangle,    // bilinear, widened when shrinking
  Lanczos3,    // windowed sinc of three lobes, widened when shrinking
  CatmullRom,  // cubic convolution with a = -0.5 over two pixels each side, widened when shrinking
};

// The image scaled to width × height (each at least 1), with the same channels; its pixels take over
// `storage` (a buffer kept from an earlier image).
Image resize(const Image& source, std::uint32_t width, std::uint32_t height, Filter filter,
             std::vector<std::uint8_t> storage = {});

// The image shrunk to width × height (each at least 1, neither larger than the source's) by whole-pixel
// box averaging, as file-manager thumbnails are made: with r = source side / new side in single
// precision, output column x averages the source columns from ceil(x·r) up to but not including
// ceil(x·r + r), rows likewise, and each channel is the integer mean (sum + count / 2) / count.
Image box_shrink(const Image& source, std::uint32_t width, std::uint32_t height);

}  // namespace pln
