#include "platform/unique_fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pln {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesExactlyWhatItOwns) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    a = std::move(b);  // moved back: still one owner
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  UniqueFd c(raw);
  int kept = c.release();
  c.reset();
  EXPECT_TRUE(is_open(kept));  // released: no longer ours to close
  c.reset(kept);
  c.reset(kept);  // the same descriptor again is not closed under itself
  EXPECT_TRUE(is_open(kept));
  c.reset();
  EXPECT_FALSE(is_open(kept));
}

}  // namespace
}  // namespace pln
