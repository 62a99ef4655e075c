// The music player's library: the folders the music: scheme may serve, the audio files found below the
// folders the front end names, and one Track per file with its tags and artwork read by TagLib.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "jobs/stop.hpp"
#include "platform/read_file.hpp"

namespace pln {

// The folders the music: scheme serves from, in the front end's order; replaced whole, never persisted.
struct MusicRoots {
  std::vector<std::string> roots;
};

struct Track {
  std::string path, src, art, title, artist, album, album_artist;
  std::uint32_t track = 0, disc = 0;
  double duration = 0;
  std::uint64_t mtime = 0;
};
Json to_json(const Track& t);

// mp3, m4a, aac, wav, ogg, oga, aif, flac, opus, aiff, alac, by the extension after the last dot.
bool is_audio_name(const std::filesystem::path& path);
// cover.jpg, cover.png, folder.jpg, folder.png, front.jpg, front.png, album.jpg, album.png, in that order
// of preference, names compared in ASCII lower case.
std::optional<std::filesystem::path> find_folder_cover(const std::filesystem::path& folder);
// Depth first in listing order; dot names, links and unreadable entries skipped.
void collect_audio_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// "music://localhost/?p=<URL-safe base64 of the path>".
std::string music_url(const std::string& path);

// `folder_cover`: whether the file's folder holds a cover, when the caller already looked (else it looks).
// Tags are read with the limits of tag_reading.hpp; a path that is no regular file keeps the defaults.
Track read_track(const std::filesystem::path& path, std::optional<bool> folder_cover = std::nullopt);
// The tag bytes all of a scan's workers may hold at once.
inline constexpr std::uint64_t kScanMemoryBudget = 96ull << 20;
// Every root walked in turn (overlaps give a file twice), tags read in parallel, results in walk order.
// Once `stop` is set the files not yet read are left out.
std::vector<Track> music_scan(const std::vector<std::string>& roots, const StopFlag* stop = nullptr);

// An embedded picture of the file's tag: its bytes and declared type.
struct EmbeddedPicture {
  std::string bytes;
  std::string mime;
};
// The first picture of an open file's tag; `path` names its kind.
std::optional<EmbeddedPicture> embedded_picture(ReadableFile file, const std::filesystem::path& path);

}  // namespace pln
