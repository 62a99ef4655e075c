// Interposes the libc calls of file_op_shim.hpp from the test executable itself: its definitions come
// first in symbol lookup, so calls from our code and from libstdc++ (std::filesystem) reach them; each
// forwards to the next definition (the sanitizer's interceptor or libc).
#include "file_op_shim.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

namespace pln::file_op_shim {

namespace {

// Makes a chosen file operation fail or kill the process, and runs one-shot actions just ahead of
// chosen renames and creations. The libc replacements at the end run a matching hook, ask
// fault_now whether to fail, and only then call the real function. The counter state here is
// separate from the hooks, which fire whether or not the shim is armed. run_armed does its arming
// inside a forked child, so neither a kill nor the count reaches the test process.
std::atomic<bool> g_armed{false};
std::atomic<std::uint64_t> g_count{0};
std::uint64_t g_at = 0;
Fault g_fault = Fault::Kill;

}  // namespace

// Switches on last, once the target, the fault and a zero count are in place. The first counted
// call then becomes number 1, so k = 0 matches no call.
void arm(std::uint64_t k, Fault fault) {
  g_at = k;
  g_fault = fault;
  g_count = 0;
  g_armed = true;
}

void disarm() { g_armed = false; }

namespace {

// Guards the rename slot and the create slot alike. Each slot holds one action, so registering
// another before the first has fired replaces it.
std::mutex g_hook_mutex;
std::string g_hook_name;
bool g_hook_prefix = false;  // the name is a prefix of the target's last name
std::function<void()> g_hook;

}  // namespace

void before_rename_to(std::string name, std::function<void()> action) {
  std::lock_guard l(g_hook_mutex);
  g_hook_name = std::move(name);
  g_hook_prefix = false;
  g_hook = std::move(action);
}

void before_rename_starting(std::string prefix, std::function<void()> action) {
  std::lock_guard l(g_hook_mutex);
  g_hook_name = std::move(prefix);
  g_hook_prefix = true;
  g_hook = std::move(action);
}

std::string g_create_prefix;
std::function<void()> g_create_hook;

void before_create(std::string prefix, std::function<void()> action) {
  std::lock_guard l(g_hook_mutex);
  g_create_prefix = std::move(prefix);
  g_create_hook = std::move(action);
}

// The hook of before_create, taken when `path` is a name it waits for.
void create_hook(const char* path) {
  std::function<void()> action;
  {
    std::lock_guard l(g_hook_mutex);
    if (!g_create_hook) return;
    // Only the last path component is compared: "out/.tmp7" gives ".tmp7", and a path without a
    // slash is used whole.
    const char* last = std::strrchr(path, '/');
    if (!std::string_view(last ? last + 1 : path).starts_with(g_create_prefix)) return;
    action = std::move(g_create_hook);
    // A moved-from std::function has an unspecified value, so the slot is cleared explicitly to
    // keep the action to a single run.
    g_create_hook = nullptr;
  }
  // Runs after the lock is released, because the action may create files itself and come back
  // here, and std::mutex cannot be locked twice by one thread.
  action();
}

// The hook of before_rename_to, taken (so its own renames pass) when `to` names its file.
void rename_hook(const char* to) {
  std::function<void()> action;
  {
    std::lock_guard l(g_hook_mutex);
    if (!g_hook) return;
    const char* last = std::strrchr(to, '/');
    const std::string_view name = last ? last + 1 : to;
    // With the name "page.png", an exact hook ignores "page.png.bak" while a prefix hook takes it.
    // A call that doesn't match leaves the hook waiting.
    if (g_hook_prefix ? !name.starts_with(g_hook_name) : name != g_hook_name) return;
    action = std::move(g_hook);
    g_hook = nullptr;
  }
  action();
}

// True when this operation is to fail; never returns when it is to be killed.
bool fault_now() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  // The atomic increment gives each call its own number, so just one call gets k even with several
  // threads. Later calls keep counting but pass, so a failure is injected once.
  if (++g_count != g_at) return false;
  // SIGKILL cannot be caught, so no destructor, exit handler or stdio flush runs, and the files
  // stay as the earlier operations left them.
  if (g_fault == Fault::Kill) ::kill(::getpid(), SIGKILL);
  errno = ENOSPC;
  return true;
}

