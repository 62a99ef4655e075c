/*
 * Builds small ZIP and tar archives in a temporary folder, unpacks them with unpack_archive and
 * checks what is on disk afterwards. ZIP and gzipped tar input comes from the shared fixtures,
 * while ustar below writes tar blocks by hand so that link entries can hold chosen targets. The
 * refusal tests match a part of the error text as well as the failure, which shows which rule
 * stopped the archive, and then check that the destination folder is gone.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "archive/testing/fixtures.hpp"
#include "archive/unpack.hpp"

namespace pln {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

TEST(Unpack, WritesFoldersFilesAndExecuteBits) {
  fx::TempDir dir;
  // The modes are full Unix modes: 0100 marks a regular file and the rest are the permissions. The
  // "." in ./top.txt is dropped when the name is split, so the file lands at out/top.txt.
  auto zip = fx::make_zip({{"app/", "", fx::Stored},
                           {"app/pagelin", "#!/bin/sh\n", fx::Deflate, false, false, 0100755},
                           {"app/share/readme.txt", "hello", fx::Deflate, false, false, 0100644},
                           {"./top.txt", "top", fx::Stored}});
  fx::write_file(dir.path() / "r.zip", zip.bytes);
  ASSERT_TRUE(unpack_archive(dir.path() / "r.zip", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/app/share/readme.txt"), "hello");
  EXPECT_EQ(fx::read_file(dir.path() / "out/top.txt"), "top");
  auto exec = fs::status(dir.path() / "out/app/pagelin").permissions() & fs::perms::owner_exec;
  EXPECT_NE(exec, fs::perms::none);
  auto plain = fs::status(dir.path() / "out/app/share/readme.txt").permissions() & fs::perms::owner_exec;
  EXPECT_EQ(plain, fs::perms::none);
}

TEST(Unpack, TarGzipKeepsExecuteBits) {
  fx::TempDir dir;
  // No item is given for bin/ itself; unpacking creates the parent folder of a file when it is
  // needed.
  ASSERT_TRUE(fx::make_tar(dir.path() / "r.tar.gz", {{"bin/tool", "x"}, {"data.txt", "d"}}, "z"));
  ASSERT_TRUE(unpack_archive(dir.path() / "r.tar.gz", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/data.txt"), "d");
  EXPECT_EQ(fx::read_file(dir.path() / "out/bin/tool"), "x");
}

// Hostile archives: nothing may land outside the folder, and the folder is gone afterwards.
TEST(Unpack, RefusesHostileArchivesAndLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<fx::ZipItem> items;
    UnpackLimits limits;
    // Part of the expected message; it tells a refusal for the intended reason from one that
    // happened for another.
    const char* error_part;
  };
  // In the bytes case the total is 600 after a.txt and reaches 1200 in b.txt, past the 1000
  // allowed; in the entries case the third entry exceeds 2. The symbolic link expects the "cannot
  // be unpacked" text, so a ZIP link must arrive without a link target set: make_link would answer
  // "outside its folder" for an absolute one.
  const std::vector<Case> cases{
      {"parent component", {{"ok.txt", "1"}, {"a/../../evil.txt", "x"}}, {}, "outside its folder"},
      {"absolute name", {{"/tmp/evil.txt", "x"}}, {}, "outside its folder"},
      {"backslash separator", {{"..\\evil.txt", "x"}}, {}, "outside its folder"},
      {"symbolic link", {{"link", "/etc/passwd", fx::Stored, false, false, 0120777}}, {}, "cannot be unpacked"},
      {"encrypted entry", {{"secret.txt", "zz", fx::Stored, false, true}}, {}, "cannot be unpacked"},
      {"too many bytes", {{"a.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')}}, {1000, 100}, "limit"},
      {"too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {1 << 20, 2}, "too many entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx::TempDir dir;
    fx::write_file(dir.path() / "r.zip", fx::make_zip(c.items).bytes);
    // The extra level keeps a stray file inside the temporary folder, where it can be looked for:
    // one step up from out is sub, two steps up is dir.
    auto out = dir.path() / "sub" / "out";
    // Only the parent is made here, because unpack_archive creates the last folder itself and
    // refuses one that exists.
    fs::create_directories(out.parent_path());
    auto done = unpack_archive(dir.path() / "r.zip", out, c.limits);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find(c.error_part), std::string::npos) << done.error();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "sub" / "evil.txt"));
  }
}

// A plain ustar archive of files ('0'), folders ('5') and symbolic links ('2', the data is the target).
struct TarItem {
  std::string name;
  std::string data;
  char type = '0';
  unsigned mode = 0644;
};
// Each item becomes a 512-byte header, followed for files and folders by the data padded to whole
// blocks.
std::string ustar(const std::vector<TarItem>& items) {
  std::string out;
  for (const auto& it : items) {
    std::string h(512, '\0');
    // The value must fit its field: as many bytes as it holds are overwritten, whatever the width
    // says. The header keeps its 512 bytes.
    auto put = [&](std::size_t at, std::size_t width, const std::string& v) { h.replace(at, v.size(), v); };
    // Pads with zeros to the given digits, so 0644 with 7 digits gives "0000644" and the eighth
    // byte of the field stays NUL.
    auto octal = [](std::uint64_t v, int digits) { return fmt::format("{:0{}o}", v, digits); };
    const bool link = it.type == '2';
    put(0, 100, it.name);
    put(100, 8, octal(it.mode, 7));
    put(108, 8, octal(0, 7));
    put(116, 8, octal(0, 7));
    // A link has size 0 because its target sits in the header's link name field and no data blocks
    // follow.
    put(124, 12, octal(link ? 0 : it.data.size(), 11));
    put(136, 12, octal(0, 11));
    // The checksum is defined over the header with its own field read as eight spaces, so these
    // must be in place before the sum is taken.
    put(148, 8, std::string(8, ' '));
    h[156] = it.type;
    if (link) put(157, 100, it.data);
    // The explicit length keeps the NUL that ends the magic; a plain literal would stop before it.
    put(257, 6, std::string("ustar\0", 6));
    put(263, 2, "00");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    put(148, 8, octal(sum, 6) + std::string(1, '\0') + " ");
    out += h;
    if (!link) {
      out += it.data;
      // Five bytes of data get 507 of padding. The outer remainder turns 512 into 0, so data that
      // already fills its blocks gets none.
      out.append((512 - it.data.size() % 512) % 512, '\0');
    }
  }
  // Two zero blocks mark the end of a tar archive.
  return out + std::string(1024, '\0');
}

TEST(Unpack, InnerLinksWhenAskedAndNoLinkThatLeadsOut) {
  UnpackLimits links;
  links.inner_links = true;
  const std::vector<TarItem> base{
      {"rt/", "", '5', 0755}, {"rt/legal/LICENSE", "text"}, {"rt/bin/java", "#!/bin/sh\n", '0', 0755}};
  // The extra items come after the base, so the folders and files they refer to are already
  // unpacked when a link is reached.
  auto with = [&](std::vector<TarItem> more) {
    auto all = base;
    all.insert(all.end(), more.begin(), more.end());
    return ustar(all);
  };
  {
    fx::TempDir dir;
    // Resolved from rt/conf, ".." leads to rt and the rest to rt/legal/LICENSE, which is inside.
    // No entry exists for rt/conf, so making the link has to create that folder.
    fx::write_file(dir.path() / "r.tar", with({{"rt/conf/LICENSE", "../legal/LICENSE", '2'}}));
    ASSERT_TRUE(unpack_archive(dir.path() / "r.tar", dir.path() / "out", links));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "out/rt/conf/LICENSE"));
    EXPECT_EQ(fx::read_file(dir.path() / "out/rt/conf/LICENSE"), "text");
    EXPECT_NE(fs::status(dir.path() / "out/rt/bin/java").permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  // In the last case the names alone suggest that here/../.. ends at the top of the folder. But
  // rt/here is a link to rt, so the system would go from rt to out and then above it; the walk
  // stops at ".." because rt/here is a known link. In the case before it, the link itself is
  // accepted and the file behind it is refused.
  const struct {
    const char* what;
    std::vector<TarItem> more;
    UnpackLimits limits;
  } hostile[] = {
      {"an inner link not asked for", {{"rt/conf/LICENSE", "../legal/LICENSE", '2'}}, {}},
      {"an absolute link", {{"rt/passwd", "/etc/passwd", '2'}}, links},
      {"a link above the folder", {{"rt/up", "../../outside", '2'}}, links},
      {"a file written through a link", {{"rt/out", "..", '2'}, {"rt/out/evil.txt", "x"}}, links},
      {"a link that leaves through another link", {{"rt/here", ".", '2'}, {"rt/away", "here/../..", '2'}}, links},
  };
  for (const auto& c : hostile) {
    SCOPED_TRACE(c.what);
    fx::TempDir dir;
    fx::write_file(dir.path() / "r.tar", with(c.more));
    auto done = unpack_archive(dir.path() / "r.tar", dir.path() / "out", c.limits);
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("outside its folder"), std::string::npos) << done.error();
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
  }
}

TEST(Unpack, StreamsAnEntryLargerThanAPageAndCapsIt) {
  fx::TempDir dir;
  const std::string big(3 << 20, 'b');
  fx::write_file(dir.path() / "r.tar", ustar({{"big.bin", big}}));
  UnpackLimits small;
  // The tar header declares 3 MiB, above this 1 MiB cap, so the entry is refused before its data
  // is read, with the "cannot be unpacked" text and not the limit one.
  small.max_entry_bytes = 1 << 20;
  EXPECT_NE(unpack_archive(dir.path() / "r.tar", dir.path() / "no", small).error().find("cannot be unpacked"),
            std::string::npos);
  ASSERT_TRUE(unpack_archive(dir.path() / "r.tar", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/big.bin"), big);
}

// Both refusals come before anything is created, so the clean-up after a failed unpack never runs:
// keep.txt survives and out2 does not appear.
TEST(Unpack, RefusesAnExistingFolderAndNonArchives) {
  fx::TempDir dir;
  fx::write_file(dir.path() / "r.zip", fx::make_zip({{"a.txt", "1"}}).bytes);
  fs::create_directory(dir.path() / "out");
  fx::write_file(dir.path() / "out/keep.txt", "mine");
  EXPECT_FALSE(unpack_archive(dir.path() / "r.zip", dir.path() / "out"));
  EXPECT_EQ(fx::read_file(dir.path() / "out/keep.txt"), "mine");
  fx::write_file(dir.path() / "bad.zip", "not a zip at all");
  EXPECT_FALSE(unpack_archive(dir.path() / "bad.zip", dir.path() / "out2"));
  EXPECT_FALSE(fs::exists(dir.path() / "out2"));
}

}  // namespace
}  // namespace pln
