// The voice model on ONNX Runtime: a stand-in graph made with Debian's ONNX tools holds the two spots the
// preparation guards (a Div feeding an Atan, an STFT), and whole syntheses run through the real engine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include "archive/testing/fixtures.hpp"
#include "core/bytes.hpp"
#include "core/testing/result_error.hpp"
#include "media/kokoro.hpp"
#include "media/kokoro_model.hpp"
#include "media/testing/voice_package.hpp"
#include "platform/durable_file.hpp"
#include "platform/inference_engine.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using fixtures::write_file;

// The stand-in's samples: atan(0/0), the speed, the style's mean / 1000, the ids / 1000, the spectrum, z > 0.
constexpr std::size_t kAngle = 0, kSpeed = 1, kStyle = 2, kCount = 3, kSpectrum = 4, kSpectrumSize = 390;

std::vector<float> floats_in(const std::string& bytes) {
  std::vector<float> out;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) out.push_back(std::bit_cast<float>(read_le32(bytes, at)));
  return out;
}

Result<std::vector<float>> run_graph(const std::string& model, float speed) {
  auto session = TRY(InferenceSession::open(model));
  const std::int64_t ids[] = {0, 43, 44, 0};
  std::vector<float> style(256, 30.0f);
  const float speeds[] = {speed};
  auto out = TRY(session->run({int64_tensor(ids, {1, 4}), float_tensor(style, {1, 256}), float_tensor(speeds, {1})}));
  return tensor_floats(out.at(0));
}

class KokoroModel : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_voice_graph(dir_.path() / "model.onnx", dir_.path() / "expected.f32"); }
  std::string model_bytes() const { return *read_file_bytes(dir_.path() / "model.onnx", 1 << 20); }
  TempDir dir_;
};

TEST_F(KokoroModel, PreparationAddsTheGuardsWhereTheirInputsAreMade) {
  auto g = OnnxGraph::parse(model_bytes());
  ASSERT_TRUE(g) << g.error();
  prepare_kokoro_graph(*g);
  std::map<std::string, const OnnxNode*> by;
  for (const auto& n : g->nodes()) by[n.name] = &n;
  ASSERT_TRUE(by.contains("ratio.eps") && by.contains("ratio.num_eps") && by.contains("ratio.den_eps"));
  EXPECT_EQ(by["ratio"]->inputs, (std::vector<std::string>{"ratio.num_eps", "ratio.den_eps"}));
  EXPECT_EQ(by["z_positive"]->inputs[0], "ratio.num_eps");  // a comparison reading the numerator too
  EXPECT_EQ(by["ratio.num_eps"]->inputs, (std::vector<std::string>{"z", "ratio.eps"}));
  EXPECT_EQ(by["stft"]->inputs[0], "stft.unsqueeze");
  EXPECT_EQ(by["stft.dither.hm"]->op_type, "Mod");
  EXPECT_EQ(by["stft.dither.idx"]->op_type, "CumSum");
  EXPECT_EQ(by["stft.dither.out"]->inputs, (std::vector<std::string>{"signal", "stft.dither.noise"}));
  // Every input is made before it is read: the engine can run the list in order.
  std::set<std::string> made(g->input_names().begin(), g->input_names().end());
  made.insert("");
  for (const auto& n : g->nodes()) {
    for (const auto& in : n.inputs) EXPECT_TRUE(made.contains(in)) << n.name << " reads " << in << " too early";
    made.insert(n.outputs.begin(), n.outputs.end());
  }
}

TEST_F(KokoroModel, ThePreparedGraphIsFiniteAndDitheredAsNumpySays) {
  auto plain = run_graph(model_bytes(), 1.5f);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_EQ(plain->size(), kSpectrum + kSpectrumSize + 1);
  EXPECT_TRUE(std::isnan((*plain)[kAngle]));
  EXPECT_EQ((*plain)[kSpectrum + 2], 0.0f);  // silence without the dither

  auto g = OnnxGraph::parse(model_bytes());
  ASSERT_TRUE(g);
  prepare_kokoro_graph(*g);
  auto patched = run_graph(g->serialize(), 1.5f);
  ASSERT_TRUE(patched) << patched.error();
  ASSERT_EQ(patched->size(), plain->size());
  EXPECT_FLOAT_EQ((*patched)[kAngle], std::atan(1.0f));
  EXPECT_EQ((*patched)[kSpeed], 1.5f);
  EXPECT_FLOAT_EQ((*patched)[kStyle], 0.03f);
  EXPECT_EQ(patched->back(), 1.0f);  // z + 1e-20 > 0
  const auto expected = floats_in(*read_file_bytes(dir_.path() / "expected.f32", 1 << 20));
  ASSERT_EQ(expected.size(), kSpectrumSize);
  for (std::size_t i = 0; i < kSpectrumSize; ++i) EXPECT_NEAR((*patched)[kSpectrum + i], expected[i], 1e-11) << i;
  EXPECT_GT(std::abs(expected[0]), 1e-9);
}

