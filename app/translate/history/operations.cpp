/*
 * Lists, counts, clears and edits the translations saved on disk, with a folder for a series and
 * JSON files for its chapters. The operations find their path first, then hold the store's lock
 * until they return and read the files afresh. The walking helpers swallow file system errors, so
 * a folder that cannot be read counts as empty, whereas removing and writing report theirs. A
 * store without a folder gives empty results, and only an edit fails on it.
 */
#include "translate/history/operations.hpp"

#include <algorithm>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/parallel.hpp"
#include "core/unicode_space.hpp"
#include "platform/durable_file.hpp"
#include "platform/os_error.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Folders are never followed through links: a linked series folder could lead out of the store.
bool is_real_folder(const fs::directory_entry& e) {
  std::error_code ec;
  return e.symlink_status(ec).type() == fs::file_type::directory;
}

std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  // The status is the link's own, so a folder that is itself a link gives no entries, like a
  // missing one.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return out;
  // increment reports through ec where ++ would throw; an error ends the walk and keeps the
  // entries read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(*it);
  return out;
}

std::vector<fs::directory_entry> series_folders(const fs::path& history) {
  auto all = entries_of(history);
  std::erase_if(all, [](const fs::directory_entry& e) { return !is_real_folder(e); });
  return all;
}

// Files named "*.json" other than the corrections file; links are left out.
std::vector<fs::directory_entry> chapter_files(const fs::path& series) {
  auto all = entries_of(series);
  std::erase_if(all, [](const fs::directory_entry& e) {
    std::error_code ec;
    const auto& p = e.path();
    return p.extension() != ".json" || p.stem() == "corrections" ||
           e.symlink_status(ec).type() == fs::file_type::symlink;
  });
  return all;
}

std::uint64_t size_of(const fs::directory_entry& e) {
  std::error_code ec;
  auto n = e.file_size(ec);
  // On an error file_size returns the largest value of its type, which would ruin the sums, so the
  // file counts as 0.
  return ec ? 0 : n;
}

}  // namespace

void to_json(Json& j, const HistorySeries& v) {
  j = Json{{"series", v.series}, {"title", v.title}, {"pages", v.pages},    {"chapters", v.chapters},
           {"bytes", v.bytes},   {"last", v.last},   {"targets", v.targets}};
}

void to_json(Json& j, const HistoryStats& v) {
  j = Json{{"pages", v.pages}, {"chapters", v.chapters}, {"bytes", v.bytes}};
}

void to_json(Json& j, const HistoryChapter& v) { j = Json{{"chapter", v.chapter}, {"pages", v.pages}}; }

std::string history_title(std::string_view series) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  std::string_view s = series;
  while (!s.empty() && is_sep(s.back())) s.remove_suffix(1);
  // base() points just after the last separator, or at the start of s when there is none.
  auto cut = std::find_if(s.rbegin(), s.rend(), is_sep).base();
  std::string_view last(cut, s.end());
  bool drive = last.size() == 2 && last[1] == ':' && cut == s.begin();
  if (last.empty() || last == ".." || drive) return std::string(series);
  return std::string(last);
}

std::vector<HistorySeries> list_history_series(const HistoryStore& store) {
  if (!store.dir) return {};
  auto lock = store.lock();
  // Reading is parsing every saved page of every chapter file: the series folders are read side by side.
  const auto folders = series_folders(*store.dir);
  // hardware_concurrency may return 0 when the number is unknown; the clamp makes that one thread.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  // Each call fills its own HistorySeries, so the workers share no result. The lock is taken once,
  // before they start, and covers them all.
  auto listed = map_parallel(folders.size(), threads, [&](std::size_t i) {
    HistorySeries s;
    for (const auto& e : chapter_files(folders[i].path())) {
      // The size is added before the check for pages, so a file that yields none still counts in
      // the bytes of a series that has others.
      s.bytes += size_of(e);
      auto file = read_chapter_file(e.path());
      if (file.pages.empty()) continue;
      s.series = file.series;
      s.pages += file.pages.size();
      s.chapters += 1;
      for (const auto& p : file.pages) {
        s.last = std::max(s.last, p.at);
        if (std::ranges::find(s.targets, p.target) == s.targets.end()) s.targets.push_back(p.target);
      }
    }
    if (s.pages > 0) s.title = history_title(s.series);
    return s;
  });
  std::vector<HistorySeries> out;
  for (auto& s : listed)
    if (s.pages > 0) out.push_back(std::move(s));
  // Latest first; series with the same time keep their order from the listing.
  std::ranges::stable_sort(out, std::greater{}, &HistorySeries::last);
  return out;
}

