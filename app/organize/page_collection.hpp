// Gathering a volume's pages: every page image of its chapters, in reading order, under names unique
// within the volume that sort in that order.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "library/chapter_source.hpp"

namespace pln {

struct VolumePage {
  std::string name;  // "001_0001_01.jpg": chapter position, running page number, source name
  std::string data;  // the image file's bytes as stored
};

// Takes a whole percentage of the volume done.
using StepSink = std::function<void(unsigned)>;

// Never fails: unreadable chapters and pages are left out, so an empty list means nothing was readable.
// Reports 5 + 25·c/n to the sink after the c-th of n chapters.
std::vector<VolumePage> collect_volume_pages(const std::vector<ChapterSource>& chapters, const StepSink& step);

}  // namespace pln
