// The inference engine's helper process when it is missing, fails, stops or hangs: one sentence each, and
// the session says it can't be used again. Stand-in helpers speak the helper's frames from a script.
#include <gtest/gtest.h>

#include "core/testing/result_error.hpp"
#include "platform/inference_engine.hpp"
#include "platform/testing/scoped_env.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// A helper that greets, then acts as `on_load` and `on_run` say (JavaScript run on each request).
std::string stand_in(std::string_view on_load, std::string_view on_run) {
  return std::string(R"(
const send = (k, s) => { const p = Buffer.from(s); const h = Buffer.alloc(9); h.write(k, 0, "latin1");
  h.writeBigUInt64LE(BigInt(p.length), 1); process.stdout.write(Buffer.concat([h, p])); };
let buf = Buffer.alloc(0);
send("H", "stand-in");
process.stdin.on("data", (c) => { buf = Buffer.concat([buf, c]);
  while (buf.length >= 9 && buf.length >= 9 + Number(buf.readBigUInt64LE(1))) {
    const kind = buf.toString("latin1", 0, 1); buf = buf.subarray(9 + Number(buf.readBigUInt64LE(1)));
    if (kind === "L") {)") +
         std::string(on_load) + "} else {" + std::string(on_run) + "} } });\n";
}

class Engine : public ::testing::Test {
 protected:
  Result<std::unique_ptr<InferenceSession>> open_with(std::string_view script, EngineLimits limits = {}) {
    testing::write_file(dir_ / "runner.cjs", script);
    ScopedEnv env("PAGELIN_INFERENCE_RUNNER", (dir_ / "runner.cjs").string());
    return InferenceSession::open("model", limits);
  }
  TempDir dir_;
};

TEST_F(Engine, AMissingOrFailingHelperIsOneSentence) {
  {
    ScopedEnv env("PAGELIN_INFERENCE_RUNNER", (dir_ / "none.cjs").string());
    EXPECT_EQ(error_of(InferenceSession::open("model")),
              "the inference engine's helper is missing (" + (dir_ / "none.cjs").string() + ")");
  }
  {
    testing::write_file(dir_ / "runner.cjs", "");
    ScopedEnv env("PAGELIN_INFERENCE_RUNNER", (dir_ / "runner.cjs").string());
    ScopedEnv node("PAGELIN_NODE", (dir_ / "no-node").string());
    EXPECT_EQ(error_of(InferenceSession::open("model")),
              "the inference engine couldn't be started (No such file or directory)");
  }
  EXPECT_EQ(error_of(open_with(R"(console.error("graph trouble\nbad node 7"); process.exit(3);)")),
            "the inference engine stopped (bad node 7)");
  EXPECT_EQ(error_of(open_with(stand_in(R"(send("E", "Load model failed: no such op");)", ""))),
            "Load model failed: no such op");
}

TEST_F(Engine, AHelperThatStopsOrHangsMidRunEndsTheSession) {
  struct Case {
    const char* on_run;
    const char* error;
    bool ends;  // the session can't be used again
  };
  const Case cases[] = {
      {R"(console.error("Segmentation fault"); process.exit(139);)",
       "the inference engine stopped (Segmentation fault)", true},
      {"", "the inference engine didn't answer within 1 seconds", true},
      {R"(send("?", "odd");)", "the inference engine answered something unreadable", true},
      {R"(send("O", "xx");)", "the inference engine answered something unreadable", false},
      {R"(send("E", "Got invalid dimensions");)", "Got invalid dimensions", false},
  };
  for (const auto& c : cases) {
    // Only the stand-in that never answers is given a short time; the others answer at once.
    const bool hangs = std::string_view(c.on_run).empty();
    const EngineLimits limits{std::chrono::seconds(60), hangs ? std::chrono::seconds(1) : std::chrono::seconds(60)};
    auto s = open_with(stand_in(R"(send("K", "{}");)", c.on_run), limits);
    ASSERT_TRUE(s) << s.error();
    const float one[] = {1.0f};
    EXPECT_EQ(error_of((*s)->run({float_tensor(one, {1})})), c.error);
    EXPECT_EQ((*s)->usable(), !c.ends) << c.error;
  }
}

}  // namespace
}  // namespace pln
