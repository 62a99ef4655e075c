// The voice package: its folder in the local data folder, when it counts as installed, the status the front
// end shows, and one text spoken with it. The neural model runs behind InferenceEngine: ONNX Runtime in this
// build (media/kokoro_model.hpp), a stand-in in tests.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pln {

inline constexpr std::uint64_t kKokoroDownloadBytes = 170068501;

struct KokoroStatus {
  bool installed = false;
  std::vector<std::string> voices;
  std::uint64_t bytes = kKokoroDownloadBytes;
  bool supported = false;  // the package cannot be installed by this build
};
Json to_json(const KokoroStatus& s);

// <local data>/kokoro.
std::filesystem::path kokoro_dir(const std::filesystem::path& local_data);
// VERSION reads "1.0" (trimmed), model.onnx exists and espeak/espeak-ng is an executable regular file.
bool package_installed(const std::filesystem::path& folder);
KokoroStatus read_kokoro_status(const std::filesystem::path& folder);

// A model made ready once, then run once per chunk; running shares nothing mutable.
class PreparedModel {
 public:
  virtual ~PreparedModel() = default;
  // The samples (mono, 24000 Hz) for the token ids, the 256-float style row and the speed.
  virtual Result<std::vector<float>> run(std::span<const std::int64_t> ids, std::span<const float> style,
                                         float speed) const = 0;
  // False once the engine behind it has ended: the next synthesis prepares the model again.
  virtual bool usable() const { return true; }
};

class InferenceEngine {
 public:
  virtual ~InferenceEngine() = default;
  // Loads and prepares the model graph; the error is the engine's own description.
  virtual Result<std::shared_ptr<const PreparedModel>> prepare(const std::filesystem::path& model_file) = 0;
};

// ONNX Runtime in its helper process, the model prepared by prepare_kokoro_graph.
std::unique_ptr<InferenceEngine> onnx_inference_engine();

// The process-wide synthesis state: the prepared model under its lock, and at most three syntheses at once.
class KokoroState {
 public:
  explicit KokoroState(std::unique_ptr<InferenceEngine> engine = onnx_inference_engine())
      : engine_(std::move(engine)) {}

  // The prepared model, preparing it under the lock when there is none; a failed preparation keeps none.
  Result<std::shared_ptr<const PreparedModel>> model(const std::filesystem::path& folder);
  void discard_model();

  // Syntheses holding a slot, and waiting for one.
  int running() const;
  int waiting() const;

  // Held while a synthesis runs: a fourth waits until one of three ends.
  class Slot {
   public:
    explicit Slot(KokoroState& s);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

   private:
    KokoroState& s_;
  };

 private:
  std::unique_ptr<InferenceEngine> engine_;
  std::mutex model_mutex_;
  std::shared_ptr<const PreparedModel> model_;
  mutable std::mutex slots_mutex_;
  std::condition_variable slots_free_;
  int running_ = 0;
  int waiting_ = 0;
};

// The WAV bytes of the text spoken by the voice at the speed, or the error text.
Result<std::string> kokoro_synthesize(KokoroState& state, const std::filesystem::path& folder, std::string_view text,
                                      std::string_view voice, float speed);

// kokoro_remove: the model discarded, the folder deleted, the status afterwards.
Result<KokoroStatus> remove_kokoro_package(KokoroState& state, const std::filesystem::path& folder);

}  // namespace pln
