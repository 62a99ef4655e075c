/*
 * Works out where the reader will place a comic page and renders that page at the right pixel size
 * before the interface is up. first_page_preview chains the steps: it resolves the file to a
 * chapter, reads page 0, takes its size from the bytes, fits that into the box from
 * preview_layout, and only then decodes. Each step that fails ends in no preview rather than an
 * error.
 */
#include "shell/page_preview.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/resample.hpp"
#include "library/folder_ledger.hpp"
#include "pages/thumb_sources.hpp"
#include "shell/open_files.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The shell's frame around the reader and the reader's own padding (styles/app.css, views/reader/reader.css).
constexpr double kRail = 63, kTitleBar = 41, kReaderPadding = 10, kBoxShare = 0.98, kBoxMaxWidth = 1600;

// Every folder above the file, as given and with links resolved: the series the front end picks may be
// any of them.
std::vector<fs::path> folders_above(const fs::path& file) {
  std::vector<fs::path> out;
  auto add = [&](fs::path p) {
    // parent_path of a root is the root itself, so without the root_path test an absolute path
    // would loop forever. For /a/b/c.cbz this adds /a/b and /a.
    for (p = p.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) out.push_back(p);
  };
  add(file.lexically_normal());
  std::error_code ec;
  if (auto real = fs::canonical(file, ec); !ec) add(real);
  return out;
}

}  // namespace

PreviewLayout preview_layout(double window_width, double window_height) {
  PreviewLayout l;
  l.reader = {kRail, kTitleBar, std::max(0.0, window_width - kRail), std::max(0.0, window_height - kTitleBar)};
  const double inner_width = std::max(0.0, l.reader.width - 2 * kReaderPadding);
  // The cap takes over once the inner width passes about 1632. A 1263 by 841 window gives a 1200
  // by 800 reader, an inner width of 1180 and a box 1156.4 wide and 780 high at x 84.8, y 51.
  const double width = std::min(inner_width * kBoxShare, kBoxMaxWidth);
  l.page_box = {l.reader.x + kReaderPadding + (inner_width - width) / 2, l.reader.y + kReaderPadding, width,
                std::max(0.0, l.reader.height - 2 * kReaderPadding)};
  return l;
}

PreviewRect fit_page(ImageSize page, const PreviewRect& box) {
  if (page.width == 0 || page.height == 0) return {box.x + box.width / 2, box.y + box.height / 2, 0, 0};
  // The 1.0 keeps small pages at their own size. A 2000 by 3000 page in a 1156.4 by 780 box gets
  // scale 0.26, so 520 by 780.
  const double scale = std::min({1.0, box.width / page.width, box.height / page.height});
  const double w = page.width * scale, h = page.height * scale;
  return {box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h};
}

std::optional<Image> first_page_preview(ForegroundGate& gate, ArchiveCache& archives, const fs::path& file,
                                        FolderLedger& opened, ImageSize window, int scale) {
  std::error_code ec;
  const fs::path path = fs::absolute(file, ec);
  if (ec || opened.contains_any(folders_above(path))) return std::nullopt;
  auto target = open_file_target(gate, path, std::nullopt);
  if (!target) return std::nullopt;
  auto page = chapter_page_source(archives, target->series_path, target->chapter_index, 0).read();
  if (!page) return std::nullopt;
  const auto format = sniff_image_format(page->bytes);
  if (!format) return std::nullopt;
  auto size = image_size(page->bytes, *format);
  if (!size) return std::nullopt;
  const int orientation = jpeg_orientation(page->bytes);
  const bool turned = orientation >= 5;  // 5 to 8 swap width and height
  if (turned) std::swap(size->width, size->height);

  const int s = std::max(1, scale);
  const PreviewLayout layout = preview_layout(window.width, window.height);
  // Scaling the box before fitting makes the no-enlarging limit count device pixels: at scale 2, a
  // page 800 pixels wide is still at most 800 wide.
  const PreviewRect box{0, 0, layout.page_box.width * s, layout.page_box.height * s};
  const PreviewRect fit = fit_page(*size, box);
  const auto w = static_cast<std::uint32_t>(std::lround(fit.width));
  const auto h = static_cast<std::uint32_t>(std::lround(fit.height));
  if (w == 0 || h == 0) return std::nullopt;

  DecodeOptions options;
  // The decoder works on the stored, unturned picture, so the wanted size is swapped back for
  // turned pages: an upright 520 by 780 asks for 780 by 520.
  options.at_least = turned ? ImageSize{h, w} : ImageSize{w, h};
  auto image = decode_image(page->bytes, options);
  if (!image) return std::nullopt;
  Image upright = apply_orientation(std::move(*image), orientation);
  if (upright.width == w && upright.height == h) return upright;
  return resize(upright, w, h, Filter::Triangle);
}

}  // namespace pln
