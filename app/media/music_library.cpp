/*
 * Walks music folders for audio files and turns each into a Track, and reads a song's embedded
 * picture on demand. A scan first collects the paths, then looks up each folder's cover once, and
 * only then reads tags in parallel under a shared memory budget. Tag reading goes through a
 * library loaded at run time, which calls back into a TagStream through a table of plain
 * functions. Without that library, or when a read fails, a track keeps what its path and file
 * facts give.
 */
#include "media/music_library.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/parallel.hpp"
#include "core/unicode_space.hpp"
#include "core/utf8.hpp"
#include "media/tag_module/tag_module.hpp"
#include "media/tag_reading.hpp"
#include "platform/file_facts.hpp"
#include "platform/heap_hold.hpp"
#include "platform/loaded_library.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// Trimmed before it is cut, so leading blanks do not use up the length allowed.
std::string text_of(std::string_view s) { return std::string(first_bytes_whole(trim_unicode_space(s), kMaxTagText)); }

// Reads the digits at the start and ignores what follows: "3/12" gives 3, "B2" gives 0. The loop
// multiplies only while n is below 0xFFFFFFFF, so the 64-bit sum cannot overflow; "4294967296"
// comes out one past the 32-bit range and gives 0.
std::uint32_t leading_number(const std::string& s) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  while (i < s.size() && ascii_digit(s[i]) && n < 0xFFFFFFFFull) n = n * 10 + static_cast<unsigned>(s[i++] - '0');
  return i == 0 || n > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(n);
}

// The pointer types are taken from the declarations in tag_module.hpp, so a changed signature
// there changes them here too. The names bound in tag_library are plain strings and must be kept
// in step by hand.
struct TagLibrary {
  decltype(&pln_tags_track) track = nullptr;
  decltype(&pln_tags_picture) picture = nullptr;
};

// Callers must test for null. read_opened_track then keeps the name-based track, and
// embedded_picture gives none.
const TagLibrary* tag_library() {
  static const std::string file = own_module_path("libpagelin_tags.so");
  return bound_table<TagLibrary>(file.c_str(), [](LoadedLibrary& lib, TagLibrary& t) {
    lib.bind(t.track, "pln_tags_track");
    lib.bind(t.picture, "pln_tags_picture");
  });
}

// TagLib's reads of the stream.
PlnTagReads reads_of(TagStream& stream) {
  // The table holds a bare pointer to the stream, so it must not be used after the stream is gone.
  // The lambdas capture nothing because they have to convert to plain function pointers; the
  // stream travels as `context` instead.
  return {
      .context = &stream,
      .name = stream.name().c_str(),
      .read =
          [](void* context, unsigned long length, PlnTake take, void* sink) {
            // The bytes live only until this lambda returns, so `take` has to copy what it wants
            // to keep. An empty read makes no call at all.
            const std::string got = static_cast<TagStream*>(context)->readBlock(length);
            if (!got.empty()) take(sink, got.data(), got.size());
          },
      .seek = [](void* context, long offset,
                 int whence) { static_cast<TagStream*>(context)->seek(offset, TagStream::Position(whence)); },
      .tell = [](void* context) { return static_cast<TagStream*>(context)->tell(); },
      .length = [](void* context) { return static_cast<TagStream*>(context)->length(); },
  };
}

// Appends rather than assigns, so data handed over in several pieces still adds up.
void append_to(void* sink, const char* data, std::size_t size) { static_cast<std::string*>(sink)->append(data, size); }

// "01. Intro.mp3" gives "01. Intro", while a name whose only dot comes first, such as ".mp3", is
// kept whole rather than becoming empty.
std::string file_stem(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return lossy_utf8(name);
  return lossy_utf8(name.substr(0, dot));
}

}  // namespace

Json to_json(const Track& t) {
  Json j = Json::object();
  j["path"] = t.path;
  j["src"] = t.src;
  j["art"] = t.art;
  j["title"] = t.title;
  j["artist"] = t.artist;
  j["album"] = t.album;
  j["album_artist"] = t.album_artist;
  j["track"] = t.track;
  j["disc"] = t.disc;
  j["duration"] = t.duration;
  j["mtime"] = t.mtime;
  return j;
}

