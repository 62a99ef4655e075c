/*
 * Answers music: requests with a song's bytes or its artwork. A request's query is decoded to a
 * path, which is checked as text, opened, and then checked again by the real place of the open
 * file. That same open file is handed on to either the audio or the artwork branch, so what was
 * checked is what is read. A song without a range streams from its descriptor, while ranges and
 * pictures are answered from memory and a range is capped in size. Refusals are bare status codes.
 */
#include "media/music_scheme.hpp"

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/path_within.hpp"
#include "core/utf8.hpp"
#include "media/music_library.hpp"
#include "platform/read_file.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

// 2 MiB, the most one range answer holds in memory; a longer range is shortened in audio().
constexpr std::uint64_t kMaxRange = 2u << 20;
constexpr std::uint64_t kMaxCover = 64u << 20;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An unsigned 64-bit decimal with at most one leading "+"; none for anything else or an overflow.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.starts_with("+")) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (!ascii_digit(c)) return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With n at
    // 1844674407370955161, a next digit of 5 still fits and gives the largest 64-bit value; a 6 is
    // refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Covers every extension is_audio_name accepts; one added there needs a line here, or it is served
// as application/octet-stream.
const char* audio_type(const fs::path& path) {
  std::string name = path.filename().string();
  std::string ext = ascii_lower(name.substr(name.rfind('.') + 1));
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "m4a" || ext == "alac") return "audio/mp4";
  if (ext == "aac") return "audio/aac";
  if (ext == "wav") return "audio/wav";
  if (ext == "ogg" || ext == "oga") return "audio/ogg";
  if (ext == "flac") return "audio/flac";
  if (ext == "opus") return "audio/ogg; codecs=opus";
  if (ext == "aif" || ext == "aiff") return "audio/aiff";
  return "application/octet-stream";
}

// `p` is still base64 here; serve_music_request decodes it.
struct Query {
  std::string p;
  bool art = false;
};

