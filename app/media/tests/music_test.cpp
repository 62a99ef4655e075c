// The music library scan and the music: scheme on files made here with flac, metaflac and lame.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "archive/testing/fixtures.hpp"
#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "core/wav.hpp"
#include "media/music_library.hpp"
#include "media/music_scheme.hpp"
#include "media/music_stream.hpp"
#include "media/tag_reading.hpp"
#include "net/http_client.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::run;
using fixtures::shell_quote;
using fixtures::TempDir;
using fixtures::write_file;

// Decoded once at start-up, two hex digits to a byte. The result may hold zero bytes, at which a
// string built from a plain character literal would end.
const std::string kPng = [] {
  std::string hex =
      "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
      "1f15c4890000000d4944415478da63f8cfc0f01f0005000201e221bc330000000049454e44ae426082";
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), 0, 16)));
  return out;
}();

// A WAV of `seconds` of quiet noise at 22050 Hz.
fs::path wav(const fs::path& dir, double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(22050 * seconds));
  // The index is unsigned, so taking 100 away can wrap, and the cast to 16 bits brings the value
  // back into -100 to 99. Sample 0 becomes -100; sample 1 is 7919 % 200 = 119, less 100, which
  // gives 19.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 7919) % 200 - 100);
  // The length is part of the name, so WAVs of different lengths can share a folder without
  // overwriting each other.
  fs::path p = dir / fmt::format("tone-{}.wav", seconds);
  write_file(p, wav_pcm16(samples, 22050));
  return p;
}

// Encodes a fresh WAV, then lets metaflac edit the result in place. It stops with false at the
// first command that fails and leaves its working files behind; on success the WAV and the PNG are
// gone, so a later scan of the folder meets nothing but the FLAC from this call. The -f lets a
// test make the same file again.
bool make_flac(const fs::path& out, double seconds, const std::vector<std::string>& tags, bool picture) {
  fs::path src = wav(out.parent_path(), seconds);
  std::string cmd = fmt::format("flac -s -f -o {} {}", shell_quote(out), shell_quote(src));
  if (!run(cmd)) return false;
  // Tags are quoted for the shell because they may hold blanks, as in "ALBUM= Blue Harbor ", whose
  // padding must reach the file intact.
  for (const auto& t : tags)
    if (!run(fmt::format("metaflac --set-tag={} {}", shell_quote(t), shell_quote(out)))) return false;
  if (picture) {
    fs::path png = out.parent_path() / "embedded.png";
    write_file(png, kPng);
    if (!run(fmt::format("metaflac --import-picture-from={} {}", shell_quote(png), shell_quote(out)))) return false;
    fs::remove(png);
  }
  fs::remove(src);
  return true;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// temporary folder. A skip in SetUp keeps the test body from running, which means a machine
// without the encoders skips even those tests that write their files by hand.
class MusicFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!run("command -v flac >/dev/null && command -v metaflac >/dev/null && command -v lame >/dev/null"))
      GTEST_SKIP() << "flac, metaflac or lame is not installed";
  }
  TempDir dir_;
};

TEST(MusicNames, AudioByItsLastExtension) {
  // What follows the last dot decides, whatever its case: "a.tar.opus" is audio. A bare "mp3" has
  // no dot and "noext." has nothing after it, so neither counts.
  const std::pair<const char*, bool> cases[] = {
      {"Song.MP3", true}, {"b.FLAC", true}, {"a.tar.opus", true}, {"x.Aiff", true}, {"clip.mp4", false},
      {"x.wma", false},   {"mp3", false},   {"cover.jpg", false}, {"", false},      {"noext.", false},
  };
  for (auto [name, audio] : cases) EXPECT_EQ(is_audio_name(name), audio) << name;
}

