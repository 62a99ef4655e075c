// Series of generated pages and a page-edit store of this test run for the page-editor tests.
#pragma once
#include <fmt/format.h>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "image/testing/images.hpp"
#include "library/library_guard.hpp"
#include "library/library_watcher.hpp"
#include "library/tests/command_call.hpp"
#include "page_edit/commands.hpp"
#include "page_edit/store.hpp"
#include "pages/page_edit_epoch.hpp"

namespace pln::page_edit_test {

namespace fs = std::filesystem;
using fixtures::TempDir;
using test::call;
using test::Outcome;

inline void put(const fs::path& path, const std::string& bytes) { fixtures::write_file(path, bytes); }

inline std::string page_png(unsigned w, unsigned h, unsigned seed) {
  return test_images::png(test_images::pattern(w, h, 3, seed));
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every file below a folder with its bytes, and every folder (with a trailing "/"), by relative path.
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      out[fs::relative(e.path(), root).string()] = fixtures::read_file(e.path());
    else if (e.is_directory())
      out[fs::relative(e.path(), root).string() + "/"] = "";
  return out;
}

inline void write_record(const fs::path& store, const std::string& id, const std::string& manifest) {
  fs::create_directories(store / id);
  fixtures::write_file(store / id / "manifest.json", manifest);
}

// Each test has an App of its own, whose page-edit store starts empty in a data folder of the test.
class PageEditTest : public ::testing::Test {
 protected:
  PageEditTest() : app(emitter, Folders{}) {
    register_page_edit_commands(app.commands());
    manage_archive_cache(app);
    store = fresh_store();
    app.manage<LibraryWatcher>("LibraryWatcher");
    set_library_roots(app, {dir.path().string()});
  }
  Outcome run(std::string_view name, const Json& args) { return call(app, name, args); }
  PageEditStore& edits() { return page_edit_store(app); }
  ArchiveCache& archives() { return archive_cache(app); }

  // The program started again: the App's epoch and store folder made afresh, then the store opened.
  void reopen_store() {
    auto& epoch = app.manage<PageEditEpoch>("PageEditEpoch").unlocked();
    app.manage<PageEditStore>("PageEditStore", epoch, TempLedger(data / "temp-folders"));
    open_page_edit_store(edits(), data.path());
  }
  // An empty store, epoch 0.
  fs::path fresh_store() {
    std::error_code ec;
    fs::remove_all(data / "page-edits", ec);
    reopen_store();
    return data / "page-edits";
  }

  TempDir dir;
  TempDir data;  // the local data folder
  RecordingEmitter emitter;
  App app;
  fs::path store;
};

}  // namespace pln::page_edit_test
