/*
 * Writes files and folders under a temporary name in the target's own folder, then moves them into
 * place, so filling never happens under the target's name. For a file the order is beside, fill,
 * finish, place: beside records the folder and takes a fresh name, finish settles mode and sync,
 * and a successful rename sets placed_, which keeps the destructor from removing the result. A
 * target given as a HeldEntry is reached through its open folder descriptor, otherwise by path.
 * The free functions run that sequence and leave the cleanup after a failed step to the
 * destructor.
 */
#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <expected>

#include <fmt/format.h>

#include "platform/durable_file.hpp"
#include "platform/folder_names.hpp"
#include "platform/os_error.hpp"
#include "platform/processes.hpp"
#include "platform/rename_noreplace.hpp"
#include "platform/replace_read.hpp"
#include "platform/temp_sweep.hpp"
#include "platform/trash.hpp"

namespace pln {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".pagelin-", kEnd = ".tmp";
// Room for the mark, the numbers and the end inside a name of 255 bytes.
constexpr std::size_t kTargetBytes = 200;

// Shared by all threads of the process, so two writers of the same target get different names. The
// first serial is 1.
std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A process id repeats: each start in a pid namespace (a sandbox, a container) gets the same one, and its
// serials start again at 1, so a name may be a killed run's leftover or another sandbox's file; the next
// serial is tried then, as when a sweep took the file before it was locked.
constexpr int kNameTries = 1000;

// Calls `make` with new serials until it succeeds. `make` reports failure as an errno value:
// EEXIST (name taken) and EAGAIN (lost before it was locked) lead to another try, anything else
// ends at once, as does the last permitted try, with that error's text.
template <class Make>
auto fresh_name(const Make& make) -> Result<typename decltype(make(0))::value_type> {
  for (int tries = 1;; ++tries) {
    auto made = make(next_serial());
    if (made) return std::move(*made);
    if ((made.error() != EEXIST && made.error() != EAGAIN) || tries == kNameTries)
      return fail(os_error_text(made.error()));
  }
}

// A bare name such as "a.txt" has an empty parent, which cannot be opened or synced as a folder;
// "." stands in for it.
fs::path folder_of(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

// Only the target part is cut, so the longest name is 1 + 200 + 9 + 10 + 1 + 20 + 4 = 245 bytes
// with a ten-digit pid and a twenty-digit serial. Target "a.txt", pid 4711 and serial 3 give
// ".a.txt.pagelin-4711-3.tmp".
std::string temp_name(std::string_view target_name, std::uint32_t pid, std::uint64_t serial) {
  return fmt::format(".{}{}{}-{}{}", target_name.substr(0, kTargetBytes), kMark, pid, serial, kEnd);
}

std::optional<std::uint32_t> temp_writer(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kEnd)) return std::nullopt;
  name.remove_suffix(kEnd.size());
  // The last mark counts, since the target's name may itself contain one:
  // ".a.pagelin-1-2.tmp.pagelin-7-9.tmp" belongs to 7. A mark at 0 means that the leading dot is
  // the mark's own, which temp_name never produces.
  const auto mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  const std::string_view numbers = name.substr(mark + kMark.size());
  const auto dash = numbers.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = numbers.substr(0, dash), serial = numbers.substr(dash + 1);
  if (!all_digits(pid) || !all_digits(serial)) return std::nullopt;
  std::uint32_t out = 0;
  // Digits alone are not enough: a pid above 4294967295 does not fit and the name is not taken for
  // ours.
  if (std::from_chars(pid.data(), pid.data() + pid.size(), out).ec != std::errc()) return std::nullopt;
  return out;
}

Result<TempFile> TempFile::beside(const TempLedger& ledger, const fs::path& target) {
  const fs::path folder = folder_of(target);
  // Recorded before the file exists: a crash in between leaves a record with nothing to sweep, not
  // a temporary in a folder that no sweep visits.
  ledger.record(folder);
  NewFile file = TRY(fresh_name([&](std::uint64_t serial) {
    return NewFile::try_create(folder / temp_name(target.filename().native(), current_pid(), serial));
  }));
  return TempFile(std::move(file), target);
}

Result<TempFile> TempFile::beside(const TempLedger& ledger, const HeldEntry& target) {
  const fs::path folder = folder_of(target.path());
  ledger.record(folder);
  NewFile file = TRY(fresh_name([&](std::uint64_t serial) {
    return NewFile::try_create_in(target.folder_descriptor(), folder / temp_name(target.name(), current_pid(), serial));
  }));
  return TempFile(std::move(file), target.path());
}

TempFile::~TempFile() {
  if (file_ && !placed_) discard();
}

void TempFile::discard() {
  // Does nothing after a placement or an earlier discard, so the destructor may follow an explicit
  // call.
  if (!file_ || placed_) return;
  // Only our own file: a name taken over by another file meanwhile is left alone.
  (void)file_->remove();
  file_.reset();
}

