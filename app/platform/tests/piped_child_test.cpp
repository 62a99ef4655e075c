// Helper programs run with piped input and output.
#include <gtest/gtest.h>

#include "platform/piped_child.hpp"

namespace pln {
namespace {

TEST(PipedChild, InputGoesInOutputComesBackAndTheEnvironmentIsSet) {
  PipedChild cat{"/bin/cat", {}, {}, std::string(1 << 20, 'x') + "end\n"};
  auto out = run_piped_child(cat);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_EQ(out->size(), (1u << 20) + 4);

  PipedChild env{"/bin/sh", {"-c", "printf %s \"$PLN_PIPED\""}, {{"PLN_PIPED", "a b;c"}}, ""};
  EXPECT_EQ(run_piped_child(env).value_or(""), "a b;c");
}

TEST(PipedChild, FailuresAreToldApartAndNothingHangs) {
  struct Case {
    PipedChild child;
    ChildFault fault;
  };
  std::vector<Case> cases;
  cases.push_back({{"/nonexistent/espeak-ng"}, ChildFault::Start});
  cases.push_back({{"/tmp"}, ChildFault::Start});  // a folder
  PipedChild sleeper{"/bin/sleep", {"600"}};
  sleeper.limit = std::chrono::milliseconds(300);
  cases.push_back({sleeper, ChildFault::Timeout});
  PipedChild chatty{"/usr/bin/yes"};
  chatty.max_output = 1 << 16;
  cases.push_back({chatty, ChildFault::TooMuch});
  for (const auto& c : cases) {
    auto out = run_piped_child(c.child);
    ASSERT_FALSE(out) << c.child.exe;
    EXPECT_EQ(out.error().fault, c.fault) << c.child.exe;
    EXPECT_FALSE(out.error().text.empty());
  }
  // A child that never reads its input: the write fails quietly instead of ending this program.
  PipedChild deaf{"/bin/true", {}, {}, std::string(8 << 20, 'x')};
  EXPECT_TRUE(run_piped_child(deaf));
}

}  // namespace
}  // namespace pln
