#include "media/music_library.hpp"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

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
#include "media/tag_reading.hpp"
#include "platform/file_facts.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

std::string text_of(const TagLib::String& s) {
  return std::string(first_bytes_whole(trim_unicode_space(s.to8Bit(true)), kMaxTagText));
}

std::uint32_t leading_number(const std::string& s) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  while (i < s.size() && ascii_digit(s[i]) && n < 0xFFFFFFFFull) n = n * 10 + static_cast<unsigned>(s[i++] - '0');
  return i == 0 || n > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(n);
}

std::string picture_mime(std::string declared) {
  std::string lower = ascii_lower(declared);
  if (lower.empty()) return "image/jpeg";
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  return declared;
}

// The format's own tag and the pictures it holds: ID3v2 (APIC), the Xiph comment (with FLAC's picture
// blocks and METADATA_BLOCK_PICTURE), MP4 items (covr), RIFF INFO; else the first tag the file has.
// Pictures are counted; only the first is copied out, and only when it is wanted.
struct TagChoice {
  TagLib::Tag* tag = nullptr;
  bool want_picture = false;
  std::size_t pictures = 0;
  std::optional<EmbeddedPicture> first;

  void add(const TagLib::ByteVector& data, const std::string& mime) {
    if (want_picture && !first) first = EmbeddedPicture{std::string(data.data(), data.size()), mime};
    ++pictures;
  }
};

void id3_pictures(TagLib::ID3v2::Tag* id3, TagChoice& out) {
  if (!id3) return;
  for (auto* frame : id3->frameList("APIC"))
    if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
      out.add(apic->picture(), picture_mime(apic->mimeType().to8Bit(true)));
}

void flac_pictures(const TagLib::List<TagLib::FLAC::Picture*>& list, TagChoice& out) {
  for (auto* p : list) out.add(p->data(), picture_mime(p->mimeType().to8Bit(true)));
}

bool has_content(TagLib::Tag* t) { return t && !t->isEmpty(); }

TagChoice choose_tag(TagLib::File* file, bool want_picture) {
  TagChoice c;
  c.want_picture = want_picture;
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mp3->hasID3v2Tag()) {
      c.tag = mp3->ID3v2Tag();
      id3_pictures(mp3->ID3v2Tag(), c);
    } else if (mp3->hasAPETag()) {
      c.tag = mp3->APETag();
    } else if (mp3->hasID3v1Tag()) {
      c.tag = mp3->ID3v1Tag();
    }
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    if (flac->hasXiphComment()) {
      c.tag = flac->xiphComment();
      flac_pictures(flac->pictureList(), c);
      flac_pictures(flac->xiphComment()->pictureList(), c);
    } else if (flac->hasID3v2Tag()) {
      c.tag = flac->ID3v2Tag();
      id3_pictures(flac->ID3v2Tag(), c);
    }
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    c.tag = vorbis->tag();
    if (vorbis->tag()) flac_pictures(vorbis->tag()->pictureList(), c);
  } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
    c.tag = opus->tag();
    if (opus->tag()) flac_pictures(opus->tag()->pictureList(), c);
  } else if (auto* oflac = dynamic_cast<TagLib::Ogg::FLAC::File*>(file)) {
    c.tag = oflac->tag();
    if (oflac->tag()) flac_pictures(oflac->tag()->pictureList(), c);
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    if (auto* tag = mp4->tag()) {
      c.tag = tag;
      if (tag->contains("covr"))
        for (const auto& art : tag->item("covr").toCoverArtList()) {
          const char* mime = art.format() == TagLib::MP4::CoverArt::PNG   ? "image/png"
                             : art.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp"
                             : art.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                                                                          : "image/jpeg";
          c.add(art.data(), mime);
        }
    }
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasInfoTag() && has_content(wav->InfoTag())) {
      c.tag = wav->InfoTag();
    } else if (wav->hasID3v2Tag()) {
      c.tag = wav->ID3v2Tag();
      id3_pictures(wav->ID3v2Tag(), c);
    }
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    if (aiff->hasID3v2Tag()) {
      c.tag = aiff->tag();
      id3_pictures(aiff->tag(), c);
    }
  } else if (file) {
    c.tag = file->tag();
  }
  return c;
}

// An item by its common name, from the file's own (format's) property map: Tag::properties() of the base
// class knows only the basic items.
std::string item(const TagLib::PropertyMap& props, const char* key) {
  auto it = props.find(key);
  if (it == props.end() || it->second.isEmpty()) return {};
  return text_of(it->second.front());
}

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

std::optional<fs::path> find_folder_cover(const fs::path& folder) {
  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.emplace_back(ascii_lower(it->path().filename().string()), it->path());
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
    std::error_code st_ec;
    auto st = it->symlink_status(st_ec);
    if (st_ec) continue;
    if (fs::is_directory(st))
      collect_audio_files(p, out);
    else if (fs::is_regular_file(st) && is_audio_name(p))
      out.push_back(p);
  }
}

std::string music_url(const std::string& path) { return "music://localhost/?p=" + base64url_encode(path); }

namespace {

// The file's tags read from `file` (already checked to be a regular file), charged to `budget` when given.
Track read_opened_track(const fs::path& path, std::optional<ReadableFile> file, std::optional<bool> folder_cover,
                        MemoryBudget* budget) {
  Track t;
  t.path = lossy_utf8(path.string());
  t.src = music_url(t.path);
  t.title = path.has_filename() ? file_stem(path) : std::string();
  if (auto facts = file_facts(path, true); facts && facts->mtime_sec > 0)
    t.mtime = static_cast<std::uint64_t>(facts->mtime_sec);
  bool pictured = false;
  // A FIFO, a device or a folder swapped in for the song is no regular file and never opened.
  if (file) {
    std::optional<MemoryBudget::Share> share;
    if (budget) share.emplace(*budget, std::min(file->size(), kMaxTagRead));
    TagStream stream(*std::move(file), path.string());
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (!ref.isNull()) {
      if (auto* props = ref.audioProperties()) t.duration = props->lengthInMilliseconds() / 1000.0;
      TagChoice c = choose_tag(ref.file(), false);
      if (c.tag) {
        if (std::string title = text_of(c.tag->title()); !title.empty()) t.title = title;
        t.artist = text_of(c.tag->artist());
        t.album = text_of(c.tag->album());
        const TagLib::PropertyMap props = ref.file()->properties();
        t.album_artist = item(props, "ALBUMARTIST");
        t.track = c.tag->track();
        t.disc = leading_number(item(props, "DISCNUMBER"));
        pictured = c.pictures > 0;
      }
    }
  }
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
  for (const auto& f : files) covered.try_emplace(f.parent_path(), false);
  for (auto& [folder, has] : covered) has = find_folder_cover(folder).has_value();
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  MemoryBudget budget(kScanMemoryBudget);
  auto read = map_parallel(files.size(), threads, [&](std::size_t i) -> std::optional<Track> {
    if (stop && stop->requested()) return std::nullopt;
    return read_opened_track(files[i], ReadableFile::open(files[i]), covered.at(files[i].parent_path()), &budget);
  });
  std::vector<Track> tracks;
  tracks.reserve(read.size());
  for (auto& t : read)
    if (t) tracks.push_back(std::move(*t));
  return tracks;
}

std::optional<EmbeddedPicture> embedded_picture(ReadableFile file, const fs::path& path) {
  TagStream stream(std::move(file), path.string());
  TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) return std::nullopt;
  TagChoice c = choose_tag(ref.file(), true);
  if (!c.tag) return std::nullopt;
  return std::move(c.first);
}

}  // namespace pln