Status TempFile::finish(WriteMode mode, std::optional<fs::perms> file_mode) const {
  fs::perms replaced = fs::perms(0644);
  struct stat st {};
  const int folder = file_->folder_descriptor();
  // Both calls follow a link, so the mode is that of the file it points to. The mask drops the
  // file type: 0100640 becomes 0640.
  if (folder >= 0 ? ::fstatat(folder, target_.filename().c_str(), &st, 0) == 0 : ::stat(target_.c_str(), &st) == 0)
    replaced = fs::perms(st.st_mode & 07777);
  // Set before the sync, so that the sync comes after the last change to the file.
  TRY(file_->set_mode(file_mode ? *file_mode : replaced));
  if (mode == WriteMode::Durable) TRY(file_->sync());
  // Checked last, close to the rename: if the name is gone or belongs to another file, place would
  // move the wrong thing.
  if (!file_->still_named()) return fail(os_error_text(ENOENT));
  return {};
}

Status TempFile::place(WriteMode mode, Placement placement) {
  if (const int folder = file_->folder_descriptor(); folder >= 0) {
    // With the flag the kernel checks for the target and renames in one step, so a file that
    // appears at the last moment is not overwritten.
    const unsigned flags = placement == Placement::NoReplace ? RENAME_NOREPLACE : 0;
    if (::renameat2(folder, path().filename().c_str(), folder, target_.filename().c_str(), flags) != 0)
      return fail(os_error_text(errno));
    // Set before the folder sync: if that sync fails the caller gets an error, but the file
    // already bears the target's name and must not be discarded.
    placed_ = true;
    if (mode == WriteMode::Durable && ::fsync(folder) != 0) return fail(os_error_text(errno));
    return {};
  }
  if (placement == Placement::NoReplace) {
    if (auto ec = rename_no_replace_code(path(), target_)) return fail(os_error_text(ec));
  } else {
    std::error_code ec;
    fs::rename(path(), target_, ec);
    if (ec) return fail(os_error_text(ec));
  }
  placed_ = true;
  if (mode == WriteMode::Durable) TRY(sync_folder(folder_of(target_)));
  return {};
}

// Takes no WriteMode and sets placed_ only on success, so after a refusal the temporary is still
// removed by discard or the destructor.
Status TempFile::place_over(const FileStamp& read) {
  const int folder = file_->folder_descriptor();
  TRY(folder >= 0 ? replace_read_at(folder, path().filename().native(), folder, target_, read)
                  : replace_read(path(), target_, read));
  placed_ = true;
  return {};
}

Result<TempFolder> TempFolder::beside(const TempLedger& ledger, const fs::path& target) {
  UniqueFd parent(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) return fail(os_error_text(errno));
  return made_in(ledger, std::move(parent), target);
}

Result<TempFolder> TempFolder::beside(const TempLedger& ledger, const HeldEntry& target) {
  // A descriptor of its own, since the TempFolder closes its parent when it ends and the held
  // entry keeps using its own.
  UniqueFd parent = duplicate_descriptor(target.folder_descriptor());
  if (!parent) return fail(os_error_text(errno));
  return made_in(ledger, std::move(parent), target.path());
}

// Makes the folder, opens it, locks it and checks its name, in that order; a failed lock or a
// changed name moves on to the next serial. Both descriptors go into the result, and the open one
// carries the lock.
Result<TempFolder> TempFolder::made_in(const TempLedger& ledger, UniqueFd parent, const fs::path& target) {
  const fs::path folder = folder_of(target);
  ledger.record(folder);
  struct Made {
    std::string name;
    UniqueFd fd;
  };
  Made made = TRY(fresh_name([&](std::uint64_t serial) -> std::expected<Made, int> {
    std::string name = temp_name(target.filename().native(), current_pid(), serial);
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0) return std::unexpected(errno);
    UniqueFd fd(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      // Saved first, because the cleanup call may overwrite errno.
      const int why = errno;
      (void)::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
      return std::unexpected(why);
    }
    // A sweep may take the folder in the moment before the lock, as with a file.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !still_named(parent.get(), name, fd.get()))
      return std::unexpected(EAGAIN);
    return Made{std::move(name), std::move(fd)};
  }));
  return TempFolder(folder / made.name, target, std::move(made.fd), std::move(parent));
}

// Compares device and inode, which together identify a folder whatever it is called; a link now
// bearing the name is looked at itself and does not match.
bool TempFolder::still_named(int parent, const std::string& name, int fd) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TempFolder::~TempFolder() {
  if (fd_ && !placed_) discard();
}

