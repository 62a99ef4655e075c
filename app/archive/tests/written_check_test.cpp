// Reading a written archive back before it replaces anything: every entry decoded and CRC-checked, an
// entry this program cannot decode compared by its stored bytes.
#include <gtest/gtest.h>

#include "archive/testing/fixtures.hpp"
#include "archive/zip_writer.hpp"

namespace pln {
namespace {

namespace fx = fixtures;

TEST(CheckWrittenZip, EveryEntryReadsBackOrTheSentenceSaysWhich) {
  const std::string text(5000, 't');
  // The order matters: flip_entry and the edits to the expected list address these entries by
  // position.
  const std::vector<fx::ZipItem> items{{"stored.png", fx::make_png(8, 8, 1), fx::Stored},
                                       {"deflate.txt", text, fx::Deflate},
                                       {"zstd.txt", text, fx::Zstd},
                                       {"unknown.bin", "opaque stored bytes", 77},
                                       {"folder/", "", fx::Stored}};
  struct Case {
    const char* what;
    int flip_entry;  // -1: none
    // Changes the expected list after it is filled and before the check; left empty, the list
    // stays as it was written.
    std::function<void(std::vector<WrittenEntry>&)> expect;
    const char* error;  // empty: reads back
  };
  // The flipped byte in unknown.bin is accepted once stored_crc is reset: the entry cannot be
  // decoded, and no checksum of its stored bytes is left to compare with.
  const Case cases[] = {
      {"as written", -1, {}, ""},
      {"a stored entry with a flipped byte", 0, {}, "The ZIP entry stored.png is damaged"},
      {"a Deflate entry with a flipped byte", 1, {}, "The ZIP entry deflate.txt is damaged"},
      {"a Zstandard entry with a flipped byte", 2, {}, "The ZIP entry zstd.txt is damaged"},
      {"an undecodable copy whose stored bytes changed", 3, {}, "The ZIP entry unknown.bin is damaged"},
      {"an undecodable entry nobody copied", 3, [](auto& e) { e[3].stored_crc.reset(); }, ""},
      {"an entry missing", -1, [](auto& e) { e.push_back({"more.png"}); }, "is incomplete."},
      {"an entry renamed", -1, [](auto& e) { e[1].name = "other.txt"; }, "is damaged."},
  };
  fx::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so damage from one case does not reach the next.
    auto zip = fx::make_zip(items);
    // Changes the third byte of the entry's data, not its headers. XOR with a nonzero value is
    // sure to alter it.
    if (c.flip_entry >= 0) zip.bytes[zip.data_offsets[c.flip_entry] + 2] ^= 0x5a;
    const auto path = dir / "written.cbz";
    fx::write_file(path, zip.bytes);
    std::vector<WrittenEntry> expect;
    for (const auto& i : items) expect.push_back({i.name});
    // The undecodable entry is a raw copy: what was copied is known.
    expect[3].stored_crc = stored_crc_of(RawZipEntry{.data = "opaque stored bytes"});
    if (c.expect) c.expect(expect);
    auto checked = check_written_zip(path, expect);
    // An empty text is recognised by its first character being the terminator.
    if (!*c.error) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().find(c.error), std::string::npos) << checked.error();
    }
  }
}

}  // namespace
}  // namespace pln
