// Test helpers: an environment variable set for a scope, a temporary folder removed at its end, and
// files written and read whole.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pln::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);  // none: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Creates missing parent folders; throws when the file cannot be written.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace pln::testing
