// A received chapter's unpack killed at each of its file operations: the next start's sweep leaves the
// series with the whole chapter folder or none, never a half-filled one, and removes nothing of anyone else's.
#include <gtest/gtest.h>

#include <map>

#include "archive/testing/fixtures.hpp"
#include "page_edit/tests/file_op_shim.hpp"
#include "platform/temp_file.hpp"
#include "share/receiving.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
namespace shim = file_op_shim;
using namespace fixtures;

std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    out[e.path().filename().string()] = e.is_directory() ? "<folder>" : read_file(e.path());
  return out;
}

TEST(ReceivedChapterKilled, TheNextStartSweepsTheHalfUnpackedFolder) {
  TempDir dir;
  const fs::path series = dir.path() / "S", chapter = series / "Chapter 2", archive = dir.path() / "upload.cbz";
  const std::map<std::string, std::string> pages{
      {"01.png", make_png(4, 6, 1)}, {"02.png", make_png(4, 6, 2)}, {"03.png", make_png(4, 6, 3)}};
  std::vector<ZipItem> entries;
  for (const auto& [name, bytes] : pages) entries.push_back({name, bytes});
  write_file(archive, make_zip(entries).bytes);
  write_file(series / "Chapter 1" / "01.png", make_png(4, 6, 4));
  // Not ours, beside what the unpack writes: a browser's download and a folder of a similar name.
  write_file(series / "Chapter 2.cbz.part", "a browser's download");
  write_file(series / ".Chapter 2.tmp" / "01.png", "someone's");
  const auto others = files_in(series);

  bool swept_a_half_filled_folder = false;
  for (std::uint64_t k = 1;; ++k) {
    const TempLedger temps(dir.path() / "ledger");
    const auto ended = shim::run_armed(k, shim::Fault::Kill, [&]() -> Status {
      TRY(unpack_received_chapter(temps, archive, chapter));
      return {};
    });
    ASSERT_NE(ended, shim::Ended::Broken) << "operation " << k;
    bool half_filled = false;
    for (const auto& e : fs::directory_iterator(series))
      half_filled =
          half_filled || (e.is_directory() && temp_writer(e.path().filename().native()) && !fs::is_empty(e.path()));
    const SweepCount swept = temps.sweep();  // the next start
    if (half_filled) {
      EXPECT_GE(swept.removed, 1u) << "kill at " << k;
      swept_a_half_filled_folder = true;
    }
    auto now = files_in(series);
    if (now.contains("Chapter 2")) {
      EXPECT_EQ(files_in(chapter), pages) << "kill at " << k;
      now.erase("Chapter 2");
    }
    EXPECT_EQ(now, others) << "kill at " << k;
    if (ended == shim::Ended::NotReached) {
      EXPECT_TRUE(fs::is_directory(chapter));
      break;
    }
    fs::remove_all(chapter);
    ASSERT_LT(k, 500u) << "never ran to its end";
  }
  EXPECT_TRUE(swept_a_half_filled_folder);
}

}  // namespace
}  // namespace pln
