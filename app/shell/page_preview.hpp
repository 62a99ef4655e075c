// The first page of a file named on the command line, drawn by the window itself while its interface
// loads: where the reader will put it, in the colours a new profile starts with. Only drawn when the
// reader is sure to open at that page.
#pragma once
#include <filesystem>
#include <optional>

#include "archive/archive_cache.hpp"
#include "core/foreground.hpp"
#include "image/image.hpp"

namespace pln {

class FolderLedger;

struct PreviewRect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct PreviewLayout {
  PreviewRect reader;    // the reader's half, right of the rail and below the title bar
  PreviewRect page_box;  // the box the page is fitted into
};

// The reader's layout in a window of this size (logical pixels), as its style sheet lays it out.
PreviewLayout preview_layout(double window_width, double window_height);
// The page's rectangle in the box: contained and centred, never enlarged.
PreviewRect fit_page(ImageSize page, const PreviewRect& box);

struct PreviewColours {
  unsigned shell = 0xe9e3d8;     // the title bar and rail
  unsigned reader = 0xe8e2d6;    // the reader's background
  unsigned page_box = 0xded7ca;  // behind the page
};

// Page 1 of the chapter `file` opens, upright, scaled to the size it takes in a window of `window`
// logical pixels times `scale`. None when a folder above the file is in `opened` (the reader may resume
// elsewhere) or when the file, its chapter or its first page cannot be read.
std::optional<Image> first_page_preview(ForegroundGate& gate, ArchiveCache& archives, const std::filesystem::path& file,
                                        FolderLedger& opened, ImageSize window, int scale);

}  // namespace pln