Status TempFolder::place() {
  // Covers the folder's entries, not the contents of the files in it: whoever fills the folder
  // syncs those before calling place.
  if (::fsync(fd_.get()) != 0) return fail(os_error_text(errno));
  if (::renameat2(parent_.get(), path_.filename().c_str(), parent_.get(), target_.filename().c_str(),
                  RENAME_NOREPLACE) != 0)
    return fail(os_error_text(errno));
  placed_ = true;
  if (::fsync(parent_.get()) != 0) return fail(os_error_text(errno));
  return {};
}

// Goes one level deep: files and links are unlinked, and an inner folder is removed only if it is
// empty. Closing the descriptor comes last, as that releases the lock which keeps a sweep away.
void TempFolder::discard() {
  if (!fd_ || placed_) return;
  if (auto names = folder_names(fd_.get()))
    for (const auto& name : *names)
      if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno == EISDIR)
        (void)::unlinkat(fd_.get(), name.c_str(), AT_REMOVEDIR);
  // The name goes only while it still is this folder.
  const std::string name = path_.filename().native();
  if (still_named(parent_.get(), name, fd_.get())) (void)::unlinkat(parent_.get(), name.c_str(), AT_REMOVEDIR);
  fd_.reset();
}

// The check runs after finish, so it sees the final bytes and mode, and before the rename, so a
// rejected file never reaches the target.
Status write_beside(const TempLedger& ledger, const fs::path& target, WriteMode mode, Placement placement,
                    const FillTemp& fill, const CheckTemp& verify) {
  TempFile temp = TRY(TempFile::beside(ledger, target));
  TRY(fill(temp));
  TRY(temp.finish(mode));
  if (verify) TRY(verify(temp.path()));
  return temp.place(mode, placement);
}

namespace {

// "Couldn't write <target>: <the system's message alone>.", as this sentence always gave it.
Status couldnt_write(const fs::path& target, Status written) {
  if (written) return {};
  std::string why = written.error();
  // Turns "No space left on device (os error 28)" into "No space left on device"; text without
  // that ending stays whole.
  if (const auto code = why.rfind(" (os error "); code != std::string::npos && why.ends_with(')')) why.resize(code);
  return fail(fmt::format("Couldn't write {}: {}.", target.string(), why));
}

}  // namespace

Status write_bytes_beside(const TempLedger& ledger, const fs::path& target, std::string_view bytes, WriteMode mode,
                          Placement placement, std::optional<fs::perms> file_mode) {
  // The steps run in a lambda called on the spot, so that an early return by TRY still passes
  // through couldnt_write.
  return couldnt_write(target, [&]() -> Status {
    TempFile temp = TRY(TempFile::beside(ledger, target));
    TRY(temp.file().write(bytes));
    TRY(temp.finish(mode, file_mode));
    return temp.place(mode, placement);
  }());
}

Status write_bytes_beside(const TempLedger& ledger, const HeldEntry& target, std::string_view bytes, WriteMode mode) {
  return couldnt_write(target.path(), [&]() -> Status {
    TempFile temp = TRY(TempFile::beside(ledger, target));
    TRY(temp.file().write(bytes));
    TRY(temp.finish(mode));
    return temp.place(mode, Placement::Replace);
  }());
}

namespace {

// The temporary's bytes streamed from the file open as `in`.
FillTemp copy_from(int in) {
  // Holds only the descriptor's number, so the caller keeps it open while the function runs.
  // Reading starts at the current offset, in blocks of 1 MiB.
  return [in](const TempFile& t) -> Status {
    std::string block(std::size_t{1} << 20, '\0');
    for (;;) {
      const ssize_t n = ::read(in, block.data(), block.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(os_error_text(errno));
      if (n == 0) return {};
      TRY(t.file().write(std::string_view(block.data(), std::size_t(n))));
    }
  };
}

Result<UniqueFd> open_source(const fs::path& source) {
  // O_NOFOLLOW makes the open fail when the source itself is a link.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return fail(fmt::format("Couldn't read {}: {}.", source.string(), std::strerror(errno)));
  return in;
}

}  // namespace

Status copy_file_beside(const TempLedger& ledger, const fs::path& source, const fs::path& target, WriteMode mode) {
  const UniqueFd in = TRY(open_source(source));
  return couldnt_write(target, write_beside(ledger, target, mode, Placement::Replace, copy_from(in.get())));
}

Status copy_file_beside(const TempLedger& ledger, int source, const HeldEntry& target, WriteMode mode) {
  // The caller may have read from it already, and copying from that offset would drop the
  // beginning. A descriptor that cannot seek, such as a pipe, fails here.
  if (::lseek(source, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
  return couldnt_write(target.path(), [&]() -> Status {
    TempFile temp = TRY(TempFile::beside(ledger, target));
    TRY(copy_from(source)(temp));
    TRY(temp.finish(mode));
    return temp.place(mode, Placement::Replace);
  }());
}

}  // namespace pln
