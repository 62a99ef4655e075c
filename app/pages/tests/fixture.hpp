// Series folders of generated pages for the reader and thumbnail tests.
#pragma once
#include <filesystem>
#include <string>

#include "archive/testing/fixtures.hpp"
#include "core/app.hpp"
#include "image/testing/images.hpp"
#include "library/tests/command_call.hpp"
#include "pages/thumb_cache.hpp"

namespace pln::pages_test {

namespace fs = std::filesystem;
using fixtures::TempDir;
using test::call;
using test::Outcome;

inline void put(const fs::path& path, const std::string& bytes) { fixtures::write_file(path, bytes); }

// A PNG page that tells which chapter and page it is by its width: 100 + 10 × chapter + page, 200 high.
inline std::uint32_t marked_width(unsigned chapter, unsigned page) { return 100 + 10 * chapter + page; }
inline std::string marked_page(unsigned chapter, unsigned page) {
  return test_images::png(test_images::pattern(marked_width(chapter, page), 200, 3, chapter * 16 + page));
}

// "Chapter 1" … with pages "000.png" …, each page marked.
inline void make_series(const fs::path& folder, unsigned chapters, unsigned pages) {
  for (unsigned c = 0; c < chapters; ++c)
    for (unsigned p = 0; p < pages; ++p)
      put(folder / fmt::format("Chapter {}", c + 1) / fmt::format("{:03}.png", p), marked_page(c, p));
}

}  // namespace pln::pages_test
