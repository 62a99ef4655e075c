// Progress sinks: a delivery that throws never reaches the job, an empty sink does nothing, and the
// event carries done, total and label unless it is made with a payload of its own.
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

// A job of stages carries its phase through the one record; each event sends only what its payload takes.
TEST(ProgressSink, EachEventSendsItsOwnPayload) {
  Recorded emitter;
  App app(emitter, {});
  const JobProgress at{5, 9, "Downloading…", "download"};
  ProgressSink::event(app, "counted")(at);
  ProgressSink::event(app, "phased", [](const JobProgress& p) {
    return Json{{"phase", p.phase}, {"done", p.done}};
  })(at);
  ASSERT_EQ(emitter.events.size(), 2u);
  EXPECT_EQ(emitter.events[0].second.dump(), R"({"done":5,"total":9,"label":"Downloading…"})");
  EXPECT_EQ(emitter.events[1].second.dump(), R"({"phase":"download","done":5})");
  std::vector<JobProgress> seen;
  ProgressSink([&](const JobProgress& p) { seen.push_back(p); })(1, 2, "x");
  EXPECT_EQ(seen, (std::vector<JobProgress>{{1, 2, "x", ""}}));
}

}  // namespace
}  // namespace pln
