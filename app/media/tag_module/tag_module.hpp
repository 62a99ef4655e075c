// Audio tags through TagLib, a module of its own (libpagelin_tags.so) opened at the first song read: only a
// process that reads music loads TagLib. Plain C entry points, bound by name; none lets an exception out.
// TagLib reads the file only through `PlnTagReads`, the caller's bounded reads of a file it opened.
#pragma once
#include <cstddef>

extern "C" {

using PlnTake = void (*)(void* sink, const char* data, std::size_t size);

struct PlnTagReads {
  void* context;
  const char* name;  // gives TagLib the kind by its extension
  // Hands what was read to `take` (nothing for a read refused).
  void (*read)(void* context, unsigned long length, PlnTake take, void* sink);
  void (*seek)(void* context, long offset, int whence);  // 0: from the start, 1: from here, 2: from the end
  long (*tell)(void* context);
  long (*length)(void* context);
};

struct PlnTrackTags {
  bool has_length;
  int length_ms;
  bool has_tag;  // the texts and numbers below come from the format's own tag
  unsigned track;
  std::size_t pictures;
};

enum PlnTagText { kPlnTagTitle, kPlnTagArtist, kPlnTagAlbum, kPlnTagAlbumArtist, kPlnTagDisc };
// A text of the tag as TagLib gives it in UTF-8, untrimmed.
using PlnTagTextOut = void (*)(void* context, int which, const char* text, std::size_t size);

// False when TagLib makes nothing of the file.
bool pln_tags_track(const PlnTagReads* reads, PlnTrackTags* out, PlnTagTextOut text, void* context);
// The first picture of the file's tag, its type to `mime` and its bytes to `bytes`; false when there is none.
bool pln_tags_picture(const PlnTagReads* reads, PlnTake mime, PlnTake bytes, void* sink);
}