// "Song.MP3" passes through the lower-casing; a name without a dot does not. serve_music_request
// uses the same test, so what the scan lists and what the scheme accepts stay in step.
bool is_audio_name(const fs::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return false;
  static const std::set<std::string> kinds{"mp3", "m4a",  "aac",  "wav",  "ogg", "oga",
                                           "aif", "flac", "opus", "aiff", "alac"};
  return kinds.contains(ascii_lower(ext));
}

// The folder is read in full before names are compared, because preference goes by the wanted list
// and not by listing order: cover.png wins over front.jpg even if listed later. Of two names
// differing only in case, the first listed wins.
std::optional<fs::path> find_folder_cover(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.emplace_back(ascii_lower(it->path().filename().string()), it->path());
  // A listing that broke off part way is still searched for what it did give.
  if (ec && entries.empty()) return std::nullopt;
  for (const char* want :
       {"cover.jpg", "cover.png", "folder.jpg", "folder.png", "front.jpg", "front.png", "album.jpg", "album.png"})
    for (const auto& [name, path] : entries)
      if (name == want) return path;
  return std::nullopt;
}

void collect_audio_files(const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.filename().string().starts_with(".")) continue;
    // symlink_status does not follow links, so a link back to a parent folder cannot make the
    // recursion endless. The separate error code lets one unreadable entry be skipped, whereas an
    // error in `ec` ends the walk of this folder.
    std::error_code st_ec;
    auto st = it->symlink_status(st_ec);
    if (st_ec) continue;
    if (fs::is_directory(st))
      collect_audio_files(p, out);
    else if (fs::is_regular_file(st) && is_audio_name(p))
      out.push_back(p);
  }
}

// The encoding keeps characters such as "&", "?" and "#" in a path from being taken for URL
// syntax; serve_music_request decodes it.
std::string music_url(const std::string& path) { return "music://localhost/?p=" + base64url_encode(path); }

namespace {

// The file's tags read from `file` (already checked to be a regular file), charged to `budget` when given.
Track read_opened_track(const fs::path& path, std::optional<ReadableFile> file, std::optional<bool> folder_cover,
                        MemoryBudget* budget) {
  // Everything the path alone can tell is filled in first, so each later failure still leaves a
  // usable track.
  Track t;
  t.path = lossy_utf8(path.string());
  t.src = music_url(t.path);
  t.title = path.has_filename() ? file_stem(path) : std::string();
  // A time at or before 1970 stays 0; a negative one would turn into a huge number in the unsigned
  // field.
  if (auto facts = file_facts(path, true); facts && facts->mtime_sec > 0)
    t.mtime = static_cast<std::uint64_t>(facts->mtime_sec);
  bool pictured = false;
  // A FIFO, a device or a folder swapped in for the song is no regular file and never opened.
  if (file) {
    // Charged what its reads may come to, not what one read may: every read comes out of the share.
    const std::uint64_t bytes = TagStream::share_of(*file);
    // Declared before the stream and so destroyed after it: the share lasts as long as the stream
    // that reads under it.
    std::optional<MemoryBudget::Share> share;
    if (budget) share.emplace(*budget, bytes);
    TagStream stream(*std::move(file), path.string(), bytes, budget);
    const PlnTagReads reads = reads_of(stream);
    struct Texts {
      std::string title, artist, album, album_artist, disc;
    } texts;
    PlnTrackTags tags{};
    const TagLibrary* taglib = tag_library();
    if (taglib &&
        taglib->track(
            &reads, &tags,
            [](void* context, int which, const char* text, std::size_t size) {
              // This `t` is the Texts and hides the Track of the same name. Any kind not named in
              // the chain lands in `disc`.
              auto& t = *static_cast<Texts*>(context);
              std::string* to = which == kPlnTagTitle         ? &t.title
                                : which == kPlnTagArtist      ? &t.artist
                                : which == kPlnTagAlbum       ? &t.album
                                : which == kPlnTagAlbumArtist ? &t.album_artist
                                                              : &t.disc;
              to->assign(text, size);
            },
            &texts) &&
        !stream.spent()) {  // a file past its share keeps the track its name gives
      // Milliseconds to seconds: 215500 becomes 215.5.
      if (tags.has_length) t.duration = tags.length_ms / 1000.0;
      if (tags.has_tag) {
        // A blank title keeps the file's stem set above; the other texts may be blank.
        if (std::string title = text_of(texts.title); !title.empty()) t.title = title;
        t.artist = text_of(texts.artist);
        t.album = text_of(texts.album);
        t.album_artist = text_of(texts.album_artist);
        t.track = tags.track;
        t.disc = leading_number(text_of(texts.disc));
        // Only the count matters here. The picture's bytes are read by embedded_picture when the
        // artwork is asked for.
        pictured = tags.pictures > 0;
      }
    }
    // A large tag read leaves its memory in this worker's heap, one such heap per thread, unless given back
    // (while the stream still holds the large-read lane, so the next large file starts from a trimmed heap).
    if (stream.bytes_read() >= kLargeTagRead) give_back_freed_heap();
  }
  // A pictured song skips the folder lookup altogether, and a scan passes `folder_cover` in, so
  // the folder is listed here only for a lone read_track. The "art=1" is what parse_query looks
  // for.
  if (pictured || (folder_cover ? *folder_cover : find_folder_cover(path.parent_path()).has_value()))
    t.art = t.src + "&art=1";
  return t;
}

}  // namespace

