/*
 * Lists a ZIP archive's entries in index order through libzip, each name with its compression
 * method; an archive that cannot be opened gives an empty list.
 */
#include "optimize_fixture.hpp"

#include <zip.h>

namespace pln::optimize_test {

std::vector<std::pair<std::string, int>> zip_listing(const fs::path& path) {
  std::vector<std::pair<std::string, int>> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, zip_uint64_t(i), 0, &st);
    // Copies the name, as st.name points into memory that zip_close frees.
    out.emplace_back(st.name, st.comp_method);
  }
  zip_close(za);
  return out;
}

}  // namespace pln::optimize_test
