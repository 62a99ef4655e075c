// A helper program kept running and spoken to over its standard input and output: started without a shell
// in a process group of its own, every exchange bounded by a deadline, the last lines of its standard error
// kept to say why it ended, and killed when the handle goes.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace pln {

enum class KeptChildFault { Start, Ended, Timeout, Io };
struct KeptChildError {
  KeptChildFault fault;
  std::string text;  // the system's words, or the child's last line of standard error when it ended
};

class KeptChild {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  static std::expected<KeptChild, KeptChildError> start(const std::filesystem::path& exe,
                                                        const std::vector<std::string>& args);
  KeptChild(KeptChild&& other) noexcept;
  KeptChild& operator=(KeptChild&&) = delete;
  KeptChild(const KeptChild&) = delete;
  ~KeptChild();

  std::expected<void, KeptChildError> write_all(std::string_view bytes, Deadline deadline);
  // Exactly n bytes of its output.
  std::expected<std::string, KeptChildError> read_exact(std::size_t n, Deadline deadline);
  // Kills it now; every later exchange fails as ended.
  void kill();

 private:
  KeptChild() = default;
  // Waits for one of its descriptors, draining its standard error meanwhile.
  std::expected<void, KeptChildError> wait_for(int fd, short events, Deadline deadline);
  // Reads what it wrote to its standard error, until that ends or `until`: why it ended.
  void drain_error(Deadline until);
  KeptChildError ended() const;
  pid_t pid_ = -1;
  UniqueFd in_, out_, err_;
  std::string err_tail_;
};

}  // namespace pln
