// Progress sinks: a delivery that throws never reaches the job, an empty sink does nothing, and the
// event carries done, total and label.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/app.hpp"
#include "jobs/progress.hpp"

namespace pln {
namespace {

struct Recorded : Emitter {
  std::vector<std::pair<std::string, Json>> events;
  void emit(std::string_view name, const Json& payload) override {
    if (name == "throws") throw std::runtime_error("no window");
    events.emplace_back(std::string(name), payload);
  }
};

TEST(ProgressSink, DeliversAndNeverThrows) {
  Recorded emitter;
  App app(emitter, {});
  ProgressSink::event(app, "job:progress")(3, 7, "VOL.01");
  ASSERT_EQ(emitter.events.size(), 1u);
  EXPECT_EQ(emitter.events[0].second.dump(), R"({"done":3,"total":7,"label":"VOL.01"})");

  EXPECT_NO_THROW(ProgressSink::event(app, "throws")(1, 2, "x"));
  EXPECT_NO_THROW(ProgressSink([](const JobProgress&) { throw 7; })(1, 2, "x"));
  const ProgressSink none;
  EXPECT_FALSE(none);
  EXPECT_NO_THROW(none(1, 2, "x"));
}

}  // namespace
}  // namespace pln
