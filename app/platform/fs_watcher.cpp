#include "platform/fs_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <spdlog/spdlog.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/log.hpp"
#include "core/path_within.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

void Debouncer::add(FsEvent event, Time now) {
  last_ = now;
  std::string key = std::to_string(static_cast<int>(event.kind)) + (event.rescan ? "r" : "-");
  for (const auto& p : event.paths) key += '\0' + p.native();
  if (seen_.insert(std::move(key)).second) events_.push_back(std::move(event));
}

void Debouncer::add_error(std::string error, Time now) {
  last_ = now;
  errors_.push_back(std::move(error));
}

std::vector<FsBatch> Debouncer::take_due(Time now) {
  std::vector<FsBatch> out;
  if (empty() || now - last_ < quiet_) return out;
  if (!errors_.empty()) out.emplace_back(std::unexpected(std::move(errors_)));
  if (!events_.empty()) out.emplace_back(std::move(events_));
  errors_.clear();
  events_.clear();
  seen_.clear();
  return out;
}

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MODIFY | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_EXCL_UNLINK | IN_ONLYDIR;

class InotifyWatcher final : public FsWatcher {
 public:
  InotifyWatcher(UniqueFd inotify_fd, UniqueFd stop_fd, FsWatcherOptions options, FsBatchHandler handler)
      : ifd_(std::move(inotify_fd)),
        stop_fd_(std::move(stop_fd)),
        clock_(options.clock ? *options.clock : system_clock()),
        tick_(options.tick.value_or(options.quiet / 4)),
        handler_(std::move(handler)),
        debouncer_(options.quiet) {
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
  }

  Status watch(const fs::path& root) override {
    std::lock_guard l(mutex_);
    int wd = ::inotify_add_watch(ifd_.get(), root.c_str(), kMask);
    if (wd < 0) {
      int err = errno;
      logger("app_lib::watcher")->warn("A folder cannot be watched for changes: {}{}", std::strerror(err), hint(err));
      return fail(std::string("The folder cannot be watched: ") + std::strerror(err));
    }
    dirs_.try_emplace(wd, root);
    roots_.push_back(root);
    root_wds_.insert(wd);
    add_below(root);
    return {};
  }

 private:
  static std::string_view hint(int err) {
    return err == ENOSPC ? " (the inotify watch limit fs.inotify.max_user_watches is reached)" : "";
  }

