// The units of a folder that the optimiser can convert one by one (each archive, the images below each
// top-level folder) with whether an earlier run already wrote them, and the folder of a series' volumes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

struct OptimizeUnit {
  std::string key;
  std::string label;
  std::string kind;  // "archive" or "folder"
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool optimized = false;
  bool volume = false;  // an archive its name makes a volume ("Vol 02.cbz"), not a chapter
};

struct OptimizeTarget {
  std::string dir;
  std::uint64_t volumes = 0;
};

void to_json(Json& j, const OptimizeUnit& u);
void to_json(Json& j, const OptimizeTarget& t);

// Fails with "Not a folder: …" or the system's text for a folder below that cannot be listed.
Result<std::vector<OptimizeUnit>> optimize_units(const std::string& path);
// Never fails: the volume folder and its volume count, else the path as given and 0.
OptimizeTarget optimize_target(const std::string& path);

}  // namespace pln