TEST_F(MusicFiles, TheWalkSkipsDotNamesAndLinksAndRepeatsOverlappingRoots) {
  fs::path root = dir_.path() / "music";
  // Of these, three should survive. The others fail by extension, by having none, by a leading
  // dot, or by lying in a folder whose name starts with a dot.
  for (const char* name : {"Song.MP3", "b.FLAC", "clip.mp4", "x.wma", "mp3", ".track.mp3", ".hidden/in.mp3",
                           "sub/deep.ogg", "sub/notes.txt"})
    write_file(root / name, "");
  // One link leads to a file and one to a folder. Following either would add "link.mp3" or
  // "linked/deep.ogg" to the result.
  fs::create_symlink(root / "Song.MP3", root / "link.mp3");
  fs::create_symlink(root / "sub", root / "linked");
  std::map<std::string, int> seen;
  // The second root lies inside the first, and the third does not exist; a missing root adds
  // nothing and does not spoil the rest.
  for (const Track& t : music_scan({root.string(), (root / "sub").string(), (dir_.path() / "none").string()}))
    ++seen[fs::path(t.path).lexically_relative(root).string()];
  // Counting by path shows the repeats: deep.ogg is found from both roots and comes out twice, as
  // the scan does not merge overlapping roots.
  EXPECT_EQ(seen, (std::map<std::string, int>{{"Song.MP3", 1}, {"b.FLAC", 1}, {"sub/deep.ogg", 2}}));
  EXPECT_TRUE(music_scan({}).empty());
  // Once stopped, no file's tags are read.
  StopFlag stop;
  stop.request();
  EXPECT_TRUE(music_scan({root.string()}, &stop).empty());
}

