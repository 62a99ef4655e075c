// Comic archives opened with the program from the file manager: queued for the front end, then resolved
// to their series folder and chapter while background work steps aside.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/foreground.hpp"

namespace pln {

// Queues the arguments (after the program path) that name existing .cbz/.cbr files. With `cwd` (a
// second start's working directory) relative arguments are joined onto it; a relative `cwd` joins
// nothing. When anything was queued: the gate stays quiet for 8 s, the window comes up and
// "open-files" is emitted. Never fails.
void collect_open_files(App& app, const std::vector<std::string>& args,
                        const std::optional<std::string>& cwd = std::nullopt);

struct OpenFileTarget {
  std::string series_path;
  std::uint64_t chapter_index = 0;
};
Json to_json(const OpenFileTarget& t);

// The series folder and chapter that `file` opens; `series` is used when it contains the file. Holds a
// foreground request at `gate` meanwhile.
Result<OpenFileTarget> open_file_target(ForegroundGate& gate, const std::filesystem::path& file,
                                        const std::optional<std::filesystem::path>& series);

void register_open_files_commands(Registry& registry);  // take_open_files, open_file_target

}  // namespace pln