Track read_track(const fs::path& path, std::optional<bool> folder_cover) {
  return read_opened_track(path, ReadableFile::open(path), folder_cover, nullptr);
}

std::vector<Track> music_scan(const std::vector<std::string>& roots, const StopFlag* stop) {
  std::vector<fs::path> files;
  for (const auto& root : roots) collect_audio_files(root, files);
  // Each folder is listed once for its cover: a folder of 5,000 songs listed once per song took minutes.
  std::map<fs::path, bool> covered;
  // One entry per distinct folder, completed before the workers start. They only read the map
  // through at(), so it needs no lock.
  for (const auto& f : files) covered.try_emplace(f.parent_path(), false);
  for (auto& [folder, has] : covered) has = find_folder_cover(folder).has_value();
  // hardware_concurrency may return 0 when the count is unknown.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  MemoryBudget budget(kScanMemoryBudget);
  auto read = map_parallel(files.size(), threads, [&](std::size_t i) -> std::optional<Track> {
    // Asked once per file: a read already under way finishes, and the remaining files yield
    // nothing.
    if (stop && stop->requested()) return std::nullopt;
    return read_opened_track(files[i], ReadableFile::open(files[i]), covered.at(files[i].parent_path()), &budget);
  });
  std::vector<Track> tracks;
  tracks.reserve(read.size());
  // Results sit at their file's index, so dropping the empty ones keeps the walk order.
  for (auto& t : read)
    if (t) tracks.push_back(std::move(*t));
  return tracks;
}

std::optional<EmbeddedPicture> embedded_picture(ReadableFile file, const fs::path& path) {
  const TagLibrary* taglib = tag_library();
  if (!taglib) return std::nullopt;
  TagStream stream(std::move(file), path.string());
  const PlnTagReads reads = reads_of(stream);
  EmbeddedPicture picture;
  // Without captures these convert to plain function pointers, so the picture is passed along as
  // `p`.
  auto mime = [](void* p, const char* data, std::size_t size) {
    append_to(&static_cast<EmbeddedPicture*>(p)->mime, data, size);
  };
  auto bytes = [](void* p, const char* data, std::size_t size) {
    append_to(&static_cast<EmbeddedPicture*>(p)->bytes, data, size);
  };
  // On failure anything already appended is dropped with the local picture.
  if (!taglib->picture(&reads, mime, bytes, &picture)) return std::nullopt;
  return picture;
}

}  // namespace pln
