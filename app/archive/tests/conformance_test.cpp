// Archives made by real archivers (outside this project) read the same as bsdtar reads them: every entry
// this program reads has bsdtar's bytes, and the damaged and encrypted ones end quietly.
#include <gtest/gtest.h>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/testing/fixtures.hpp"
#include "archive/zip_names.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

struct Walked {
  std::string name;
  std::optional<std::string> bytes;
};

std::vector<Walked> walk(const fs::path& path, ArchiveKind kind) {
  std::vector<Walked> out;
  auto reader = open_entry_reader(path, kind);
  if (!reader) return out;
  EntryHeader h;
  while (reader->next(h) == WalkStep::Entry) {
    if (h.readable) {
      out.push_back({h.name, reader->read()});
    } else if (!reader->skip()) {
      break;
    }
  }
  return out;
}

// bsdtar's output for the whole archive or one entry; absent when bsdtar reports an error.
std::optional<std::string> bsdtar(const fs::path& archive, const fs::path& out, const std::string* name = nullptr) {
  std::string cmd = "LC_ALL=C.UTF-8 bsdtar --passphrase not-the-password -xOf " + fx::shell_quote(archive);
  if (name) cmd += " -- " + fx::shell_quote(*name);
  cmd += " > " + fx::shell_quote(out) + " 2>/dev/null < /dev/null";
  if (!fx::run(cmd)) return std::nullopt;
  return fx::read_file(out);
}

// The shared fixtures beside the source tree, or where PAGELIN_SHARED_FIXTURES says (a work tree
// checked out elsewhere).
fs::path shared_archives() {
  const char* env = std::getenv("PAGELIN_SHARED_FIXTURES");
  return fs::path(env && *env ? env : PAGELIN_SHARED_FIXTURES) / "archives";
}

TEST(Conformance, RealWorldArchivesReadAsBsdtarReadsThem) {
  fs::path fixtures = shared_archives();
  if (!fs::is_directory(fixtures)) GTEST_SKIP() << "no shared fixtures at " << fixtures;
  fx::TempDir tmp;
  auto out = tmp / "out";
  int archives = 0, entries_read = 0;
  for (const auto& e : fs::directory_iterator(fixtures)) {
    const fs::path& path = e.path();
    auto kind = archive_kind(path);
    if (!kind) continue;
    SCOPED_TRACE(path.filename().string());
    ++archives;
    auto walked = walk(path, *kind);
    auto whole = bsdtar(path, out);
    if (whole) {
      // bsdtar reads it all: so must we, byte for byte in archive order.
      std::string ours;
      for (const auto& w : walked) {
        EXPECT_TRUE(w.bytes) << w.name;
        ours += w.bytes.value_or("");
      }
      EXPECT_TRUE(ours == *whole) << "walked " << walked.size() << " entries";
    }
    for (const auto& w : walked) {
      if (!w.bytes) continue;
      ++entries_read;
      if (!whole) {
        auto reference = bsdtar(path, out, &w.name);
        EXPECT_TRUE(reference && *reference == *w.bytes) << w.name;
      }
      // The public road finds the same bytes by name.
      EXPECT_EQ(stream_archive_entry(path, w.name), w.bytes) << w.name;
    }
    // Listing and walking never fail loudly.
    list_archive_images(path);
    open_archive_reader(path, [](std::string, std::string) {});
    EXPECT_TRUE(zip_page_entries(path).size() <= walked.size() + 2);
  }
  EXPECT_GT(archives, 30);
  EXPECT_GT(entries_read, 40);
}

TEST(Conformance, DamagedAndEncryptedFixturesEndQuietly) {
  fs::path fixtures = shared_archives();
  if (!fs::is_directory(fixtures)) GTEST_SKIP() << "no shared fixtures at " << fixtures;
  struct Case {
    const char* file;
    const char* entry;
  };
  const Case cases[] = {
      {"7zip_encryption.7z", "bar.txt"},
      {"7zip_malformed.7z", "file1"},
      {"rar5_encrypted.rar", "b.txt"},
      {"rar_encryption_data.rar", "foo.txt"},
      {"rar_invalid1.rar", "test"},
      {"rar5_truncated_huff.rar", "test.bin"},
      {"zip.zip", "file2"},
      {"zip_malformed1.zip", "0000"},
      {"zip_traditional_encryption_data.zip", "bar.txt"},
      {"zip_winzip_aes256.zip", "README"},
      {"zip_size_exceeds_declared_deflate.zip", "first"},
  };
  for (const auto& c : cases) {
    auto path = fixtures / c.file;
    SCOPED_TRACE(c.file);
    EXPECT_FALSE(stream_archive_entry(path, c.entry));
    // On the ZIP road too, wherever the entry stands.
    if (auto names = zip_entry_names(path))
      for (std::uint64_t i = 0; i < names->size(); ++i)
        if ((*names)[i] == c.entry) {
          EXPECT_FALSE(read_zip_page(path, i, c.entry)) << "index " << i;
        }
  }
}

}  // namespace
}  // namespace pln
