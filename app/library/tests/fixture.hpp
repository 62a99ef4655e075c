// Folder trees and ZIP archives made at test time.
#pragma once
#include <fmt/format.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/system.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln::test {

namespace fs = std::filesystem;

using TempDir = pln::testing::TempDir;

inline void write_file(const fs::path& p, std::string_view bytes = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Items ending in "/" are folders, the others tiny files.
inline void make_tree(const fs::path& root, const std::vector<std::string>& items) {
  fs::create_directories(root);
  for (const auto& item : items) {
    if (item.ends_with('/'))
      fs::create_directories(root / item);
    else
      write_file(root / item);
  }
}

// A ZIP archive holding one small stored entry per name, in the order given.
inline void write_zip(const fs::path& p, const std::vector<std::string>& names,
                      zip_flags_t name_encoding = ZIP_FL_ENC_UTF_8) {
  fs::create_directories(p.parent_path());
  int error = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& name : names) {
    static const char kData[] = "page";
    zip_source_t* src = zip_source_buffer(z, kData, sizeof kData - 1, 0);
    if (zip_file_add(z, name.c_str(), src, name_encoding) < 0) {
      zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close failed");
  }
}

// Names "<prefix>1/001.jpg" … for count chapter folders inside a volume archive.
inline std::vector<std::string> chapter_folder_entries(const std::string& prefix, int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) names.push_back(prefix + std::to_string(i) + "/001.jpg");
  return names;
}

// Runs the tests matching the filter again in a child of this test program with the given environment;
// with drop_privileges the child has lost the capabilities that let root bypass file permissions.
// Returns the child's exit status (0 when its tests passed).
inline int run_child_tests(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env,
                           bool drop_privileges) {
  std::string command;
  for (const auto& [name, value] : env) command += fmt::format("{}='{}' ", name, value);
  if (drop_privileges) command += "setpriv --bounding-set=-dac_override,-dac_read_search ";
  command += fmt::format("'{}' --gtest_filter='{}' --gtest_brief=1", current_executable().string(), filter);
  return std::system(command.c_str());
}

// Whether this process is kept out of a folder without permissions (false for root).
inline bool permissions_bind(const fs::path& locked_folder) {
  std::error_code ec;
  fs::directory_iterator probe(locked_folder, ec);
  return static_cast<bool>(ec);
}

}  // namespace pln::test
