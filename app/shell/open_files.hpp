// Comic archives and books opened with the program from the file manager: queued for the front end, then resolved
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

// What opening a PDF or EPUB file answers: the reader shows them only as a series' organised volumes.
inline constexpr const char* kBooksAreVolumesOnly =
    "Pagelin reads PDF and EPUB files only as the organised volumes of a series, not on their own";

// The arguments (after the program path) that name existing chapter archives of any kind (.cbz, .zip, .cbr,
// .rar, .7z, .cb7) or PDF and EPUB files. With `cwd` (a second
// start's working directory) relative arguments are joined onto it; a relative `cwd` joins nothing.
std::vector<std::string> named_comic_files(const std::vector<std::string>& args,
                                           const std::optional<std::string>& cwd = std::nullopt);

// Queues the files named_comic_files finds. When anything was queued: the gate stays quiet for 8 s, the
// window comes up and "open-files" is emitted. Never fails.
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
