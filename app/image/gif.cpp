// GIF through giflib: the first frame, drawn onto the logical screen. Later frames are never read.
#include <gif_lib.h>

#include <cstring>

#include "image/decoders.hpp"

namespace pln::codec {
namespace {

// `at` never passes the end of `bytes`, so the subtraction in `read_bytes` can't wrap.
struct Source {
  std::string_view bytes;
  std::size_t at = 0;
};

// Hands giflib at most what is left: with 10 bytes remaining and 255 wanted it returns 10, and
// giflib takes the short count as a read error.
int read_bytes(GifFileType* gif, GifByteType* out, int wanted) {
  auto* src = static_cast<Source*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(std::size_t(std::max(wanted, 0)), src->bytes.size() - src->at);
  std::memcpy(out, src->bytes.data() + src->at, n);
  src->at += n;
  return int(n);
}

struct GifFile {
  GifFileType* gif = nullptr;
  ~GifFile() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

}  // namespace

Result<Image> decode_gif(std::string_view bytes, const DecodeOptions& options) {
  // Declared before `file` so that it outlives it: giflib keeps a pointer to it for each read.
  Source source{bytes};
  int error = 0;
  GifFile file{DGifOpen(&source, read_bytes, &error)};
  if (!file.gif) return damaged();
  GifFileType* gif = file.gif;
  const auto screen_w = std::uint32_t(std::max(gif->SWidth, 0)), screen_h = std::uint32_t(std::max(gif->SHeight, 0));
  // Counts four bytes a pixel even when the result will have three channels.
  TRY(check_budget(screen_w, screen_h, 4, options.budget));

  // No palette index is -1, so nothing is transparent until an extension says so.
  int transparent = -1;
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return damaged();
    if (type == TERMINATE_RECORD_TYPE) return damaged();  // no frame at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return damaged();
      // Byte 0 is the block's length; bit 0 of byte 1 says whether byte 4 holds a transparent
      // index. A later block without that bit clears the earlier index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      // The remaining sub-blocks must be read through before the next record can be found.
      while (ext)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return damaged();
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return damaged();
    const GifImageDesc& desc = gif->Image;
    // The frame's own palette goes before the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || desc.Width <= 0 || desc.Height <= 0) return damaged();

    const std::uint32_t channels = options.keep_alpha ? 4 : 3;
    Image out = blank_image(screen_w, screen_h, channels);
    std::vector<GifByteType> line(std::size_t(desc.Width));
    // Clips a frame that reaches past the screen. Pixels it doesn't cover, or that are transparent
    // or outside the palette, stay zero: black, or clear with alpha.
    auto draw = [&](int row) {
      const long y = long(desc.Top) + row;
      if (y < 0 || y >= long(screen_h)) return;
      for (int i = 0; i < desc.Width; ++i) {
        const long x = long(desc.Left) + i;
        if (x >= long(screen_w)) break;
        const int index = line[std::size_t(i)];
        if (index == transparent || index >= map->ColorCount) continue;
        std::uint8_t* px = &out.pixels[(std::size_t(y) * screen_w + std::size_t(x)) * channels];
        px[0] = map->Colors[index].Red;
        px[1] = map->Colors[index].Green;
        px[2] = map->Colors[index].Blue;
        if (channels == 4) px[3] = 255;
      }
    };
    if (desc.Interlace) {
      // Interlaced rows arrive in four passes. For 10 rows the order is 0, 8, then 4, then 2, 6,
      // then 1, 3, 5, 7, 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
          if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return damaged();
          draw(row);
        }
    } else {
      for (int row = 0; row < desc.Height; ++row) {
        if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return damaged();
        draw(row);
      }
    }
    return out;
  }
}

}  // namespace pln::codec
