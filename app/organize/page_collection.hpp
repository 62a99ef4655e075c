// Gathering a volume's pages: every page image of its chapters, in reading order, under names unique
// within the volume that sort in that order.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "library/chapter_source.hpp"

namespace pln {

struct VolumePage {
  std::string name;  // "001_0001_01.jpg": chapter position, running page number, source name
  std::string data;  // the image file's bytes as stored
};

// Takes a whole percentage of the volume done.
using StepSink = std::function<void(unsigned)>;

// Unreadable pages are left out, but a chapter that gives no page at all fails the volume, naming the
// chapter: a volume is never made without a chapter it was planned with. Reports 5 + 25·c/n to the sink
// after the c-th of n chapters.
Result<std::vector<VolumePage>> collect_volume_pages(const std::vector<ChapterSource>& chapters, const StepSink& step);

// The sentence for a chapter that gave no page.
std::string chapter_without_pages(const ChapterSource& chapter);

}  // namespace pln