// Debian's espeak-ng in a package folder with the stand-in model and a style file whose row k holds k.
void lay_package(const fs::path& dir, const fs::path& model) {
  testing::lay_voice_package(dir, {"af_test"});
  fs::copy_file(model, dir / "model.onnx");
}

std::int16_t sample(const std::string& wav, std::size_t i) {
  return static_cast<std::int16_t>(read_le16(wav, 44 + 2 * i));
}
std::int16_t pcm(float v) { return static_cast<std::int16_t>(std::trunc(v * 32767.0f)); }

TEST_F(KokoroModel, SpeaksThroughTheRealEngineAndRecoversFromABrokenModel) {
  const fs::path pkg = dir_.path() / "k";
  lay_package(pkg, dir_.path() / "model.onnx");
  KokoroState state;
  auto wav = kokoro_synthesize(state, pkg, "Hello, world!", "af_test", 3.0f);
  ASSERT_TRUE(wav) << wav.error();
  ASSERT_EQ(wav->size(), 44 + 2 * (kSpectrum + kSpectrumSize + 1));
  EXPECT_EQ(sample(*wav, kAngle), pcm(std::atan(1.0f)));
  EXPECT_EQ(sample(*wav, kSpeed), 32767);  // clamped to 2.0, then to the sample range
  // n symbols use style row n, and n + 2 ids go in.
  const float n = static_cast<float>(read_le16(*wav, 44 + 2 * kCount)) / 32767.0f * 1000.0f - 2.0f;
  EXPECT_NEAR(static_cast<float>(sample(*wav, kStyle)), static_cast<float>(pcm(std::round(n) / 1000.0f)), 1.0f);

  // A model cut short, then one the engine refuses: a sentence each, and the next synthesis works again.
  const std::string good = *read_file_bytes(pkg / "model.onnx", 1 << 20);
  const std::pair<std::string, std::string> broken[] = {
      {good.substr(0, good.size() - 40), "Kokoro: the model file isn't an ONNX model ("},
      {good.substr(0, good.find("Atan")) + "Btan" + good.substr(good.find("Atan") + 4), "Kokoro: "},
  };
  for (const auto& [bytes, starts] : broken) {
    KokoroState fresh;
    write_file(pkg / "model.onnx", bytes);
    auto r = kokoro_synthesize(fresh, pkg, "Hello", "af_test", 1.0f);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(starts)) << r.error();
    write_file(pkg / "model.onnx", good);
    auto again = kokoro_synthesize(fresh, pkg, "Hello", "af_test", 1.0f);
    EXPECT_TRUE(again) << again.error();
  }
}

// A model whose engine ends after one run, as a crashed helper does.
class OnceModel final : public PreparedModel {
 public:
  Result<std::vector<float>> run(std::span<const std::int64_t>, std::span<const float>, float) const override {
    if (ran_) return fail("the inference engine stopped");
    ran_ = true;
    return std::vector<float>{0.5f};
  }
  bool usable() const override { return !ran_; }

 private:
  mutable bool ran_ = false;
};

class CountingEngine final : public InferenceEngine {
 public:
  Result<std::shared_ptr<const PreparedModel>> prepare(const fs::path&) override {
    ++prepared;
    return std::make_shared<OnceModel>();
  }
  int prepared = 0;
};

TEST_F(KokoroModel, AModelWhoseEngineEndedIsPreparedAgain) {
  const fs::path pkg = dir_.path() / "k";
  lay_package(pkg, dir_.path() / "model.onnx");
  auto engine = std::make_unique<CountingEngine>();
  auto* counted = engine.get();
  KokoroState state(std::move(engine));
  for (int i = 0; i < 3; ++i) {
    auto wav = kokoro_synthesize(state, pkg, "Hello", "af_test", 1.0f);
    ASSERT_TRUE(wav) << wav.error();
    EXPECT_EQ(sample(*wav, 0), pcm(0.5f));
  }
  EXPECT_EQ(counted->prepared, 3);
}

}  // namespace
}  // namespace pln
