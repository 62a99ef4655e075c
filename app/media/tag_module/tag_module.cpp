/*
 * Answers two questions about an audio file, its texts and numbers or its first picture, through
 * two exported C functions. Each wraps the caller's read callbacks in a Stream, lets TagLib's
 * FileRef work out the kind of file, and has choose_tag settle on one tag and go through its
 * pictures. Results leave through the caller's callbacks as pointer and size, so no TagLib or C++
 * library type crosses the boundary. Both functions turn an exception into false.
 */
#include "media/tag_module/tag_module.hpp"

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
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <optional>
#include <string>

#include "core/ascii.hpp"

// C linkage keeps the names unmangled, so they can be looked up as written; default visibility
// keeps them exported even where the module is built with hidden symbols.
#define PLN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A read-only TagLib stream over the caller's reads.
class Stream : public TagLib::IOStream {
 public:
  // Keeps a reference, not a copy: the caller's struct must outlive the stream. Both entry points
  // make the stream as a local, so it ends before they return.
  explicit Stream(const PlnTagReads& reads) : reads_(reads) {}

  TagLib::FileName name() const override { return reads_.name; }
  // A refused read never calls the sink, so `out` stays empty and TagLib sees a read that brought
  // nothing.
  TagLib::ByteVector readBlock(unsigned long length) override {
    TagLib::ByteVector out;
    reads_.read(
        reads_.context, length,
        [](void* sink, const char* data, std::size_t size) {
          // setData replaces what is there, so a read has to hand over its bytes in one call. The
          // size narrows to 32 bits, far above the 16 MiB that TagStream allows one read.
          static_cast<TagLib::ByteVector*>(sink)->setData(data, static_cast<unsigned int>(size));
        },
        &out);
    return out;
  }
  // The interface demands the writing calls; here they do nothing, so nothing TagLib does through
  // this stream can change the file.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override {
    // Spells the position out as the numbers PlnTagReads promises, so the caller needs no TagLib
    // header.
    reads_.seek(reads_.context, offset, p == Beginning ? 0 : p == Current ? 1 : 2);
  }
  long tell() const override { return reads_.tell(reads_.context); }
  long length() override { return reads_.length(reads_.context); }
  void truncate(long) override {}

 private:
  const PlnTagReads& reads_;
};

// Tags may name a picture's type by a bare word: "PNG" becomes "image/png", "JPG" becomes
// "image/jpeg", and so does an empty type. Anything else, such as "image/webp", is returned as
// declared, its case untouched.
std::string picture_mime(std::string declared) {
  std::string lower = pln::ascii_lower(declared);
  if (lower.empty()) return "image/jpeg";
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  return declared;
}

struct Picture {
  std::string bytes;
  std::string mime;
};

// The format's own tag and the pictures it holds: ID3v2 (APIC), the Xiph comment (with FLAC's picture
// blocks and METADATA_BLOCK_PICTURE), MP4 items (covr), RIFF INFO; else the first tag the file has.
// Pictures are counted; only the first is copied out, and only when it is wanted.
struct TagChoice {
  // Belongs to the TagLib file, so it is valid only while the FileRef it came from lives; null
  // when no tag was chosen.
  TagLib::Tag* tag = nullptr;
  bool want_picture = false;
  std::size_t pictures = 0;
  std::optional<Picture> first;

  void add(const TagLib::ByteVector& data, const std::string& mime) {
    // Of three pictures the first is kept and the count ends at 3. Without want_picture no bytes
    // are copied, however large the pictures are.
    if (want_picture && !first) first = Picture{std::string(data.data(), data.size()), mime};
    ++pictures;
  }
};

// TagLib may hold an APIC frame as another frame class when it could not read it as a picture; the
// cast leaves such frames out of the count.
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

// The casts find the file's real class, and within it the first tag that qualifies wins whole:
// texts are not merged from two tags. An MP3 with both ID3v2 and APE tags is read from ID3v2
// alone, even if its title is empty. With no match `tag` stays null, which both callers check.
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
      // The picture blocks come before those inside the comment, so with two blocks and one
      // embedded picture the count is 3 and the first block is the one copied.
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
          // MP4 stores the art's type as a code, not as text; JPEG and any code not listed go out
          // as image/jpeg.
          const char* mime = art.format() == TagLib::MP4::CoverArt::PNG   ? "image/png"
                             : art.format() == TagLib::MP4::CoverArt::BMP ? "image/bmp"
                             : art.format() == TagLib::MP4::CoverArt::GIF ? "image/gif"
                                                                          : "image/jpeg";
          c.add(art.data(), mime);
        }
    }
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    // An INFO tag that is present but blank must not hide a filled ID3v2 tag, hence the check of
    // its content.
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
  // An absent key and a key without values both give an empty string; of several values only the
  // first is used.
  auto it = props.find(key);
  if (it == props.end() || it->second.isEmpty()) return {};
  return it->second.front().to8Bit(true);
}

// The text is usually a temporary, so the receiver must copy it during the call; the size goes
// along because the text may hold zero bytes.
void put(PlnTagTextOut text, void* context, int which, const std::string& s) {
  text(context, which, s.data(), s.size());
}

}  // namespace

// True means TagLib could open the file, not that it has a tag: an untagged file gives true with
// has_tag false and no text callbacks. With a tag all five texts are handed out, empty ones for
// missing items.
PLN_EXPORT bool pln_tags_track(const PlnTagReads* reads, PlnTrackTags* out, PlnTagTextOut text, void* context) {
  try {
    *out = {};
    Stream stream(*reads);
    // `stream` is declared first so that it outlives `ref`, which reads through it until it is
    // destroyed.
    TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
    if (ref.isNull()) return false;
    if (auto* props = ref.audioProperties()) {
      out->has_length = true;
      out->length_ms = props->lengthInMilliseconds();
    }
    TagChoice c = choose_tag(ref.file(), false);
    if (c.tag) {
      out->has_tag = true;
      put(text, context, kPlnTagTitle, c.tag->title().to8Bit(true));
      put(text, context, kPlnTagArtist, c.tag->artist().to8Bit(true));
      put(text, context, kPlnTagAlbum, c.tag->album().to8Bit(true));
      const TagLib::PropertyMap props = ref.file()->properties();
      put(text, context, kPlnTagAlbumArtist, item(props, "ALBUMARTIST"));
      out->track = c.tag->track();
      put(text, context, kPlnTagDisc, item(props, "DISCNUMBER"));
      out->pictures = c.pictures;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// The type is handed over before the bytes, both to the same sink, and neither callback runs
// unless there is a picture.
PLN_EXPORT bool pln_tags_picture(const PlnTagReads* reads, PlnTake mime, PlnTake bytes, void* sink) {
  try {
    Stream stream(*reads);
    // The length isn't wanted here, so the reads for audio properties are spared.
    TagLib::FileRef ref(&stream, false);
    if (ref.isNull()) return false;
    TagChoice c = choose_tag(ref.file(), true);
    if (!c.tag || !c.first) return false;
    mime(sink, c.first->mime.data(), c.first->mime.size());
    bytes(sink, c.first->bytes.data(), c.first->bytes.size());
    return true;
  } catch (...) {
    return false;
  }
}
