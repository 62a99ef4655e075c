// The start-up sweep of our temporary files whose writer is gone. It never walks a library: every
// temporary's folder is recorded (once per folder and process) in the sweep ledger before the file is
// made, and a start sweeps only the folders recorded there, then forgets those left with nothing of ours.
// The stores and caches sweep their own folders the same way (sweep_temps).
#pragma once
#include <cstdint>
#include <filesystem>

namespace pln {

struct SweepCount {
  std::uint64_t removed = 0;
  std::uint64_t kept = 0;  // still being written by a live process
  friend bool operator==(const SweepCount&, const SweepCount&) = default;
};

// Our temporaries directly in `folder` whose writer is gone: one that follows the naming rule goes when
// no process holds its lock and its named writer no longer runs; one of an earlier version's names
// (which carried no lock) goes when nothing wrote to it for an hour.
SweepCount sweep_temps(const std::filesystem::path& folder);

// Where the folders are recorded, for this process; none (the default, or an empty path) records
// nothing. Set at start.
void open_temp_ledger(const std::filesystem::path& folder);
// Records the folder of a temporary about to be made; quiet on failure (the write goes on).
void record_temp_folder(const std::filesystem::path& folder);
// Sweeps every recorded folder; one start at a time.
SweepCount sweep_recorded_temps();

}  // namespace pln