TEST_F(MusicFiles, TagsDurationArtworkAndTimes) {
  fs::path album = dir_.path() / "Album";
  fs::create_directories(album);
  // The tags cover the awkward forms: blank title and artist, an album padded with blanks that
  // must be trimmed, and a disc written as "2/3", of which the 2 is kept.
  ASSERT_TRUE(make_flac(
      album / "01 Opening.flac", 5.0,
      {"TITLE=   ", "ARTIST=  ", "ALBUM= Blue Harbor ", "ALBUMARTIST=The Crew", "TRACKNUMBER=3", "DISCNUMBER=2/3"},
      true));
  Track t = read_track(album / "01 Opening.flac");
  EXPECT_EQ(t.title, "01 Opening");  // a blank title keeps the file's name
  EXPECT_EQ(t.artist, "");
  EXPECT_EQ(t.album, "Blue Harbor");
  EXPECT_EQ(t.album_artist, "The Crew");
  EXPECT_EQ(t.track, 3u);
  EXPECT_EQ(t.disc, 2u);
  EXPECT_NEAR(t.duration, 5.0, 0.05);
  EXPECT_EQ(t.src, "music://localhost/?p=" + base64url_encode(t.path));
  EXPECT_EQ(t.art, t.src + "&art=1");
  // A file made a moment ago must lie past this count of seconds since 1970, which falls in
  // September 2020.
  EXPECT_GT(t.mtime, 1'600'000'000u);

  // Untagged files: the name, no picture, the folder's cover by the fixed order of names.
  fs::path covers = dir_.path() / "Covers";
  write_file(covers / "broken.mp3", "ID3\x04\x00\x00\x00\x00\x10" + std::string(5, '\xff'));
  write_file(covers / "folder.png", kPng);
  write_file(covers / "Cover.JPG", kPng);
  // A file with no usable tags or audio still gives a track: the title comes from the name and the
  // duration is 0. Its art address is set all the same, because the folder holds a cover.
  Track broken = read_track(covers / "broken.mp3");
  EXPECT_EQ(broken.title, "broken");
  EXPECT_EQ(broken.duration, 0.0);
  EXPECT_EQ(broken.art, broken.src + "&art=1");
  // Both files are candidates; "cover" comes before "folder" in the order, and the capitals in
  // "Cover.JPG" do not matter.
  EXPECT_EQ(find_folder_cover(covers), covers / "Cover.JPG");
  write_file(dir_.path() / "Plain" / "cover.jpeg", kPng);
  write_file(dir_.path() / "Plain" / ".song.mp3", "");
  // "cover.jpeg" is not among the names looked for, so a picture alone in the folder is not
  // enough.
  EXPECT_EQ(find_folder_cover(dir_.path() / "Plain"), std::nullopt);
  // The leading dot belongs to the stem, so only ".mp3" is taken off.
  EXPECT_EQ(read_track(dir_.path() / "Plain" / ".song.mp3").title, ".song");
  // About sixty years back: before 1970.
  fs::last_write_time(covers / "broken.mp3", fs::file_time_type::clock::now() - std::chrono::hours(24 * 366 * 60));
  // A time before 1970 comes out as 0, not as a negative or wrapped number.
  EXPECT_EQ(read_track(covers / "broken.mp3").mtime, 0u);
}

// Builds the same address that read_track puts into src and art. The Range header is sent whenever
// `range` holds a value, even an empty string, which lets a test tell an empty header from a
// missing one.
SchemeRequest get(const std::string& path, bool art = false, std::optional<std::string> range = std::nullopt) {
  SchemeRequest r;
  r.uri = "music://localhost/?p=" + base64url_encode(path) + (art ? "&art=1" : "");
  if (range) r.headers.emplace_back("Range", *range);
  return r;
}

TEST(MusicRanges, FirstRangeOnly) {
  using Span = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  // Both ends are inclusive and the size is 1000. "-500" means the last 500 bytes, 1000 - 500 =
  // 500 up to 999; a longer suffix or a far end is clamped to the file. A start of 1000 is already
  // past the last byte, and an end before its start is refused. The unit is matched with its case.
  // The last number is 2^64, one more than 64 bits hold, and must be refused instead of wrapping
  // to 0.
  const std::pair<const char*, Span> cases[] = {
      {"bytes=-500", Span{{500, 999}}},
      {"bytes=-5000", Span{{0, 999}}},
      {" bytes=0-99,200-299 ", Span{{0, 99}}},
      {"bytes=10-99999", Span{{10, 999}}},
      {"bytes=+5-+6", Span{{5, 6}}},
      {"bytes=100-50", {}},
      {"bytes=1000-", {}},
      {"items=0-10", {}},
      {"bytes=", {}},
      {"bytes=a-b", {}},
      {"", {}},
      {"bytes=-", {}},
      {"Bytes=0-1", {}},
      {"bytes=18446744073709551616-", {}},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(parse_range(value, 1000), want) << value;
}

TEST_F(MusicFiles, TheSchemeServesOnlyAudioUnderTheRoots) {
  fs::path root = dir_.path() / "music", outside = dir_.path() / "elsewhere";
  write_file(root / "a.mp3", std::string(1000, 'a'));
  // 10 MiB, well above the 2 MiB that one ranged answer carries, so the cut can be seen below.
  write_file(root / "big.ogg", std::string(10u << 20, 'b'));
  write_file(root / "cover.png", kPng);
  write_file(root / "notes.txt", "x");
  write_file(outside / "secret.mp3", "s");
  // "music2" begins with the same letters as the root "music". Comparing paths as plain text would
  // let it in; they have to be compared by whole components.
  write_file(dir_.path() / "music2" / "a.mp3", "x");
  fs::create_symlink(outside / "secret.mp3", root / "escape.mp3");
  const std::vector<std::string> roots{root.string()};

  struct Case {
    SchemeRequest request;
    std::optional<std::vector<std::string>> roots;
    int status;
  };
  // A request without p gets 403, while a p with padding or a plus sign gets 404, the same answer
  // as for a song that is gone.
  SchemeRequest no_p{"GET", "music://localhost/?art=1"}, padded{"GET", "music://localhost/?p=QQ=="},
      plus{"GET", "music://localhost/?p=a+b"};
  // Being under a root is judged by the real place of a file, so neither ".." nor a link inside
  // the root reaches the other folder. Text files are refused even under the root. An empty list
  // of roots and no list at all both refuse everything.
  const Case cases[] = {
      {no_p, roots, 403},
      {padded, roots, 404},
      {plus, roots, 404},
      {get((outside / "secret.mp3").string()), roots, 403},
      {get((dir_.path() / "music2" / "a.mp3").string()), roots, 403},
      {get((root / ".." / "elsewhere" / "secret.mp3").string()), roots, 403},
      {get((root / "escape.mp3").string()), roots, 403},
      {get((root / "notes.txt").string()), roots, 403},
      {get((root / "a.mp3").string()), std::vector<std::string>{}, 403},
      {get((root / "a.mp3").string()), std::nullopt, 403},
      {get((root / "gone.mp3").string()), roots, 404},
      {get((root / "a.mp3").string()), roots, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(serve_music_request(c.request, c.roots).status, c.status) << c.request.uri;

  // Without a range the answer hands over an open file and its length and leaves the body empty,
  // so a long song need not be held in memory.
  auto whole = serve_music_request(get((root / "a.mp3").string()), roots);
  ASSERT_TRUE(whole.file);
  EXPECT_EQ(whole.file->length, 1000u);
  EXPECT_TRUE(whole.body.empty());
  EXPECT_EQ(whole.headers[0], (std::pair<std::string, std::string>{"Content-Type", "audio/mpeg"}));

  // An open range is cut to 2 MiB: 2,097,152 bytes, numbered 0 to 2097151. Content-Range gives the
  // full 10,485,760, from which the player can tell that more is to be asked for.
  auto first = serve_music_request(get((root / "big.ogg").string(), false, "bytes=0-"), roots);
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.body.size(), 2097152u);
  EXPECT_NE(std::find(first.headers.begin(), first.headers.end(),
                      std::pair<std::string, std::string>{"Content-Range", "bytes 0-2097151/10485760"}),
            first.headers.end());
  auto tail = serve_music_request(get((root / "a.mp3").string(), false, "bytes=-500"), roots);
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, std::string(500, 'a'));
  // A range that cannot be met gets 416 with the size in Content-Range and no other header. The
  // comparison is of the whole list, so adding a header to this answer breaks the test.
  for (const char* bad : {"bytes=100-50", "bytes=1000-", "items=0-10", "bytes=", "bytes=a-b", ""}) {
    auto r = serve_music_request(get((root / "a.mp3").string(), false, bad), roots);
    EXPECT_EQ(r.status, 416) << bad;
    EXPECT_EQ(r.headers, (decltype(r.headers){{"Content-Range", "bytes */1000"}})) << bad;
  }
  // A Range value with bytes outside ASCII is treated as if none had been sent, giving the whole
  // file and not a 416.
  EXPECT_EQ(serve_music_request(get((root / "a.mp3").string(), false, "bytes=0-\xc3\xa9"), roots).status, 200);
}

TEST_F(MusicFiles, ArtworkFromTheTagThenTheFolder) {
  fs::path root = dir_.path() / "music";
  fs::create_directories(root / "tagged");
  ASSERT_TRUE(make_flac(root / "tagged" / "a.flac", 0.2, {"TITLE=A"}, true));
  // The folder's cover differs from the embedded picture, so the body check below proves which of
  // the two was served.
  write_file(root / "tagged" / "cover.jpg", "not the picture");
  write_file(root / "folder" / "b.mp3", "");
  write_file(root / "folder" / "cover.png", kPng);
  write_file(root / "bare" / "c.mp3", "");
  const std::vector<std::string> roots{root.string()};
  auto embedded = serve_music_request(get((root / "tagged" / "a.flac").string(), true), roots);
  EXPECT_EQ(embedded.status, 200);
  EXPECT_EQ(embedded.body, kPng);
  EXPECT_EQ(embedded.headers,
            (decltype(embedded.headers){{"Content-Type", "image/png"}, {"Cache-Control", "max-age=86400"}}));
  auto folder = serve_music_request(get((root / "folder" / "b.mp3").string(), true), roots);
  EXPECT_EQ(folder.status, 200);
  EXPECT_EQ(folder.headers[0].second, "image/png");
  EXPECT_EQ(serve_music_request(get((root / "bare" / "c.mp3").string(), true), roots).status, 404);
  // When a parameter is repeated the first one counts: art=1 wins over the later art=0, and the
  // order of p and art is free.
  SchemeRequest later{
      "GET", "music://localhost/?art=1&p=" + base64url_encode((root / "folder" / "b.mp3").string()) + "&art=0"};
  EXPECT_EQ(serve_music_request(later, roots).headers[0].second, "image/png");
  // art=0 asks for the song itself, hence the audio type.
  SchemeRequest zero{"GET", "music://localhost/?art=0&p=" + base64url_encode((root / "folder" / "b.mp3").string())};
  EXPECT_EQ(serve_music_request(zero, roots).headers[0].second, "audio/mpeg");
}

// A folder cover is served by the song's rule: its real place must lie under a root.
TEST_F(MusicFiles, AFolderCoverLinkingOutOfTheRootsIsRefused) {
  fs::path root = dir_.path() / "music", outside = dir_.path() / "elsewhere";
  write_file(outside / "secret.jpg", "not for the web view");
  write_file(root / "pictures" / "shared.png", kPng);
  struct Case {
    const char* folder;
    fs::path target;
    int status;
  };
  // "up" begins with the root's own path and climbs out of it, so it must be resolved before it is
  // compared. "in" shows that a link as such is no reason to refuse, and "dangling" that a cover
  // whose target is missing counts as none.
  const Case cases[] = {
      {"out", outside / "secret.jpg", 403},
      {"up", root / ".." / "elsewhere" / "secret.jpg", 403},
      {"in", root / "pictures" / "shared.png", 200},
      {"dangling", root / "none.png", 404},
  };
  const std::vector<std::string> roots{root.string()};
  for (const auto& c : cases) {
    write_file(root / c.folder / "song.mp3", "");
    fs::create_symlink(c.target, root / c.folder / "cover.jpg");
    auto answer = serve_music_request(get((root / c.folder / "song.mp3").string(), true), roots);
    EXPECT_EQ(answer.status, c.status) << c.folder;
    if (c.status == 200) {
      EXPECT_EQ(answer.body, kPng) << c.folder;
    }
  }
}

// A song swapped for a FIFO keeps the defaults at once: opening it for its tags must not wait for a writer.
TEST_F(MusicFiles, ASongThatIsNoRegularFileKeepsTheDefaults) {
  fs::path album = dir_.path() / "Album";
  fs::create_directories(album / "folder.mp3");
  ASSERT_TRUE(run("mkfifo " + shell_quote(album / "pipe.mp3")));
  // The folder named like a song stands for the other kind of thing that is not a regular file.
  // Neither has a cover beside it, so art stays empty.
  for (const char* name : {"pipe.mp3", "folder.mp3"}) {
    Track t = read_track(album / name);
    EXPECT_EQ(t.title, fs::path(name).stem().string());
    EXPECT_EQ(t.duration, 0.0);
    EXPECT_EQ(t.art, "");
  }
  const std::vector<std::string> roots{album.string()};
  EXPECT_EQ(serve_music_request(get((album / "pipe.mp3").string(), true), roots).status, 404);
}

// An ID3v2.3 tag of one Latin-1 title frame.
std::string id3_title(const std::string& latin1) {
  // ID3v2.3 writes a frame's size as a plain big-endian number, but the size of the whole tag as
  // synchsafe, below.
  auto be32 = [](std::uint32_t n) { return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; };
  // Seven bits go into each byte and the top bit stays clear, so a size cannot look like an MPEG
  // sync. For 3012 bytes that gives 0, 0, 23, 68, since 23 * 128 + 68 = 3012.
  auto synchsafe = [](std::uint32_t n) {
    return std::string{char((n >> 21) & 0x7f), char((n >> 14) & 0x7f), char((n >> 7) & 0x7f), char(n & 0x7f)};
  };
  // The size counts the encoding byte as well as the text, hence the 1. Then come two bytes of
  // flags and the zero that marks the text as Latin-1.
  std::string frame = "TIT2" + be32(std::uint32_t(latin1.size() + 1)) + std::string(2, '\0') + '\0' + latin1;
  return "ID3" + std::string{3, 0, 0} + synchsafe(std::uint32_t(frame.size())) + frame;
}

TEST_F(MusicFiles, TagTextsAreCutAtACharacterBoundary) {
  fs::path song = dir_.path() / "long.mp3";
  fs::path plain = dir_.path() / "plain.mp3";
  // The tag is put in front of real MP3 audio, so the song is a complete file and not a bare tag.
  ASSERT_TRUE(run(fmt::format("lame --quiet {} {}", shell_quote(wav(dir_.path(), 0.5)), shell_quote(plain))));
  // "a" and then é (two bytes in UTF-8) 3,000 times: the cap falls inside an é, which is left out whole.
  write_file(song, id3_title("a" + std::string(3000, '\xe9')) + fixtures::read_file(plain));
  Track t = read_track(song);
  // In UTF-8 the title is 1 byte and then pairs, so a cut between characters always leaves an odd
  // length. The cap is even, and the longest title that fits is one byte shorter.
  EXPECT_EQ(t.title.size(), kMaxTagText - 1);
  EXPECT_TRUE(is_valid_utf8(t.title));
  EXPECT_TRUE(t.title.starts_with("a\xc3\xa9"));
}

// TagLib asks for as many bytes as a tag claims; the stream gives what the file holds and refuses reads
// past the cap without allocating them.
TEST_F(MusicFiles, TagReadsStopAtTheFileAndAtTheCap) {
  fs::path small = dir_.path() / "small.mp3", large = dir_.path() / "large.mp3";
  write_file(small, std::string(100, 's'));
  std::ofstream(large).close();
  fs::resize_file(large, kMaxTagRead + 4096);  // sparse: nothing is written
  TagStream a(*ReadableFile::open(small), small.string());
  // 250 MiB are asked for and 100 bytes given. The position moves by what was read, and a further
  // read at the end is empty without counting as refused.
  EXPECT_EQ(a.readBlock(250u << 20).size(), 100u);
  EXPECT_EQ(a.tell(), 100);
  EXPECT_EQ(a.readBlock(10).size(), 0u);
  EXPECT_FALSE(a.refused());
  // Ten bytes before the end is position 90, so the same huge request now yields the last ten.
  a.seek(-10, TagStream::End);
  EXPECT_EQ(a.readBlock(250u << 20), std::string(10, 's'));

  TagStream b(*ReadableFile::open(large), large.string());
  // The file does hold this many bytes, so it is the cap that refuses, one byte above it. The
  // refused read leaves the position at 0, and a read of exactly the cap then succeeds.
  EXPECT_EQ(b.readBlock(kMaxTagRead + 1).size(), 0u);
  EXPECT_TRUE(b.refused());
  EXPECT_EQ(b.tell(), 0);
  EXPECT_EQ(b.readBlock(kMaxTagRead).size(), kMaxTagRead);
}

// A FLAC of `pictures` PICTURE blocks of almost 16 MiB each after its own blocks, every one a hole in a
// sparse file, so the file costs no disk whatever its size.
void add_sparse_pictures(const fs::path& flac, int pictures) {
  const std::string bytes = fixtures::read_file(flac);
  std::size_t at = 4;
  std::string blocks;
  // Each block starts with four bytes: a top bit that marks the last block, seven bits of type,
  // and a 24-bit big-endian length. STREAMINFO, which comes first, is 34 bytes long, so `at` goes
  // from 4 to 4 + 4 + 34 = 42. When the loop ends, `at` stands on the first audio frame.
  for (bool last = false; !last;) {
    last = (bytes[at] & 0x80) != 0;
    const std::size_t n =
        (std::uint8_t(bytes[at + 1]) << 16) | (std::uint8_t(bytes[at + 2]) << 8) | std::uint8_t(bytes[at + 3]);
    // The last-block bit is cleared in the copy, as the pictures now follow; a reader would
    // otherwise stop before them.
    blocks += char(bytes[at] & 0x7f) + bytes.substr(at + 1, 3 + n);
    at += 4 + n;
  }
  std::ofstream out(flac, std::ios::binary | std::ios::trunc);
  out << "fLaC" << blocks;
  for (int i = 0; i < pictures; ++i) {
    // Type 6 is PICTURE, and 0x86 is the same with the last-block bit. The length is the largest
    // 24 bits can hold, 16,777,215.
    out << char(i + 1 == pictures ? 0x86 : 0x06) << "\xff\xff\xff";
    // Seeking past the body instead of writing it makes the hole; the write that follows puts the
    // file's end beyond it.
    out.seekp(0xffffff, std::ios::cur);
  }
  out << bytes.substr(at);
}

// Every read of a file comes out of its share, which the scan's budget was charged: a file whose tags
// ask for more is skipped with the track its name gives.
TEST_F(MusicFiles, AFilesReadsTogetherStayWithinItsShare) {
  struct Case {
    int pictures;
    const char* title;
  };
  // One picture of nearly 16 MiB fits in the share and the tag is read. Three come to about 48
  // MiB, more than the share, and the title falls back to the file's name.
  const Case cases[] = {{1, "Tagged"}, {3, "song"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pictures);
    const fs::path song = dir_.path() / "song.flac";
    ASSERT_TRUE(make_flac(song, 0.5, {"TITLE=Tagged"}, false));
    add_sparse_pictures(song, c.pictures);
    EXPECT_EQ(read_track(song).title, c.title);
    // The folder must hold this one song, which is why small.mp3 is written only after the loop.
    ASSERT_EQ(music_scan({dir_.path().string()}).size(), 1u);
    EXPECT_EQ(music_scan({dir_.path().string()})[0].title, c.title);
  }
  const fs::path small = dir_.path() / "small.mp3";
  write_file(small, std::string(100, 's'));
  // With a share of 150, the first read takes 100 and leaves 50. Going back to the start does not
  // refund it, so 60 is refused whole, not shortened to 50. The last read gets its full 50 bytes,
  // which shows that the refusal moved nothing: from position 60 only 40 would remain.
  TagStream stream(*ReadableFile::open(small), small.string(), 150);
  EXPECT_EQ(stream.readBlock(100).size(), 100u);
  stream.seek(0);
  EXPECT_EQ(stream.readBlock(60).size(), 0u) << "past the share";
  EXPECT_TRUE(stream.spent());
  EXPECT_EQ(stream.readBlock(50).size(), 50u) << "what is left of it";
}

TEST_F(MusicFiles, TheStreamAnswersAsTheSchemeUnderItsOwnPathOnly) {
  fs::path root = dir_.path() / "music";
  write_file(root / "a.mp3", std::string(1000, 'a'));
  const std::vector<std::string> roots{root.string()};
  MusicStream stream;
  // The handler holds `roots` by reference, so the list has to outlive the requests made below.
  auto base = music_stream_base(stream, [&](const SchemeRequest& r) { return serve_music_request(r, roots); });
  ASSERT_TRUE(base) << base.error();
  // A second call gives the address of the stream already running; the empty handler passed here
  // does not replace the first.
  EXPECT_EQ(music_stream_base(stream, {}), *base);
  const std::string query = "?p=" + base64url_encode((root / "a.mp3").string());
  struct Case {
    std::string url;
    std::optional<std::string> range;
    long status;
    std::size_t size;
  };
  // Keeps the server and the "/music/" prefix but puts "x" where the stream's own part of the path
  // stands. Together with the case that adds an "x" to that part, it shows that the whole path
  // must match.
  const std::string other = base->substr(0, base->find("/music/")) + "/music/x/";
  const Case cases[] = {
      {*base + query, std::nullopt, 200, 1000},
      {*base + query, "bytes=10-19", 206, 10},
      {*base + query + "&art=1", std::nullopt, 404, 0},
      {other + query, std::nullopt, 404, 0},
      {base->substr(0, base->size() - 1) + "x/" + query, std::nullopt, 404, 0},
  };
  for (const auto& c : cases) {
    FetchRequest r;
    r.url = c.url;
    if (c.range) r.headers = {{"Range", *c.range}};
    auto answer = http_fetch(r);
    // A 404 is still an answer; this stops the test only when the fetch itself fails.
    ASSERT_TRUE(answer) << c.url;
    EXPECT_EQ(answer->head.status, c.status) << c.url;
    EXPECT_EQ(answer->body.size(), c.size) << c.url;
  }
}

}  // namespace
}  // namespace pln