// "?p=QUJD&art=1" gives p "QUJD" and art true. Values are not percent-decoded, pieces without "="
// are ignored, and the last `p` wins if it is repeated.
Query parse_query(std::string_view uri) {
  Query q;
  auto mark = uri.find('?');
  if (mark == std::string_view::npos) return q;
  std::string_view rest = uri.substr(mark + 1);
  while (true) {
    auto amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    if (auto eq = piece.find('='); eq != std::string_view::npos) {
      std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
      if (key == "p") q.p = value;
      if (key == "art" && value == "1") q.art = true;
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return q;
}

// Compares the path as written, before anything is opened. It relies on the caller having refused
// ".." parts, which could lead out of a root that the text seems to lie in.
bool lexically_under(const fs::path& path, const std::vector<std::string>& roots) {
  for (const auto& root : roots)
    if (!root.empty() && path_within(fs::path(root), path)) return true;
  return false;
}

// The open file's real place must lie in a root's real place too: a link under a root that leads out of
// every root serves nothing.
bool really_under(const fs::path& real, const std::vector<std::string>& roots) {
  // Roots are resolved at each request; one that does not resolve is passed over and cannot match.
  for (const auto& root : roots)
    if (auto r = canonical_or_none(root); r && path_within(*r, real)) return true;
  return false;
}

// The view points into the request's own header, so it must not outlive the request.
std::optional<std::string_view> range_header(const SchemeRequest& request) {
  for (const auto& [name, value] : request.headers)
    if (ascii_iequals(name, "Range")) return std::string_view(value);
  return std::nullopt;
}

// A Range value that fails this is treated by audio() as absent, so the whole file is sent rather
// than a 416.
bool visible_ascii(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  return true;
}

// The picture of the song's tag, read from the song as opened and checked; else the folder's cover, which
// is held to the song's rule: a cover linking out of every root is refused.
SchemeResponse artwork(const fs::path& path, ReadableFile song, const std::vector<std::string>& roots) {
  // The song is moved from whether or not a picture is found, so nothing below may use it.
  if (auto pic = embedded_picture(std::move(song), path))
    return {200, {{"Content-Type", pic->mime}, {"Cache-Control", "max-age=86400"}}, std::move(pic->bytes), {}};
  if (!path.has_parent_path()) return status_response(404);
  auto cover = find_folder_cover(path.parent_path());
  if (!cover) return status_response(404);
  // find_folder_cover returns only .jpg and .png names, so two types are enough.
  std::string type = ascii_lower(cover->extension().string()) == ".png" ? "image/png" : "image/jpeg";
  auto file = ReadableFile::open(*cover);
  if (!file) return status_response(404);
  // Taken from the file already open, so the check is about the file that will be read and not
  // about whatever the name points to later.
  auto real = file->real_path();
  if (!real || !really_under(*real, roots)) return status_response(403);
  if (file->size() > kMaxCover) return status_response(404);
  auto bytes = file->read_rest(kMaxCover);
  if (!bytes) return status_response(404);
  return {200, {{"Content-Type", type}, {"Cache-Control", "max-age=86400"}}, std::move(*bytes), {}};
}

SchemeResponse audio(const fs::path& path, ReadableFile file, const SchemeRequest& request) {
  const std::uint64_t size = file.size();
  SchemeResponse r;
  r.headers = {{"Content-Type", audio_type(path)}, {"Accept-Ranges", "bytes"}};
  auto range = range_header(request);
  if (!range || !visible_ascii(*range)) {
    // The whole file streams from the open descriptor; nothing of it is held here.
    auto fd = std::make_shared<UniqueFd>(std::move(file).into_descriptor());
    r.headers.emplace_back("Content-Length", std::to_string(size));
    // The body carries the shared owner beside the raw number; the descriptor stays open for as
    // long as a copy of that owner lives.
    r.file = SchemeFileBody{fd->get(), fd, 0, size};
    return r;
  }
  auto span = parse_range(*range, size);
  if (!span) return {416, {{"Content-Range", fmt::format("bytes */{}", size)}}, {}, {}};
  auto [first, last] = *span;
  // "bytes=0-" on a 10,000,000-byte file answers bytes 0 to 2097151. Content-Range is built from
  // the shortened end, so the player sees what it got and can ask for the rest.
  last = std::min(last, first + kMaxRange - 1);
  std::string body;
  if (!read_exact_at(file.descriptor(), first, static_cast<std::size_t>(last - first + 1), body))
    return status_response(500);
  r.status = 206;
  r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", first, last, size));
  r.headers.emplace_back("Content-Length", std::to_string(body.size()));
  r.body = std::move(body);
  return r;
}

}  // namespace

// With a size of 1000, "bytes=200-" gives (200, 999), "bytes=-300" gives (700, 999) and
// "bytes=0-0,5-9" gives (0, 0). Both ends are inclusive.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value, std::uint64_t size) {
  value = trim(value);
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  value = trim(value.substr(0, value.find(',')));
  auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = trim(value.substr(0, dash)), b = trim(value.substr(dash + 1));
  // Keeps size - 1 from wrapping for an empty file, which the last test then refuses whatever was
  // asked.
  const std::uint64_t eof = size == 0 ? 0 : size - 1;
  std::uint64_t first = 0, last = 0;
  if (!a.empty()) {
    auto f = number(a);
    if (!f) return std::nullopt;
    first = *f;
    if (b.empty()) {
      last = eof;
    } else {
      auto l = number(b);
      if (!l) return std::nullopt;
      // An end past the file is pulled back: "bytes=900-5000" on 1000 bytes gives (900, 999).
      last = std::min(*l, eof);
    }
  } else {
    if (b.empty()) return std::nullopt;
    auto n = number(b);
    if (!n) return std::nullopt;
    // A suffix longer than the file means the whole file. "bytes=-0" puts `first` at the size and
    // is refused below.
    first = *n > size ? 0 : size - *n;
    last = eof;
  }
  if (first < size && last >= first) return std::make_pair(first, last);
  return std::nullopt;
}

SchemeResponse status_response(int code) { return {code, {}, {}, {}}; }

SchemeResponse serve_music_request(const SchemeRequest& request, const std::optional<std::vector<std::string>>& roots) {
  Query q = parse_query(request.uri);
  auto bytes = base64url_decode(q.p);
  if (!bytes || !is_valid_utf8(*bytes)) return status_response(404);
  // System calls end a path at a NUL, so the name checked and the file opened could differ.
  if (bytes->find('\0') != std::string::npos) return status_response(404);
  const fs::path path(*bytes);
  if (!is_audio_name(path)) return status_response(403);
  // Compared part by part, so a name such as "a..b.mp3" passes.
  for (const auto& part : path)
    if (part == "..") return status_response(403);
  // Roots missing because of a poisoned lock stop here, so the dereferences below always have a
  // list.
  if (!roots || !lexically_under(path, *roots)) return status_response(403);
  auto file = ReadableFile::open(path);
  if (!file) return status_response(404);
  auto real = file->real_path();
  if (!real || !really_under(*real, *roots)) return status_response(403);
  // Artwork is asked for by the song's path and so has passed the same checks as its audio.
  if (q.art) return artwork(path, std::move(*file), *roots);
  return audio(path, std::move(*file), request);
}

}  // namespace pln
