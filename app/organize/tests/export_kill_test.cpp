// An organising run killed at each of its file operations: the next start's sweep leaves nothing of the
// run's writes behind but its record (which the rerun takes over), and never a file that is not ours. A run
// that fails there (the disk full) leaves nothing of its own at once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "archive/testing/fixtures.hpp"
#include "image/testing/images.hpp"
#include "organize/volume_export.hpp"
#include "page_edit/tests/file_op_shim.hpp"
#include "platform/temp_file.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
namespace shim = file_op_shim;
using namespace fixtures;

TEST(VolumeExportKilled, TheNextStartSweepsWhatTheRunWasWriting) {
  TempDir dir;
  const fs::path series = dir.path() / "Harbor", volumes = series / "volumes cbz";
  for (int c = 1; c <= 2; ++c) {
    const fs::path chapter = series / fmt::format("Chapter {}", c);
    fs::create_directories(chapter);
    write_file(chapter / "01.png", test_images::png(test_images::pattern(4, 6, 3, std::uint32_t(c))));
  }
  // Not ours, in the folder the run writes into.
  fs::create_directories(volumes);
  write_file(volumes / "v01.cbz.part", "a browser's download");
  const std::set<std::string> allowed{".pagelin-organize-run.json", ".pagelin-organize-run.lock", "v01.cbz.part",
                                      "v01.cbz", "v02.cbz"};
  for (const auto fault : {shim::Fault::Kill, shim::Fault::NoSpace}) {
    for (std::uint64_t k = 1;; ++k) {
      const std::string what = fmt::format("{} at {}", fault == shim::Fault::Kill ? "kill" : "ENOSPC", k);
      for (const auto& e : fs::directory_iterator(volumes))
        if (e.path().filename() != "v01.cbz.part") fs::remove(e.path());
      const TempLedger temps(dir.path() / "ledger");
      const auto ended = shim::run_armed(k, fault, [&]() -> Status {
        TRY(export_volumes_by_count(temps, series, 1, OutputFormat::Cbz, "v{volume2}", {}));
        return {};
      });
      ASSERT_NE(ended, shim::Ended::Broken) << what;
      if (ended == shim::Ended::Failed)
        for (const auto& e : fs::directory_iterator(volumes))
          EXPECT_EQ(e.path().filename(), "v01.cbz.part") << what << ": a failed run left " << e.path();
      temps.sweep();  // the next start
      for (const auto& e : fs::directory_iterator(volumes))
        EXPECT_TRUE(allowed.contains(e.path().filename().string())) << what << ": " << e.path();
      EXPECT_EQ(read_file(volumes / "v01.cbz.part"), "a browser's download") << what;
      if (ended == shim::Ended::NotReached) break;
      ASSERT_LT(k, 2000u) << "never ran to its end";
    }
  }
}

}  // namespace
}  // namespace pln
