// Where a new chapter or volume goes in each form of series, and whether it is there already.
#include <gtest/gtest.h>

#include "library/names.hpp"
#include "library/placement.hpp"
#include "library/testing/placement_table.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::Placing;

ItemPlace place(const testing::PlacementCase& c, const fs::path& series) {
  const std::string ext = listed_extension(c.name);
  switch (c.placing) {
    case Placing::ArrivingChapter: return arriving_chapter_place(series, c.name);
    case Placing::ChapterFolder: return chapter_folder_place(series, c.name);
    case Placing::ArrivingVolume: return file_place(arriving_volume_folder(series, ext, false), c.name);
    case Placing::ArrivingVolumeFromRoot: return file_place(arriving_volume_folder(series, ext, true), c.name);
    case Placing::WrittenVolume:
    case Placing::WrittenVolumeAtRoot: {
      const auto home = written_volumes_home(series, ext, c.placing == Placing::WrittenVolumeAtRoot);
      return file_place(volume_folder(series, ext, home), c.name);
    }
  }
  return {};
}

TEST(Placement, EachSeriesFormTakesANewItemWhereItKeepsItsKind) {
  testing::TempDir library;
  testing::placement_series(library.path());
  for (const auto& c : testing::placement_cases()) {
    const fs::path series = library.path() / c.series;
    EXPECT_EQ(place(c, series), (ItemPlace{series / c.at, c.present})) << c.series << " / " << c.name;
  }
}

}  // namespace
}  // namespace pln
