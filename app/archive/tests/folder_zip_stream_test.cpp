// A folder's files as a stored ZIP made while it is read: the same archive in any read sizes and after a
// rewind, and a file that changes after the layout stops it before its end.
#include <gtest/gtest.h>

#include <functional>

#include "archive/archive.hpp"
#include "archive/folder_zip_stream.hpp"
#include "archive/testing/fixtures.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::read_file;
using fixtures::TempDir;
using fixtures::text_of;
using fixtures::write_file;

// Reads the whole archive `step` bytes at a time; none when a read fails, with what came before it in `got`.
std::optional<std::string> read_all(FolderZipReader& reader, std::size_t step, std::string* got = nullptr) {
  std::string out, piece(step, '\0');
  for (;;) {
    auto n = reader.read(piece);
    if (!n) {
      if (got) *got = out;
      return std::nullopt;
    }
    if (*n == 0) return out;
    out.append(piece.data(), *n);
  }
}

struct Chapter {
  TempDir dir;
  std::vector<std::string> names{"01.jpg", "02.jpg", "ComicInfo.xml"};
  Chapter() {
    write_file(dir / "01.jpg", text_of(600'000, 'a'));  // more than one read's piece
    write_file(dir / "02.jpg", text_of(10, 'b'));
    write_file(dir / "ComicInfo.xml", "<ComicInfo/>");
  }
};

TEST(FolderZipStream, ReadsAsTheArchiveItWritesInAnyPieces) {
  Chapter ch;
  auto zip = lay_out_folder_zip(ch.dir.path(), ch.names);
  ASSERT_TRUE(zip) << zip.error();
  const fs::path written = ch.dir / "out.cbz";
  ASSERT_TRUE(write_folder_zip(*zip, written));
  const std::string whole = read_file(written);
  EXPECT_EQ(whole.size(), zip->layout.size);
  auto entries = zip_page_entries(written);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(read_zip_page(written, entries[0].index, "01.jpg"), text_of(600'000, 'a'));
  EXPECT_EQ(read_zip_page(written, entries[2].index, "ComicInfo.xml"), "<ComicInfo/>");

  for (std::size_t step : {1u, 7u, 4096u, 1u << 20}) {
    FolderZipReader reader(*zip);
    EXPECT_EQ(read_all(reader, step), whole) << step;
  }
  // A connection that closed part-way starts over from the first byte.
  FolderZipReader reader(*zip);
  std::string part(300'000, '\0');
  ASSERT_TRUE(reader.read(part));
  reader.rewind();
  EXPECT_EQ(read_all(reader, 65536), whole);

  EXPECT_FALSE(write_folder_zip(*zip, written));  // an existing file is never replaced
  EXPECT_EQ(read_file(written), whole);
  auto empty = lay_out_folder_zip(ch.dir.path(), {});
  ASSERT_TRUE(empty);
  FolderZipReader none(*empty);
  EXPECT_EQ(read_all(none, 100)->size(), empty->layout.size);

  auto missing = lay_out_folder_zip(ch.dir.path(), {"gone.jpg"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "can't open gone.jpg");
}

TEST(FolderZipStream, AFileChangedSinceTheLayoutStopsItBeforeItsEnd) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"same size, other bytes", [](const fs::path& d) { write_file(d / "01.jpg", text_of(600'000, 'c')); }},
      {"grown", [](const fs::path& d) { write_file(d / "02.jpg", text_of(11, 'b')); }},
      {"shrunk", [](const fs::path& d) { write_file(d / "01.jpg", text_of(599'999, 'a')); }},
      {"removed", [](const fs::path& d) { fs::remove(d / "ComicInfo.xml"); }},
  };
  for (const auto& c : cases) {
    Chapter ch;
    auto zip = lay_out_folder_zip(ch.dir.path(), ch.names);
    ASSERT_TRUE(zip);
    c.change(ch.dir.path());
    FolderZipReader reader(*zip);
    std::string got;
    EXPECT_FALSE(read_all(reader, 65536, &got)) << c.what;
    EXPECT_TRUE(reader.changed()) << c.what;
    EXPECT_LT(got.size(), zip->layout.size) << c.what;
    auto written = write_folder_zip(*zip, ch.dir / "out.cbz");
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error(), "a page changed while it was packed");
  }
}

}  // namespace
}  // namespace pln
