/*
 * Writes archives with ZipWriter and reads them back through the archive reader, and once through
 * the unzip command as an independent judge. An entry is added whole with add, in pieces with
 * begin, write and end, or as already compressed bytes with add_raw; finish then closes the
 * archive to further entries. stored_zip_layout, which plans an archive without its data, is held
 * to the writer's exact bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "archive/zip_writer.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::read_file;
using fixtures::run;
using fixtures::shell_quote;
using fixtures::TempDir;
using fixtures::text_of;

TEST(ZipWriter, EveryWayOfWritingAnEntryReadsBack) {
  TempDir dir;
  const std::string big = text_of(3 << 20, 'a');
  const std::string small = text_of(1000, 'k');
  {
    auto zip = ZipWriter::create(dir / "a.zip");
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add("stored.txt", small, ZipMethod::Stored));
    ASSERT_TRUE(zip->add("deflated.txt", big, ZipMethod::Deflate));
    ASSERT_TRUE(zip->add_directory("folder/"));
    ASSERT_TRUE(zip->begin("folder/streamed.txt", ZipMethod::Deflate));
    // Feeds the 3145728 bytes in 31 pieces of 100000 and a last one of 45728; substr shortens the
    // final piece by itself.
    for (std::size_t at = 0; at < big.size(); at += 100000)
      ASSERT_TRUE(zip->write(std::string_view(big).substr(at, 100000)));
    ASSERT_TRUE(zip->end());
    ASSERT_TRUE(zip->begin("streamed-stored.txt", ZipMethod::Stored));
    ASSERT_TRUE(zip->write(small));
    ASSERT_TRUE(zip->write(small));
    ASSERT_TRUE(zip->end());
    ASSERT_TRUE(zip->add("ünïcode.txt", "u", ZipMethod::Stored));
    ASSERT_TRUE(zip->add("empty.txt", "", ZipMethod::Deflate));
    ASSERT_TRUE(zip->finish());
    // After finish the writer takes no more entries.
    EXPECT_FALSE(zip->add("late.txt", "x", ZipMethod::Stored));
  }
  EXPECT_TRUE(run("unzip -tqq " + shell_quote(dir / "a.zip")));
  // In the order of writing, without "folder/", because the listing leaves folders out.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"stored.txt", small},        {"deflated.txt", big},
      {"folder/streamed.txt", big}, {"streamed-stored.txt", small + small},
      {"ünïcode.txt", "u"},         {"empty.txt", ""}};
  auto entries = zip_page_entries(dir / "a.zip");
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(read_zip_page(dir / "a.zip", entries[i].index, entries[i].name), expected[i].second) << expected[i].first;
  }

  // A raw copy keeps the compressed bytes and still reads back.
  auto raw = read_raw_zip_entry(dir / "a.zip", entries[1].index, 1 << 30);
  ASSERT_TRUE(raw);
  // Method 8 is Deflate in the ZIP format; the copy must keep it, since the bytes are still
  // compressed.
  EXPECT_EQ(raw->method, 8);
  EXPECT_LT(raw->data.size(), big.size());
  // The last argument caps the size of the raw data, and ten bytes are too few for this entry.
  EXPECT_FALSE(read_raw_zip_entry(dir / "a.zip", entries[1].index, 10));
  {
    auto copy = ZipWriter::create(dir / "b.zip");
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->add_raw(*raw));
    ASSERT_TRUE(copy->finish());
  }
  auto copied = zip_page_entries(dir / "b.zip");
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(read_zip_page(dir / "b.zip", copied[0].index, "deflated.txt"), big);
}

TEST(ZipWriter, ManyEntriesGetZip64EndRecordsOnly) {
  TempDir dir;
  {
    auto zip = ZipWriter::create(dir / "many.zip");
    ASSERT_TRUE(zip);
    // The classic end record counts entries in 16 bits, so anything above 65535 needs the ZIP64
    // end records. 70000 is past that, while each entry stays tiny.
    for (int i = 0; i < 70000; ++i) ASSERT_TRUE(zip->add("e" + std::to_string(i), "x", ZipMethod::Stored));
    ASSERT_TRUE(zip->finish());
  }
  const std::string bytes = read_file(dir / "many.zip");
  // The signature of the ZIP64 end of central directory record. The length is given so that the
  // search uses exactly these four bytes.
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  auto entries = zip_page_entries(dir / "many.zip");
  ASSERT_EQ(entries.size(), 70000u);
  EXPECT_EQ(read_zip_page(dir / "many.zip", entries[69999].index, "e69999"), "x");
}

// An archive laid out ahead of its data is the same bytes the writer writes, the ZIP64 end records included.
TEST(ZipWriter, AStoredLayoutIsWhatTheWriterWrites) {
  TempDir dir;
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entries;
  } cases[] = {
      {"pages", {{"01.jpg", text_of(5000, 'a')}, {"ünïcode.png", "u"}, {"empty", ""}}},
      {"none", {}},
      {"70000 entries",
       [] {
         std::vector<std::pair<std::string, std::string>> many;
         for (int i = 0; i < 70000; ++i) many.emplace_back("e" + std::to_string(i), "x");
         return many;
       }()},
  };
  for (const auto& c : cases) {
    const fs::path path = dir / (std::string(c.what) + ".zip");
    std::vector<StoredZipEntry> planned;
    {
      auto zip = ZipWriter::create(path);
      ASSERT_TRUE(zip);
      for (const auto& [name, data] : c.entries) {
        ASSERT_TRUE(zip->add(name, data, ZipMethod::Stored));
        // The plan gets just the name, CRC-32 and size of each entry, which is all that
        // stored_zip_layout may depend on.
        planned.push_back({name,
                           std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))),
                           data.size()});
      }
      ASSERT_TRUE(zip->finish());
    }
    auto layout = stored_zip_layout(planned);
    ASSERT_TRUE(layout) << c.what;
    std::string laid;
    // Each head goes directly before the data of its entry, and the tail closes the archive after
    // the last one. With no entries the tail is the whole file.
    for (std::size_t i = 0; i < c.entries.size(); ++i) laid += layout->heads[i] + c.entries[i].second;
    laid += layout->tail;
    EXPECT_EQ(layout->size, laid.size()) << c.what;
    // Compared inside EXPECT_TRUE so that a mismatch does not print whole archives.
    EXPECT_TRUE(laid == read_file(path)) << c.what;
  }
  // An entry without a name cannot be laid out, as the writer refuses it too.
  EXPECT_FALSE(stored_zip_layout({{"", 0, 1}}));
}

TEST(ZipWriter, RefusesMisuseAndReportsTheSystemsError) {
  TempDir dir;
  auto missing = ZipWriter::create(dir / "no" / "a.zip");
  ASSERT_FALSE(missing);
  // The text of the system's error comes through with its number; 2 is ENOENT, as the parent
  // folder was never made.
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  auto zip = ZipWriter::create(dir / "a.zip");
  ASSERT_TRUE(zip);
  EXPECT_FALSE(zip->add("", "x", ZipMethod::Stored));
  // Nothing has been begun, so there is no entry to take the data.
  EXPECT_FALSE(zip->write("x"));
  ASSERT_TRUE(zip->begin("a", ZipMethod::Stored));
  // While "a" is open, neither another entry nor finish is accepted. Those refusals must leave the
  // writer usable, which the end and finish below prove.
  EXPECT_FALSE(zip->add("b", "x", ZipMethod::Stored));
  EXPECT_FALSE(zip->finish());
  ASSERT_TRUE(zip->end());
  ASSERT_TRUE(zip->finish());
}

}  // namespace
}  // namespace pln
