// The thumbnail tests' fixture: a temporary folder the archives of a test are written into.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive/testing/fixtures.hpp"

namespace pln {

class ArchiveFiles : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    std::filesystem::path p = dir / name;
    fixtures::write_file(p, bytes);
    return p;
  }
  fixtures::TempDir dir;
};

}  // namespace pln
