// The optimisation job: every loose page and CBZ/ZIP archive of a source folder re-encoded into a new
// "optimized …" folder beside it, on a pool of its own; the sources are never opened for writing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "jobs/progress.hpp"
#include "jobs/stop.hpp"
#include "platform/temp_sweep.hpp"

namespace pln {

struct OutputLedger;

struct OptimizeRequest {
  std::string path;
  std::string format;  // webp or avif in any case
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  std::uint64_t quality = 80;  // clamped to 1-100
  bool grayscale = false;
  std::uint64_t threads = 0;      // 0 = one fewer than the processors
  std::vector<std::string> only;  // unit keys; empty = all
};

struct VolumeSaving {
  std::string name;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  bool skipped = false;
};

struct OptimizeResult {
  std::string output_dir;
  std::uint64_t files = 0;
  std::uint64_t images = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  bool cancelled = false;
  std::uint64_t input_bytes = 0;
  std::uint64_t output_bytes = 0;
  std::vector<VolumeSaving> volumes;
};

void to_json(Json& j, const VolumeSaving& v);
void to_json(Json& j, const OptimizeResult& r);

struct OptimizeContext {
  const StopFlag& cancel;          // read between units of work only
  ProgressSink progress;           // from the pool threads after each page or source is done, with the count so far
  OutputLedger* ledger = nullptr;  // records the output folder before anything is written
  unsigned processors = 0;         // 0: as the system reports
  TempLedger temps;                // where the temporaries beside the outputs are recorded
  // The library's roots: the folder the output goes into is checked against them and held open from then
  // on, every output written through it. None: held as it resolves (a run outside any library).
  const std::vector<std::filesystem::path>* roots = nullptr;
};

// The pool size: `requested` when 1 ≤ requested < the default, else the default (processors − 1, at
// least 1).
unsigned optimize_pool_size(std::uint64_t requested, unsigned processors);

Result<OptimizeResult> run_optimize(const OptimizeRequest& request, const OptimizeContext& context);

}  // namespace pln
