// A disk that fills up part-way, for tests: writes past `bytes` fail as a full disk fails them (SIGXFSZ
// ignored, so the write answers an error instead of ending the process). Restored at the end of the scope.
#pragma once
#include <sys/resource.h>

#include <csignal>

namespace pln::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*old_signal_)(int) = SIG_DFL;
};

}  // namespace pln::testing
