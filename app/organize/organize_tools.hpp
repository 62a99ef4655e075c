// The side commands of organising: which series of a root still have loose chapters, how complete a
// series is against a volume plan, and deleting the volume files an earlier run wrote.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "library/maintenance.hpp"
#include "organize/records.hpp"

namespace pln {

struct OrganizeCandidate {
  std::string title;
  std::string path;
  std::uint64_t chapters = 0;
  bool organized = false;
};

struct VolumeCompleteness {
  std::uint32_t n = 0;
  std::uint64_t expected = 0;
  std::uint64_t present = 0;
  std::vector<double> missing;
};

void to_json(Json& j, const OrganizeCandidate& c);
void to_json(Json& j, const VolumeCompleteness& v);

// The series folders directly under the root that hold chapters, by title (Unicode lower case).
Result<std::vector<OrganizeCandidate>> organize_candidates(const std::filesystem::path& root);

// Per plan volume, which of its chapter numbers the series has. Chapters inside a volume archive take
// the numbers of the plan volume the archive's name gives.
Result<std::vector<VolumeCompleteness>> plan_completeness(const std::filesystem::path& series,
                                                          const std::vector<PlanVolume>& plan);

// Moves the listed volume files to the trash, each of which must lie in a "volumes <format>" folder of a
// series inside the library `roots`. Every file is checked and held open before the first one moves, so
// a refusal moves nothing; each then moves through its held folder, and a "volumes" folder left empty
// goes too. Missing files are passed over. Answers how many were moved.
Result<std::uint64_t> undo_organize(const std::vector<std::filesystem::path>& roots,
                                    const std::filesystem::path& series, const std::vector<std::string>& files,
                                    const TrashMover& trash);

}  // namespace pln
