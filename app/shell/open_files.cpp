/*
 * Takes comic files named on a command line to the reader. Paths that qualify are queued, and an
 * event without content tells the page to fetch them with take_open_files. For each file the page
 * can then ask open_file_target which series folder and chapter index it stands for.
 */
#include "shell/open_files.hpp"

#include <nlohmann/json.hpp>

#include "core/foreground.hpp"
#include "core/path_within.hpp"
#include "core/utf8.hpp"
#include "library/folder_list.hpp"
#include "library/listing_cache.hpp"
#include "library/names.hpp"
#include "library/walks.hpp"
#include "shell/state.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// The components of a path without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
  // Iterating "/a/b/" yields "/", "a", "b" and an empty part, so without the trim it would differ
  // from "/a/b".
  std::vector<fs::path> out(p.begin(), p.end());
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// A chapter archive of any kind, or a book file, which the reader answers with a sentence.
bool is_openable_file(const fs::path& path) {
  const std::string ext = lowercase_extension(path);
  return (is_chapter_archive_extension(ext) || is_volume_file_extension(ext)) && is_file(path);
}

}  // namespace

std::vector<std::string> named_comic_files(const std::vector<std::string>& args,
                                           const std::optional<std::string>& cwd) {
  std::vector<std::string> kept;
  // Starts at 1 because the first argument is the program's own path.
  for (std::size_t i = 1; i < args.size(); ++i) {
    fs::path p = args[i];
    if (cwd && p.is_relative()) {
      // A working directory that is not absolute cannot say where a relative path points.
      if (!fs::path(*cwd).is_absolute()) continue;
      // With "/home/u" as the directory, "x.cbz" becomes "/home/u/x.cbz". Without a directory a
      // relative path stays as it is and resolves against this process's own.
      p = fs::path(*cwd) / p;
    }
    if (is_openable_file(p)) kept.push_back(lossy_utf8(p.native()));
  }
  return kept;
}

void collect_open_files(App& app, const std::vector<std::string>& args, const std::optional<std::string>& cwd) {
  std::vector<std::string> kept = named_comic_files(args, cwd);
  if (kept.empty()) return;
  foreground_gate(app).hold_for(8000);
  // The paths must be queued before the event below, which carries none: a page that answers it at
  // once would otherwise find the queue empty.
  if (auto queue = app.state<PendingOpenFiles>().lock()) {
    auto& paths = (*queue)->paths;
    paths.insert(paths.end(), kept.begin(), kept.end());
  }
  app.window().show_main_window();
  app.emit("open-files", nullptr);
}

Json to_json(const OpenFileTarget& t) {
  return Json{{"series_path", t.series_path}, {"chapter_index", t.chapter_index}};
}

Result<OpenFileTarget> open_file_target(ForegroundGate& gate, const fs::path& file,
                                        const std::optional<fs::path>& series) {
  ForegroundRequest request(gate);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return fail("File not found: " + file.string());
  if (const std::string ext = lowercase_extension(file); ext == "pdf" || ext == "epub")
    return fail(kBooksAreVolumesOnly);
  fs::path folder;
  // A given series counts only when the file lies inside it; otherwise the file's own folder is
  // taken as the series.
  if (series && path_within(*series, file)) {
    folder = *series;
  } else {
    folder = file.parent_path();
    if (folder.empty()) return fail("File has no folder");
  }
  ChapterList chapters = list_chapters(folder);
  for (std::size_t i = 0; i < chapters->size(); ++i) {
    const fs::path& own = (*chapters)[i].path;
    // A chapter can be a folder, so a file inside it counts as that chapter. In the series "/s"
    // with chapters "/s/1.cbz" and "/s/2", the file "/s/2/p.cbz" gives index 1.
    if (components(own) == components(file) || (fs::is_directory(own, ec) && path_within(own, file)))
      return OpenFileTarget{path_text(folder), i};
  }
  return fail("Pagelin can't read this file");
}

void register_open_files_commands(Registry& r) {
  r.add("take_open_files", Shape::Sync, [](Call& c) -> Result<Json> {
    auto queue = c.app.state<PendingOpenFiles>().lock();
    if (!queue) return Json::array();  // a poisoned queue reads as empty
    std::vector<std::string> taken;
    // The swap empties the queue under its lock, so each queued path is handed out once.
    taken.swap((*queue)->paths);
    return Json(taken);
  });

  r.add("open_file_target", Shape::Async, [](Call& c) -> Result<Json> {
    auto file = TRY(c.args.string("file"));
    auto series = TRY(c.args.opt_string("seriesPath"));
    std::optional<fs::path> series_path;
    if (series) series_path = fs::path(*series);
    return to_json(TRY(open_file_target(foreground_gate(c.app), file, series_path)));
  });
}

}  // namespace pln
