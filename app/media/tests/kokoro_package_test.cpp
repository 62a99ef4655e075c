// The voice package's folder rules and commands' status, on package folders made here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/json_text.hpp"
#include "media/kokoro.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::write_file;

// The least that counts as installed: the model is empty and the phonemiser a bare script, so
// these tests depend on presence and permissions, not on content.
void lay_package(const fs::path& dir, const std::string& version) {
  write_file(dir / "VERSION", version);
  write_file(dir / "model.onnx", "");
  write_file(dir / "espeak" / "espeak-ng", "#!/bin/sh\n");
  fs::permissions(dir / "espeak" / "espeak-ng", fs::perms::owner_all);
}

// Each case lays its own folder, named after the case, so nothing is left over from the one
// before; "missing" never creates its folder.
TEST(KokoroPackage, InstalledOnlyWithTheVersionTheModelAndAnExecutablePhonemiser) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> lay;
    bool installed;
  };
  // The version is compared whole once its line break is gone: "1.0\n" passes, while "1.0.1" fails
  // although it starts with "1.0".
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, false},
      {"version with a line break", [](const fs::path& d) { lay_package(d, "1.0\n"); }, true},
      {"newer version", [](const fs::path& d) { lay_package(d, "1.0.1"); }, false},
      {"no model",
       [](const fs::path& d) {
         lay_package(d, "1.0");
         fs::remove(d / "model.onnx");
       },
       false},
      {"phonemiser is a folder",
       [](const fs::path& d) {
         lay_package(d, "1.0");
         // A folder usually has execute bits as well, so a check of the permissions alone would
         // accept it.
         fs::remove(d / "espeak" / "espeak-ng");
         fs::create_directories(d / "espeak" / "espeak-ng");
       },
       false},
      {"phonemiser not executable",
       [](const fs::path& d) {
         lay_package(d, "1.0");
         fs::permissions(d / "espeak" / "espeak-ng", fs::perms::owner_read | fs::perms::owner_write);
       },
       false},
  };
  for (const auto& c : cases) {
    fs::path dir = tmp / c.name;
    c.lay(dir);
    EXPECT_EQ(package_installed(dir), c.installed) << c.name;
  }
}

// A voice is a file ending in .bin, named without that ending and listed in sorted order: bf_emma
// is written first but comes second, notes.txt is left out, and ".bin" gives an empty name. The
// byte count is the same with and without a package, so it isn't measured from the folder.
TEST(KokoroPackage, StatusListsTheStyleFilesOfAnInstalledPackage) {
  TempDir tmp;
  EXPECT_EQ(json_text(to_json(read_kokoro_status(tmp / "none"))),
            R"({"installed":false,"voices":[],"bytes":170068501,"supported":false})");
  lay_package(tmp / "k", "1.0");
  for (const char* name : {"bf_emma.bin", "af_heart.bin", "notes.txt", ".bin"})
    write_file(tmp / "k" / "voices" / name, "");
  EXPECT_EQ(json_text(to_json(read_kokoro_status(tmp / "k"))),
            R"({"installed":true,"voices":["","af_heart","bf_emma"],"bytes":170068501,"supported":false})");
}

TEST(KokoroPackage, RemovingDeletesTheFolderAndAMissingOneIsNoError) {
  TempDir tmp;
  KokoroState state;
  lay_package(tmp / "k", "1.0");
  auto removed = remove_kokoro_package(state, tmp / "k");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->installed);
  EXPECT_FALSE(fs::exists(tmp / "k"));
  // The folder is already gone here, and removing it again still succeeds.
  EXPECT_TRUE(remove_kokoro_package(state, tmp / "k"));
}

}  // namespace
}  // namespace pln
