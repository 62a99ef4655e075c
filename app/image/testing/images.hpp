// Test images of every format the program reads, made at test time by the libraries' own encoders.
#pragma once
#include <cstdint>
#include <string>

#include "image/image.hpp"

namespace pln::test_images {

// A smooth pattern that differs by seed; with 4 channels the alpha runs from clear to opaque.
Image pattern(std::uint32_t width, std::uint32_t height, std::uint32_t channels = 3, std::uint32_t seed = 0);
// A page like a scan: smooth shapes under grain, so it compresses like a real page rather than a flat one.
Image scan_like(std::uint32_t width, std::uint32_t height, std::uint32_t seed);
// An image of one colour.
Image solid(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b);

std::string jpeg(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 0);
// Adobe-style CMYK without subsampling; and progressive RGB with 4:2:0 subsampling.
std::string jpeg_cmyk(std::uint32_t width, std::uint32_t height);
std::string jpeg_progressive(std::uint32_t width, std::uint32_t height);
std::string png(const Image& image);
std::string webp(const Image& image);  // lossless
std::string bmp(const Image& image);   // 24-bit, bottom-up
// Two frames: the first of palette colour 1 (red), the second of colour 2 (blue).
std::string gif(std::uint32_t width, std::uint32_t height);
std::string avif(std::uint32_t width, std::uint32_t height);
// The JPEG with an EXIF block declaring this orientation (6: "rotate 90° clockwise to view").
std::string with_orientation(const std::string& jpeg, std::uint16_t orientation);
// A PNG signature and header claiming this size, with no pixel data behind it.
std::string png_header(std::uint32_t width, std::uint32_t height);

}  // namespace pln::test_images
