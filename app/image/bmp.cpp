// BMP through stb_image; only data that starts with a BMP signature reaches it.
#include <stb_image.h>

#include <climits>
#include <cstring>

#include "image/decoders.hpp"

namespace pln::codec {

Result<Image> decode_bmp(std::string_view bytes, const DecodeOptions& options) {
  if (bytes.size() > std::size_t(INT_MAX)) return fail("The image is too large to decode.");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(data, int(bytes.size()), &width, &height, &components)) return damaged();
  const int channels = options.keep_alpha && components == 4 ? 4 : 3;
  // stb_image's own buffer and the copy made of it are held at once.
  TRY(check_budget(std::uint64_t(width), std::uint64_t(height), 2 * std::uint64_t(channels), options.budget));
  struct Pixels {
    stbi_uc* p;
    ~Pixels() { stbi_image_free(p); }
  } pixels{stbi_load_from_memory(data, int(bytes.size()), &width, &height, &components, channels)};
  if (!pixels.p) return damaged();
  Image out = blank_image(std::uint32_t(width), std::uint32_t(height), std::uint32_t(channels));
  std::memcpy(out.pixels.data(), pixels.p, out.pixels.size());
  return out;
}

}  // namespace pln::codec
