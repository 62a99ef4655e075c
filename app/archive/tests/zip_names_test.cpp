// Entry names of ZIP central directories and the page-image name test.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <random>

#include "archive/image_name.hpp"
#include "archive/zip_names.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;

struct Name {
  std::string bytes;
  // Tells libzip how to read the name bytes it is given, and so how the name is flagged in the
  // archive.
  zip_flags_t encoding;
};

// Returns void because ASSERT_NE leaves the function with a plain return.
void write_zip(const fs::path& p, const std::vector<Name>& names) {
  int error = 0;
  zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& n : names) {
    // The last argument 0 leaves the buffer with the caller; the literal outlives zip_close, which
    // is when libzip reads it.
    zip_source_t* src = zip_source_buffer(z, "x", 1, 0);
    if (zip_file_add(z, n.bytes.c_str(), src, n.encoding) < 0) {
      ADD_FAILURE() << "cannot add " << n.bytes;
      // libzip takes over the source only when the add succeeds, so after a failure it must be
      // freed here.
      zip_source_free(src);
    }
  }
  EXPECT_EQ(zip_close(z), 0);
}

class ZipNames : public ::testing::Test {
 protected:
  // The random suffix keeps tests that run at the same time out of each other's folders.
  ZipNames() : dir(fs::temp_directory_path() / ("pagelin-archive-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dir);
  }
  ~ZipNames() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(ZipNames, DecodesByTheLanguageEncodingFlag) {
  // The literal for the third name is split because b and e are hex digits and would otherwise be
  // read as part of the \x81 escape.
  write_zip(dir / "a.cbz", {{"Ch 1/001.jpg", ZIP_FL_ENC_GUESS},
                            {"\xC3\xA9t\xC3\xA9/1.jpg", ZIP_FL_ENC_UTF_8},  // flagged UTF-8
                            {"\x81"
                             "ber.jpg",
                             ZIP_FL_ENC_CP437}});  // code page 437: ü
  auto names = zip_entry_names(dir / "a.cbz");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"Ch 1/001.jpg", "\xC3\xA9t\xC3\xA9/1.jpg",
                                              "\xC3\xBC"
                                              "ber.jpg"}));

  // UTF-8 bytes without the flag are code page 437 text: clear the flag in every header.
  write_zip(dir / "b.cbz", {{"\xC3\xA9.jpg", ZIP_FL_ENC_UTF_8}});
  std::string bytes;
  {
    std::ifstream in(dir / "b.cbz", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The UTF-8 flag is bit 11 of a 16-bit little-endian field, so it is 0x08 in the high byte. The
  // field starts at byte 6 of a local header and byte 8 of a central record, which puts that byte
  // at 7 and 9.
  for (auto [signature, flag_offset] :
       {std::pair{std::string("PK\x03\x04"), 7}, std::pair{std::string("PK\x01\x02"), 9}}) {
    for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
      bytes[at + flag_offset] = static_cast<char>(bytes[at + flag_offset] & ~0x08);
  }
  // The temporary stream is closed at the end of the statement, so the bytes are on disk before
  // the names are read.
  std::ofstream(dir / "b.cbz", std::ios::binary) << bytes;
  // Byte C3 is ├ and A9 is ⌐ in code page 437, each three bytes long in UTF-8.
  EXPECT_EQ(zip_entry_names(dir / "b.cbz"), std::vector<std::string>{"\xE2\x94\x9C\xE2\x8C\x90.jpg"});
}

TEST_F(ZipNames, NoneForWhatIsNoZip) {
  // Starts with a real local header signature, so the first bytes alone must not be enough.
  std::ofstream(dir / "fake.cbz") << "PK\x03\x04 this is not an archive";
  std::ofstream(dir / "empty.cbz");
  fs::create_directories(dir / "folder.cbz");
  for (const char* name : {"fake.cbz", "empty.cbz", "folder.cbz", "missing.cbz"})
    EXPECT_EQ(zip_entry_names(dir / name), std::nullopt) << name;
  write_zip(dir / "none.zip", {});
  auto empty = zip_entry_names(dir / "none.zip");  // libzip writes no file for an empty archive
  EXPECT_TRUE(!empty || empty->empty());
}

// The ending counts in either case and needs its dot, though not a stem: ".jpg" passes and "jpg"
// does not. Only the end of the whole name matters, so "a.jpg.txt" and "a.jpg/" fail.
TEST(ImageName, WholeNameEndings) {
  const std::pair<std::string, bool> cases[] = {{"001.jpg", true},    {"Chapter 1/003.JPG", true},
                                                {"a.jpeg", true},     {"a.PnG", true},
                                                {"a.webp", true},     {"a.gif", true},
                                                {"a.avif", true},     {"a.bmp", true},
                                                {"jpg", false},       {".jpg", true},
                                                {"a.jpg/", false},    {"a.txt", false},
                                                {"a.jpg.txt", false}, {"a.tiff", false}};
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_image_name(name), expected) << name;
}

}  // namespace
}  // namespace pln
