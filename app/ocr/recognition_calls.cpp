/*
 * Keeps a mutex-guarded list of pointers to the stop flags of live entries: an Entry adds its flag
 * when built and takes it out when destroyed, so stop_all only reaches flags that still exist.
 */
#include "ocr/recognition_calls.hpp"

#include <algorithm>

#include "core/app.hpp"

namespace pln {

RecognitionCalls::Entry::Entry(RecognitionCalls& calls) : calls_(calls) {
  std::lock_guard l(calls_.mutex_);
  calls_.running_.push_back(&stop_);
}

RecognitionCalls::Entry::~Entry() {
  std::lock_guard l(calls_.mutex_);
  std::erase(calls_.running_, &stop_);
}

void RecognitionCalls::stop_all() {
  std::lock_guard l(mutex_);
  for (StopFlag* stop : running_) stop->request();
}

std::size_t RecognitionCalls::running() {
  std::lock_guard l(mutex_);
  return running_.size();
}

void manage_recognition_calls(App& app) { app.manage<RecognitionCalls>("RecognitionCalls"); }

void stop_recognitions(App& app) {
  if (auto* calls = app.find_state<RecognitionCalls>()) calls->unlocked().stop_all();
}

}  // namespace pln