Ended run_armed(std::uint64_t k, Fault fault, const std::function<Status()>& work) {
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
  // and could write it a second time.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    arm(k, fault);
    const bool done = work().has_value();
    // Counting goes on past the fault, hence >=. If the work makes 5 operations, k = 3 ends with a
    // count of 5 and was reached, while k = 6 was not. The exit code carries this and the work's
    // result to the parent: 0 or 9 when not reached, 1 or 2 when reached.
    const bool reached = g_count >= k;
    disarm();
    ::_exit(!reached ? (done ? 0 : 9) : (done ? 1 : 2));
  }
  int status = 0;
  // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Only SIGKILL counts as the planned kill; death by another signal, such as a segmentation
  // fault, is Broken.
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGKILL ? Ended::Killed : Ended::Broken;
  switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1) {
    case 0: return Ended::NotReached;
    case 1: return Ended::Succeeded;
    case 2: return Ended::Failed;
    // Takes in code 9, where the work failed before operation k, and any other exit code.
    default: return Ended::Broken;
  }
}

}  // namespace pln::file_op_shim

namespace {

using pln::file_op_shim::fault_now;
using pln::file_op_shim::rename_hook;

template <class F>
F next_of(const char* name) {
  // RTLD_NEXT searches the objects after this one; a plain lookup would find the replacement
  // itself and recurse without end.
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool changes_files(int flags) { return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0; }

// The open calls read their mode through `...` only when the flags say one follows; `lead` are the
// arguments before the flags.
template <class Next, class... Lead>
int open_with(Next next, va_list ap, int flags, Lead... lead) {
  // O_TMPFILE contains the O_DIRECTORY bit, so all its bits are compared. Testing for any bit
  // would read a mode that a plain O_DIRECTORY open never passed.
  mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
  // The path is the last leading argument: index 0 for open, index 1 for openat, where the folder
  // descriptor comes first.
  if (flags & O_CREAT) pln::file_op_shim::create_hook(std::get<sizeof...(Lead) - 1>(std::tuple(lead...)));
  if (changes_files(flags) && fault_now()) return -1;
  return next(lead..., flags, mode);
}

}  // namespace

// The static makes the lookup happen once per function, on its first call, and decltype takes the
// pointer type from the libc declaration.
#define PLN_NEXT(name) static auto next = next_of<decltype(&::name)>(#name)

extern "C" {

// The body of an open call, given the arguments before its flags.
#define PLN_OPEN(name, ...)                         \
  PLN_NEXT(name);                                   \
  va_list ap;                                       \
  va_start(ap, flags);                              \
  int fd = open_with(next, ap, flags, __VA_ARGS__); \
  va_end(ap);                                       \
  return fd

// The macro is the whole body and relies on the parameter being named flags. The path must be the
// last argument given to it.
int open(const char* path, int flags, ...) { PLN_OPEN(open, path); }
int open64(const char* path, int flags, ...) { PLN_OPEN(open64, path); }
int openat(int dir, const char* path, int flags, ...) { PLN_OPEN(openat, dir, path); }
int openat64(int dir, const char* path, int flags, ...) { PLN_OPEN(openat64, dir, path); }

int creat(const char* path, mode_t mode) {
  PLN_NEXT(creat);
  if (fault_now()) return -1;
  return next(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
  PLN_NEXT(fopen);
  // Modes such as "w", "ab" and "r+" count, while "r" and "rb" pass uncounted.
  if (std::strpbrk(mode, "wa+") && fault_now()) return nullptr;
  return next(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  PLN_NEXT(fopen64);
  if (std::strpbrk(mode, "wa+") && fault_now()) return nullptr;
  return next(path, mode);
}

size_t fwrite(const void* buf, size_t size, size_t n, FILE* file) {
  PLN_NEXT(fwrite);
  // Standard output and error are left out, so log or test messages neither shift the numbering
  // nor take the fault. Zero items written is how fwrite reports failure.
  if (file != stdout && file != stderr && fault_now()) return 0;
  return next(buf, size, n, file);
}

int mkstemps(char* tmpl, int suffix) {
  PLN_NEXT(mkstemps);
  if (fault_now()) return -1;
  return next(tmpl, suffix);
}

ssize_t write(int fd, const void* buf, size_t n) {
  PLN_NEXT(write);
  // Descriptors 0 to 2 are the standard streams and stay uncounted, as in fwrite.
  if (fd > 2 && fault_now()) return -1;
  return next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  PLN_NEXT(pwrite);
  if (fault_now()) return -1;
  return next(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at) {
  PLN_NEXT(pwrite64);
  if (fault_now()) return -1;
  return next(fd, buf, n, at);
}

int ftruncate(int fd, off_t size) noexcept {
  PLN_NEXT(ftruncate);
  if (fault_now()) return -1;
  return next(fd, size);
}

int fchmod(int fd, mode_t mode) noexcept {
  PLN_NEXT(fchmod);
  if (fault_now()) return -1;
  return next(fd, mode);
}

int fsync(int fd) {
  PLN_NEXT(fsync);
  // An injected failure skips the flush, but bytes from earlier writes remain in the file.
  if (fault_now()) return -1;
  return next(fd);
}

int fdatasync(int fd) {
  PLN_NEXT(fdatasync);
  if (fault_now()) return -1;
  return next(fd);
}

int rename(const char* from, const char* to) noexcept {
  PLN_NEXT(rename);
  // The hook goes before the count, so file operations made by its action while armed take numbers
  // ahead of this rename.
  rename_hook(to);
  if (fault_now()) return -1;
  return next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  PLN_NEXT(renameat);
  rename_hook(to);
  if (fault_now()) return -1;
  return next(from_dir, from, to_dir, to);
}

int link(const char* from, const char* to) noexcept {
  PLN_NEXT(link);
  if (fault_now()) return -1;
  return next(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) noexcept {
  PLN_NEXT(linkat);
  if (fault_now()) return -1;
  return next(from_dir, from, to_dir, to, flags);
}

int symlink(const char* target, const char* path) noexcept {
  PLN_NEXT(symlink);
  if (fault_now()) return -1;
  return next(target, path);
}

int mkdirat(int dir, const char* path, mode_t mode) noexcept {
  PLN_NEXT(mkdirat);
  pln::file_op_shim::create_hook(path);
  if (fault_now()) return -1;
  return next(dir, path, mode);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) noexcept {
  PLN_NEXT(renameat2);
  // If flags hold RENAME_NOREPLACE and the action creates the target, the real call then fails
  // with EEXIST.
  rename_hook(to);
  if (fault_now()) return -1;
  return next(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) noexcept {
  PLN_NEXT(unlink);
  // The fault comes before the real call, so a failed or killed removal leaves the file in place.
  if (fault_now()) return -1;
  return next(path);
}

int unlinkat(int dir, const char* path, int flags) noexcept {
  PLN_NEXT(unlinkat);
  if (fault_now()) return -1;
  return next(dir, path, flags);
}

int mkdir(const char* path, mode_t mode) noexcept {
  PLN_NEXT(mkdir);
  // Fires on the attempt, so a mkdir that then finds the folder already there has used up the hook
  // too.
  pln::file_op_shim::create_hook(path);
  if (fault_now()) return -1;
  return next(path, mode);
}

int rmdir(const char* path) noexcept {
  PLN_NEXT(rmdir);
  if (fault_now()) return -1;
  return next(path);
}

int remove(const char* path) noexcept {
  PLN_NEXT(remove);
  if (fault_now()) return -1;
  return next(path);
}

}  // extern "C"
