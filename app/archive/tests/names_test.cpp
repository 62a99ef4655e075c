/*
 * Checks the string rules that need no archive on disk: the archive kind a path's suffix selects,
 * whether a name counts as an image, what a page is called, and how cache keys and digests come
 * out. Each table test compares inputs with exact results, so its odd rows set the edge cases. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include "archive/archive.hpp"
#include "archive/archive_cache.hpp"

namespace pln {
namespace {

// Case is ignored and the suffix needs its dot, so "zip" alone has no kind. A plain .gz has none
// either, though .tar.gz does. Invalid UTF-8 ahead of a good suffix does no harm.
TEST(ArchiveKind, ComesFromTheNameAlone) {
  struct Case {
    const char* path;
    std::optional<ArchiveKind> kind;
  };
  const Case cases[] = {
      {"BOOK.CBZ", ArchiveKind::Zip},
      {"/a/book.zip", ArchiveKind::Zip},
      {"x.CBR", ArchiveKind::Rar},
      {"x.rar", ArchiveKind::Rar},
      {"x.7Z", ArchiveKind::SevenZip},
      {"x.cb7", ArchiveKind::SevenZip},
      {"x.tar", ArchiveKind::Tar},
      {"x.cbt", ArchiveKind::Tar},
      {"x.tar.gz", ArchiveKind::TarGzip},
      {"X.TGZ", ArchiveKind::TarGzip},
      {"x.tar.bz2", ArchiveKind::TarBzip2},
      {"x.tar.Z", ArchiveKind::TarCompress},
      {"x.tar.xz", ArchiveKind::TarXz},
      {"x.tar.zst", ArchiveKind::TarZstd},
      {"x.tar.lz", ArchiveKind::TarLzip},
      {"x.tar.lzma", ArchiveKind::TarLzma},
      {"x.lzh", ArchiveKind::Lha},
      {"x.cba", ArchiveKind::Ace},
      {"x.arc", ArchiveKind::Arc},
      {"x.zoo", ArchiveKind::Zoo},
      {"x.zipx", ArchiveKind::Zip},
      {"notes.txt", std::nullopt},
      {"x.gz", std::nullopt},
      {"zip", std::nullopt},
      {"x.\xff\xfe", std::nullopt},
      {"x.t\xffz.tar", ArchiveKind::Tar},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_kind(c.path), c.kind) << c.path;
}

TEST(ImageName, EndsInAnImageExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"PAGE.JPEG", true}, {"a/b/c.webp", true},     {"Chapter 1/003.JPG", true},
      {"x.png", true},     {"x.gif", true},          {"x.avif", true},
      {"x.bmp", true},     {".jpg", true},           {"cover.jpg.txt", false},
      {"scan.tif", false}, {"jpg", false},           {"img/", false},
      {"x.jpgx", false},   {"x.JPG\xc3\xa9", false},
  };
  for (auto [name, image] : cases) EXPECT_EQ(is_image_name(name), image) << name;
}

// Both slash and backslash separate components, and a trailing slash is dropped first. An empty
// name, ".." or invalid UTF-8 falls back to "page".
TEST(PageName, IsTheLastComponent) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/001.jpg", "001.jpg"}, {"001.jpg", "001.jpg"}, {"a\\b\\c.png", "c.png"},         {"a/b/", "b"}, {"", "page"},
      {"a/\xff.jpg", "page"},   {"a/..", "page"},       {"\xc3\xa9.png", "\xc3\xa9.png"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(page_name(name), expected) << name;
}

// The position is padded to at least five digits. The extension is lowercased, stripped of
// punctuation and cut to five characters: "we-bp2x" becomes "webp2x", then "webp2". With nothing
// left, or no real extension in the last component, it is "img".
TEST(ImageCacheKey, IsPositionAndReducedExtension) {
  struct Case {
    std::uint64_t position;
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {7, "Vol 1/P 07.JPEG", "00007.jpeg"},
      {3, "scan.we-bp2x", "00003.webp2"},
      {12, "README", "00012.img"},
      {0, "a.JPG", "00000.jpg"},
      {1, "b.png", "00001.png"},
      {123456, "x.gif", "123456.gif"},
      {42, "../../etc/passwd.jpg", "00042.jpg"},
      {5, "/abs/x.\xff", "00005.img"},
      {6, "x.---", "00006.img"},
      {8, ".hidden", "00008.img"},
      {9, "dir.v2/file", "00009.img"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_cache_key(c.position, c.name), c.key) << c.name;
}

// The fixed digests pin the exact bytes hashed. The second path literal is split because "b" would
// otherwise be read as part of the \xff escape.
TEST(ArchiveCacheDigest, HashesPathSizeAndSeconds) {
  EXPECT_EQ(archive_cache_digest("D:\\Comics\\Series A\\Vol 1.cbr", 2048, 900),
            "2212229b655a38eed0a3d69aea0fe5ab75f92fec1317cabe4a528e6da3f17e87");
  // Bytes that are not UTF-8 are hashed as U+FFFD.
  EXPECT_EQ(archive_cache_digest("/x/\xff"
                                 "b.cbr",
                                 5, 7),
            "df1ff779093e76a43a31f8836c79340c06deed6c947fd78de454aeafdee395bb");
}

}  // namespace
}  // namespace pln
