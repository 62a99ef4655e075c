/*
 * Tests how a cover is chosen from an archive's entries, first by name alone and then through
 * whole ZIP and RAR files. The name tests settle whether an entry may be a cover, whether its name
 * marks it as one and which of two names comes first. The pick tests build an archive in memory,
 * write it to the fixture's temporary folder and compare the bytes picked with those expected. One
 * table of names feeds both formats, so the two walks must agree. The later tests encrypt,
 * oversize, cut or break entries to see which candidate takes over.
 */
#include <gtest/gtest.h>

#include "archive/testing/fixtures.hpp"
#include "thumbnail/cover_entry.hpp"
#include "thumbnail/tests/archive_files.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

// The extension counts in either case and must be the last one, so x.jpg.txt is out. The two slash
// rules differ: the resource fork folder is known by a forward slash alone, while the base name,
// where a leading dot hides the entry, starts after either slash.
TEST(CoverNames, CandidatesAreVisibleImagesOutsideFoldersAndResourceForks) {
  const std::pair<const char*, bool> cases[] = {
      {"001.jpg", true},
      {"a/b/Cover.JPEG", true},
      {"x.png", true},
      {"x.gif", true},
      {"x.bmp", true},
      {"x.webp", true},
      {"x.avif", true},
      {"x.HEIC", true},
      {"x.tif", false},
      {"x.jpg.txt", false},
      {"jpg", false},
      {"x.", false},
      {"folder.jpg/", false},
      {"__MACOSX/cover.jpg", false},
      {"sub/__MACOSX/cover.jpg", true},  // only at the top
      {"__MACOSX\\cover.jpg", true},     // a backslash does not make it the folder
      {"._cover.jpg", false},
      {"a/.hidden.png", false},
      {"a\\.hidden.png", false},  // the base name splits at either slash
      {".DS_Store", false},
      {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_cover_candidate(name), expected) << name;
}

// A base name starting with "cover" in either case ranks 1, and so does one starting with
// "!0000_cover". The word further in, as in back_cover.jpg, or in a folder's name ranks 0.
TEST(CoverNames, OnlyTheBaseNameMarksTheCover) {
  const std::pair<const char*, int> cases[] = {
      {"Cover.JPG", 1},
      {"cover2.png", 1},
      {"coverage.webp", 1},
      {"vol1/COVER.png", 1},
      {"vol1\\cover.png", 1},
      {"!0000_cover.jpg", 1},
      {"!0000_Cover.png", 1},
      {"covers/001.jpg", 0},
      {"back_cover.jpg", 0},
      {"001.jpg", 0},
      {"x/", 0},
      {"!0001_cover.jpg", 0},
  };
  for (const auto& [name, rank] : cases) EXPECT_EQ(cover_rank(name), rank) << name;
}

// Runs of digits compare by value, so page2 comes before page10 and img007 equals img7. The twenty
// nines do not fit in 64 bits, so a comparison that parsed the digits into an integer would
// overflow there.
TEST(CoverNames, CoversFirstThenNaturalOrder) {
  using O = std::strong_ordering;
  struct Case {
    const char* a;
    const char* b;
    O expected;
  };
  const Case cases[] = {
      {"page2.jpg", "page10.jpg", O::less},
      {"a.jpg", "a1.jpg", O::less},  // "." is below "1"
      {"vol1/9.jpg", "vol2/1.jpg", O::less},
      {"!0000_cover.jpg", "cover.jpg", O::less},
      {"Page2.JPG", "page2.jpg", O::equal},
      {"img007.png", "img7.png", O::equal},
      {"zzz/cover.png", "aaa/001.png", O::less},  // rank before order
      {"001.jpg", "cover.jpg", O::greater},
      {"a", "ab", O::less},
      {"99999999999999999999.jpg", "100000000000000000000.jpg", O::less},  // runs longer than any integer
      {"\xc3\xa9.jpg", "z.jpg", O::greater},                               // code points, not signed bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_entry_names(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Each pair is also compared the other way round: sorting needs less to mirror to greater, and
    // equal to stay equal.
    const O mirrored = c.expected == O::less ? O::greater : c.expected == O::greater ? O::less : O::equal;
    EXPECT_EQ(compare_entry_names(c.b, c.a), mirrored) << c.b << " vs " << c.a;
  }
}

// Each entry's bytes name it, so a pick shows which entry it read.
std::string bytes_of(const std::string& name) { return "bytes of " + name; }

using CoverPick = ArchiveFiles;

// The names are in archive order, and one ending in a slash stands for a folder. expected is the
// name of the entry to be picked, not its bytes; nullopt means that nothing may be picked.
struct PickCase {
  const char* label;
  std::vector<std::string> names;
  std::optional<std::string> expected;
};

// Shared by the ZIP and RAR tests and built once, on the first call. The order within a row
// matters: Page1.JPG and page1.jpg compare equal, so the earlier one must win, while the
// "!0000_cover.jpg" rows run in both orders to show that position does not decide there.
const std::vector<PickCase>& pick_cases() {
  static const std::vector<PickCase> cases{
      {"cover by name", {"010.jpg", "002.jpg", "Cover.png"}, "Cover.png"},
      {"natural order", {"page10.jpg", "page2.jpg"}, "page2.jpg"},
      {"resource forks and hidden files", {"__MACOSX/cover.jpg", "._cover.jpg", "001.jpg"}, "001.jpg"},
      {"equal names: first wins", {"Page1.JPG", "page1.jpg"}, "Page1.JPG"},
      {"own cover first", {"cover.jpg", "!0000_cover.jpg"}, "!0000_cover.jpg"},
      {"own cover first, other order", {"!0000_cover.jpg", "cover.jpg"}, "!0000_cover.jpg"},
      {"a folder named cover is no mark", {"chapter1/cover/001.jpg", "chapter1/001.jpg"}, "chapter1/001.jpg"},
      {"no image", {"readme.txt", "folder/"}, std::nullopt},
      {"an undecodable format is still chosen", {"001.jpg", "cover.heic"}, "cover.heic"},
  };
  return cases;
}

TEST_F(CoverPick, ZipChoosesByName) {
  for (const auto& c : pick_cases()) {
    std::vector<fx::ZipItem> items;
    for (const auto& name : c.names) items.push_back({name, name.ends_with('/') ? "" : bytes_of(name), fx::Stored});
    EXPECT_EQ(pick_zip_cover(write("a.cbz", fx::make_zip(items).bytes)),
              c.expected ? std::optional(bytes_of(*c.expected)) : std::nullopt)
        << c.label;
  }
}

TEST_F(CoverPick, RarChoosesByNameInBothFormats) {
  for (auto format : {fx::RarFormat::Rar4, fx::RarFormat::Rar5})
    for (const auto& c : pick_cases()) {
      std::vector<fx::RarItem> items;
      // Taken by value because the slash is cut off below: a RAR item says it is a folder through
      // its last field, where the ZIP item says so by its name.
      for (std::string name : c.names) {
        const bool folder = name.ends_with('/');
        if (folder) name.pop_back();
        items.push_back({name, folder ? "" : bytes_of(name), {}, false, folder});
      }
      EXPECT_EQ(pick_rar_cover(write("a.cbr", fx::make_rar(format, items))),
                c.expected ? std::optional(bytes_of(*c.expected)) : std::nullopt)
          << c.label << (format == fx::RarFormat::Rar4 ? " (RAR4)" : " (RAR5)");
    }
}

// A cover the reader could not show as a page gives way to the next candidate, 001.jpg here.
TEST_F(CoverPick, ZipTakesTheNextReadableEntry) {
  const fx::ZipItem plain{"001.jpg", bytes_of("001.jpg"), fx::Stored};
  struct Case {
    const char* label;
    fx::ZipItem cover;
  };
  const std::string data = bytes_of("cover.jpg");
  // The oversized case only claims its size in the header, 67108865 bytes, while its data stays
  // short. The link has the Unix mode of a symbolic link, so its data is the path it points to and
  // must not be taken for a picture.
  const Case cases[] = {
      {"encrypted", {.name = "cover.jpg", .data = data, .method = fx::Stored, .encrypted_flag = true}},
      {"LZMA", {.name = "cover.jpg", .data = data, .method = fx::Lzma}},
      {"BZIP2", {.name = "cover.jpg", .data = data, .method = fx::Bzip2}},
      {"over 64 MiB", {.name = "cover.jpg", .data = data, .method = fx::Stored, .claimed_size = (64u << 20) + 1}},
      {"CRC error", {.name = "cover.jpg", .data = data, .method = fx::Deflate, .claimed_crc = 0x12345678}},
      {"a link", {.name = "cover.jpg", .data = "/etc/passwd", .method = fx::Stored, .unix_mode = 0120777}},
  };
  // Shows first that 001.jpg alone is picked, so a failure in the loop comes from the cover beside
  // it.
  ASSERT_EQ(pick_zip_cover(write("plain.cbz", fx::make_zip({plain}).bytes)), bytes_of("001.jpg"));
  for (const auto& c : cases) {
    EXPECT_EQ(pick_zip_cover(write("a.cbz", fx::make_zip({c.cover, plain}).bytes)), bytes_of("001.jpg")) << c.label;
    // With no other candidate the pick must be empty, not the unusable cover's bytes.
    EXPECT_EQ(pick_zip_cover(write("a.cbz", fx::make_zip({c.cover}).bytes)), std::nullopt) << c.label;
  }
}

// Entries are tried in cover order until one passes the check, and no more than the tries allow.
TEST_F(CoverPick, TheCheckPassesOverEntriesInBothFamilies) {
  // The check sees an entry's bytes, which end in its name here: "bytes of 001 bad.jpg" is refused
  // and "bytes of 002.jpg" passes.
  const auto usable = [](std::string_view bytes) { return !bytes.ends_with("bad.jpg"); };
  // 002.jpg would do, but not before the tries are spent on better names in either walk.
  std::vector<std::string> names{"cover bad.jpg", "001 bad.jpg"};
  // In cover order "cover bad.jpg" comes first, then the "000 ..." names, then "001 bad.jpg" and
  // last 002.jpg. That puts kMaxCoverTries + 2 refused entries ahead of the good one, so the tries
  // run out whatever the constant is set to.
  for (unsigned i = 0; i < kMaxCoverTries; ++i) names.push_back("000 " + std::to_string(i) + " bad.jpg");
  names.push_back("002.jpg");
  struct Case {
    const char* label;
    std::vector<std::string> names;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"the next usable", {"cover bad.jpg", "002.jpg", "001 bad.jpg"}, bytes_of("002.jpg")},
      {"none usable", {"cover bad.jpg", "001 bad.jpg"}, std::nullopt},
      {"past the tries", names, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<fx::ZipItem> zip;
    std::vector<fx::RarItem> rar;
    for (const auto& name : c.names) {
      zip.push_back({name, bytes_of(name), fx::Stored});
      rar.push_back({name, bytes_of(name)});
    }
    EXPECT_EQ(pick_zip_cover(write("a.cbz", fx::make_zip(zip).bytes), usable), c.expected) << c.label;
    EXPECT_EQ(pick_rar_cover(write("a.cbr", fx::make_rar(fx::RarFormat::Rar5, rar)), usable), c.expected)
        << c.label << " (RAR)";
  }
}

// The other side of the "over 64 MiB" case: 67108864 bytes are still read whole, and one more is
// too many.
TEST_F(CoverPick, ZipReadsACoverOfExactly64MiB) {
  const std::string big((64u << 20), 'c');
  EXPECT_EQ(pick_zip_cover(write("a.cbz", fx::make_zip({{"cover.jpg", big, fx::Stored}}).bytes)), big);
}

TEST_F(CoverPick, ZipWithoutADirectoryGivesNothing) {
  const auto zip = fx::make_zip({{"cover.jpg", bytes_of("cover.jpg")}});
  // Ten bytes of the directory remain, fewer than the 46 that start each of its records, and the
  // end record is gone too.
  EXPECT_EQ(pick_zip_cover(write("cut.cbz", zip.bytes.substr(0, zip.central_directory + 10))), std::nullopt);
  EXPECT_EQ(pick_zip_cover(write("pk.cbz", std::string("PK\0\0\0\0\0", 7))), std::nullopt);
  // A file that does not exist gives an empty pick like a broken one, not an exception.
  EXPECT_EQ(pick_zip_cover(dir / "missing.cbz"), std::nullopt);
}

// A RAR walk passes over what it cannot use and takes the next best; damage ends the walk with the best
// entry already unpacked.
TEST_F(CoverPick, RarPassesOverUnusableEntries) {
  enum class Damage { None, LastDataCut, LastHeaderBroken };
  struct Case {
    const char* label;
    std::vector<fx::RarItem> items;
    std::optional<std::string> expected;
    // The damage is done to the finished archive's bytes and hits the last item, so the order of
    // the items decides whether the better or the worse candidate suffers.
    Damage damage = Damage::None;
    bool rar4_only = false;
  };
  const std::string cover = bytes_of("cover.jpg"), first = bytes_of("001.jpg");
  const std::vector<Case> cases{
      {"cover over 64 MiB", {{"cover.jpg", cover, (64u << 20) + 1}, {"001.jpg", first}}, first},
      {"cover encrypted", {{"cover.jpg", cover, {}, true}, {"001.jpg", first}}, first, Damage::None, true},
      {"cover cut short after a good page", {{"001.jpg", first}, {"cover.jpg", cover}}, first, Damage::LastDataCut},
      {"broken header after a good page", {{"001.jpg", first}, {"cover.jpg", cover}}, first, Damage::LastHeaderBroken},
      {"a worse page cut short keeps the cover",
       {{"cover.jpg", cover}, {"001.jpg", first}},
       cover,
       Damage::LastDataCut},
      {"only a cut page", {{"001.jpg", first}}, std::nullopt, Damage::LastDataCut},
      {"backslashes", {{"vol1\\002.jpg", first}, {"vol1\\cover.jpg", cover}}, cover},
      {"backslashes are folder separators", {{"__MACOSX\\cover.jpg", cover}, {"001.jpg", first}}, first},
  };
  for (auto format : {fx::RarFormat::Rar4, fx::RarFormat::Rar5})
    for (const auto& c : cases) {
      if (c.rar4_only && format == fx::RarFormat::Rar5) continue;
      std::string bytes = fx::make_rar(format, c.items);
      const fx::RarItem& last = c.items.back();
      // Cuts the file in the middle of the last item's data: "bytes of 001.jpg" is 16 bytes long,
      // so 8 of them stay. This relies on the data standing in the archive uncompressed, or rfind
      // would not find it.
      if (c.damage == Damage::LastDataCut) bytes.resize(bytes.rfind(last.data) + last.data.size() / 2);
      // The name also occurs in the item's data, but the header comes first, so find lands in the
      // header. Flipping this bit turns "c" into "C", and the header no longer matches its
      // checksum.
      if (c.damage == Damage::LastHeaderBroken) bytes[bytes.find(last.name)] ^= 0x20;
      EXPECT_EQ(pick_rar_cover(write("a.cbr", bytes)), c.expected)
          << c.label << (format == fx::RarFormat::Rar4 ? " (RAR4)" : " (RAR5)");
    }
}

TEST_F(CoverPick, NotARarGivesNothing) {
  const auto rar = fx::make_rar5({{"cover.jpg", bytes_of("cover.jpg")}});
  EXPECT_EQ(pick_rar_cover(write("zip.cbr", fx::make_zip({{"cover.jpg", "x"}}).bytes)), std::nullopt);
  // Twenty bytes hold the 8-byte RAR5 signature and 12 more, too few for the entry's 18 bytes of
  // data.
  EXPECT_EQ(pick_rar_cover(write("cut.cbr", rar.substr(0, 20))), std::nullopt);
}

}  // namespace
}  // namespace pln