HistoryStats series_history_stats(const HistoryStore& store, std::string_view series) {
  auto folder = series_folder(store, series);
  if (!folder) return {};
  auto lock = store.lock();
  HistoryStats st;
  std::set<std::string> keys;
  for (const auto& e : chapter_files(*folder)) {
    st.bytes += size_of(e);
    auto file = read_chapter_file(e.path());
    st.pages += file.pages.size();
    // Chapters are counted by the name stored in the file, so two files that name the same chapter
    // count once.
    keys.insert(std::move(file.chapter));
  }
  st.chapters = keys.size();
  return st;
}

HistoryStats all_history_stats(const HistoryStore& store) {
  if (!store.dir) return {};
  auto lock = store.lock();
  HistoryStats st;
  for (const auto& folder : series_folders(*store.dir)) {
    auto files = chapter_files(folder.path());
    // Here chapters counts the series folders that hold at least one chapter file, unlike in
    // series_history_stats.
    if (!files.empty()) st.chapters += 1;
    for (const auto& e : files) {
      st.bytes += size_of(e);
      st.pages += read_chapter_file(e.path()).pages.size();
    }
  }
  return st;
}

std::vector<HistoryChapter> history_series_detail(const HistoryStore& store, std::string_view series) {
  auto folder = series_folder(store, series);
  if (!folder) return {};
  auto lock = store.lock();
  std::vector<HistoryChapter> out;
  for (const auto& e : chapter_files(*folder)) {
    auto file = read_chapter_file(e.path());
    if (!file.pages.empty()) out.push_back({std::move(file.chapter), std::move(file.pages)});
  }
  std::ranges::stable_sort(out, {}, &HistoryChapter::chapter);
  return out;
}

Status clear_series_history(const HistoryStore& store, std::string_view series) {
  auto folder = series_folder(store, series);
  if (!folder) return {};
  auto lock = store.lock();
  return remove_tree(*folder);
}

Status clear_all_history(const HistoryStore& store) {
  if (!store.dir) return {};
  auto lock = store.lock();
  // The first folder that cannot be removed ends the loop: those before it are gone, those after
  // it stay. Loose files and links beside the series folders are left alone.
  for (const auto& folder : series_folders(*store.dir)) TRY(remove_tree(folder.path()));
  return {};
}

// Replaces one bubble's text, or puts the machine's text back when the new text is missing, blank
// or the same as the machine's. The lock spans reading, changing and writing, so another holder of
// it cannot change the file in between.
Result<SavedPage> edit_saved_page(const HistoryStore& store, const SavedPageEdit& edit) {
  auto path = chapter_file_path(store, edit.series, edit.chapter);
  if (!path) return fail("no data folder");
  auto lock = store.lock();
  auto file = read_chapter_file(*path);
  // All four parts must match, as the same page can be saved for several languages and engines.
  auto found = std::ranges::find_if(file.pages, [&](const SavedPage& p) {
    return p.page == edit.id.page && p.source == edit.id.source && p.target == edit.id.target &&
           p.engine == edit.id.engine;
  });
  if (found == file.pages.end()) return fail("that page isn't saved any more");
  // A reference into file.pages, so the changes below are part of what is written at the end.
  SavedPage& page = *found;
  const auto i = edit.index;
  if (i >= page.out.size() || i >= page.texts.size()) return fail("no such bubble");
  // On the first edit the output is still the machine's, so it is copied before a bubble is
  // overwritten. Later the lengths agree and the copy stays untouched.
  if (page.machine.size() != page.out.size()) page.machine = page.out;
  const std::string original = page.texts[i], machine = page.machine[i];
  std::string_view text = edit.text ? trim_unicode_space(*edit.text) : std::string_view();
  if (!text.empty() && text != machine) {
    page.out[i] = std::string(text);
    // edited stays ascending and without repeats: editing bubble 2 turns 1, 4 into 1, 2, 4, and
    // editing it again changes nothing.
    if (std::ranges::find(page.edited, i) == page.edited.end()) {
      page.edited.push_back(i);
      std::ranges::sort(page.edited);
    }
    record_correction(store, edit.series, Correction{original, machine, std::string(text), history_now()}, original);
  } else {
    page.out[i] = machine;
    std::erase(page.edited, i);
    record_correction(store, edit.series, std::nullopt, original);
  }
  TRY(write_history_file(store, *path, file));
  return page;
}

}  // namespace pln
