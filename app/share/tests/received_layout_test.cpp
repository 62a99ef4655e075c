// Where a received volume lands when the offer tells where the sender keeps it: the sender's layout for a
// series with none of its own yet, the receiver's own layout otherwise, and today's place for offers that
// don't say or say something unknown.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/record_fields.hpp"
#include "library/testing/placement_table.hpp"
#include "platform/testing/scoped_env.hpp"
#include "share/receiving.hpp"
#include "share/records.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using testing::write_file;

// The item as the receiver reads it off the wire; `layout` null leaves the key out, as an older peer does.
OfferItem wire_item(const std::string& series, const std::string& kind, const std::string& name, const Json& layout) {
  Json text{{"series", series}, {"kind", kind}, {"name", name}, {"size", 1}};
  if (!layout.is_null()) text["layout"] = layout;
  auto read = read_record(text, kOfferItemRecord);
  EXPECT_TRUE(read) << read.error();
  // A failed read is recorded by the EXPECT above but does not stop the helper, so an empty object
  // takes the record's place here instead of an access to a value that isn't there.
  return offer_item_from(read.value_or(Json::object()));
}

// The cases share one library and several name Fresh, which the setup never creates, so they hold
// only while asking for a path creates nothing on disk.
TEST(ShareReceivedLayout, VolumesFollowTheSenderOnlyWhereTheSeriesHasNoLayout) {
  TempDir library;
  const fs::path root = library.path();
  fs::create_directories(root / "Empty");
  write_file(root / "Kept" / "volumes cbz" / "Kept v01.cbz", "x");
  // Even an empty volumes folder counts as the series' own layout and outweighs the sender's
  // "root". The volume still goes to "volumes cbz" beside it, not into the empty folder.
  fs::create_directories(root / "Bare" / "volumes");
  write_file(root / "Own Root" / "Own Root v01.cbz", "x");
  // A loose chapter archive is not a volume at the root, so this series still counts as having no
  // layout and the sender's "root" decides.
  write_file(root / "Chapters" / "Ch 1.cbz", "x");
  const struct {
    const char* what;
    OfferItem item;
    fs::path at;  // under the library
  } cases[] = {
      {"a new series, sender at its root", wire_item("Fresh", "volume", "v.cbz", "root"), "Fresh/v.cbz"},
      {"a new series, sender in a volumes folder", wire_item("Fresh", "volume", "v.cbz", "volumes"),
       "Fresh/volumes cbz/v.cbz"},
      {"an older peer", wire_item("Fresh", "volume", "v.pdf", nullptr), "Fresh/volumes pdf/v.pdf"},
      {"an unknown layout", wire_item("Fresh", "volume", "v.cbz", "../../elsewhere"), "Fresh/volumes cbz/v.cbz"},
      {"a layout in another case", wire_item("Fresh", "volume", "v.cbz", "Root"), "Fresh/volumes cbz/v.cbz"},
      {"an empty series folder", wire_item("Empty", "volume", "v.epub", "root"), "Empty/v.epub"},
      {"a series of chapter archives only", wire_item("Chapters", "volume", "v.cbz", "root"), "Chapters/v.cbz"},
      {"a series keeping volumes in a folder", wire_item("Kept", "volume", "Kept v02.cbz", "root"),
       "Kept/volumes cbz/Kept v02.cbz"},
      {"a series with an empty volumes folder", wire_item("Bare", "volume", "v.cbz", "root"), "Bare/volumes cbz/v.cbz"},
      {"a series keeping volumes at its root", wire_item("Own Root", "volume", "Own Root v02.cbz", "volumes"),
       "Own Root/Own Root v02.cbz"},
      {"a chapter", wire_item("Fresh", "chapter", "c.cbz", "volumes"), "Fresh/c.cbz"},
  };
  for (const auto& c : cases) EXPECT_EQ(received_item_path({root.string()}, c.item), root / c.at) << c.what;
}

// Nothing here creates these files: the layout has to come from the path's text and the size from
// the picked item. The chapter also lies under a "volumes" folder, yet its offer must carry no
// layout, since the key is for volumes.
TEST(ShareReceivedLayout, OffersTellWhereTheSenderKeepsEachVolume) {
  const struct {
    const char* what;
    SendItem picked;
    const char* offered;
  } cases[] = {
      {"volume at the series root",
       {"/lib/S/S v01.cbz", "S", "volume", "S v01.cbz", "", 2},
       R"({"series":"S","kind":"volume","name":"S v01.cbz","size":2,"layout":"root"})"},
      {"volume in a format's folder",
       {"/lib/S/volumes cbz/S v01.cbz", "S", "volume", "S v01.cbz", "", 2},
       R"({"series":"S","kind":"volume","name":"S v01.cbz","size":2,"layout":"volumes"})"},
      {"volume in a folder named loosely",
       {"/lib/S/ Volumes EPUB /S v01.epub", "S", "volume", "S v01.epub", "", 2},
       R"({"series":"S","kind":"volume","name":"S v01.epub","size":2,"layout":"volumes"})"},
      {"chapter",
       {"/lib/S/volumes/Ch 1", "S", "chapter", "Ch 1.cbz", "", 2},
       R"({"series":"S","kind":"chapter","name":"Ch 1.cbz","size":2})"},
  };
  for (const auto& c : cases) {
    const OfferItem item = offer_item_of(c.picked);
    // Comparing the dumped text is stricter than comparing values: the JSON library counts 2 and
    // 2.0 as equal, their texts differ.
    EXPECT_EQ(offer_item_json(item).dump(), Json::parse(c.offered).dump()) << c.what;
    // What the sender writes has to pass the receiver's own record check and give back the same
    // layout, including the unset one of a chapter.
    auto read = read_record(offer_item_json(item), kOfferItemRecord);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(offer_item_from(*read).layout, item.layout) << c.what;
  }
}

// The expected places come from the library's shared placement table, so an arriving item must
// land where the library itself would put it. Changing a row there changes what this test demands.
TEST(ShareReceivedLayout, ItemsArriveWhereTheLibraryPlacesThem) {
  TempDir library;
  const fs::path root = library.path();
  testing::placement_series(root);
  for (const auto& c : testing::placement_cases()) {
    using enum testing::Placing;
    // The table also has rows for other kinds of placing, which don't concern received items.
    if (c.placing != ArrivingChapter && c.placing != ArrivingVolume && c.placing != ArrivingVolumeFromRoot) continue;
    OfferItem item{c.series, c.placing == ArrivingChapter ? "chapter" : "volume", c.name, 1};
    // Rows other than this kind leave the layout unset, as an offer without the key would.
    if (c.placing == ArrivingVolumeFromRoot) item.layout = VolumeLayout::Root;
    EXPECT_EQ(received_item_path({root.string()}, item), root / c.series / c.at) << c.series << " / " << c.name;
  }
}

}  // namespace
}  // namespace pln
