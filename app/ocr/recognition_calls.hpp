// The page recognitions that ocr_page runs: each reads a stop flag of its own between regions, and the
// caller going away (a new document in the window) or the program ending stops every one in flight.
#pragma once
#include <mutex>
#include <string_view>
#include <vector>

#include "jobs/stop.hpp"

namespace pln {

class App;

inline constexpr std::string_view kOcrCancelled = "Text recognition was cancelled.";

class RecognitionCalls {
 public:
  // One recognition's flag, listed while it lives.
  class Entry {
   public:
    explicit Entry(RecognitionCalls& calls);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    const StopFlag& stop() const { return stop_; }

   private:
    RecognitionCalls& calls_;
    StopFlag stop_;
  };

  // Every recognition in flight stops at its next region; later ones run.
  void stop_all();
  // How many are in flight.
  std::size_t running();

 private:
  std::mutex mutex_;
  std::vector<StopFlag*> running_;
};

void manage_recognition_calls(App& app);

// Stops the App's recognitions in flight; nothing when the App keeps none (hosts without recognition).
void stop_recognitions(App& app);

}  // namespace pln
