// Series of generated pages and a page-edit store of this test run for the page-editor tests.
#pragma once
#include <fmt/format.h>
#include <filesystem>
#include <string>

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

inline void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  fixtures::write_file(path, bytes);
}

inline std::string page_png(unsigned w, unsigned h, unsigned seed) {
  return test_images::png(test_images::pattern(w, h, 3, seed));
}

// The process-wide store lives in one folder per test binary; each test starts it empty.
inline fs::path fresh_store() {
  static TempDir data;
  open_page_edit_store(data.path());
  fs::path store = data / "page-edits";
  std::error_code ec;
  fs::remove_all(store, ec);
  set_page_edit_epoch(0);
  return store;
}

class PageEditTest : public ::testing::Test {
 protected:
  PageEditTest() : app(emitter, Folders{}) {
    register_page_edit_commands(app.commands());
    store = fresh_store();
    app.manage<LibraryWatcher>("LibraryWatcher");
    set_library_roots(app, {dir.path().string()});
  }
  Outcome run(std::string_view name, const Json& args) { return call(app, name, args); }

  TempDir dir;
  RecordingEmitter emitter;
  App app;
  fs::path store;
};

}  // namespace pln::page_edit_test
