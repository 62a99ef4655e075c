/*
 * Builds small archives in a temporary folder and checks that three ways of reading them agree:
 * listing the image names, walking the images through a callback, and fetching one entry by name.
 * The StreamRoad fixture supplies the folder, four sample entries and one shared check that runs
 * over many formats. Other tests damage, mislabel or extend an archive, or forge its headers, and
 * expect an empty result or a failed walk. The last test sets limits on how much a read may unpack
 * and checks what is charged against them. Some archives come from external tools, so those must
 * be installed for the tests to pass.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "archive/archive.hpp"
#include "archive/entry_reader.hpp"
#include "archive/testing/fixtures.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

// Keeps the order the listing gives, which the tests compare as well as the names.
std::vector<std::string> listed(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& image : list_archive_images(path)) names.push_back(image.name);
  return names;
}

// Every readable entry of an archive, in archive order, through the multi-format reader.
std::vector<fx::NamedBytes> walk_all(const fs::path& path) {
  std::vector<fx::NamedBytes> out;
  auto kind = archive_kind(path);
  if (!kind) return out;
  auto reader = open_entry_reader(path, *kind);
  if (!reader) return out;
  EntryHeader h;
  while (reader->next(h) == WalkStep::Entry) {
    if (!h.readable) continue;
    auto bytes = reader->read();
    // A failed read still adds an entry, so later entries keep their index and the failure shows
    // up as a mismatch in the caller's comparison.
    out.push_back({h.name, bytes.value_or("<unreadable>")});
  }
  return out;
}

// GoogleTest makes a new fixture object for each test, so every test starts with its own temporary
// folder and file names can't clash between tests.
class StreamRoad : public ::testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    auto p = dir / name;
    fx::write_file(p, bytes);
    return p;
  }
  fx::TempDir dir;
  // Out of byte order on purpose, with a folder and a non-image entry.
  std::vector<fx::NamedBytes> items{{"b/2.jpg", fx::make_png(8, 8, 2)},
                                    {"10.png", fx::make_png(16, 4, 10, true)},
                                    {"notes.txt", "not a page"},
                                    {"1.PNG", fx::make_png(3, 5, 1)}};
  // The expected listing order. It differs from the order in items, so a listing that merely
  // followed the archive would fail.
  std::vector<std::string> sorted_images{"1.PNG", "10.png", "b/2.jpg"};

  std::string bytes_of(const std::string& name) {
    for (const auto& i : items)
      if (i.name == name) return i.data;
    return {};
  }
  // The archive at `path` lists, walks and streams exactly the items.
  void expect_reads_items(const fs::path& path) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_EQ(listed(path), sorted_images);
    std::map<std::string, std::string> visited;
    EXPECT_TRUE(
        open_archive_reader(path, [&](std::string name, std::string bytes) { visited[name] = std::move(bytes); }));
    // Three and not four: the walk hands over images only, so notes.txt isn't visited, although it
    // can still be fetched by name below.
    EXPECT_EQ(visited.size(), 3u);
    for (const auto& name : sorted_images) {
      // Indexing the map adds an empty string for a name that wasn't visited, which then fails the
      // comparison. The size is checked before this so that such additions can't hide a missing
      // image.
      EXPECT_EQ(visited[name], bytes_of(name)) << name;
      EXPECT_EQ(stream_archive_entry(path, name), bytes_of(name)) << name;
    }
    EXPECT_EQ(stream_archive_entry(path, "notes.txt"), "not a page");
    EXPECT_FALSE(stream_archive_entry(path, "missing.png"));
  }
};

TEST_F(StreamRoad, ReadsEveryKindOfArchive) {
  auto rar4 = write("a4.cbr", fx::make_rar4(items));
  auto rar5 = write("a5.rar", fx::make_rar5(items));
  // The RAR writer is checked against an independent reader.
  for (const auto& rar : {rar4, rar5}) {
    auto listing = dir / "listing.txt";
    ASSERT_TRUE(fx::run("bsdtar -tf " + fx::shell_quote(rar) + " > " + fx::shell_quote(listing)));
    // bsdtar lists in archive order, so this also confirms that the items were written unsorted.
    EXPECT_EQ(fx::read_file(listing), "b/2.jpg\n10.png\nnotes.txt\n1.PNG\n");
    ASSERT_TRUE(fx::run("bsdtar -xOf " + fx::shell_quote(rar) + " 10.png > " + fx::shell_quote(listing)));
    EXPECT_EQ(fx::read_file(listing), bytes_of("10.png"));
  }
  expect_reads_items(rar4);
  expect_reads_items(rar5);

  // The last argument chooses a solid archive, where entries are compressed together, or one where
  // they are not. Both must read the same.
  ASSERT_TRUE(fx::make_7z(dir / "solid.7z", items, true));
  ASSERT_TRUE(fx::make_7z(dir / "loose.cb7", items, false));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar", items));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar.gz", items, "z"));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar.bz2", items, "j"));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar.xz", items, "J"));
  for (auto name : {"solid.7z", "loose.cb7", "t.tar", "t.tar.gz", "t.tar.bz2", "t.tar.xz"})
    expect_reads_items(dir / name);
}

TEST_F(StreamRoad, ZipEntriesOfEveryMethod) {
  std::vector<fx::ZipItem> zitems;
  const std::uint16_t methods[] = {fx::Stored, fx::Deflate, fx::Bzip2, fx::Lzma, fx::Zstd, fx::Xz};
  int k = 0;
  // The running number keeps names unique across methods: b/2.jpg is "0-b/2.jpg" when stored and
  // "4-b/2.jpg" when deflated. Six methods times four items make 24 entries.
  for (auto method : methods)
    for (const auto& item : items)
      zitems.push_back({.name = std::to_string(k++) + "-" + item.name, .data = item.data, .method = method});
  auto zip = write("methods.zip", fx::make_zip(zitems).bytes);
  auto walked = walk_all(zip);
  ASSERT_EQ(walked.size(), zitems.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(walked[i].name, zitems[i].name);
    EXPECT_EQ(walked[i].data, zitems[i].data) << zitems[i].name;
  }
  // 7-Zip's own encoders, Deflate64 and PPMd among them.
  for (std::string method : {"Deflate64", "PPMd", "LZMA", "BZip2", "Deflate", "Copy"}) {
    auto path = dir / (method + ".cbz");
    ASSERT_TRUE(fx::make_7zz_zip(path, items, method)) << method;
    expect_reads_items(path);
  }
}

TEST_F(StreamRoad, LzmaDictionarySizesAreBoundedByTheEntry) {
  std::string data = items[1].data;
  auto z = fx::make_zip(
      {{.name = "a.png", .data = data, .method = fx::Lzma}, {.name = "b.png", .data = data, .method = fx::Lzma}});
  auto set_dict = [&](std::size_t entry, std::uint32_t dict) {
    // ZIP's LZMA data starts with two version bytes, two bytes of properties length and one byte
    // of coder settings, so the little-endian dictionary size is at offsets 5 to 8. Only the
    // header is altered: the compressed data and the entry's CRC stay valid, so the right bytes
    // are still expected.
    for (int i = 0; i < 4; ++i) z.bytes[z.data_offsets[entry] + 5 + i] = static_cast<char>(dict >> (8 * i));
  };
  set_dict(0, 1);            // below the smallest dictionary liblzma takes
  set_dict(1, 0xFFFFFFFFu);  // 4 GiB: never allocated for a small entry
  auto zip = write("dict.zip", z.bytes);
  EXPECT_EQ(stream_archive_entry(zip, "a.png"), data);
  EXPECT_EQ(stream_archive_entry(zip, "b.png"), data);
}

TEST_F(StreamRoad, LargeDeflate64EntriesUseTheWholeWindow) {
  // Repeats at distances above 32 KiB and runs longer than 258 bytes: only Deflate64 codes reach them.
  std::string block = fx::make_png(120, 100, 7, true);
  // The 20000-byte repeat lies exactly one block length back. The run of 70000 is longer than the
  // 65538 bytes a single Deflate64 match can cover, and the whole output is larger than the 64 KiB
  // window, so the decoder has to carry on past the window's end.
  std::string data = block + block.substr(0, 20000) + std::string(70000, 'x') + block;
  std::vector<fx::NamedBytes> big{{"big.bmp", data}};
  auto path = dir / "big.zip";
  ASSERT_TRUE(fx::make_7zz_zip(path, big, "Deflate64"));
  EXPECT_EQ(stream_archive_entry(path, "big.bmp"), data);
}

// An archive named as another kind (a common mislabel) is read by its first bytes.
TEST_F(StreamRoad, MislabelledArchivesAreReadByWhatTheyHold) {
  auto png = fx::make_png(4, 4, 1);
  std::vector<fs::path> paths = {
      write("really-rar.cbz", fx::make_rar5({{"1.png", png}})),
      write("really-zip.7z", fx::make_zip({{.name = "1.png", .data = png}}).bytes),
      write("really-zip.cbr", fx::make_zip({{.name = "1.png", .data = png}}).bytes),
  };
  ASSERT_TRUE(fx::make_7z(dir / "really-7z.cbr", {{"1.png", png}}, false));
  paths.push_back(dir / "really-7z.cbr");
  for (const auto& p : paths) {
    SCOPED_TRACE(p.filename().string());
    auto images = list_archive_images(p);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].name, "1.png");
    EXPECT_EQ(stream_archive_entry(p, "1.png"), png);
  }
  // Unlike archive_kind, which would say Rar for this name, file_archive_kind lets the content
  // decide and uses the name as a fallback.
  EXPECT_EQ(file_archive_kind(dir / "really-7z.cbr"), ArchiveKind::SevenZip);
  EXPECT_EQ(file_archive_kind(dir / "really-zip.cbr"), ArchiveKind::Zip);
  EXPECT_EQ(file_archive_kind(dir / "really-rar.cbz"), ArchiveKind::Rar);
  EXPECT_EQ(file_archive_kind(dir / "missing.cbr"), ArchiveKind::Rar);  // nothing to read: the name says
}

TEST_F(StreamRoad, UnreadableInputGivesNothing) {
  auto png = fx::make_png(4, 4, 1);
  // Covers an empty file, one with no archive signature, formats known by name that yield nothing
  // here, a missing file and a directory. Each must give an empty list, a failed walk and no
  // entry.
  std::vector<fs::path> paths = {
      write("empty.cbr", ""),
      write("garbage.rar", std::string(5000, '\x17')),
      write("old.ace", "**ACE**" + png),
      write("old.zoo", png),
      write("old.arc", png),
      dir / "missing.cbr",
      dir.path(),
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.filename().string());
    EXPECT_TRUE(list_archive_images(p).empty());
    EXPECT_FALSE(open_archive_reader(p, [](std::string, std::string) {}));
    EXPECT_FALSE(stream_archive_entry(p, "1.png"));
  }
}

TEST_F(StreamRoad, ACutArchiveKeepsTheNamesReadSoFar) {
  auto png = fx::make_png(4, 4, 1);
  auto whole = fx::make_rar4({{"1.png", png}, {"2.png", png}});
  // Removes as many bytes as 2.png holds and 20 more, so the second entry can't be complete while
  // 1.png, stored ahead of it, is intact.
  auto cut = write("cut.rar", whole.substr(0, whole.size() - png.size() - 20));
  EXPECT_EQ(listed(cut), std::vector<std::string>{"1.png"});
  EXPECT_EQ(stream_archive_entry(cut, "1.png"), png);
  EXPECT_FALSE(stream_archive_entry(cut, "2.png"));
  // A listing keeps what it found before the cut, but a walk reports failure, so a caller can tell
  // that the archive was incomplete.
  EXPECT_FALSE(open_archive_reader(cut, [](std::string, std::string) {}));
}

TEST_F(StreamRoad, ZipEntriesThatCannotBeReadAreSkipped) {
  auto png = fx::make_png(4, 4, 1);
  // Entries 2 to 5 each fail for a different reason: the encrypted flag, an unknown method number,
  // a Unix mode that marks a symbolic link, and a claimed size of 3.75 GiB for a tiny image. Just
  // 1 and 6 remain.
  auto z = fx::make_zip({
      {.name = "1.png", .data = png, .method = fx::Zstd},
      {.name = "2.png", .data = png, .method = fx::Stored, .encrypted_flag = true},
      {.name = "3.png", .data = png, .method = 77},
      {.name = "4.png", .data = "4.png", .method = fx::Stored, .unix_mode = 0120777},
      {.name = "5.png", .data = png, .method = fx::Xz, .claimed_size = 0xF0000000u},
      {.name = "6.png", .data = png, .method = fx::Bzip2},
  });
  auto zip = write("mixed.cbz", z.bytes);
  EXPECT_EQ(listed(zip), (std::vector<std::string>{"1.png", "6.png"}));
  int seen = 0;
  // Entries that can't be read are passed over without making the walk fail. The counter goes up
  // only when the bytes are right, so 2 means both readable images arrived intact.
  EXPECT_TRUE(open_archive_reader(zip, [&](std::string, std::string bytes) { seen += bytes == png; }));
  EXPECT_EQ(seen, 2);

  // A flipped byte in a zstd entry fails its CRC (or its decoding): the walk reports failure.
  std::string flipped = z.bytes;
  // Offset 6 is past zstd's four-byte magic number, so the data still starts like a zstd frame and
  // the damage has to be found later.
  flipped[z.data_offsets[0] + 6] ^= 0x01;
  auto bad = write("flipped.cbz", flipped);
  EXPECT_FALSE(stream_archive_entry(bad, "1.png"));
  EXPECT_FALSE(open_archive_reader(bad, [](std::string, std::string) {}));
  // Damage in one entry doesn't stop a later one from being fetched by name.
  EXPECT_EQ(stream_archive_entry(bad, "6.png"), png);
}

TEST_F(StreamRoad, NamesAreUtf8WhateverTheProcessLocale) {
  auto png = fx::make_png(4, 4, 1);
  auto rar = write("utf8.cbr", fx::make_rar5({{"\xe8\xa1\xa8/\xc3\xa9t\xc3\xa9.png", png}}));
  // The test sets no locale, so a reader that converted names through the process locale could
  // change these multi-byte characters. The listed name must equal the stored bytes and work as
  // the key for fetching.
  EXPECT_EQ(listed(rar), std::vector<std::string>{"\xe8\xa1\xa8/\xc3\xa9t\xc3\xa9.png"});
  EXPECT_EQ(stream_archive_entry(rar, "\xe8\xa1\xa8/\xc3\xa9t\xc3\xa9.png"), png);
}

TEST_F(StreamRoad, AnArchiveThatGrowsGivesItsEntriesOrNothing) {
  auto png = fx::make_png(4, 4, 1);
  for (std::string name : {"grow.cbr", "grow.cbz", "grow.tar"}) {
    SCOPED_TRACE(name);
    std::vector<fx::NamedBytes> first{{"1.png", png}};
    std::string bytes = name.ends_with("cbr")   ? fx::make_rar5(first)
                        : name.ends_with("cbz") ? fx::make_zip({{.name = "1.png", .data = png}}).bytes
                                                : std::string();
    auto path = dir / name;
    // Empty bytes mark the tar case, since make_tar writes the file itself while the other two
    // builders return a string.
    if (bytes.empty())
      ASSERT_TRUE(fx::make_tar(path, first));
    else
      fx::write_file(path, bytes);
    // The tail is a complete RAR4 archive holding 2.png, followed by zeros. Its entry must not be
    // taken for part of the first archive, whatever that archive's format.
    std::string grown = fx::read_file(path) + fx::make_rar4({{"2.png", "more"}}) + std::string(3000, '\0');
    fx::write_file(path, grown);
    auto got = stream_archive_entry(path, "1.png");
    // Either outcome is accepted, because the tail may make the file unreadable. Wrong bytes are
    // not.
    EXPECT_TRUE(!got || *got == png);
    EXPECT_FALSE(stream_archive_entry(path, "2.png"));
  }
}

TEST_F(StreamRoad, HostileNamesAreOnlyNames) {
  auto png = fx::make_png(4, 4, 1);
  auto rar = write("names.cbr", fx::make_rar5({{"../../escape.png", png}, {"/abs/x.png", png}, {"ok.png", png}}));
  // Names come back exactly as stored, with "../" and the leading slash kept, and the same string
  // fetches the entry. Tidying them up in the listing would break that lookup.
  EXPECT_EQ(listed(rar), (std::vector<std::string>{"../../escape.png", "/abs/x.png", "ok.png"}));
  EXPECT_EQ(stream_archive_entry(rar, "../../escape.png"), png);
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.png"));
}

TEST_F(StreamRoad, AnEntryClaimingGigabytesIsNotRead) {
  auto png = fx::make_png(4, 4, 1);
  // A tar header claims 8 GiB for the first entry; the file ends long before.
  auto tar_path = dir / "huge.tar";
  ASSERT_TRUE(fx::make_tar(tar_path, {{"1.png", png}, {"2.png", png}}));
  std::string tar = fx::read_file(tar_path);
  // The size field is 12 bytes at offset 124, in octal. Eleven sevens make 8589934591, one byte
  // short of 8 GiB, and the final NUL keeps the field's length.
  tar.replace(124, 12, std::string("77777777777") + '\0');
  unsigned sum = 0;
  // A tar checksum is summed over the 512-byte header with its own field counted as eight spaces,
  // so they must be filled in first. Without a correct new checksum the header could be refused
  // for that reason and the size would go untested.
  std::fill(tar.begin() + 148, tar.begin() + 156, ' ');
  for (int i = 0; i < 512; ++i) sum += static_cast<unsigned char>(tar[i]);
  char chk[8];
  std::snprintf(chk, sizeof chk, "%06o", sum);
  // Writes six octal digits and a NUL and leaves the eighth byte as the space set above. Six
  // digits suffice, as 512 bytes of 255 add up to 130560, or 377000 in octal.
  tar.replace(148, 7, std::string(chk, 6) + '\0');
  fx::write_file(tar_path, tar);
  EXPECT_FALSE(stream_archive_entry(tar_path, "1.png"));
  EXPECT_FALSE(open_archive_reader(tar_path, [](std::string, std::string) {}));
}

// The read budget: what one walk unpacks. Passing an entry over in a solid archive or a compressed tar
// unpacks it and counts; in a plain tar or a RAR that is not solid it is a seek and does not. A 7z listing
// unpacks nothing. Refusals come before the bytes are unpacked, from the sizes the headers declare.
TEST_F(StreamRoad, TheReadBudgetCountsWhatAWalkUnpacks) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(7);
  auto noise = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(random());
    return s;
  };
  constexpr std::size_t kEntry = 40'000;
  const std::vector<fx::NamedBytes> three{{"1.png", noise(kEntry)}, {"2.png", noise(kEntry)}, {"3.png", noise(kEntry)}};
  std::vector<fx::RarItem> rar_items;
  for (const auto& i : three) rar_items.push_back({i.name, i.data});
  const auto rar4 = write("solid4.cbr", fx::make_rar(fx::RarFormat::Rar4, rar_items, true));
  const auto rar5 = write("solid5.cbr", fx::make_rar(fx::RarFormat::Rar5, rar_items, true));
  const auto plain5 = write("plain5.cbr", fx::make_rar(fx::RarFormat::Rar5, rar_items, false));
  ASSERT_TRUE(fx::make_7z(dir / "solid.cb7", three, true));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar.gz", three, "z"));
  ASSERT_TRUE(fx::make_tar(dir / "t.tar", three));

  struct Case {
    const char* file;
    const char* entry;
    // True where reaching the third entry means unpacking the first two.
    bool passing_over_counts;
  };
  const Case cases[] = {
      {"solid4.cbr", "3.png", true}, {"solid5.cbr", "3.png", true},  {"solid.cb7", "3.png", true},
      {"t.tar.gz", "3.png", true},   {"plain5.cbr", "3.png", false}, {"t.tar", "3.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = dir / c.file;
    // Two entries' worth: the third is in reach only where passing over is a seek.
    ReadBudget budget{2 * kEntry + kEntry / 2};
    // The limit is 100000. Where passing over counts, two entries use 80000 and the third would
    // make 120000, so it is refused. Otherwise only the third entry's 40000 is charged.
    auto third = stream_archive_entry(path, c.entry, budget);
    EXPECT_EQ(third.has_value(), !c.passing_over_counts);
    EXPECT_EQ(budget.exceeded, c.passing_over_counts);
    EXPECT_LE(budget.used, budget.limit) << "refused before the third entry was unpacked";
    if (third) EXPECT_EQ(*third, three[2].data);
    // A fresh budget is needed because used adds up in the object. The limit equals the full
    // 120000, which shows that reaching the limit exactly doesn't exceed it.
    ReadBudget enough{3 * kEntry};
    EXPECT_EQ(stream_archive_entry(path, c.entry, enough), three[2].data);
    EXPECT_FALSE(enough.exceeded);

    // The whole walk: every entry read, counted whatever the kind.
    ReadBudget walk{2 * kEntry + kEntry / 2};
    EXPECT_FALSE(open_archive_reader(
        path, [](std::string, std::string) {}, walk));
    EXPECT_TRUE(walk.exceeded);
  }

  // Listing: a 7z passes its entries over for nothing; a solid RAR unpacks them, and a listing that would
  // pass the budget holds what it met before.
  ReadBudget none{1};
  EXPECT_EQ(list_archive_images(dir / "solid.cb7", none).size(), 3u);
  EXPECT_EQ(none.used, 0u);
  ReadBudget one{kEntry + kEntry / 2};
  // The first name costs nothing until its entry is passed over for 40000. The second header is
  // then read and listed, but passing over its entry would make 80000 against a limit of 60000, so
  // the listing stops at two names.
  EXPECT_EQ(list_archive_images(rar5, one).size(), 2u);
  EXPECT_TRUE(one.exceeded);
  ReadBudget all{3 * kEntry};
  EXPECT_EQ(list_archive_images(rar5, all).size(), 3u);
  // The one-byte budget can be used again because the 7z listing charged nothing to it. It is
  // enough here too, since this RAR isn't solid and its entries are passed by seeking.
  EXPECT_EQ(list_archive_images(plain5, none).size(), 3u);
}

}  // namespace
}  // namespace pln
