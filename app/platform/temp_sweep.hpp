// The start-up sweep of our temporary files whose writer is gone. It never walks a library: every
// temporary's folder is recorded in the App's sweep ledger before the file is made, and a start sweeps only
// the folders recorded there, then forgets those left with nothing of ours. The stores and caches sweep
// their own folders the same way (sweep_temps).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace pln {

class App;

struct SweepCount {
  std::uint64_t removed = 0;
  std::uint64_t kept = 0;  // still being written by a live process
  friend bool operator==(const SweepCount&, const SweepCount&) = default;
};

// Our temporaries directly in `folder` whose writer is gone: a file or folder named by the naming rule goes
// (a folder with everything in it) when no process holds its lock, whatever process id its name carries
// (ids repeat in pid namespaces). No other name is ever removed, and a link of that name is never followed.
SweepCount sweep_temps(const std::filesystem::path& folder);

// Where the folders of temporaries are recorded: one file per folder in the ledger's own folder (made when
// missing). Without one nothing is recorded, and nothing swept.
struct TempLedger {
  TempLedger() = default;
  explicit TempLedger(const std::filesystem::path& folder);
  std::optional<std::filesystem::path> folder;

  // Records the folder of a temporary about to be made; quiet on failure (the write goes on).
  void record(const std::filesystem::path& temp_folder) const;
  // Sweeps every recorded folder; one start at a time.
  SweepCount sweep() const;
};

// The App's ledger: "<local data folder>/temp-folders" when the App has that folder. A host that manages
// none (tests of one area) records nothing.
const TempLedger& manage_temp_ledger(App& app);
const TempLedger& temp_ledger(App& app);

}  // namespace pln
