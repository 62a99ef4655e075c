#include "platform/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pln {

std::optional<ReadableFile> ReadableFile::open(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return ReadableFile(std::move(fd), static_cast<std::uint64_t>(st.st_size));
}

std::optional<std::filesystem::path> ReadableFile::real_path() const {
  std::error_code ec;
  auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd_.get()), ec);
  // A file deleted since it was opened reads as "<path> (deleted)"; it is nowhere now.
  if (ec || real.empty() || real.native().ends_with(" (deleted)")) return std::nullopt;
  return real;
}

std::optional<std::string> ReadableFile::read_rest(std::uint64_t cap) {
  // Sized from the file (one byte more, so its end shows at once) and read straight into the result.
  std::uint64_t want = std::min<std::uint64_t>(size_, cap) + 1;
  std::string out;
  bool failed = false;
  out.resize_and_overwrite(static_cast<std::size_t>(want), [&](char* p, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::read(fd_.get(), p + got, n - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  });
  if (failed) return std::nullopt;
  if (out.size() < want) return out;
  // The file grew since it was opened: go on in pieces.
  char buf[65536];
  for (;;) {
    if (out.size() > cap) return std::nullopt;
    ssize_t n = ::read(fd_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (out.size() > cap) return std::nullopt;
  return out;
}

std::FILE* ReadableFile::into_stream() && {
  UniqueFd fd = std::move(fd_);
  std::FILE* f = ::fdopen(fd.get(), "rb");
  if (f) fd.release();  // the stream owns it now
  return f;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t cap) {
  auto file = ReadableFile::open(path);
  if (!file || file->size() > cap) return std::nullopt;
  return file->read_rest(cap);
}

std::optional<std::string> ReadableFile::read_head(std::size_t n) const {
  std::string out;
  std::size_t got = 0;
  out.resize(n);
  while (got < n) {
    const auto r = read_some_at(fd_.get(), out.data() + got, n - got, got);
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += std::size_t(r);
  }
  out.resize(got);
  return out;
}

bool read_exact_at(int fd, std::uint64_t offset, std::size_t n, std::string& out) {
  // Read straight into the string: a page is read on every request, and zeroing it first costs as much.
  std::size_t got = 0;
  out.resize_and_overwrite(n, [&](char* p, std::size_t) {
    while (got < n) {
      const auto r = read_some_at(fd, p + got, n - got, offset + got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  });
  return got == n;
}

std::int64_t read_some_at(int fd, void* data, std::size_t n, std::uint64_t offset) {
  for (;;) {
    const ssize_t r = ::pread(fd, data, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

std::optional<std::uint64_t> descriptor_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::filesystem::path open_file_path(int fd) { return std::filesystem::path("/proc/self/fd") / std::to_string(fd); }

std::FILE* read_stream_of(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return nullptr;
  std::FILE* f = ::fdopen(copy.get(), "rb");
  if (f) copy.release();  // the stream owns it now
  return f;
}

}  // namespace pln
