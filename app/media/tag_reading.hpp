// Reading audio tags with limits: TagLib reads from a file we opened and checked (a regular file, never a
// FIFO), every read it asks for is cut to what the file holds and refused past a cap, and the scan's
// workers share a memory budget. A tag claiming a 250 MiB picture in a 300 KiB file costs 300 KiB.
#pragma once
#include <taglib/tiostream.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/read_file.hpp"

namespace pln {

// No single read of a tag goes past this: a larger tag, frame or picture is left unread.
inline constexpr std::uint64_t kMaxTagRead = 16ull << 20;
// What a text item may hold once read; longer ones are cut at a character boundary.
inline constexpr std::size_t kMaxTagText = 1024;

// A read-only TagLib stream over an open regular file. `name` gives TagLib the kind by its extension.
class TagStream : public TagLib::IOStream {
 public:
  TagStream(ReadableFile file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

  TagLib::FileName name() const override { return name_.c_str(); }
  // At most what is left of the file; nothing (and no allocation) when that is more than kMaxTagRead.
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return long(position_); }
  long length() override { return long(file_.size()); }
  void truncate(long) override {}

  // Whether some read was refused for its size.
  bool refused() const { return refused_; }

 private:
  ReadableFile file_;
  std::string name_;
  std::uint64_t position_ = 0;
  bool refused_ = false;
};

// Bytes the scan's workers may hold at once for the tags they read. A worker waits until its share fits;
// one alone always goes ahead, so a share larger than the whole never waits for ever.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}

  class Share {
   public:
    Share(MemoryBudget& budget, std::uint64_t bytes);
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share();

   private:
    MemoryBudget& budget_;
    std::uint64_t bytes_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
};

}  // namespace pln