  // Watches every real folder below `dir` (symbolic links are not followed, so no loop is possible).
  void add_below(const fs::path& dir) {
    std::size_t failed = 0;
    int first_error = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (it->symlink_status(sec).type() != fs::file_type::directory) continue;
      int wd = ::inotify_add_watch(ifd_.get(), it->path().c_str(), kMask | IN_DONT_FOLLOW);
      if (wd >= 0) {
        dirs_.try_emplace(wd, it->path());
      } else if (int err = errno; err != ENOENT) {
        if (!failed++) first_error = err;
      }
    }
    if (failed)
      logger("app_lib::watcher")
          ->warn("{} folder(s) below a watched folder cannot be watched for changes: {}{}", failed,
                 std::strerror(first_error), hint(first_error));
  }

  void add_tree(const fs::path& dir) {
    int wd = ::inotify_add_watch(ifd_.get(), dir.c_str(), kMask | IN_DONT_FOLLOW);
    if (wd < 0) {
      int err = errno;  // a folder gone again before it could be watched needs no word
      if (err != ENOENT && err != ENOTDIR)
        logger("app_lib::watcher")
            ->warn("A new folder cannot be watched for changes: {}{}", std::strerror(err), hint(err));
      return;
    }
    dirs_.try_emplace(wd, dir);
    add_below(dir);
  }

  void forget_tree(const fs::path& dir) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (path_below(it->second, dir) && !root_wds_.contains(it->first)) {
        ::inotify_rm_watch(ifd_.get(), it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void push(FsChange kind, std::vector<fs::path> paths, Debouncer::Time now, bool rescan = false) {
    debouncer_.add(FsEvent{kind, std::move(paths), rescan}, now);
  }

  void handle(const inotify_event& e, Debouncer::Time now) {
    if (e.mask & IN_Q_OVERFLOW) {
      push(FsChange::Other, roots_, now, true);
      return;
    }
    auto dir = dirs_.find(e.wd);
    if (dir == dirs_.end()) return;
    if (e.mask & IN_IGNORED) {
      root_wds_.erase(e.wd);
      dirs_.erase(dir);
      return;
    }
    const bool is_dir = e.mask & IN_ISDIR;
    fs::path path = e.len && e.name[0] ? dir->second / e.name : dir->second;
    const bool is_root = root_wds_.contains(e.wd);
    if (e.mask & IN_CREATE) {
      push(FsChange::Create, {path}, now);
      if (is_dir) add_tree(path);
    } else if (e.mask & IN_DELETE) {
      push(FsChange::Remove, {path}, now);
    } else if (e.mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
      if (is_root || (e.mask & IN_UNMOUNT)) push(FsChange::Remove, {path}, now);
    } else if (e.mask & IN_MOVE_SELF) {
      if (is_root) push(FsChange::ModifyName, {path}, now);
    } else if (e.mask & IN_MODIFY) {
      push(FsChange::ModifyData, {path}, now);
    } else if (e.mask & IN_ATTRIB) {
      push(FsChange::ModifyMetadata, {path}, now);
    } else if (e.mask & IN_MOVED_FROM) {
      moves_[e.cookie] = PendingMove{path, is_dir, 0};
    } else if (e.mask & IN_MOVED_TO) {
      auto from = moves_.find(e.cookie);
      if (from == moves_.end()) {  // moved in from outside the watched folders
        push(FsChange::ModifyName, {path}, now);
        if (is_dir) add_tree(path);
        return;
      }
      if (is_dir)
        for (auto& [wd, p] : dirs_)
          if (auto rest = path_below(p, from->second.from)) p = rest->empty() ? path : path / *rest;
      push(FsChange::ModifyName, {from->second.from, path}, now);
      moves_.erase(from);
    }
  }

  // A move whose second half did not come within a turn went out of the watched folders.
  void settle_moves(Debouncer::Time now) {
    for (auto it = moves_.begin(); it != moves_.end();) {
      if (++it->second.turns < 2) {
        ++it;
        continue;
      }
      push(FsChange::ModifyName, {it->second.from}, now);
      if (it->second.dir) forget_tree(it->second.from);
      it = moves_.erase(it);
    }
  }

  void drain(Debouncer::Time now) {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      ssize_t n = ::read(ifd_.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (errno != EAGAIN) debouncer_.add_error(std::strerror(errno), now);
        return;
      }
      if (n == 0) return;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        handle(*e, now);
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  void run() {
    for (;;) {
      int timeout;
      {
        std::lock_guard l(mutex_);
        timeout = debouncer_.empty() && moves_.empty() ? -1 : static_cast<int>(tick_.count());
      }
      pollfd fds[2] = {{ifd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, timeout);
      if (n < 0 && errno != EINTR) return;
      if (n > 0 && fds[1].revents) return;
      std::vector<FsBatch> due;
      {
        std::lock_guard l(mutex_);
        auto now = clock_.steady();
        if (n > 0 && (fds[0].revents & POLLIN)) drain(now);
        settle_moves(now);
        due = debouncer_.take_due(clock_.steady());
      }
      for (const auto& batch : due) {
        try {
          handler_(batch);
        } catch (const std::exception& e) {
          logger("app_lib::watcher")->error("change handler failed: {}", e.what());
        }
      }
    }
  }

  struct PendingMove {
    fs::path from;
    bool dir = false;
    int turns = 0;
  };

  UniqueFd ifd_;
  UniqueFd stop_fd_;
  const Clock& clock_;
  std::chrono::milliseconds tick_;
  FsBatchHandler handler_;
  std::mutex mutex_;
  Debouncer debouncer_;
  std::unordered_map<int, fs::path> dirs_;  // watch descriptor → folder
  std::unordered_set<int> root_wds_;
  std::vector<fs::path> roots_;
  std::unordered_map<std::uint32_t, PendingMove> moves_;  // first halves of renames, by cookie
  std::thread thread_;                                    // last: starts once everything else exists
};

}  // namespace

Result<std::unique_ptr<FsWatcher>> FsWatcher::create(FsWatcherOptions options, FsBatchHandler handler) {
  UniqueFd ifd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!ifd) return fail(std::string("The folder watcher could not start: ") + std::strerror(errno) + ".");
  UniqueFd stop(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!stop) return fail(std::string("The folder watcher could not start: ") + std::strerror(errno) + ".");
  return std::make_unique<InotifyWatcher>(std::move(ifd), std::move(stop), std::move(options), std::move(handler));
}

}  // namespace pln
